/*
 * Checks the minimum and maximum estimated for the colour and the opacity variable of each
 * transfer function. A small index supplies the object box and the component ranges, each case
 * builds a synthesizer from its components and equations, and the estimate is compared with the
 * expected names and bounds. The expected figures follow from evaluating each expression at the
 * low corner and at the high corner of its inputs and putting the two results in order.
 */
#include "server/RangeEstimater.h"

#include "server/FilterInfo.h"
#include "tests/server/synthesis/SynthesizerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using synthtest::Component;
using synthtest::makeSynthesizer;
using synthtest::rampFunction;

// Box (-1, 10, 100) to (3, 12, 150); component 0 over [2, 5] and component 1
// over [-7, 9] at the first step, [20, 50] and [0, 1] at the second.
FilterInfo twoStepIndex()
{
    FilterInfo index;
    index.numberOfComponents = 2;
    index.startStep = 4;
    index.endStep = 5;
    index.numberOfSteps = 2;
    index.minObjectCoord = orvi::Vector3<float>(-1, 10, 100);
    index.maxObjectCoord = orvi::Vector3<float>(3, 12, 150);
    index.valueRanges.resize(2);
    index.valueRanges[0].ranges = {{2, 5}, {-7, 9}};
    index.valueRanges[1].ranges = {{20, 50}, {0, 1}};
    return index;
}

struct Expected {
    std::string name;
    float min, max;
};

void expectRanges(const VariableRange& range, const std::vector<Expected>& expected,
                  const std::string& what)
{
    // The minima and the maxima each open with an eight-byte count. A name then costs 8 bytes of
    // length, its text with a NUL and a four-byte float, in both lists: t1_var_c takes 2 * (8 +
    // 13) = 42, so two such names give 16 + 84 = 100.
    uint64_t bytes = 16;
    for (const Expected& e : expected) {
        bytes += 2 * (e.name.size() + 13);
        // NaN equals nothing, itself included, so it needs its own check. Its bytes were already
        // added above, so the name must be recorded even though it has no known bounds.
        if (std::isnan(e.min)) {
            EXPECT_TRUE(std::isnan(range.min(e.name))) << what << " " << e.name;
            EXPECT_TRUE(std::isnan(range.max(e.name))) << what << " " << e.name;
            continue;
        }
        EXPECT_EQ(range.min(e.name), e.min) << what << " " << e.name;
        EXPECT_EQ(range.max(e.name), e.max) << what << " " << e.name;
    }
    // No other name is recorded.
    EXPECT_EQ(range.byteSize(), bytes) << what;
}

TEST(RangeEstimater, BothCornersOfEveryBoundVariable)
{
    const float nan = std::nanf("");
    struct Case {
        const char* name;
        std::vector<Component> components;
        std::map<std::string, std::string> equations;
        // Offset into valueRanges, not the numbered step: 0 reads [2, 5] for component 0 although
        // startStep is 4.
        size_t step;
        std::vector<Expected> expected;
    };
    // With q1 in [2, 5] and q2 in [-7, 9], q1-q2 gives 2 + 7 = 9 at the low corner and 5 - 9 = -4
    // at the high one, so the estimate is [-4, 9] while the true range is [-7, 12]. Likewise q2*q2
    // gives 49 and 81 and misses the 0 in between.
    const Case cases[] = {
        {"equation q1 on both sides", {{"t1", rampFunction(), "e1", "e1"}}, {{"e1", "q1"}}, 0,
         {{"t1_var_c", 2, 5}, {"t1_var_o", 2, 5}}},
        {"negated: the minimum from the high corner", {{"t1", rampFunction(), "e1", "e1"}},
         {{"e1", "-q1"}}, 0, {{"t1_var_c", -5, -2}, {"t1_var_o", -5, -2}}},
        {"X alone", {{"t1", rampFunction(), "e1", "e1"}}, {{"e1", "X"}}, 0,
         {{"t1_var_c", -1, 3}, {"t1_var_o", -1, 3}}},
        {"colour from q1, opacity from q2", {{"t1", rampFunction(), "q1", "q2"}}, {}, 0,
         {{"t1_var_c", 2, 5}, {"t1_var_o", -7, 9}}},
        {"second step", {{"t1", rampFunction(), "q1", "q2"}}, {}, 1,
         {{"t1_var_c", 20, 50}, {"t1_var_o", 0, 1}}},
        {"mixed directions stay an estimate", {{"t1", rampFunction(), "e1", "e1"}},
         {{"e1", "q1-q2"}}, 0, {{"t1_var_c", -4, 9}, {"t1_var_o", -4, 9}}},
        {"two functions; a square is no bound",
         {{"t1", rampFunction(), "a", "Y"}, {"t2", rampFunction(), "Z", "b"}},
         {{"a", "2*q1"}, {"b", "q2*q2"}}, 0,
         {{"t1_var_c", 4, 10}, {"t1_var_o", 10, 12}, {"t2_var_c", 100, 150},
          {"t2_var_o", 49, 81}}},
        {"a step the index does not hold", {{"t1", rampFunction(), "q1", "X"}}, {}, 2,
         {{"t1_var_c", nan, nan}, {"t1_var_o", -1, 3}}},
        {"a component the index does not hold", {{"t1", rampFunction(), "q3", "q1"}}, {}, 0,
         {{"t1_var_c", nan, nan}, {"t1_var_o", 2, 5}}},
        {"no transfer function", {}, {}, 0, {}},
    };
    const FilterInfo index = twoStepIndex();
    for (const Case& c : cases) {
        auto synthesizer = makeSynthesizer(c.components, c.equations, "t1", 3);
        const VariableRange range = RangeEstimater::Estimation(c.step, index, *synthesizer);
        expectRanges(range, c.expected, c.name);
        // The synthesizer keeps its own values and its empty range.
        EXPECT_EQ(synthesizer->getValue("q1"), 0.0f) << c.name;
        EXPECT_EQ(synthesizer->variableRange().byteSize(), 16u) << c.name;
    }
}

} // namespace
