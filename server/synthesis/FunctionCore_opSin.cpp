#include "server/synthesis/FunctionCore_opSin.h"

#include "server/synthesis/FunctionCore_opConst.h"
#include "server/synthesis/FunctionCore_opCos.h"
#include "server/synthesis/FunctionCore_opMul.h"

#include <cmath>

namespace FuncParser {

FunctionCore_opSin::FunctionCore_opSin(const Function& arg)
    : FunctionCore(0.0, 1 + arg->depth()), m_arg(arg)
{
}

double FunctionCore_opSin::eval(FunctionParam* param) const
{
    if (m_constant)
        return constantValue(param);
    return std::sin(m_arg->eval(param));
}

double FunctionCore_opSin::deval(const FunctionCore& v, FunctionParam* param) const
{
    if (m_constant)
        return 0;
    if (v.id() == id())
        return 1.0;
    const double a = m_arg->eval(param);
    const double da = m_arg->deval(v, param);
    return std::cos(a) * da;
}

FunctionCore* FunctionCore_opSin::d(const FunctionCore& v) const
{
    if (m_constant)
        return new FunctionCore_opConst(0.0);
    if (v.id() == id())
        return new FunctionCore_opConst(1.0);
    const Function da(m_arg->d(v));
    return new FunctionCore_opMul(Function(new FunctionCore_opCos(m_arg)), da);
}

char* FunctionCore_opSin::str() const
{
    if (m_constant)
        return printNumber(m_value);
    str_stream text;
    text << "sin(" << *m_arg << ")";
    return text.str();
}

FunctionCore* FunctionCore_opSin::copy() const
{
    return new FunctionCore_opSin(*this);
}

bool FunctionCore_opSin::dependsOn(const FunctionCore& v) const
{
    if (m_constant)
        return false;
    return v.id() == id() || m_arg->dependsOn(v);
}

} // namespace FuncParser
