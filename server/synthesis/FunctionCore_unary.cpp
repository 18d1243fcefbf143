/*
 * Supplies the text and the dependence test of one-operand nodes; in both, a constant node is
 * settled by m_constant alone and its operand is not visited.
 */
#include "server/synthesis/FunctionCore_unary.h"

namespace FuncParser {

FunctionCore_unary::FunctionCore_unary(const Function& arg)
    : FunctionCore(0.0, 1 + arg->depth()), m_arg(arg)
{
}

char* FunctionCore_unary::callText(const char* name) const
{
    if (m_constant)
        return printNumber(m_value);
    str_stream text;
    text << name << "(" << *m_arg << ")";
    return text.str();
}

bool FunctionCore_unary::dependsOn(const FunctionCore& v) const
{
    if (m_constant)
        return false;
    return v.id() == id() || m_arg->dependsOn(v);
}

} // namespace FuncParser
