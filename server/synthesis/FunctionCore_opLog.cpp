/*
 * Evaluates the natural logarithm and differentiates it as the argument's derivative divided by
 * the argument.
 */
#include "server/synthesis/FunctionCore_opLog.h"

#include "server/synthesis/FunctionCore_opDiv.h"

#include <cmath>

namespace FuncParser {

FunctionCore_opLog::FunctionCore_opLog(const Function& arg)
    : FunctionCore_unary(arg)
{
}

double FunctionCore_opLog::eval(FunctionParam* param) const
{
    return valueOf(param, [](double a) { return std::log(a); });
}

FUNCPARSER_IEEE_DIVISION
double FunctionCore_opLog::deval(const FunctionCore& v, FunctionParam* param) const
{
    // For a = 4 and da = 2 this is 0.5. A zero a gives an infinity, or NaN when da is 0 too.
    return derivativeOf(v, param, [](double a, double da) { return da / a; });
}

FunctionCore* FunctionCore_opLog::d(const FunctionCore& v) const
{
    if (FunctionCore* known = numericDerivative(v))
        return known;
    const Function da(m_arg->d(v));
    // The argument node is shared as the divisor, so log(x) differentiates to a tree printed "1 /
    // (x)".
    return new FunctionCore_opDiv(da, m_arg);
}

char* FunctionCore_opLog::str() const
{
    return callText("log");
}

FunctionCore* FunctionCore_opLog::copy() const
{
    return new FunctionCore_opLog(*this);
}

Function Log(const Function& arg)
{
    return Function(new FunctionCore_opLog(arg));
}

} // namespace FuncParser
