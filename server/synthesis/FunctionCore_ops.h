// The nodes of an expression tree: the leaf (a number or a named variable)
// and the operators over two operands (sum, difference, product, quotient,
// power) and over one (exp, log, sqrt, sin, cos, tan). Every operator class
// has the same members; what tells them apart are their rules, which
// FunctionCore_ops.cpp states as one table for each arity.
#pragma once

#include "server/synthesis/Function.h"
#include "server/synthesis/FunctionCore.h"

namespace FuncParser {

/// The leaf: a number, or a named variable whose value its owner writes into
/// m_value before each evaluation.
class FunctionCore_opConst : public FunctionCore {
public:
    explicit FunctionCore_opConst(double value = 0.0);

    double eval(FunctionParam* param) const override;
    /// 1 with respect to itself (or a node of its id), else 0; 0 when constant.
    double deval(const FunctionCore& v, FunctionParam* param) const override;
    FunctionCore* d(const FunctionCore& v) const override;
    /// The variable name, or the number printed with "%g".
    char* str() const override;
    FunctionCore* copy() const override;
    bool dependsOn(const FunctionCore& v) const override;

protected:
    FunctionCore_opConst(const FunctionCore_opConst& source) = default;
};

/// What the two-operand nodes share: the operands, the depth, the text, the
/// dependence on a variable and the level rules.
class FunctionCore_binary : public FunctionCore {
public:
    bool dependsOn(const FunctionCore& v) const override;

    Function m_left;
    Function m_right;

protected:
    FunctionCore_binary(const Function& left, const Function& right);
    FunctionCore_binary(const FunctionCore_binary& source) = default;

    /// True when one node stands on both sides.
    bool sameOperand() const { return m_left.get() == m_right.get(); }
    /// Text `open` L `middle` R `close`, or the value of a constant node.
    char* operandsText(const char* open, const char* middle, const char* close) const;
    /// Level of a sum or difference: an operand printed "0" leaves the
    /// other's level; two such operands give 0, none gives 100.
    int sumLevel() const;
    /// Level of a product: 0 with an operand printed "0"; an operand printed
    /// "1" leaves the other's level; else 10.
    int productLevel() const;
    /// Level of a quotient: 0 when the numerator prints "0", else 10.
    int quotientLevel() const;
};

/// What the one-operand nodes f(A) share: the operand, the depth, the text
/// and the dependence on a variable.
class FunctionCore_unary : public FunctionCore {
public:
    bool dependsOn(const FunctionCore& v) const override;

    Function m_arg;

protected:
    explicit FunctionCore_unary(const Function& arg);
    FunctionCore_unary(const FunctionCore_unary& source) = default;

    /// Text `name`(A), or the value of a constant node.
    char* callText(const char* name) const;
};

// The members every operator node declares over those of its base.
#define FUNCPARSER_OPERATOR_MEMBERS(Name)                                       \
    double eval(FunctionParam* param) const override;                           \
    double deval(const FunctionCore& v, FunctionParam* param) const override;   \
    FunctionCore* d(const FunctionCore& v) const override;                      \
    char* str() const override;                                                 \
    FunctionCore* copy() const override;                                        \
                                                                                \
protected:                                                                      \
    Name(const Name& source) = default;

/// Declares the two-operand node class `Name`; valueOverOneNode is eval's
/// case of one node on both sides.
#define FUNCPARSER_BINARY_NODE(Name)                                            \
    class Name : public FunctionCore_binary {                                   \
    public:                                                                     \
        Name(const Function& left, const Function& right);                      \
        int level() const override;                                             \
        FUNCPARSER_OPERATOR_MEMBERS(Name)                                       \
                                                                                \
    private:                                                                    \
        double valueOverOneNode(FunctionParam* param) const;                    \
    }

/// Declares the one-operand node class `Name`.
#define FUNCPARSER_UNARY_NODE(Name)                                             \
    class Name : public FunctionCore_unary {                                    \
    public:                                                                     \
        explicit Name(const Function& arg);                                     \
        FUNCPARSER_OPERATOR_MEMBERS(Name)                                       \
    }

/// The sum, printed (L + R).
FUNCPARSER_BINARY_NODE(FunctionCore_opAdd);
/// The difference, printed (L - R); a node minus itself is 0.
FUNCPARSER_BINARY_NODE(FunctionCore_opSub);
/// The product, printed L * R.
FUNCPARSER_BINARY_NODE(FunctionCore_opMul);
/// The quotient, printed L / (R); a node over itself is 1.
FUNCPARSER_BINARY_NODE(FunctionCore_opDiv);
/// L raised to R, printed pow(L, R).
FUNCPARSER_BINARY_NODE(FunctionCore_opPow);

/// The natural exponential, printed exp(A).
FUNCPARSER_UNARY_NODE(FunctionCore_opExp);
/// The natural logarithm, printed log(A).
FUNCPARSER_UNARY_NODE(FunctionCore_opLog);
/// The IEEE square root, printed sqrt(A).
FUNCPARSER_UNARY_NODE(FunctionCore_opSqrt);
/// The sine of A in radians, printed sin(A).
FUNCPARSER_UNARY_NODE(FunctionCore_opSin);
/// The cosine of A in radians, printed cos(A).
FUNCPARSER_UNARY_NODE(FunctionCore_opCos);
/// The tangent of A in radians, printed tan(A).
FUNCPARSER_UNARY_NODE(FunctionCore_opTan);

#undef FUNCPARSER_UNARY_NODE
#undef FUNCPARSER_BINARY_NODE
#undef FUNCPARSER_OPERATOR_MEMBERS

/// A new exp node over the node of `arg` (shared), unsimplified.
Function Exp(const Function& arg);
/// A new log node over the node of `arg` (shared), unsimplified.
Function Log(const Function& arg);
/// A new sqrt node over the node of `arg` (shared), unsimplified.
Function Sqrt(const Function& arg);

} // namespace FuncParser
