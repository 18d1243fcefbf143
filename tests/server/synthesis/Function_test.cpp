/*
 * Builds expression trees node by node, without the parser, and checks evaluation, printed text,
 * derivatives, copying and the release of nodes. make(), num() and var() wrap new nodes in counted
 * handles, and trees share leaves by holding further handles, so setting a leaf's m_value before
 * eval() steers the trees that contain it. deval() gives a derivative as a number and d() gives it
 * as a tree; the two are held to the same value. FunctionCounter's totals are read before and
 * after to show that nodes are freed.
 */
#include "server/synthesis/Function.h"
#include "server/synthesis/FunctionCore_ops.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace FuncParser;

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Wraps a fresh node in its first handle, so the node is freed when the last handle goes and
// callers never delete it.
template <class Node, class... Args>
Function make(const Args&... args)
{
    return Function(new Node(args...));
}

Function num(double value)
{
    return make<FunctionCore_opConst>(value);
}

Function var(const char* name, double value = 0.0)
{
    // A default Function holds a leaf, and the returned handle refers to that same node, which
    // lets tests change the value later.
    Function leaf;
    leaf->m_name = name;
    leaf->m_value = value;
    return leaf;
}

std::string text(const FunctionCore& node)
{
    char* printed = node.str();
    std::string result(printed);
    std::free(printed);
    return result;
}

std::string text(const Function& f)
{
    return text(*f);
}

