#include "server/synthesis/FunctionCore_ops.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace FuncParser {

namespace {

// Builds a new node (count 0) of class Node over its operands, which are
// existing nodes or new ones (count 0) that the new node adopts. Out of
// line, so that the handles it makes take no room in the frames of the
// recursion that builds a derivative tree.
template <class Node>
struct NewNode {
    __attribute__((noinline)) FunctionCore* operator()(FunctionCore* arg) const
    {
        return new Node(Function(arg));
    }
    __attribute__((noinline)) FunctionCore* operator()(FunctionCore* left,
                                                       FunctionCore* right) const
    {
        return new Node(Function(left), Function(right));
    }
};

constexpr NewNode<FunctionCore_opAdd> opAdd;
constexpr NewNode<FunctionCore_opSub> opSub;
constexpr NewNode<FunctionCore_opMul> opMul;
constexpr NewNode<FunctionCore_opDiv> opDiv;
constexpr NewNode<FunctionCore_opPow> opPow;
constexpr NewNode<FunctionCore_opLog> opLog;
constexpr NewNode<FunctionCore_opExp> opExp;
constexpr NewNode<FunctionCore_opSin> opSin;
constexpr NewNode<FunctionCore_opCos> opCos;

// A new number leaf.
FunctionCore* number(double value)
{
    return new FunctionCore_opConst(value);
}

// A value or a tree added to itself, and multiplied by itself: x + x and
// x * x with x computed once; opAdd(M, M) and opMul(M, M) over one node M.
double twice(double x)
{
    return x + x;
}

double squared(double x)
{
    return x * x;
}

// op(M, M) over one new node M.
template <class Node>
FunctionCore* both(NewNode<Node> op, FunctionCore* m)
{
    return op(m, m);
}

FunctionCore* twice(FunctionCore* m)
{
    return both(opAdd, m);
}

FunctionCore* squared(FunctionCore* m)
{
    return both(opMul, m);
}

// Stands for the rule over one node on both sides where a node has none of
// its own: the general rule holds.
constexpr std::nullopt_t noSpecialCase = std::nullopt;

} // namespace

// The rules of the two-operand nodes, a row per node: its text, open L
// middle R close; its value from the operands' values l() and r(); its
// derivative by v from l(), r() and the operands' derivatives dl() and
// dr(); its derivative tree from the operands left and right, their
// derivative trees dL() and dR() and the node itself (self), all shared by
// the new tree; and its level. Each call computes its value or tree anew
// (eval computes l() and r() once), so a rule calls what it needs once;
// twice, squared and both take one value or node for two. Each of value,
// derivative and tree is followed by the rule for one node on both sides,
// or noSpecialCase where the general rule holds. The power's derivative
// takes the power rule R * L^(R - 1) * L' when R does not depend on v,
// which stays finite where log(L) does not (x^2 at x <= 0).
#define FUNCPARSER_BINARY_RULES(X)                                                           \
    X(FunctionCore_opAdd, "(", " + ", ")",                                                   \
      l() + r(), twice(l()),                                                                 \
      dl() + dr(), twice(dl()),                                                              \
      opAdd(dL(), dR()), twice(dL()),                                                        \
      sumLevel())                                                                            \
    X(FunctionCore_opSub, "(", " - ", ")",                                                   \
      l() - r(), 0.0,                                                                        \
      dl() - dr(), 0.0,                                                                      \
      opSub(dL(), dR()), both(opSub, dL()),                                                  \
      sumLevel())                                                                            \
    X(FunctionCore_opMul, "", " * ", "",                                                     \
      l() * r(), squared(l()),                                                               \
      l() * dr() + dl() * r(), twice(l()) * dl(),                                            \
      opAdd(opMul(left, dR()), opMul(dL(), right)), twice(opMul(left, dL())),                \
      productLevel())                                                                        \
    X(FunctionCore_opDiv, "", " / (", ")",                                                   \
      l() / r(), 1.0,                                                                        \
      (dl() - eval(param) * dr()) / r(), 0.0,                                                \
      opDiv(opSub(dL(), opMul(self, dR())), right), number(0.0),                             \
      quotientLevel())                                                                       \
    X(FunctionCore_opPow, "pow(", ", ", ")",                                                 \
      std::pow(l(), r()), noSpecialCase,                                                     \
      right->dependsOn(v) ? eval(param) * (dr() * std::log(l()) + r() * dl() / l())          \
                          : r() * std::pow(l(), r() - 1.0) * dl(),                           \
      noSpecialCase,                                                                         \
      right->dependsOn(v)                                                                    \
          ? opMul(self, opAdd(opDiv(opMul(right, dL()), left), opMul(dR(), opLog(left))))    \
          : opMul(opMul(right, opPow(left, opSub(right, number(1.0)))), dL()),               \
      noSpecialCase,                                                                         \
      0)

