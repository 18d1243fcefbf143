/*
 * Exercises the expression parser from single tokens up to whole trees: which error code a text
 * yields, which tree is built, what it evaluates to, and where length, nesting and depth are cut
 * off. Whole texts go through parse(), which runs express() with a list of variable leaves and
 * hands back the code together with a tree that can be evaluated even after an error. A name in
 * the text becomes a handle to the caller's own leaf, so setting that leaf's m_value changes later
 * evaluations without parsing again.
 */
#include "server/synthesis/FunctionParser.h"

#include "server/synthesis/FunctionCore_ops.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace FuncParser;

namespace {

// The variables x = 2 and y = 3.
struct Variables {
    // A default Function already owns a leaf node. The list takes a second handle to it, and once
    // leaf leaves scope the list holds the only one; MentionsShareTheCallersLeaf relies on that
    // count of 1.
    Variables()
    {
        for (const char* name : {"x", "y"}) {
            Function leaf;
            leaf->m_name = name;
            list.push_back(leaf);
        }
        list[0]->m_value = 2.0;
        list[1]->m_value = 3.0;
    }
    std::vector<Function> list;
};

struct Parsed {
    int code;
    Function tree;
};

Parsed parse(const std::string& text, const std::vector<Function>& vars)
{
    FunctionParser parser(text);
    Parsed parsed{0, Function()};
    parsed.code = parser.express(parsed.tree, vars);
    return parsed;
}

std::string text(const Function& f)
{
    // str() hands over a buffer from the C heap, so its characters are copied and it then goes to
    // free(), not delete.
    char* printed = f->str();
    std::string result(printed);
    std::free(printed);
    return result;
}

std::string repeat(const std::string& piece, int times)
{
    std::string result;
    for (int i = 0; i < times; ++i)
        result += piece;
    return result;
}

// Runs `body` on a thread with a stack of `bytes`.
void runOnSmallStack(std::size_t bytes, const std::function<void()>& body)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
    pthread_t thread;
    auto entry = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    // body is passed by address, which holds because the join below keeps this call, and with it
    // body, alive until the thread is done.
    ASSERT_EQ(pthread_create(&thread, &attr, entry, const_cast<std::function<void()>*>(&body)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

} // namespace

TEST(FunctionParser, ErrorTexts)
{
    const char* texts[] = {"", "No Operand", "Divide by zero", "No right quate", "Syntax error"};
    for (int code = 0; code < 5; ++code)
        EXPECT_EQ(FunctionParser::error_type_to_string[code], texts[code]);
    // The order is the token order: name i belongs to token 11 + i, so "sqrt" at index 3 is token
    // 14 in the Tokens test.
    const char* names[] = {"sin", "cos", "tan", "sqrt", "log", "exp"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(FunctionParser::math_func_to_string[i], names[i]);
}

TEST(FunctionParser, CodesAndValues)
{
    const Variables vars;  // x = 2, y = 3
    struct Case {
        // A std::string, so that a text may contain a NUL and still be passed with its full
        // length.
        std::string text;
        int code;
        double value;
    };
    // Operators of equal rank group to the left, so 2^3^2 is 8^2 = 64. Unary minus and function
    // names bind tighter than ^: -2^2 is (-2)^2 = 4, and sin x^2 squares the sine. A missing
    // operand counts as 0, which makes "1 +" evaluate to 1. An unclosed parenthesis yields 0 and
    // drops what was inside. In "()" and "+1" the later code replaces that of the missing operand.
    const Case cases[] = {
        // Well formed.
        {"x*(y+2)", 0, 10},
        {"2-3-4", 0, -5},
        {"2^3^2", 0, 64},
        {"-2^2", 0, 4},
        {"--2", 0, 2},
        {"8/2/2", 0, 2},
        {"2^-1", 0, 0.5},
        {"2^x*3", 0, 12},
        {"1+2*3^2", 0, 19},
        {"1e3", 0, 1000},
        {"2.5E-1", 0, 0.25},
        {"0x10", 0, 16},
        {"0x1.8p1", 0, 3},
        {"x-y", 0, -1},
        {"sin x^2", 0, std::pow(std::sin(2.0), 2)},
        {"sin 2*x", 0, std::sin(2.0) * 2},
        {"sin(x)", 0, std::sin(2.0)},
        {"s(x)", 0, std::sin(2.0)},
        {"si(x)", 0, std::sin(2.0)},
        {"c(x)", 0, std::cos(2.0)},
        {"t(x)", 0, std::tan(2.0)},
        {"sq(x)", 0, std::sqrt(2.0)},
        {"sqrt(x)", 0, std::sqrt(2.0)},
        {"l(x)", 0, std::log(2.0)},
        {"e(1)", 0, std::exp(1.0)},
        {"ex(y)", 0, std::exp(3.0)},
        {"sin2", 0, std::sin(2.0)},   // a function prefix followed by digits is a call
        {"sq4", 0, 2.0},
        {"-sin -x", 0, -std::sin(-2.0)},
        {"exp log x", 0, std::exp(std::log(2.0))},
        {"x/0", 0, HUGE_VAL},
        {"log(0)", 0, -HUGE_VAL},
        {" \t\n\v\f\rx \t*\n(\ry\v+\f2 ) ", 0, 10},
        // Missing operands.
        {"", 1, 0},
        {"1 +", 1, 1},
        {"x^", 1, 1},  // x^0
        {"+1", 4, 0},  // unary plus: no operand, then 1 left over
        {"foo", 1, 0},
        {"2*foo", 1, 0},
        {"2*", 1, 0},
        {"sin", 1, 0},
        {"-", 1, 0},
        // Unclosed parentheses.
        {"(1+2", 3, 0},
        {"()", 3, 0},
        {"(1+2(", 3, 0},
        {"x*(y", 3, 0},
        // Syntax errors.
        {"2 3", 4, 2},
        {"2 foo", 4, 2},
        {"$", 4, 0},
        {"SIN(x)", 4, 0},
        {"sinh(x)", 4, 0},
        {".5", 4, 0},
        {"2.5.3", 4, 2.5},
        {"1e", 4, 1},
        {"x y", 4, 2},
        {"1)", 4, 1},
        {"a_b", 4, 0},
        {"2,5", 4, 2},
        {"x\xc3\xa9", 4, 2},  // bytes outside ASCII
        {"\xff", 4, 0},
        {std::string("1\0+2", 4), 4, 1},  // a NUL inside the text
    };
    for (const Case& c : cases) {
        const Parsed parsed = parse(c.text, vars.list);
        EXPECT_EQ(parsed.code, c.code) << "'" << c.text << "'";
        EXPECT_DOUBLE_EQ(parsed.tree->eval(nullptr), c.value) << "'" << c.text << "'";
    }
}

TEST(FunctionParser, TreeShapes)
{
    const Variables vars;
    struct Case {
        const char* text;
        const char* printed;
    };
    // Subtraction is stored as adding -1 times the right side, hence (x + -1 * y). The quotient
    // puts brackets around its divisor and a sum brings its own, which gives the double pair in x
    // / ((y + 1)). Nested pow calls show the left grouping.
    const Case cases[] = {
        {"x-y", "(x + -1 * y)"},
        {"x-y-2", "((x + -1 * y) + -1 * 2)"},
        {"x/(y+1)", "x / ((y + 1))"},
        {"x^2", "pow(x, 2)"},
        {"-x^2", "pow(-1 * x, 2)"},
        {"x^y^2", "pow(pow(x, y), 2)"},
        {"2^-x", "pow(2, -1 * x)"},
        {"x*y/2*x", "x * y / (2) * x"},
        {"sin x^2", "pow(sin(x), 2)"},
        {"sin 2*x", "sin(2) * x"},
        {"e-x", "exp(-1 * x)"},
        {"sqrt log x", "sqrt(log(x))"},
        {"x^", "pow(x, 0)"},
        {"2 foo", "2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(parse(c.text, vars.list).tree), c.printed) << c.text;
}

TEST(FunctionParser, MentionsShareTheCallersLeaf)
{
    const Variables vars;
    const Function& x = vars.list[0];
    {
        const Parsed parsed = parse("x*x", vars.list);
        ASSERT_EQ(parsed.code, 0);
        const auto* product = dynamic_cast<const FunctionCore_opMul*>(parsed.tree.get());
        ASSERT_NE(product, nullptr);
        EXPECT_EQ(product->m_left.get(), x.get());
        EXPECT_EQ(product->m_right.get(), x.get());
        // One handle in vars.list and one on either side of the product.
        EXPECT_EQ(x->refCount(), 3);
        x->m_value = 5.0;
        EXPECT_EQ(parsed.tree->eval(nullptr), 25.0);
    }
    EXPECT_EQ(x->refCount(), 1);
}

TEST(FunctionParser, VariableNames)
{
    auto list = [](std::vector<const char*> names) {
        std::vector<Function> vars;
        double value = 1.0;
        // Values 1, 10, 100 by position make the result tell which entry was matched.
        for (const char* name : names) {
            Function leaf;
            leaf->m_name = name;
            leaf->m_value = value;
            value *= 10;
            vars.push_back(leaf);
        }
        return vars;
    };
    struct Case {
        const char* name;
        std::vector<const char*> names;  // values 1, 10, 100, ...
        const char* text;
        int code;
        double value;
    };
    // Variables are tried before functions and numbers, and the longest matching name wins
    // whatever the list order. In "a*b+ab" the sum is 1*10 + 1 = 11 and the last b is left over,
    // hence code 4. The variable s takes the first letter of sin(x) and leaves "in(x)" behind. An
    // empty name matches without consuming text, so it turns up as a surplus token after x and is
    // taken in place of the number 2.
    const Case cases[] = {
        {"longest first", {"q1", "q10"}, "q10", 0, 10},
        {"longest, other order", {"q10", "q1"}, "q10", 0, 1},
        {"shorter still found", {"q1", "q10"}, "q1", 0, 1},
        {"no longer name", {"q1"}, "q10", 4, 1},  // q1, then the number 0 is left over
        {"equal names: first", {"x", "x"}, "x", 0, 1},
        {"no separator needed", {"a", "b"}, "a*b+ab", 4, 11},
        {"shadows a function", {"s", "x"}, "sin(x)", 4, 1},
        {"shadows a number", {"2", "x"}, "2*x", 0, 10},
        {"name with digits and blanks", {"my var", "x"}, "my var*x", 0, 10},
        {"empty name at the end", {"", "x"}, "x", 4, 10},
        {"empty name before a number", {"", "x"}, "2", 4, 1},
        {"unlisted name", {"x"}, "y", 1, 0},
    };
    for (const Case& c : cases) {
        const std::vector<Function> vars = list(c.names);
        const Parsed parsed = parse(c.text, vars);
        EXPECT_EQ(parsed.code, c.code) << c.name;
        EXPECT_EQ(parsed.tree->eval(nullptr), c.value) << c.name;
    }
}

TEST(FunctionParser, Tokens)
{
    const Variables vars;
    FunctionParser parser("x +1.5*( sin\t)/^y-");
    // In order of the text: 17 for a variable, 2 for +, 1 for a number, and so on to 3 for the
    // last minus. At the end 0 is returned, and again on a further call.
    const int expected[] = {17, 2, 1, 4, 7, 11, 8, 5, 6, 17, 3, 0, 0};
    for (int token : expected)
        EXPECT_EQ(parser.get_token(vars.list), token);
    // A token put back is returned before reading goes on, and it need not be the one read last: 8
    // comes back although the text has ended.
    parser.unget_token(8);
    EXPECT_EQ(parser.get_token(vars.list), 8);
    EXPECT_EQ(parser.get_token(vars.list), 0);

    struct Lookup {
        const char* s;
        int n;
        int token;
    };
    // n limits the comparison, so "expx" with 3 is exp. The leading letters of a name are enough
    // and case matters; 9 means that no function matched, as for "sinh", which runs on past sin.
    const Lookup lookups[] = {
        {"s", 1, 11}, {"sin", 3, 11}, {"sinh", 4, 9}, {"c", 1, 12}, {"t", 1, 13},
        {"sq", 2, 14}, {"sqrt", 4, 14}, {"l", 1, 15}, {"e", 1, 16}, {"expx", 3, 16},
        {"x", 1, 9}, {"Sin", 3, 9},
    };
    for (const Lookup& l : lookups)
        EXPECT_EQ(parser.find_func(l.s, l.n), l.token) << l.s << " " << l.n;
}

TEST(FunctionParser, NestingAndDepthAreBounded)
{
    const Variables vars;
    const int nesting = FunctionParser::kMaxNesting;
    const int depth = FunctionParser::kMaxDepth;
    struct Case {
        const char* name;
        std::string text;
        int code;
        double value;
    };
    // The sum at the bound has depth terms of 1, so its value equals its depth. Past a bound the
    // result evaluates to 0, unlike "2 3", which also gives code 4 but keeps the 2.
    const Case cases[] = {
        // n parentheses around a number nest n + 1 primaries.
        {"parentheses at the bound", repeat("(", nesting - 1) + "1" + repeat(")", nesting - 1), 0, 1},
        {"parentheses beyond", repeat("(", nesting) + "1" + repeat(")", nesting), 4, 0},
        {"unclosed beyond", repeat("(", 100000), 4, 0},
        {"unary minus beyond", repeat("-", nesting) + "1", 4, 0},
        {"functions beyond", repeat("e ", nesting) + "0", 4, 0},
        // A sum of n terms is a tree of depth n.
        {"sum at the bound", "1" + repeat("+1", depth - 1), 0, depth},
        {"sum beyond", "1" + repeat("+1", depth), 4, 0},
        {"product beyond", "1" + repeat("*1", depth), 4, 0},
        {"power beyond", "1" + repeat("^1", depth), 4, 0},
        {"difference beyond", "1" + repeat("-1", depth), 4, 0},
        {"long sum beyond", "1" + repeat("+1", 30000), 4, 0},
        {"error after the bound stays", repeat("(", nesting) + "1" + repeat(")", nesting) + "$", 4, 0},
    };
    for (const Case& c : cases) {
        const Parsed parsed = parse(c.text, vars.list);
        EXPECT_EQ(parsed.code, c.code) << c.name;
        EXPECT_EQ(parsed.tree->eval(nullptr), c.value) << c.name;
        // Rejected texts must obey the limit too, since eval and release walk whatever tree comes
        // back.
        EXPECT_LE(parsed.tree->depth(), depth) << c.name;
    }
}

TEST(FunctionParser, TextLengthIsBounded)
{
    const Variables vars;
    const std::size_t limit = FunctionParser::kMaxTextLength;
    std::string text = "x" + std::string(limit - 1, ' ');
    Parsed parsed = parse(text, vars.list);
    EXPECT_EQ(parsed.code, 0);
    EXPECT_EQ(parsed.tree->eval(nullptr), 2.0);

    // One blank more is refused before x is used, so the value is 0 and not 2.
    parsed = parse(text + " ", vars.list);
    EXPECT_EQ(parsed.code, 4);
    EXPECT_EQ(parsed.tree->eval(nullptr), 0.0);
}

// The deepest trees the parser builds are parsed, evaluated, printed,
// differentiated and released within a small stack, as on a worker thread.
TEST(FunctionParser, DeepestTreesFitASmallStack)
{
    const int depth = FunctionParser::kMaxDepth;
    // The functions, the parenthesis and the x inside it nest functions + 2 primaries, which is
    // exactly kMaxNesting.
    const int functions = FunctionParser::kMaxNesting - 2;  // around one parenthesis
    // The texts reach kMaxDepth in different ways. In the third, the functions add one level
    // apiece around a sum of depth - functions terms. In the fourth, a subtraction costs two
    // levels, a sum and a product with -1, so 2 * functions + 1 levels are used before the
    // trailing products fill up the rest.
    const std::string texts[] = {
        "x" + repeat("^x", depth - 1),
        "x" + repeat("/x", depth - 1),
        repeat("s ", functions) + "(x" + repeat("+x", depth - functions - 1) + ")",
        repeat("(x-", functions) + "x" + repeat(")", functions) + repeat("*x", depth - 2 * functions - 1),
    };
    for (const std::string& text : texts) {
        runOnSmallStack(256 * 1024, [&text, depth] {
            const Variables vars;
            const Parsed parsed = parse(text, vars.list);
            ASSERT_EQ(parsed.code, 0) << text;
            EXPECT_EQ(parsed.tree->depth(), depth) << text;
            const Function& x = vars.list[0];
            x->m_value = 1.0;
            EXPECT_FALSE(std::isnan(parsed.tree->eval(nullptr)));
            char* printed = parsed.tree->str();
            EXPECT_GT(std::strlen(printed), text.size());
            std::free(printed);
            const double slope = parsed.tree->deval(*x, nullptr);
            const Function derivative(parsed.tree->d(*x));
            // The slope may be NaN, for which == is false, so that case is let through.
            EXPECT_TRUE(derivative->eval(nullptr) == slope || std::isnan(slope)) << text;
        });
    }
}

TEST(FunctionParser, ParsesAndEvaluatesOnEveryThread)
{
    // The product binds only to the last x, so the depth comes from the sum of kMaxDepth terms;
    // the branch with the 30 nested cosines stays below it.
    const std::string text = "1" + repeat("+x", FunctionParser::kMaxDepth - 1) + "*" +
                             repeat("c(", 30) + "x*y-x/y" + repeat(")", 30);
    double expected = 0;
    {
        const Variables vars;
        const Parsed parsed = parse(text, vars.list);
        ASSERT_EQ(parsed.code, 0);
        ASSERT_EQ(parsed.tree->depth(), FunctionParser::kMaxDepth);
        expected = parsed.tree->eval(nullptr);
    }
    // Read after the block above has released its nodes, so the closing comparison covers just the
    // threads' work.
    const std::int64_t alive = FunctionCounter::m_DATAcnt;
    int mismatches = 0;
#pragma omp parallel reduction(+ : mismatches)
    {
        for (int round = 0; round < 20; ++round) {
            const Variables vars;
            const Parsed parsed = parse(text, vars.list);
            if (parsed.code != 0 || parsed.tree->eval(nullptr) != expected)
                ++mismatches;
            char* printed = parsed.tree->str();
            std::free(printed);
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(FunctionCounter::m_DATAcnt, alive);
}