// Same double, NaN matching NaN and -0 told apart from +0.
bool sameDouble(double a, double b)
{
    // NaN must be settled first because it is unequal to itself; signbit is needed below because
    // -0.0 == 0.0 is true.
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

// A leaf that counts how often it is evaluated.
class CountingLeaf : public FunctionCore_opConst {
public:
    explicit CountingLeaf(double value) : FunctionCore_opConst(value) {}
    // Counts only when a parent really asks for the value, so a shortcut shows up as a lower
    // number. The counter is mutable because eval() is const.
    double eval(FunctionParam* param) const override
    {
        ++evaluations;
        return FunctionCore_opConst::eval(param);
    }
    mutable int evaluations = 0;
};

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
    ASSERT_EQ(pthread_create(&thread, &attr, entry, const_cast<std::function<void()>*>(&body)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

} // namespace

TEST(Function, NodeOnBothSidesIsEvaluatedOnceOrNotAtAll)
{
    struct Case {
        const char* name;
        std::function<Function(const Function&)> build;
        double x;
        double value;
        int evaluations;
    };
    // A difference or quotient of one node with itself is answered without evaluating it: inf -
    // inf and 0 / 0 would be NaN, but give 0 and 1 here. x * x and x + x evaluate the node once
    // and reuse the value. The power evaluates both sides, hence 2.
    const Case cases[] = {
        {"x * x", [](const Function& x) { return make<FunctionCore_opMul>(x, x); }, 3.0, 9.0, 1},
        {"x + x", [](const Function& x) { return make<FunctionCore_opAdd>(x, x); }, 3.0, 6.0, 1},
        {"x - x at inf", [](const Function& x) { return make<FunctionCore_opSub>(x, x); }, kInf, 0.0, 0},
        {"x / x at 0", [](const Function& x) { return make<FunctionCore_opDiv>(x, x); }, 0.0, 1.0, 0},
        {"x / x at inf", [](const Function& x) { return make<FunctionCore_opDiv>(x, x); }, kInf, 1.0, 0},
        {"x / x at nan", [](const Function& x) { return make<FunctionCore_opDiv>(x, x); }, kNaN, 1.0, 0},
        {"x ^ x has no shortcut", [](const Function& x) { return make<FunctionCore_opPow>(x, x); }, 2.0, 4.0, 2},
    };
    for (const Case& c : cases) {
        // The raw pointer serves to read the counter; the handle x owns the leaf.
        CountingLeaf* leaf = new CountingLeaf(c.x);
        const Function x(leaf);
        const Function tree = c.build(x);
        EXPECT_TRUE(sameDouble(tree->eval(nullptr), c.value)) << c.name;
        EXPECT_EQ(leaf->evaluations, c.evaluations) << c.name;
    }
}

TEST(Function, EvaluatesWithTheMathLibrary)
{
    const Function x = var("x");
    const Function y = var("y");
    struct Case {
        const char* name;
        Function tree;
        double x, y;
        double value;
    };
    // Two different nodes that both hold 0 still give NaN when divided, unlike x / x on a single
    // node. A negative base needs an integer exponent: -2 cubed is -8, while -8 to the power 1/3
    // is NaN.
    const Case cases[] = {
        {"sum", make<FunctionCore_opAdd>(x, y), 0.1, 0.2, 0.1 + 0.2},
        {"difference", make<FunctionCore_opSub>(x, y), 0.1, 0.3, 0.1 - 0.3},
        {"product", make<FunctionCore_opMul>(x, y), 0.1, 3.0, 0.1 * 3.0},
        {"quotient", make<FunctionCore_opDiv>(x, y), 1.0, 3.0, 1.0 / 3.0},
        {"quotient by zero", make<FunctionCore_opDiv>(x, y), -1.0, 0.0, -kInf},
        {"zero over zero", make<FunctionCore_opDiv>(x, y), 0.0, 0.0, kNaN},
        {"power", make<FunctionCore_opPow>(x, y), 2.0, 0.5, std::sqrt(2.0)},
        {"negative base, fractional exponent", make<FunctionCore_opPow>(x, y), -8.0, 1.0 / 3, kNaN},
        {"negative base, integer exponent", make<FunctionCore_opPow>(x, y), -2.0, 3.0, -8.0},
        {"exp", Exp(x), 1.0, 0.0, std::exp(1.0)},
        {"log", Log(x), 10.0, 0.0, std::log(10.0)},
        {"log 0", Log(x), 0.0, 0.0, -kInf},
        {"log of a negative", Log(x), -1.0, 0.0, kNaN},
        {"sqrt", Sqrt(x), 2.0, 0.0, std::sqrt(2.0)},
        {"sqrt of a negative", Sqrt(x), -4.0, 0.0, kNaN},
        {"sin", make<FunctionCore_opSin>(x), 1.0, 0.0, std::sin(1.0)},
        {"cos", make<FunctionCore_opCos>(x), 1.0, 0.0, std::cos(1.0)},
        {"tan", make<FunctionCore_opTan>(x), 1.0, 0.0, std::tan(1.0)},
        {"nan propagates", make<FunctionCore_opAdd>(x, make<FunctionCore_opSin>(y)), kNaN, 1.0, kNaN},
    };
    for (const Case& c : cases) {
        // The trees above share these two leaves, so both values must be set before the tree is
        // evaluated.
        x->m_value = c.x;
        y->m_value = c.y;
        EXPECT_TRUE(sameDouble(c.tree->eval(nullptr), c.value)) << c.name;
    }
}

TEST(Function, PrintsItsText)
{
    const Function x = var("x");
    const Function y = var("y");
    const Function minus_one = num(-1.0);
    // A node marked constant prints its m_value and hides its operands: 2.5, not (x + y).
    Function constant = make<FunctionCore_opAdd>(x, y);
    constant->m_constant = 1;
    constant->m_value = 2.5;
    struct Case {
        Function tree;
        const char* text;
    };
    // Sums and differences bracket themselves while a product adds nothing, so x * y stays bare as
    // a factor. Numbers are cut to six significant digits: 123456789 becomes 1.23457e+08.
    const Case cases[] = {
        {make<FunctionCore_opAdd>(x, make<FunctionCore_opMul>(minus_one, y)), "(x + -1 * y)"},
        {make<FunctionCore_opDiv>(x, make<FunctionCore_opAdd>(y, num(1))), "x / ((y + 1))"},
        {make<FunctionCore_opPow>(x, num(2)), "pow(x, 2)"},
        {make<FunctionCore_opSub>(x, y), "(x - y)"},
        {make<FunctionCore_opMul>(make<FunctionCore_opAdd>(x, y), make<FunctionCore_opMul>(x, y)),
         "(x + y) * x * y"},
        {make<FunctionCore_opTan>(make<FunctionCore_opCos>(make<FunctionCore_opSin>(x))),
         "tan(cos(sin(x)))"},
        {Exp(Log(Sqrt(y))), "exp(log(sqrt(y)))"},
        {num(0.1), "0.1"},
        {num(1e-7), "1e-07"},
        {num(123456789), "1.23457e+08"},
        {num(-0.0), "-0"},
        {num(kInf), "inf"},
        {constant, "2.5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(c.tree), c.text);
}

TEST(Function, DerivativeValuesAndTrees)
{
    const Function x = var("x");
    const Function y = var("y");
    struct Case {
        const char* name;
        Function tree;
        Function v;
        double x, y;
        double slope;
        const char* derivative;  // text of d(v)
    };
    const Function x_over_x = make<FunctionCore_opDiv>(x, x);
    const Function x_minus_x = make<FunctionCore_opSub>(x, x);
    const Function x_times_x = make<FunctionCore_opMul>(x, x);
    // Apart from x / x, factors of 1 and terms of 0 remain in the texts. For x / y by y at 3 and
    // 2: (0 - 3/2 * 1) / 2 = -0.75. For sqrt at 4: 2 * 1 / (2 * 4) = 0.25. With an exponent
    // independent of v, x^y at -2 and 3 gives 3 * (-2)^2 = 12; the general rule would take
    // log(-2), which is NaN.
    const Case cases[] = {
        {"x / x", x_over_x, x, 0.0, 0.0, 0.0, "0"},
        {"x - x", x_minus_x, x, 5.0, 0.0, 0.0, "(1 - 1)"},
        {"x * x", x_times_x, x, 3.0, 0.0, 6.0, "(x * 1 + x * 1)"},
        {"x * y by y", make<FunctionCore_opMul>(x, y), y, 3.0, 2.0, 3.0, "(x * 1 + 0 * y)"},
        {"x / y by y", make<FunctionCore_opDiv>(x, y), y, 3.0, 2.0, -0.75,
         "(0 - x / (y) * 1) / (y)"},
        {"the node itself", x_times_x, x_times_x, 3.0, 0.0, 1.0, "1"},
        {"sqrt", Sqrt(x), x, 4.0, 0.0, 0.25, "sqrt(x) * 1 / (2 * x)"},
        {"exp", Exp(x), x, 1.0, 0.0, std::exp(1.0), "exp(x) * 1"},
        {"log", Log(x), x, 4.0, 0.0, 0.25, "1 / (x)"},
        {"sin", make<FunctionCore_opSin>(x), x, 1.0, 0.0, std::cos(1.0), "cos(x) * 1"},
        {"cos", make<FunctionCore_opCos>(x), x, 1.0, 0.0, -std::sin(1.0), "-1 * sin(x) * 1"},
        {"tan", make<FunctionCore_opTan>(x), x, 1.0, 0.0, 1 / (std::cos(1.0) * std::cos(1.0)),
         "1 / (cos(x) * cos(x))"},
        // A power whose exponent does not depend on v: R * L^(R - 1) * L'.
        {"x^2 at 0", make<FunctionCore_opPow>(x, num(2)), x, 0.0, 0.0, 0.0,
         "2 * pow(x, (2 - 1)) * 1"},
        {"x^2 at -3", make<FunctionCore_opPow>(x, num(2)), x, -3.0, 0.0, -6.0,
         "2 * pow(x, (2 - 1)) * 1"},
        {"x^y by x at -2, 3", make<FunctionCore_opPow>(x, y), x, -2.0, 3.0, 12.0,
         "y * pow(x, (y - 1)) * 1"},
        {"x^2 by y", make<FunctionCore_opPow>(x, num(2)), y, -3.0, 1.0, 0.0,
         "2 * pow(x, (2 - 1)) * 0"},
        // An exponent that depends on v takes the general rule.
        {"2^x", make<FunctionCore_opPow>(num(2), x), x, 3.0, 0.0, 8.0 * std::log(2.0),
         "pow(2, x) * (x * 0 / (2) + 1 * log(2))"},
    };
    for (const Case& c : cases) {
        x->m_value = c.x;
        y->m_value = c.y;
        const double slope = c.tree->deval(*c.v, nullptr);
        // The expected slope is compared with a tiny tolerance, but the tree from d() must
        // reproduce deval() exactly.
        EXPECT_NEAR(slope, c.slope, 1e-15) << c.name;
        const Function derivative(c.tree->d(*c.v));
        EXPECT_TRUE(sameDouble(derivative->eval(nullptr), slope)) << c.name;
        EXPECT_EQ(text(derivative), c.derivative) << c.name;
    }
}

TEST(Function, ConstantFlagAndBoundNode)
{
    const Function x = var("x", 2.0);
    Function sum = make<FunctionCore_opAdd>(x, x);
    // The flag overrides the operands: x + x would be 4, yet eval gives m_value, 7.
    sum->m_constant = 1;
    sum->m_value = 7.0;
    Function bound = num(11.0);
    sum->m_bound = bound.get();
    int context = 0;
    // A null parameter selects m_value and a non-null one the value of m_bound. The pointer really
    // refers to an int, so it must not be read as a FunctionParam.
    FunctionParam* param = reinterpret_cast<FunctionParam*>(&context);

    EXPECT_EQ(sum->eval(nullptr), 7.0);
    EXPECT_EQ(sum->eval(param), 11.0);
    // Being constant, the sum has slope 0 by x although x is its operand, and level 0 instead of a
    // sum's 100.
    EXPECT_EQ(sum->deval(*x, nullptr), 0.0);
    EXPECT_EQ(text(Function(sum->d(*x))), "0");
    EXPECT_EQ(sum->level(), 0);

    // A constant leaf is no variable, not even of itself.
    Function leaf = var("c", 3.0);
    leaf->m_constant = 1;
    leaf->m_bound = bound.get();
    EXPECT_EQ(leaf->eval(param), 11.0);
    EXPECT_EQ(leaf->deval(*leaf, nullptr), 0.0);
}

TEST(Function, CopySharesIdAndOperands)
{
    const Function x = var("x", 2.0);
    const Function y = var("y");
    const std::int64_t ids = FunctionCounter::m_IDcnt;
    const Function copy_of_x(x->copy());
    // Making the copy moves the id counter on by one, yet the copy carries x's id.
    EXPECT_EQ(FunctionCounter::m_IDcnt, ids + 1);
    EXPECT_EQ(copy_of_x->id(), x->id());
    EXPECT_STREQ(copy_of_x->m_name, "x");
    // Differentiation recognises v by id and not by address, so the copy counts as x and has slope
    // 1.
    EXPECT_EQ(copy_of_x->deval(*x, nullptr), 1.0);
    EXPECT_EQ(copy_of_x->deval(*y, nullptr), 0.0);

    const Function product = make<FunctionCore_opMul>(x, y);
    const std::int64_t x_count = x->refCount();
    const Function copy(product->copy());
    auto* mul = dynamic_cast<FunctionCore_opMul*>(copy.get());
    ASSERT_NE(mul, nullptr);
    // The copy is shallow: it holds the same operand nodes and adds one reference to x.
    EXPECT_EQ(mul->m_left.get(), x.get());
    EXPECT_EQ(mul->m_right.get(), y.get());
    EXPECT_EQ(x->refCount(), x_count + 1);
    EXPECT_EQ(copy->id(), product->id());
    EXPECT_EQ(copy->deval(*product, nullptr), 1.0);
}

TEST(Function, ReleasingFreesEveryNodeNothingElseHolds)
{
    const std::int64_t alive = FunctionCounter::m_DATAcnt;
    {
        const Function x = var("x");
        const Function y = var("y");
        {
            // (x + -1 * y) * x: x mentioned twice, y once.
            Function tree = make<FunctionCore_opMul>(
                make<FunctionCore_opAdd>(x, make<FunctionCore_opMul>(num(-1), y)), x);
            EXPECT_EQ(x->refCount(), 3);
            EXPECT_EQ(y->refCount(), 2);
            // Six nodes: x, y, -1, the inner product, the sum and the outer product.
            EXPECT_EQ(FunctionCounter::m_DATAcnt, alive + 6);
            tree = num(0);  // the only handle lets go of the old root
            EXPECT_EQ(x->refCount(), 1);
            EXPECT_EQ(y->refCount(), 1);
            EXPECT_EQ(FunctionCounter::m_DATAcnt, alive + 3);
            // Self-assignment must not drop the only reference before taking it again.
            tree = tree;
            EXPECT_EQ(tree->refCount(), 1);
        }

        // Nodes from copy and d have count 0: their first release deletes them.
        const Function sum = make<FunctionCore_opAdd>(x, y);
        const std::int64_t before = FunctionCounter::m_DATAcnt;
        FunctionCore* copy = sum->copy();
        EXPECT_EQ(copy->refCount(), 0);
        copy->release();
        FunctionCore* derivative = sum->d(*x);
        EXPECT_EQ(derivative->refCount(), 0);
        derivative->release();
        EXPECT_EQ(FunctionCounter::m_DATAcnt, before);
        EXPECT_EQ(x->refCount(), 2);
    }
    EXPECT_EQ(FunctionCounter::m_DATAcnt, alive);
}

TEST(Function, LevelFollowsTheOperandTexts)
{
    const Function x = var("x");
    const Function zero = num(0);
    const Function one = num(1);
    const Function sum = make<FunctionCore_opAdd>(x, x);
    const Function product = make<FunctionCore_opMul>(x, x);
    struct Case {
        const char* name;
        Function tree;
        int level;
    };
    // A sum ranks 100, a product or quotient 10 and a self-contained text 0. Adding or subtracting
    // 0 and multiplying by 1 pass on the level of the other operand, and a factor 0 gives 0. For a
    // quotient only a zero numerator does so: x / 0 stays at 10. Functions and powers are 0
    // whatever they contain, since their text is a call.
    const Case cases[] = {
        {"leaf", x, 0},
        {"sum", sum, 100},
        {"0 + sum", make<FunctionCore_opAdd>(zero, sum), 100},
        {"0 + product", make<FunctionCore_opAdd>(zero, product), 10},
        {"product - 0", make<FunctionCore_opSub>(product, zero), 10},
        {"0 - 0", make<FunctionCore_opSub>(zero, num(0)), 0},
        {"product", product, 10},
        {"1 * sum", make<FunctionCore_opMul>(one, sum), 100},
        {"sum * 1", make<FunctionCore_opMul>(sum, one), 100},
        {"0 * sum", make<FunctionCore_opMul>(zero, sum), 0},
        {"sum * 0", make<FunctionCore_opMul>(sum, zero), 0},
        {"0 / x", make<FunctionCore_opDiv>(zero, x), 0},
        {"x / 0", make<FunctionCore_opDiv>(x, zero), 10},
        {"power", make<FunctionCore_opPow>(sum, sum), 0},
        {"sin", make<FunctionCore_opSin>(sum), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.tree->level(), c.level) << c.name;
}

TEST(Function, LongChainIsReleasedWithoutDeepRecursion)
{
    const std::int64_t alive = FunctionCounter::m_DATAcnt;
    runOnSmallStack(64 * 1024, [] {
        const Function x = var("x");
        Function chain = x;
        // Two nodes per round and the leaf make 2 * 200000 + 1 = 400001 levels. One stack frame
        // per level could not fit into 64 KiB, so depth() and the release have to do without
        // recursion along the chain.
        for (int i = 0; i < 200000; ++i)
            chain = make<FunctionCore_opSin>(make<FunctionCore_opAdd>(chain, x));
        EXPECT_EQ(chain->depth(), 400001);
    });
    EXPECT_EQ(FunctionCounter::m_DATAcnt, alive);
}

TEST(Function, CountersStayExactUnderThreads)
{
    const std::int64_t alive = FunctionCounter::m_DATAcnt;
    const std::int64_t ids = FunctionCounter::m_IDcnt;
    const int per_thread = 10000;
    int threads = 0;
#pragma omp parallel reduction(+ : threads)
    {
        // Every thread contributes 1, so the reduction yields the number of threads that ran;
        // without OpenMP it is 1 and the sums below still hold.
        threads = 1;
        const Function x = var("x", 1.0);
        double total = 0;
        // Two new nodes per pass, the sum and the 1, both gone at the end of the statement.
        for (int i = 0; i < per_thread; ++i)
            total += make<FunctionCore_opAdd>(x, num(1))->eval(nullptr);
        EXPECT_EQ(total, 2.0 * per_thread);
    }
    EXPECT_EQ(FunctionCounter::m_DATAcnt, alive);
    // The id counter does not go down on release. With four threads it grows by 4 * (1 + 20000) =
    // 80004, the 1 being each thread's own x.
    EXPECT_EQ(FunctionCounter::m_IDcnt, ids + threads * (1 + 2 * per_thread));
}
