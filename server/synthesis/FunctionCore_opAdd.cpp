/*
 * Computes a sum, its derivative value and its derivative tree by recursion into the operands. A
 * constant node is settled first, then a node of v's id, and only then are the operands visited.
 * The same order in deval and d keeps the number and the tree in agreement.
 */
#include "server/synthesis/FunctionCore_opAdd.h"

namespace FuncParser {

FunctionCore_opAdd::FunctionCore_opAdd(const Function& left, const Function& right)
    : FunctionCore_binary(left, right)
{
}

double FunctionCore_opAdd::eval(FunctionParam* param) const
{
    if (m_constant)
        return constantValue(param);
    const double l = m_left->eval(param);
    // One node used on both sides is evaluated once. Without this, 20 nested doublings would
    // evaluate the innermost node about a million times.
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
    if (FunctionCore* known = numericDerivative(v))
        return known;
    const Function dl(m_left->d(v));
    // Passing the same handle twice keeps the operands identical, so the new sum takes the
    // one-visit path too.
    if (m_left.get() == m_right.get())
        return new FunctionCore_opAdd(dl, dl);
    return new FunctionCore_opAdd(dl, Function(m_right->d(v)));
}

char* FunctionCore_opAdd::str() const
{
    return operandsText("(", " + ", ")");
}

FunctionCore* FunctionCore_opAdd::copy() const
{
    return new FunctionCore_opAdd(*this);
}

int FunctionCore_opAdd::level() const
{
    return sumLevel();
}

} // namespace FuncParser
