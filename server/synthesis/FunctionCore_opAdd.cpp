#include "server/synthesis/FunctionCore_opAdd.h"

#include "server/synthesis/FunctionCore_opConst.h"

#include <algorithm>

namespace FuncParser {

FunctionCore_opAdd::FunctionCore_opAdd(const Function& left, const Function& right)
    : FunctionCore(0.0, 1 + std::max(left->depth(), right->depth())), m_left(left), m_right(right)
{
}

double FunctionCore_opAdd::eval(FunctionParam* param) const
{
    if (m_constant)
        return constantValue(param);
    const double l = m_left->eval(param);
    if (m_left.get() == m_right.get())
        return l + l;
    const double r = m_right->eval(param);
    return l + r;
}

double FunctionCore_opAdd::deval(const FunctionCore& v, FunctionParam* param) const
{
    if (m_constant)
        return 0;
    if (v.id() == id())
        return 1.0;
    const double dl = m_left->deval(v, param);
    if (m_left.get() == m_right.get())
        return dl + dl;
    const double dr = m_right->deval(v, param);
    return dl + dr;
}

FunctionCore* FunctionCore_opAdd::d(const FunctionCore& v) const
{
    if (m_constant)
        return new FunctionCore_opConst(0.0);
    if (v.id() == id())
        return new FunctionCore_opConst(1.0);
    const Function dl(m_left->d(v));
    if (m_left.get() == m_right.get())
        return new FunctionCore_opAdd(dl, dl);
    return new FunctionCore_opAdd(dl, Function(m_right->d(v)));
}

char* FunctionCore_opAdd::str() const
{
    if (m_constant)
        return printNumber(m_value);
    str_stream text;
    text << "(" << *m_left << " + " << *m_right << ")";
    return text.str();
}

FunctionCore* FunctionCore_opAdd::copy() const
{
    return new FunctionCore_opAdd(*this);
}

int FunctionCore_opAdd::level() const
{
    if (m_constant)
        return 0;
    const bool left_zero = printsAs(*m_left, "0");
    const bool right_zero = printsAs(*m_right, "0");
    if (left_zero && right_zero)
        return 0;
    if (left_zero)
        return m_right->level();
    if (right_zero)
        return m_left->level();
    return 100;
}

bool FunctionCore_opAdd::dependsOn(const FunctionCore& v) const
{
    if (m_constant)
        return false;
    return v.id() == id() || m_left->dependsOn(v) || m_right->dependsOn(v);
}

} // namespace FuncParser
