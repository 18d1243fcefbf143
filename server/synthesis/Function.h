// Handle on an expression-tree node: holds one reference, never null.
// Users write a leaf's m_name and m_value and call eval and str through it.
#pragma once

#include "server/synthesis/FunctionCore.h"

namespace FuncParser {

class Function {
public:
    /// Holds a new number leaf of value 0 (how users make variable leaves).
    Function();
    /// Adopts `core`; a null pointer gives a new number leaf of value 0.
    explicit Function(FunctionCore* core);
    Function(const Function& other);
    /// Adopts the other node before releasing the held one.
    Function& operator=(const Function& other);
    ~Function();

    FunctionCore* operator->() const { return m_core; }
    FunctionCore& operator*() const { return *m_core; }
    FunctionCore* get() const { return m_core; }

private:
    FunctionCore* m_core;
};

} // namespace FuncParser
