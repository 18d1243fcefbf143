/*
 * Ends the recursion through the tree: a leaf answers from its own fields, and its depth is 1.
 */
#include "server/synthesis/FunctionCore_opConst.h"

#include <cstdlib>
#include <cstring>

namespace FuncParser {

FunctionCore_opConst::FunctionCore_opConst(double value) : FunctionCore(value, 1) {}

double FunctionCore_opConst::eval(FunctionParam* param) const
{
    return constantValue(param);
}

double FunctionCore_opConst::deval(const FunctionCore& v, FunctionParam*) const
{
    if (m_constant)
        return 0;
    return v.id() == id() ? 1.0 : 0.0;
}

FunctionCore* FunctionCore_opConst::d(const FunctionCore& v) const
{
    // deval does not use the context, so null is enough; the result is a new leaf holding 1 or 0.
    return new FunctionCore_opConst(deval(v, nullptr));
}

char* FunctionCore_opConst::str() const
{
    // A name takes precedence over the value, so a variable prints the same text whatever it
    // currently holds.
    if (!m_name)
        return printNumber(m_value);
    const std::size_t length = std::strlen(m_name);
    char* text = static_cast<char*>(std::malloc(length + 1));
    std::memcpy(text, m_name, length + 1);
    return text;
}

FunctionCore* FunctionCore_opConst::copy() const
{
    return new FunctionCore_opConst(*this);
}

bool FunctionCore_opConst::dependsOn(const FunctionCore& v) const
{
    return !m_constant && v.id() == id();
}

} // namespace FuncParser
