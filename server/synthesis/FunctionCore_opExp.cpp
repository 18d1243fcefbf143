/*
 * Evaluates the natural exponential and differentiates it by the chain rule, as a number or as a
 * tree.
 */
#include "server/synthesis/FunctionCore_opExp.h"

#include "server/synthesis/FunctionCore_opMul.h"

#include <cmath>

namespace FuncParser {

FunctionCore_opExp::FunctionCore_opExp(const Function& arg)
    : FunctionCore_unary(arg)
{
}

double FunctionCore_opExp::eval(FunctionParam* param) const
{
    return valueOf(param, [](double a) { return std::exp(a); });
}

double FunctionCore_opExp::deval(const FunctionCore& v, FunctionParam* param) const
{
    // The exponential is its own derivative, so only da is multiplied in: a = 0 and da = 3 give 3.
    return derivativeOf(v, param, [](double a, double da) { return std::exp(a) * da; });
}

FunctionCore* FunctionCore_opExp::d(const FunctionCore& v) const
{
    if (FunctionCore* known = numericDerivative(v))
        return known;
    const Function da(m_arg->d(v));
    // A fresh exp node over the shared argument is used, so the derivative tree holds no reference
    // to this node itself.
    return new FunctionCore_opMul(Function(new FunctionCore_opExp(m_arg)), da);
}

char* FunctionCore_opExp::str() const
{
    return callText("exp");
}

FunctionCore* FunctionCore_opExp::copy() const
{
    return new FunctionCore_opExp(*this);
}

Function Exp(const Function& arg)
{
    return Function(new FunctionCore_opExp(arg));
}

} // namespace FuncParser
