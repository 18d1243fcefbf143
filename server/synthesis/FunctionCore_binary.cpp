/*
 * Gives two-operand nodes their shared answers; a node marked constant answers from its own fields
 * and leaves its operands unvisited.
 */
#include "server/synthesis/FunctionCore_binary.h"

#include <algorithm>

namespace FuncParser {

// Leaves have depth 1, so two leaves give 2, and operands of depth 2 and 4 give 5.
FunctionCore_binary::FunctionCore_binary(const Function& left, const Function& right)
    : FunctionCore(0.0, 1 + std::max(left->depth(), right->depth())), m_left(left), m_right(right)
{
}

char* FunctionCore_binary::operandsText(const char* open, const char* middle,
                                        const char* close) const
{
    if (m_constant)
        return printNumber(m_value);
    str_stream text;
    text << open << *m_left << middle << *m_right << close;
    return text.str();
}

int FunctionCore_binary::sumLevel() const
{
    if (m_constant)
        return 0;
    // The printed text decides, not the current value: a variable x holding 0 still prints "x" and
    // counts as a term. So x + 0 has the level of x, and x + y has 100.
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

bool FunctionCore_binary::dependsOn(const FunctionCore& v) const
{
    if (m_constant)
        return false;
    return v.id() == id() || m_left->dependsOn(v) || m_right->dependsOn(v);
}

} // namespace FuncParser
