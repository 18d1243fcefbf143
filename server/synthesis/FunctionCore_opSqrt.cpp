/*
 * Evaluates a square root and differentiates it by reusing the root itself, in the same form for
 * the number and the tree.
 */
#include "server/synthesis/FunctionCore_opSqrt.h"

#include "server/synthesis/FunctionCore_opConst.h"
#include "server/synthesis/FunctionCore_opDiv.h"
#include "server/synthesis/FunctionCore_opMul.h"

#include <cmath>

namespace FuncParser {

FunctionCore_opSqrt::FunctionCore_opSqrt(const Function& arg)
    : FunctionCore_unary(arg)
{
}

double FunctionCore_opSqrt::eval(FunctionParam* param) const
{
    return valueOf(param, [](double a) { return std::sqrt(a); });
}

FUNCPARSER_IEEE_DIVISION
double FunctionCore_opSqrt::deval(const FunctionCore& v, FunctionParam* param) const
{
    if (m_constant)
        return 0;
    if (v.id() == id())
        return 1.0;
    const double da = m_arg->deval(v, param);
    const double a = m_arg->eval(param);
    const double s = eval(param);
    // Since sqrt(A) / (2A) equals 1 / (2 sqrt(A)), this is the usual chain rule. For a = 9 and da
    // = 1 it gives (1 / 18) * 3, about 0.1667. At a = 0 the result is NaN.
    return (da / (a + a)) * s;
}

FunctionCore* FunctionCore_opSqrt::d(const FunctionCore& v) const
{
    if (FunctionCore* known = numericDerivative(v))
        return known;
    const Function da(m_arg->d(v));
    // The derivative tree uses this node as a factor, and the handle's reference keeps it alive
    // for that tree.
    const Function self(const_cast<FunctionCore_opSqrt*>(this));
    const Function twice(
        new FunctionCore_opMul(Function(new FunctionCore_opConst(2.0)), m_arg));
    return new FunctionCore_opMul(self, Function(new FunctionCore_opDiv(da, twice)));
}

char* FunctionCore_opSqrt::str() const
{
    return callText("sqrt");
}

FunctionCore* FunctionCore_opSqrt::copy() const
{
    return new FunctionCore_opSqrt(*this);
}

Function Sqrt(const Function& arg)
{
    return Function(new FunctionCore_opSqrt(arg));
}

} // namespace FuncParser
