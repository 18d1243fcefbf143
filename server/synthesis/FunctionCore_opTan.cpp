/*
 * Computes the tangent of one operand and its derivative A' / cos(A)^2, as a number in deval and
 * as a new tree in d.
 */
#include "server/synthesis/FunctionCore_opTan.h"

#include "server/synthesis/FunctionCore_opCos.h"
#include "server/synthesis/FunctionCore_opDiv.h"
#include "server/synthesis/FunctionCore_opMul.h"

#include <cmath>

namespace FuncParser {

FunctionCore_opTan::FunctionCore_opTan(const Function& arg)
    : FunctionCore_unary(arg)
{
}

double FunctionCore_opTan::eval(FunctionParam* param) const
{
    return valueOf(param, [](double a) { return std::tan(a); });
}

FUNCPARSER_IEEE_DIVISION
double FunctionCore_opTan::deval(const FunctionCore& v, FunctionParam* param) const
{
    return derivativeOf(v, param, [](double a, double da) {
        // One cosine serves both factors: a = 0 and da = 3 give 3 / (1 * 1) = 3.
        const double c = std::cos(a);
        return da / (c * c);
    });
}

FunctionCore* FunctionCore_opTan::d(const FunctionCore& v) const
{
    // A null result means there is no ready answer, and the general rule below builds the tree.
    if (FunctionCore* known = numericDerivative(v))
        return known;
    const Function da(m_arg->d(v));
    // Both factors of the square are this one node, which stands over the operand itself, not a
    // copy.
    const Function c(new FunctionCore_opCos(m_arg));
    return new FunctionCore_opDiv(da, Function(new FunctionCore_opMul(c, c)));
}

char* FunctionCore_opTan::str() const
{
    return callText("tan");
}

FunctionCore* FunctionCore_opTan::copy() const
{
    return new FunctionCore_opTan(*this);
}

} // namespace FuncParser
