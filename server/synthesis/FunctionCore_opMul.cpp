/*
 * Multiplies two operands and differentiates them by the product rule. A square, meaning one node
 * on both sides, takes a shorter path in eval, deval and d, so the shared operand is visited once
 * for each result needed. Derivative trees are left unsimplified, with factors of 0 or 1 still in
 * them.
 */
#include "server/synthesis/FunctionCore_opMul.h"

#include "server/synthesis/FunctionCore_opAdd.h"

namespace FuncParser {

FunctionCore_opMul::FunctionCore_opMul(const Function& left, const Function& right)
    : FunctionCore_binary(left, right)
{
}

double FunctionCore_opMul::eval(FunctionParam* param) const
{
    if (m_constant)
        return constantValue(param);
    const double l = m_left->eval(param);
    if (m_left.get() == m_right.get())
        return l * l;
    const double r = m_right->eval(param);
    return l * r;
}

double FunctionCore_opMul::deval(const FunctionCore& v, FunctionParam* param) const
{
    if (m_constant)
        return 0;
    if (v.id() == id())
        return 1.0;
    const double l = m_left->eval(param);
    const double dl = m_left->deval(v, param);
    // The product rule for a square: l = 3 and dl = 1 give (3 + 3) * 1 = 6.
    if (m_left.get() == m_right.get())
        return (l + l) * dl;
    const double r = m_right->eval(param);
    const double dr = m_right->deval(v, param);
    return l * dr + dl * r;
}

FunctionCore* FunctionCore_opMul::d(const FunctionCore& v) const
{
    if (FunctionCore* known = numericDerivative(v))
        return known;
    const Function dl(m_left->d(v));
    // The two halves of the product rule are equal here, so one product serves as both operands
    // and the sum evaluates it once.
    if (m_left.get() == m_right.get()) {
        const Function m(new FunctionCore_opMul(m_left, dl));
        return new FunctionCore_opAdd(m, m);
    }
    const Function dr(m_right->d(v));
    return new FunctionCore_opAdd(Function(new FunctionCore_opMul(m_left, dr)),
                                  Function(new FunctionCore_opMul(dl, m_right)));
}

char* FunctionCore_opMul::str() const
{
    return operandsText("", " * ", "");
}

FunctionCore* FunctionCore_opMul::copy() const
{
    return new FunctionCore_opMul(*this);
}

int FunctionCore_opMul::level() const
{
    if (m_constant)
        return 0;
    // Zero is tested before one, so 0 * 1 settles at 0 without asking either operand for its
    // level.
    if (printsAs(*m_left, "0") || printsAs(*m_right, "0"))
        return 0;
    // A factor printed "1" adds nothing: 1 * (x + y) has the sum's level 100.
    if (printsAs(*m_left, "1"))
        return m_right->level();
    if (printsAs(*m_right, "1"))
        return m_left->level();
    return 10;
}

} // namespace FuncParser
