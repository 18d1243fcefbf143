// The abstract expression-tree node: evaluation, derivative (as a value or
// as a new tree), text form, shallow copy and level, with the fields that
// leaves and constant nodes carry.
#pragma once

#include "server/synthesis/FunctionCounter.h"

#include <cstddef>

/// Marks operations whose quotients may have a zero divisor: they follow
/// IEEE arithmetic (an infinity or NaN) by design.
#define FUNCPARSER_IEEE_DIVISION __attribute__((no_sanitize("float-divide-by-zero")))

namespace FuncParser {

/// Opaque evaluation context; nodes only pass it on to their operands.
class FunctionParam;

class FunctionCore : public FunctionCounter {
public:
    /// Builds the text of a tree piece by piece.
    class str_stream {
    public:
        str_stream();
        virtual ~str_stream();
        str_stream(const str_stream&) = delete;
        str_stream& operator=(const str_stream&) = delete;

        /// Appends `piece`; a null piece appends nothing.
        str_stream& operator<<(const char* piece);
        /// Appends the text of `node`.
        str_stream& operator<<(const FunctionCore& node);
        /// The text so far as a new malloc'd string (release with free()).
        char* str() const;

    private:
        std::size_t m_length;
        char* m_buffer;
    };

    ~FunctionCore() override;

    /// Value of the tree below this node at the current leaf values.
    virtual double eval(FunctionParam* param) const = 0;
    /// Value of the derivative with respect to `v` (any node with v's id).
    virtual double deval(const FunctionCore& v, FunctionParam* param) const = 0;
    /// Root (count 0) of a new tree for the derivative with respect to `v`;
    /// the tree shares this node's operands and at times this node.
    virtual FunctionCore* d(const FunctionCore& v) const = 0;
    /// Text of the tree as a new malloc'd string (release with free()).
    virtual char* str() const = 0;
    /// A node (count 0) of the same class with the same id, fields and operands.
    virtual FunctionCore* copy() const = 0;
    /// Level number: 0, 10 or 100 by the operator and the operands' texts.
    virtual int level() const;
    /// True when the value below this node changes with `v`: some node on
    /// the way down has v's id, and no constant node stands in between.
    virtual bool dependsOn(const FunctionCore& v) const = 0;

    /// Number of nodes on the longest path from this node to a leaf.
    int depth() const { return m_depth; }

    /// Non-zero: the node is a constant of value `m_value`.
    int m_constant;
    /// Variable name of a variable leaf (not owned); null everywhere else.
    const char* m_name;
    /// Value of a leaf or of a constant node; written by the variable's owner.
    double m_value;
    /// Supplies a constant node's value when `eval` gets a context (not owned).
    FunctionCore* m_bound;

protected:
    FunctionCore(double value, int depth);
    FunctionCore(const FunctionCore& source) = default;

    /// Value of a constant node: m_value, or m_bound's value under a context.
    double constantValue(FunctionParam* param) const
    {
        return (param && m_bound) ? m_bound->eval(param) : m_value;
    }

    /// The derivative tree with respect to `v` when it is a number: 0 for a
    /// constant node, 1 for a node of v's id; null when it must be built.
    FunctionCore* numericDerivative(const FunctionCore& v) const;

    /// `value` printed with "%g", as a new malloc'd string.
    static char* printNumber(double value);
    /// True when the text of `node` is `text`.
    static bool printsAs(const FunctionCore& node, const char* text);

private:
    int m_depth;
};

} // namespace FuncParser
