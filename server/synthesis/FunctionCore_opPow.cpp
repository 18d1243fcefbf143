/*
 * Raises one operand to the power of the other and differentiates the result in one of two ways.
 * dependsOn on the exponent picks the rule, and deval and d make the same choice, so the number
 * and the tree follow the same formula. The general rule reuses the power itself as a factor.
 * Level stays at the inherited 0.
 */
#include "server/synthesis/FunctionCore_opPow.h"

#include "server/synthesis/FunctionCore_opAdd.h"
#include "server/synthesis/FunctionCore_opConst.h"
#include "server/synthesis/FunctionCore_opDiv.h"
#include "server/synthesis/FunctionCore_opLog.h"
#include "server/synthesis/FunctionCore_opMul.h"
#include "server/synthesis/FunctionCore_opSub.h"

#include <cmath>

namespace FuncParser {

FunctionCore_opPow::FunctionCore_opPow(const Function& left, const Function& right)
    : FunctionCore_binary(left, right)
{
}

double FunctionCore_opPow::eval(FunctionParam* param) const
{
    if (m_constant)
        return constantValue(param);
    const double l = m_left->eval(param);
    const double r = m_right->eval(param);
    return std::pow(l, r);
}

FUNCPARSER_IEEE_DIVISION
double FunctionCore_opPow::deval(const FunctionCore& v, FunctionParam* param) const
{
    if (m_constant)
        return 0;
    if (v.id() == id())
        return 1.0;
    const double l = m_left->eval(param);
    const double r = m_right->eval(param);
    const double dl = m_left->deval(v, param);
    // The logarithm is avoided here, so negative bases work: l = -3, r = 2 and dl = 1 give 2 *
    // (-3) * 1 = -6.
    if (!m_right->dependsOn(v))
        return r * std::pow(l, r - 1.0) * dl;
    const double p = eval(param);
    const double dr = m_right->deval(v, param);
    // Logarithmic differentiation of L^R. For 2^x at x = 3, p = 8, dl = 0 and dr = 1 give 8 *
    // log(2), about 5.545. A base of zero or less yields an infinity or NaN.
    return p * (dr * std::log(l) + r * dl / l);
}

FunctionCore* FunctionCore_opPow::d(const FunctionCore& v) const
{
    if (FunctionCore* known = numericDerivative(v))
        return known;
    const Function dl(m_left->d(v));
    // The exponent's derivative is not built on this path; the tree is (R * L^(R - 1)) * L'.
    if (!m_right->dependsOn(v)) {
        const Function exponent(
            new FunctionCore_opSub(m_right, Function(new FunctionCore_opConst(1.0))));
        const Function power(new FunctionCore_opPow(m_left, exponent));
        return new FunctionCore_opMul(Function(new FunctionCore_opMul(m_right, power)), dl);
    }
    // The power in front is this very node, so the derivative tree holds a reference to it instead
    // of building a copy.
    const Function self(const_cast<FunctionCore_opPow*>(this));
    const Function dr(m_right->d(v));
    const Function base_term(
        new FunctionCore_opDiv(Function(new FunctionCore_opMul(m_right, dl)), m_left));
    const Function exponent_term(new FunctionCore_opMul(dr, Log(m_left)));
    return new FunctionCore_opMul(self, Function(new FunctionCore_opAdd(base_term, exponent_term)));
}

char* FunctionCore_opPow::str() const
{
    return operandsText("pow(", ", ", ")");
}

FunctionCore* FunctionCore_opPow::copy() const
{
    return new FunctionCore_opPow(*this);
}

} // namespace FuncParser
