/*
 * Turns an expression text into a tree by recursive descent. express starts expr, which works down
 * through term, factor and prim to primary, while each level pulls tokens from get_token and
 * pushes back the one it cannot use. Errors do not stop the parse: a code is recorded, the number
 * 0 stands in for the failed part, and a tree still results. Passing a limit does end it, because
 * m_exceeded then makes new tokens read as the end and the recursion unwinds.
 */
#include "server/synthesis/FunctionParser.h"

#include "server/synthesis/FunctionCore_ops.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace FuncParser {

namespace {

// The tokenizer reads through these, so it needs no static constructor.
constexpr const char* kFunctionNames[6] = {"sin", "cos", "tan", "sqrt", "log", "exp"};

// Character classes of the "C" locale, for any byte value.
bool isBlank(unsigned char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool isDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

bool isLetter(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

Function number(double value)
{
    return Function(new FunctionCore_opConst(value));
}

} // namespace

// Indexed by the code express returns; entry 0 belongs to a parse without errors.
const std::string FunctionParser::error_type_to_string[5] = {
    "", "No Operand", "Divide by zero", "No right quate", "Syntax error"};

const std::string FunctionParser::math_func_to_string[6] = {
    kFunctionNames[0], kFunctionNames[1], kFunctionNames[2],
    kFunctionNames[3], kFunctionNames[4], kFunctionNames[5]};

FunctionParser::FunctionParser(const std::string& text)
    : m_text(nullptr), m_pos(nullptr), m_number(0.0), m_unget(-1), m_var_index(-1),
      m_error(0), m_end(nullptr), m_nesting(0), m_exceeded(false)
{
    // A text beyond the limit is not copied: the parse reads it as empty
    // and reports a syntax error.
    const std::size_t length = text.size() > kMaxTextLength ? 0 : text.size();
    // A failed allocation leaves m_text null, which express tests before it reads anything.
    m_text = new (std::nothrow) char[length + 1];
    if (!m_text) {
        std::fputs("Cannot allocate memory for the function.\n", stdout);
        return;
    }
    std::memcpy(m_text, text.data(), length);
    m_text[length] = '\0';
    m_pos = m_text;
    // Kept because the text may contain NUL characters itself; only the NUL at m_end counts as the
    // end.
    m_end = m_text + length;
    if (text.size() > kMaxTextLength)
        exceeded();
}

FunctionParser::~FunctionParser()
{
    delete[] m_text;
    m_text = nullptr;
}

// Call it once per parser: nothing rewinds m_pos, so a second call would go on where the first
// stopped.
int FunctionParser::express(Function& result, const std::vector<Function>& vars)
{
    if (!m_text) {
        result = number(0.0);
        return 4;
    }
    result = expr(vars);
    const int token = get_token(vars);
    // Tested before the token, since a token pushed back before the limit was hit can still come
    // out of get_token here.
    if (m_exceeded)
        return 4;
    return token == End ? m_error : 4;
}

Function FunctionParser::expr(const std::vector<Function>& vars)
{
    Function v = term(vars);
    for (;;) {
        const int token = get_token(vars);
        if (token == Plus) {
            v = binary<FunctionCore_opAdd>(v, term(vars));
        } else if (token == Minus) {
            // There is no subtraction node: a - b becomes a + (-1 * b). The loop keeps it
            // left-associative, so 5-2-1 gives (5 + -2) + -1 = 2.
            const Function negated = binary<FunctionCore_opMul>(number(-1.0), term(vars));
            v = binary<FunctionCore_opAdd>(v, negated);
        } else {
            unget_token(token);
            return v;
        }
    }
}

Function FunctionParser::term(const std::vector<Function>& vars)
{
    Function v = factor(vars);
    for (;;) {
        const int token = get_token(vars);
        if (token == Times) {
            v = binary<FunctionCore_opMul>(v, factor(vars));
        } else if (token == Divide) {
            v = binary<FunctionCore_opDiv>(v, factor(vars));
        } else {
            unget_token(token);
            return v;
        }
    }
}

Function FunctionParser::factor(const std::vector<Function>& vars)
{
    Function v = prim(vars);
    for (;;) {
        const int token = get_token(vars);
        if (token == Power) {
            // The loop folds to the left, so 2^3^2 is (2^3)^2 = 64. A minus is taken inside prim,
            // so -2^2 is (-2)^2 = 4.
            v = binary<FunctionCore_opPow>(v, prim(vars));
        } else {
            unget_token(token);
            return v;
        }
    }
}

Function FunctionParser::prim(const std::vector<Function>& vars)
{
    if (m_exceeded)
        return number(0.0);
    // With 64 primaries open the next one is refused, which bounds the recursion before the stack
    // grows further.
    if (m_nesting >= kMaxNesting) {
        exceeded();
        return number(0.0);
    }
    ++m_nesting;
    Function v = primary(vars);
    --m_nesting;
    return v;
}

Function FunctionParser::primary(const std::vector<Function>& vars)
{
    const int token = get_token(vars);
    switch (token) {
    case Number:
        return number(m_number);
    case Minus:
        return binary<FunctionCore_opMul>(number(-1.0), prim(vars));
    case Open: {
        const Function v = expr(vars);
        if (get_token(vars) == Close)
            return v;
        record(3);
        return number(0.0);
    }
    case FirstFunction + 0:
        return unary<FunctionCore_opSin>(prim(vars));
    case FirstFunction + 1:
        return unary<FunctionCore_opCos>(prim(vars));
    case FirstFunction + 2:
        return unary<FunctionCore_opTan>(prim(vars));
    case FirstFunction + 3:
        return unary<FunctionCore_opSqrt>(prim(vars));
    case FirstFunction + 4:
        return unary<FunctionCore_opLog>(prim(vars));
    case FirstFunction + 5:
        return unary<FunctionCore_opExp>(prim(vars));
    case Variable:
        // Returns the caller's own leaf, so values written to that variable later are seen by the
        // tree. The index is valid only for the same `vars` that get_token searched.
        return vars[static_cast<std::size_t>(m_var_index)];
    default:
        // The unusable token is consumed, not pushed back. A later code replaces an earlier one:
        // "()" records 1 here, then 3 for the missing right parenthesis.
        record(1);
        return number(0.0);
    }
}

int FunctionParser::get_token(const std::vector<Function>& vars)
{
    // One slot is enough, as each level pushes back at most the token it has just read. m_number
    // and m_var_index still belong to that token.
    if (m_unget >= 0) {
        const int token = m_unget;
        m_unget = -1;
        return token;
    }
    if (m_exceeded)
        return End;

    while (isBlank(static_cast<unsigned char>(*m_pos)))
        ++m_pos;

    // Variables first, the longest listed name that begins the text.
    std::size_t best_length = 0;
    int best = -1;
    const std::size_t count = std::min<std::size_t>(vars.size(), INT_MAX);
    for (std::size_t i = 0; i < count; ++i) {
        const char* name = vars[i]->m_name;
        if (!name)
            continue;
        const std::size_t length = std::strlen(name);
        // A later name must be strictly longer to win, so of two equal names the first listed is
        // used. With t1 and t10 listed, the text "t10" selects t10. Variables also hide functions
        // that begin with their name.
        if ((best < 0 || length > best_length) && std::strncmp(name, m_pos, length) == 0) {
            best = static_cast<int>(i);
            best_length = length;
        }
    }
    if (best >= 0) {
        m_var_index = best;
        m_pos += best_length;
        return Variable;
    }

    const unsigned char c = static_cast<unsigned char>(*m_pos);
    switch (c) {
    case '\0':
        if (m_pos == m_end)
            return End;
        break;  // a NUL inside the text starts no token
    case '+': ++m_pos; return Plus;
    case '-': ++m_pos; return Minus;
    case '*': ++m_pos; return Times;
    case '/': ++m_pos; return Divide;
    case '^': ++m_pos; return Power;
    case '(': ++m_pos; return Open;
    case ')': ++m_pos; return Close;
    default:
        break;
    }
    if (isDigit(c)) {
        char* stop = nullptr;
        // The first character is a digit, so strtod consumes at least one character and the parse
        // moves on. It takes exponents too: "2e3" is the single number 2000.
        m_number = std::strtod(m_pos, &stop);
        m_pos = stop;
        return Number;
    }
    if (isLetter(c)) {
        const char* start = m_pos;
        // Only letters are collected, so "sin2" reads as sin applied to 2.
        while (isLetter(static_cast<unsigned char>(*m_pos)))
            ++m_pos;
        const int token = find_func(start, static_cast<int>(m_pos - start));
        if (token == Error)
            record(4);
        return token;
    }
    record(4);
    return Error;
}

void FunctionParser::unget_token(int token)
{
    m_unget = token;
}

int FunctionParser::find_func(const char* s, int n) const
{
    if (n < 0)
        return Error;
    for (int i = 0; i < 6; ++i) {
        // The first match in table order wins: "s" selects sin, "sq" selects sqrt. "sinh" matches
        // nothing, because its fourth character is compared with the NUL after "sin".
        if (std::strncmp(kFunctionNames[i], s, static_cast<std::size_t>(n)) == 0)
            return FirstFunction + i;
    }
    return Error;
}

void FunctionParser::record(int code)
{
    if (!m_exceeded)
        m_error = code;
}

void FunctionParser::exceeded()
{
    m_error = 4;
    m_exceeded = true;
}

template <class Node>
Function FunctionParser::binary(const Function& left, const Function& right)
{
    // The new node would be one level deeper than its deeper operand. Long flat texts can reach
    // the limit as well, since each + in a sum adds a level on the left.
    if (m_exceeded || std::max(left->depth(), right->depth()) >= kMaxDepth) {
        exceeded();
        return number(0.0);
    }
    return Function(new Node(left, right));
}

template <class Node>
Function FunctionParser::unary(const Function& arg)
{
    if (m_exceeded || arg->depth() >= kMaxDepth) {
        exceeded();
        return number(0.0);
    }
    return Function(new Node(arg));
}

} // namespace FuncParser
