// Recursive-descent parser of one expression text into an expression tree
// over a caller-given list of named variable leaves.
//
// The language: numbers (strtod forms starting with a digit), the listed
// variable names (longest match first), + - * / ^ (^ left-associative,
// unary minus binding tighter than ^), parentheses, and the functions sin,
// cos, tan, sqrt, log and exp, each applied to one primary and selected by
// any prefix of its name. Texts longer than kMaxTextLength, nesting deeper
// than kMaxNesting and trees deeper than kMaxDepth are syntax errors (the
// result is then the number 0), so the recursive evaluation, printing and
// differentiation of every tree it builds fit a small thread stack.
#pragma once

#include "server/synthesis/Function.h"

#include <cstddef>
#include <string>
#include <vector>

namespace FuncParser {

class FunctionParser {
public:
    /// Longest text accepted, in characters.
    static constexpr std::size_t kMaxTextLength = 65536;
    /// Most primaries read at once (parentheses, unary minuses and function
    /// calls, each opening one more); the parser recurses once per level.
    static constexpr int kMaxNesting = 64;
    /// Most nodes on a path from the root of a built tree to a leaf.
    static constexpr int kMaxDepth = 256;

    /// Texts of the error codes 0 to 4.
    static const std::string error_type_to_string[5];
    /// Function names, in the order of their tokens 11 to 16.
    static const std::string math_func_to_string[6];

    explicit FunctionParser(const std::string& text);
    virtual ~FunctionParser();
    FunctionParser(const FunctionParser&) = delete;
    FunctionParser& operator=(const FunctionParser&) = delete;

    /// Parses the whole text over `vars` (leaves with names) into `result`,
    /// which receives a tree also when the text has errors. Returns 0, or
    /// the error code: 1 "No Operand", 3 "No right quate", 4 "Syntax error"
    /// (also for text left over and for a text beyond the limits).
    int express(Function& result, const std::vector<Function>& vars);

    /// Grammar levels: a sum, a product, a power and a primary.
    Function expr(const std::vector<Function>& vars);
    Function term(const std::vector<Function>& vars);
    Function factor(const std::vector<Function>& vars);
    Function prim(const std::vector<Function>& vars);

    /// The next token: 0 end, 1 number, 2-8 + - * / ^ ( ), 9 error,
    /// 11-16 function, 17 variable.
    int get_token(const std::vector<Function>& vars);
    /// Pushes `token` back for the next get_token.
    void unget_token(int token);
    /// 11 plus the index of the first function name that equals the `n`
    /// characters at `s` as strncmp compares them (so a prefix of a name
    /// selects it), or 9 when none does. Records nothing.
    int find_func(const char* s, int n) const;

private:
    enum Token {
        End = 0, Number = 1, Plus = 2, Minus = 3, Times = 4, Divide = 5, Power = 6,
        Open = 7, Close = 8, Error = 9, FirstFunction = 11, Variable = 17
    };

    // Records an error code; after a limit was exceeded nothing overwrites 4.
    void record(int code);
    // Records 4 and ends the parse: every later token reads as the end.
    void exceeded();
    // New operator nodes, or the number 0 (and exceeded()) when the node
    // would be deeper than kMaxDepth.
    template <class Node>
    Function binary(const Function& left, const Function& right);
    template <class Node>
    Function unary(const Function& arg);
    Function primary(const std::vector<Function>& vars);

    char* m_text;
    const char* m_pos;
    double m_number;
    int m_unget;
    int m_var_index;
    int m_error;
    const char* m_end;  // the terminating NUL of the text
    int m_nesting;      // primaries being read
    bool m_exceeded;    // a limit was exceeded; the parse has ended
};

} // namespace FuncParser
