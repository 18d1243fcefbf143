/*
 * Evaluates a sine and differentiates it by the chain rule, as a number or as a new tree over the
 * shared argument.
 */
#include "server/synthesis/FunctionCore_opSin.h"

#include "server/synthesis/FunctionCore_opCos.h"
#include "server/synthesis/FunctionCore_opMul.h"

#include <cmath>

namespace FuncParser {

FunctionCore_opSin::FunctionCore_opSin(const Function& arg)
    : FunctionCore_unary(arg)
{
}

double FunctionCore_opSin::eval(FunctionParam* param) const
{
    return valueOf(param, [](double a) { return std::sin(a); });
}

double FunctionCore_opSin::deval(const FunctionCore& v, FunctionParam* param) const
{
    // With a = 0 the cosine is 1, so the result is da itself.
    return derivativeOf(v, param, [](double a, double da) { return std::cos(a) * da; });
}

FunctionCore* FunctionCore_opSin::d(const FunctionCore& v) const
{
    if (FunctionCore* known = numericDerivative(v))
        return known;
    const Function da(m_arg->d(v));
    // The cosine shares the argument node, so a new value written to a variable leaf below reaches
    // both trees.
    return new FunctionCore_opMul(Function(new FunctionCore_opCos(m_arg)), da);
}

char* FunctionCore_opSin::str() const
{
    return callText("sin");
}

FunctionCore* FunctionCore_opSin::copy() const
{
    return new FunctionCore_opSin(*this);
}

} // namespace FuncParser