// The rules of the one-operand nodes f(A), a row per node: its name f; its
// value from the operand's value a; its derivative by v from a and the
// operand's derivative da; its derivative tree from the operand arg, its
// derivative tree dA() and the node itself (self), all shared by the new
// tree.
#define FUNCPARSER_UNARY_RULES(X)                                                            \
    X(FunctionCore_opExp,  "exp",  std::exp(a),  std::exp(a) * da,                           \
      opMul(opExp(arg), dA()))                                                               \
    X(FunctionCore_opLog,  "log",  std::log(a),  da / a,                                     \
      opDiv(dA(), arg))                                                                      \
    X(FunctionCore_opSqrt, "sqrt", std::sqrt(a), (da / (a + a)) * std::sqrt(a),              \
      opMul(self, opDiv(dA(), opMul(number(2.0), arg))))                                     \
    X(FunctionCore_opSin,  "sin",  std::sin(a),  std::cos(a) * da,                           \
      opMul(opCos(arg), dA()))                                                               \
    X(FunctionCore_opCos,  "cos",  std::cos(a),  -(std::sin(a) * da),                        \
      opMul(opMul(number(-1.0), opSin(arg)), dA()))                                          \
    X(FunctionCore_opTan,  "tan",  std::tan(a),  da / (std::cos(a) * std::cos(a)),           \
      opDiv(dA(), squared(opCos(arg))))

// The members the rows expand to. Every operator node first applies the
// constant rule (a node flagged constant is its value, with derivative 0),
// then the identity rule (the derivative by the node itself is 1), then its
// own rules.
#define FUNCPARSER_CONSTANT_VALUE                                                            \
    if (m_constant)                                                                          \
        return constantValue(param)
#define FUNCPARSER_KNOWN_DERIVATIVE                                                          \
    if (m_constant)                                                                          \
        return 0;                                                                            \
    if (v.id() == id())                                                                      \
        return 1.0
#define FUNCPARSER_KNOWN_TREE                                                                \
    if (FunctionCore* known = numericDerivative(v))                                          \
        return known

// eval, which runs for every particle, computes the operands' values once,
// left first; valueOverOneNode is its case of one node on both sides, where
// the rule decides what is computed.
#define FUNCPARSER_DEFINE_BINARY_EVAL(Name, open, middle, close, value, ...)                 \
    FUNCPARSER_IEEE_DIVISION                                                                 \
    double Name::eval(FunctionParam* param) const                                            \
    {                                                                                        \
        FUNCPARSER_CONSTANT_VALUE;                                                           \
        if (sameOperand())                                                                   \
            return valueOverOneNode(param);                                                  \
        const double left_value = m_left->eval(param);                                       \
        const double right_value = m_right->eval(param);                                     \
        return value;                                                                        \
    }

#define FUNCPARSER_DEFINE_VALUE_OVER_ONE_NODE(Name, open, middle, close, value, sameValue, ...) \
    FUNCPARSER_IEEE_DIVISION                                                                 \
    double Name::valueOverOneNode(FunctionParam* param) const                                \
    {                                                                                        \
        if (const std::optional<double> own = sameValue)                                     \
            return *own;                                                                     \
        return value;                                                                        \
    }

