/*
 * Divides two operands and differentiates the quotient by reusing its own value. Operands that are
 * one and the same node are settled by pointer comparison, before any division. The derivative
 * tree mirrors the numeric formula and refers back to this node for the quotient.
 */
#include "server/synthesis/FunctionCore_opDiv.h"

#include "server/synthesis/FunctionCore_opConst.h"
#include "server/synthesis/FunctionCore_opMul.h"
#include "server/synthesis/FunctionCore_opSub.h"

namespace FuncParser {

FunctionCore_opDiv::FunctionCore_opDiv(const Function& left, const Function& right)
    : FunctionCore_binary(left, right)
{
}

FUNCPARSER_IEEE_DIVISION
double FunctionCore_opDiv::eval(FunctionParam* param) const
{
    if (m_constant)
        return constantValue(param);
    // x / x gives 1 even at x = 0, where dividing would give NaN; deval and d return the matching
    // 0.
    if (m_left.get() == m_right.get())
        return 1.0;
    const double l = m_left->eval(param);
    const double r = m_right->eval(param);
    return l / r;
}

FUNCPARSER_IEEE_DIVISION
double FunctionCore_opDiv::deval(const FunctionCore& v, FunctionParam* param) const
{
    if (m_constant)
        return 0;
    if (v.id() == id())
        return 1.0;
    if (m_left.get() == m_right.get())
        return 0.0;
    const double dl = m_left->deval(v, param);
    const double q = eval(param);
    const double dr = m_right->deval(v, param);
    const double r = m_right->eval(param);
    // Equals (L'R - LR') / R^2 with one division fewer by R. For L = 6, R = 2 and both derivatives
    // 1, q is 3 and the result is (1 - 3) / 2 = -1.
    return (dl - q * dr) / r;
}

FunctionCore* FunctionCore_opDiv::d(const FunctionCore& v) const
{
    if (FunctionCore* known = numericDerivative(v))
        return known;
    if (m_left.get() == m_right.get())
        return new FunctionCore_opConst(0.0);
    // The handle needs a non-const pointer to count its reference, which keeps this node alive as
    // long as the derivative tree uses it.
    const Function self(const_cast<FunctionCore_opDiv*>(this));
    const Function dl(m_left->d(v));
    const Function dr(m_right->d(v));
    const Function numerator(
        new FunctionCore_opSub(dl, Function(new FunctionCore_opMul(self, dr))));
    return new FunctionCore_opDiv(numerator, m_right);
}

char* FunctionCore_opDiv::str() const
{
    return operandsText("", " / (", ")");
}

FunctionCore* FunctionCore_opDiv::copy() const
{
    return new FunctionCore_opDiv(*this);
}

int FunctionCore_opDiv::level() const
{
    if (m_constant)
        return 0;
    return printsAs(*m_left, "0") ? 0 : 10;
}

} // namespace FuncParser
