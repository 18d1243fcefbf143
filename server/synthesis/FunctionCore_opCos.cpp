/*
 * Evaluates a cosine and differentiates it by the chain rule, either as a number or as a new tree
 * over the shared argument.
 */
#include "server/synthesis/FunctionCore_opCos.h"

#include "server/synthesis/FunctionCore_opConst.h"
#include "server/synthesis/FunctionCore_opMul.h"
#include "server/synthesis/FunctionCore_opSin.h"

#include <cmath>

namespace FuncParser {

FunctionCore_opCos::FunctionCore_opCos(const Function& arg)
    : FunctionCore_unary(arg)
{
}

double FunctionCore_opCos::eval(FunctionParam* param) const
{
    return valueOf(param, [](double a) { return std::cos(a); });
}

double FunctionCore_opCos::deval(const FunctionCore& v, FunctionParam* param) const
{
    // With a = 0 the sine is 0, so the slope is 0 for a finite da.
    return derivativeOf(v, param, [](double a, double da) { return -(std::sin(a) * da); });
}

FunctionCore* FunctionCore_opCos::d(const FunctionCore& v) const
{
    if (FunctionCore* known = numericDerivative(v))
        return known;
    const Function da(m_arg->d(v));
    // The minus sign is a separate factor of -1, since the tree is built as (-1 * sin(A)) * A'.
    // The handles hold the new nodes until the outer product has taken its own references.
    const Function minus_sin(new FunctionCore_opMul(Function(new FunctionCore_opConst(-1.0)),
                                                    Function(new FunctionCore_opSin(m_arg))));
    return new FunctionCore_opMul(minus_sin, da);
}

char* FunctionCore_opCos::str() const
{
    return callText("cos");
}

FunctionCore* FunctionCore_opCos::copy() const
{
    return new FunctionCore_opCos(*this);
}

} // namespace FuncParser