#define FUNCPARSER_DEFINE_BINARY(Name, open, middle, close, value, sameValue, derivative,    \
                                 sameDerivative, tree, sameTree, levelRule)                  \
    Name::Name(const Function& left, const Function& right) : FunctionCore_binary(left, right) \
    {                                                                                        \
    }                                                                                        \
                                                                                             \
    FUNCPARSER_IEEE_DIVISION                                                                 \
    double Name::deval(const FunctionCore& v, FunctionParam* param) const                    \
    {                                                                                        \
        FUNCPARSER_KNOWN_DERIVATIVE;                                                         \
        [[maybe_unused]] FunctionCore* const right = m_right.get();                          \
        if (sameOperand()) {                                                                 \
            if (const std::optional<double> own = sameDerivative)                            \
                return *own;                                                                 \
        }                                                                                    \
        return derivative;                                                                   \
    }                                                                                        \
                                                                                             \
    FunctionCore* Name::d(const FunctionCore& v) const                                       \
    {                                                                                        \
        FUNCPARSER_KNOWN_TREE;                                                               \
        [[maybe_unused]] FunctionCore* const left = m_left.get();                            \
        [[maybe_unused]] FunctionCore* const right = m_right.get();                          \
        [[maybe_unused]] FunctionCore* const self = const_cast<Name*>(this);                 \
        if (sameOperand()) {                                                                 \
            if (const std::optional<FunctionCore*> own = sameTree)                           \
                return *own;                                                                 \
        }                                                                                    \
        return tree;                                                                         \
    }                                                                                        \
                                                                                             \
    char* Name::str() const                                                                  \
    {                                                                                        \
        return operandsText(open, middle, close);                                            \
    }                                                                                        \
                                                                                             \
    int Name::level() const                                                                  \
    {                                                                                        \
        return m_constant ? 0 : (levelRule);                                                 \
    }

#define FUNCPARSER_DEFINE_UNARY(Name, name, value, derivative, tree)                         \
    Name::Name(const Function& arg) : FunctionCore_unary(arg) {}                             \
                                                                                             \
    double Name::eval(FunctionParam* param) const                                            \
    {                                                                                        \
        FUNCPARSER_CONSTANT_VALUE;                                                           \
        const double a = m_arg->eval(param);                                                 \
        return value;                                                                        \
    }                                                                                        \
                                                                                             \
    FUNCPARSER_IEEE_DIVISION                                                                 \
    double Name::deval(const FunctionCore& v, FunctionParam* param) const                    \
    {                                                                                        \
        FUNCPARSER_KNOWN_DERIVATIVE;                                                         \
        const double a = m_arg->eval(param);                                                 \
        const double da = m_arg->deval(v, param);                                            \
        return derivative;                                                                   \
    }                                                                                        \
                                                                                             \
    FunctionCore* Name::d(const FunctionCore& v) const                                       \
    {                                                                                        \
        FUNCPARSER_KNOWN_TREE;                                                               \
        FunctionCore* const arg = m_arg.get();                                               \
        [[maybe_unused]] FunctionCore* const self = const_cast<Name*>(this);                 \
        return tree;                                                                         \
    }                                                                                        \
                                                                                             \
    char* Name::str() const                                                                  \
    {                                                                                        \
        return callText(name);                                                               \
    }

#define FUNCPARSER_DEFINE_COPY(Name, ...)                                                    \
    FunctionCore* Name::copy() const                                                         \
    {                                                                                        \
        return new Name(*this);                                                              \
    }

