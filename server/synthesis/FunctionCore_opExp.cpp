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
    if (m_constant)
        return constantValue(param);
    return std::exp(m_arg->eval(param));
}

double FunctionCore_opExp::deval(const FunctionCore& v, FunctionParam* param) const
{
    if (m_constant)
        return 0;
    if (v.id() == id())
        return 1.0;
    const double a = m_arg->eval(param);
    const double da = m_arg->deval(v, param);
    return std::exp(a) * da;
}

FunctionCore* FunctionCore_opExp::d(const FunctionCore& v) const
{
    if (FunctionCore* known = numericDerivative(v))
        return known;
    const Function da(m_arg->d(v));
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
