/*
 * Keeps one reference on a node for as long as a handle points at it, so copying a handle shares
 * the node and does not clone the tree.
 */
#include "server/synthesis/Function.h"

#include "server/synthesis/FunctionCore_ops.h"

namespace FuncParser {

Function::Function() : m_core(new FunctionCore_opConst(0.0))
{
    m_core->adopt();
}

Function::Function(FunctionCore* core) : m_core(core ? core : new FunctionCore_opConst(0.0))
{
    m_core->adopt();
}

Function::Function(const Function& other) : m_core(other.m_core)
{
    m_core->adopt();
}

Function& Function::operator=(const Function& other)
{
    FunctionCore* old = m_core;
    // Adopting first keeps the node alive when a handle is assigned to itself.
    other.m_core->adopt();
    m_core = other.m_core;
    old->release();
    return *this;
}

Function::~Function()
{
    m_core->release();
}

} // namespace FuncParser