// What the cells call: in eval the values computed before, elsewhere a
// value, derivative or derivative tree computed anew at each call.
#define l() left_value
#define r() right_value
FUNCPARSER_BINARY_RULES(FUNCPARSER_DEFINE_BINARY_EVAL)
#undef r
#undef l
#define l() m_left->eval(param)
#define r() m_right->eval(param)
#define dl() m_left->deval(v, param)
#define dr() m_right->deval(v, param)
#define dL() m_left->d(v)
#define dR() m_right->d(v)
FUNCPARSER_BINARY_RULES(FUNCPARSER_DEFINE_VALUE_OVER_ONE_NODE)
FUNCPARSER_BINARY_RULES(FUNCPARSER_DEFINE_BINARY)
#undef dR
#undef dL
#undef dr
#undef dl
#undef r
#undef l
#define dA() m_arg->d(v)
FUNCPARSER_UNARY_RULES(FUNCPARSER_DEFINE_UNARY)
#undef dA
FUNCPARSER_BINARY_RULES(FUNCPARSER_DEFINE_COPY)
FUNCPARSER_UNARY_RULES(FUNCPARSER_DEFINE_COPY)

#undef FUNCPARSER_DEFINE_COPY
#undef FUNCPARSER_DEFINE_UNARY
#undef FUNCPARSER_DEFINE_BINARY
#undef FUNCPARSER_DEFINE_BINARY_EVAL
#undef FUNCPARSER_DEFINE_VALUE_OVER_ONE_NODE
#undef FUNCPARSER_KNOWN_TREE
#undef FUNCPARSER_KNOWN_DERIVATIVE
#undef FUNCPARSER_CONSTANT_VALUE
#undef FUNCPARSER_UNARY_RULES
#undef FUNCPARSER_BINARY_RULES

Function Exp(const Function& arg)
{
    return Function(new FunctionCore_opExp(arg));
}

Function Log(const Function& arg)
{
    return Function(new FunctionCore_opLog(arg));
}

Function Sqrt(const Function& arg)
{
    return Function(new FunctionCore_opSqrt(arg));
}

FunctionCore_opConst::FunctionCore_opConst(double value) : FunctionCore(value, 1) {}

double FunctionCore_opConst::eval(FunctionParam* param) const
{
    return constantValue(param);
}

double FunctionCore_opConst::deval(const FunctionCore& v, FunctionParam*) const
{
    if (m_constant)
        return 0;
    return v.id() == id() ? 1.0 : 0.0;
}

FunctionCore* FunctionCore_opConst::d(const FunctionCore& v) const
{
    return new FunctionCore_opConst(deval(v, nullptr));
}

char* FunctionCore_opConst::str() const
{
    if (!m_name)
        return printNumber(m_value);
    const std::size_t length = std::strlen(m_name);
    char* text = static_cast<char*>(std::malloc(length + 1));
    std::memcpy(text, m_name, length + 1);
    return text;
}

FunctionCore* FunctionCore_opConst::copy() const
{
    return new FunctionCore_opConst(*this);
}

bool FunctionCore_opConst::dependsOn(const FunctionCore& v) const
{
    return !m_constant && v.id() == id();
}

FunctionCore_binary::FunctionCore_binary(const Function& left, const Function& right)
    : FunctionCore(0.0, 1 + std::max(left->depth(), right->depth())), m_left(left), m_right(right)
{
}

bool FunctionCore_binary::dependsOn(const FunctionCore& v) const
{
    if (m_constant)
        return false;
    return v.id() == id() || m_left->dependsOn(v) || m_right->dependsOn(v);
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

int FunctionCore_binary::productLevel() const
{
    if (printsAs(*m_left, "0") || printsAs(*m_right, "0"))
        return 0;
    if (printsAs(*m_left, "1"))
        return m_right->level();
    if (printsAs(*m_right, "1"))
        return m_left->level();
    return 10;
}

int FunctionCore_binary::quotientLevel() const
{
    return printsAs(*m_left, "0") ? 0 : 10;
}

FunctionCore_unary::FunctionCore_unary(const Function& arg)
    : FunctionCore(0.0, 1 + arg->depth()), m_arg(arg)
{
}

bool FunctionCore_unary::dependsOn(const FunctionCore& v) const
{
    if (m_constant)
        return false;
    return v.id() == id() || m_arg->dependsOn(v);
}

char* FunctionCore_unary::callText(const char* name) const
{
    if (m_constant)
        return printNumber(m_value);
    str_stream text;
    text << name << "(" << *m_arg << ")";
    return text.str();
}

} // namespace FuncParser
