/*
 * Evaluates, differentiates and prints a difference by recursing into its two operands. In eval
 * and deval a node flagged constant answers before either operand is visited.
 */
#include "server/synthesis/FunctionCore_opSub.h"

namespace FuncParser {

FunctionCore_opSub::FunctionCore_opSub(const Function& left, const Function& right)
    : FunctionCore_binary(left, right)
{
}

double FunctionCore_opSub::eval(FunctionParam* param) const
{
    if (m_constant)
        return constantValue(param);
    // Needed beyond saving work: with an infinite or NaN operand, l - r would be NaN instead of 0.
    if (m_left.get() == m_right.get())
        return 0.0;
    const double l = m_left->eval(param);
    const double r = m_right->eval(param);
    return l - r;
}

double FunctionCore_opSub::deval(const FunctionCore& v, FunctionParam* param) const
{
    if (m_constant)
        return 0;
    // Comes before the operand test, so x - x differentiated by its own node gives 1, not 0.
    if (v.id() == id())
        return 1.0;
    if (m_left.get() == m_right.get())
        return 0.0;
    const double dl = m_left->deval(v, param);
    const double dr = m_right->deval(v, param);
    return dl - dr;
}

FunctionCore* FunctionCore_opSub::d(const FunctionCore& v) const
{
    if (FunctionCore* known = numericDerivative(v))
        return known;
    // Built once and used for both sides, so the derivative of x - x is again one node minus
    // itself.
    const Function dl(m_left->d(v));
    if (m_left.get() == m_right.get())
        return new FunctionCore_opSub(dl, dl);
    return new FunctionCore_opSub(dl, Function(m_right->d(v)));
}

char* FunctionCore_opSub::str() const
{
    return operandsText("(", " - ", ")");
}

FunctionCore* FunctionCore_opSub::copy() const
{
    return new FunctionCore_opSub(*this);
}

int FunctionCore_opSub::level() const
{
    return sumLevel();
}

} // namespace FuncParser
