#include "tests/server/synthesis/SynthesizerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

using namespace synthtest;

namespace {

// A constant colour table of five entries.
orvi::TransferFunction flatFunction(unsigned char r, unsigned char g, unsigned char b)
{
    // Filled in place: growing the vector by inserts makes GCC 12 at -O3
    // warn of an overflow that cannot happen.
    std::vector<unsigned char> colors(15);
    for (int i = 0; i < 5; ++i) {
        colors[3 * i] = r;
        colors[3 * i + 1] = g;
        colors[3 * i + 2] = b;
    }
    return tableFunction(colors, {1, 1, 1, 1, 1}, 0.0f, 4.0f);
}

void expectColor(const orvi::RGBColor& c, int r, int g, int b, const std::string& what)
{
    EXPECT_EQ(c.r(), r) << what;
    EXPECT_EQ(c.g(), g) << what;
    EXPECT_EQ(c.b(), b) << what;
}

} // namespace

// The node values of component 0 are 1, 2, 3, 4; at the local origin q1 is
// node 3's value, 4. t1's table holds 0, 0.1, ..., 0.4 on [0, 4].
TEST(SynthesizerEvaluation, OpacityLooksUpTheTableAtTheHeldVariable)
{
    struct Case {
        const char* name;
        const char* equation;
        V3 point;
        float opacity;
    };
    const orvi::TransferFunction ramp = rampFunction();
    const Case cases[] = {
        {"at the minimum", "q1-4", {0, 0, 0}, 0.0f},
        {"below the minimum", "q1-5", {0, 0, 0}, 0.0f},
        {"at the maximum", "q1", {0, 0, 0}, 0.4f},
        {"above the maximum", "q1+1", {0, 0, 0}, 0.4f},
        {"between entries", "q1-1.5", {0, 0, 0}, ramp.opacityMap().at(2.5f)},
        {"a coordinate", "X", {3, 0, 0}, 0.3f},
        {"not a number takes the last entry", "sqrt(q1-5)", {0, 0, 0}, 0.4f},
    };
    OneTetra tetra;
    tetra.at(V3(0, 0, 0));
    for (const Case& c : cases) {
        auto s = makeSynthesizer({{"t1", ramp, "e", "e"}}, {{"e", c.equation}}, "t1", 1);
        EXPECT_EQ(s->CalculateOpacity(tetra.cell.get(), 0, c.point), c.opacity) << c.name;
        EXPECT_EQ(s->getValue("t1"), c.opacity) << c.name;
        // The point evaluation leaves the equation's variable alone.
        EXPECT_EQ(s->getValue("e"), 0.0f) << c.name;
    }
    EXPECT_NEAR(ramp.opacityMap().at(2.5f), 0.25f, 1e-6f);
}

TEST(SynthesizerEvaluation, InterpolatedAveragedAndGravityPointQuantities)
{
    OneTetra tetra;
    tetra.at(V3(1, 0, 0));  // q1 = node 0's value, 1
    auto s = makeSynthesizer({{"t1", rampFunction(), "e", "e"}}, {{"e", "q1"}}, "t1", 1);
    const V3 p(0, 0, 0);
    EXPECT_EQ(s->CalculateOpacity(tetra.cell.get(), 0, p), 0.1f);
    EXPECT_FLOAT_EQ(s->CalculateAveragedOpacityBatch(tetra.cell.get(), 0, p), 0.25f);
    // The gravity point is the centre: the same value, and the cell moves there.
    tetra.at(V3(1, 0, 0));
    EXPECT_FLOAT_EQ(s->CalculateGravityPointOpacity(tetra.cell.get(), 0, p), 0.25f);
    EXPECT_EQ(tetra.cell->localPoint()[0], 0.25f);
    EXPECT_EQ(s->getValue("e"), 2.5f);
}

TEST(SynthesizerEvaluation, SynthesisValuesAreHeldToTheUnitRange)
{
    struct Case {
        const char* synthesis;
        float opacity;
        int byte;
    };
    const Case cases[] = {
        {"1.7", 1.0f, 255}, {"-0.2", 0.0f, 0}, {"1", 1.0f, 255},
        {"0.5", 0.5f, 127}, {"sqrt(-1)", 0.0f, 0}, {"t1*0-1/0", 0.0f, 0},
    };
    OneTetra tetra;
    for (const Case& c : cases) {
        auto s = makeSynthesizer({{"t1", rampFunction(), "e", "e"}}, {{"e", "q1"}}, c.synthesis, 1);
        EXPECT_EQ(s->CalculateOpacity(tetra.cell.get(), 0, V3()), c.opacity) << c.synthesis;
        expectColor(s->CalculateColor(tetra.cell.get(), 0, V3()), c.byte, c.byte, c.byte,
                    c.synthesis);
    }
}

// Expected bytes from gen_synthesis_cases.py.
TEST(SynthesizerEvaluation, ColorEvaluatesTheSynthesisPerChannel)
{
    struct Case {
        const char* synthesis;
        int r, g, b;
    };
    const Case cases[] = {
        {"t1", 60, 70, 190},
        {"t1*t2", 60, 0, 95},
        {"(t1+t2)/2", 157, 35, 159},
    };
    OneTetra tetra;
    for (const Case& c : cases) {
        // t1 at X = 1 is its entry 1, (60, 70, 190); t2 is flat.
        auto s = makeSynthesizer(
            {{"t1", rampFunction(), "ex", "ex"}, {"t2", flatFunction(255, 0, 128), "q1", "q1"}},
            {{"ex", "X"}, {"q1", "q1"}}, c.synthesis, 1);
        expectColor(s->CalculateColor(tetra.cell.get(), 0, V3(1, 0, 0)), c.r, c.g, c.b,
                    c.synthesis);
        // Each colour variable is left at its blue channel.
        EXPECT_EQ(s->getValue("t1"), 190.0f / 255.0f) << c.synthesis;
        EXPECT_EQ(s->getValue("t2"), 128.0f / 255.0f) << c.synthesis;
    }
}

// Quantities are bound in name order, so the cell ends on q9's component.
TEST(SynthesizerEvaluation, BindsQuantitiesInNameOrder)
{
    OneTetra tetra(12);
    tetra.at(V3(0, 0, 0));
    auto s = makeSynthesizer({{"t1", rampFunction(), "e", "e"}}, {{"e", "q10-90"}}, "t1", 12);
    EXPECT_EQ(s->CalculateOpacity(tetra.cell.get(), 0, V3()), 0.4f);
    EXPECT_EQ(tetra.cell->scalars()[0], 81.0f);
    EXPECT_EQ(s->getValue("q1"), 4.0f);
    EXPECT_EQ(s->getValue("q10"), 94.0f);
    EXPECT_EQ(s->getValue("q12"), 114.0f);

    // Without quantities the cell keeps the caller's binding.
    auto none = makeSynthesizer({{"t1", rampFunction(), "e", "e"}}, {{"e", "X"}}, "t1", 0);
    tetra.cell->bindCell(0, 2);
    none->CalculateColor(tetra.cell.get(), 0, V3());
    EXPECT_EQ(tetra.cell->scalars()[0], 21.0f);
}

// Bound to q1 without an equation: the point evaluations add q1 to the
// equations as the constant 0, the gravity point reads the quantity itself.
TEST(SynthesizerEvaluation, BindingToANameThatIsNoEquation)
{
    std::map<std::string, orvi::TransferFunction> ramp;
    ramp.insert_or_assign("t1", rampFunction());
    OneTetra tetra;

    TransferFunctionSynthesizer point;
    point.setTransferFunctionMap(ramp);
    point.create();
    EXPECT_EQ(point.CalculateOpacity(tetra.cell.get(), 0, V3()), 0.0f);
    ASSERT_EQ(point.func_map().count("q1"), 1u);
    EXPECT_EQ(point.func_map().at("q1")->eval(nullptr), 0.0);

    TransferFunctionSynthesizer gravity;
    gravity.setTransferFunctionMap(ramp);
    gravity.create();
    EXPECT_FLOAT_EQ(gravity.CalculateGravityPointOpacity(tetra.cell.get(), 0, V3()), 0.25f);
    EXPECT_EQ(gravity.func_map().count("q1"), 0u);

    // A name that is neither an equation nor a variable reads 0 and becomes
    // a variable.
    auto s = makeSynthesizer({{"t1", rampFunction(), "nowhere", "nowhere"}}, {}, "t1", 1);
    EXPECT_TRUE(std::isnan(s->getValue("nowhere")));
    EXPECT_EQ(s->CalculateGravityPointOpacity(tetra.cell.get(), 0, V3()), 0.0f);
    EXPECT_EQ(s->getValue("nowhere"), 0.0f);
}

TEST(SynthesizerEvaluation, AveragedEvaluationsRecordUnheldVariables)
{
    OneTetra tetra;  // averaged q1 = 2.5, q2 = 12.5
    auto s = makeSynthesizer(
        {{"t1", rampFunction(), "c1", "o1"}, {"t2", rampFunction(0, 100), "c2", "o2"}},
        {{"c1", "q1*2"}, {"o1", "q1"}, {"c2", "q2"}, {"o2", "q1*200"}}, "t1*t2", 2);
    const VariableRange& range = s->variableRange();

    s->CalculateOpacity(tetra.cell.get(), 0, V3());
    s->CalculateAveragedOpacityBatch(tetra.cell.get(), 0, V3());
    s->CalculateColor(tetra.cell.get(), 0, V3());
    EXPECT_EQ(range.max("t1_var_o"), 1.0f);  // no entry
    EXPECT_EQ(range.min("t1_var_o"), 0.0f);

    EXPECT_FLOAT_EQ(s->CalculateAveragedOpacity(tetra.cell.get(), 0, V3()), 0.25f * 0.4f);
    EXPECT_EQ(range.min("t1_var_o"), 2.5f);
    EXPECT_EQ(range.max("t2_var_o"), 500.0f);
    EXPECT_EQ(range.max("t1_var_c"), 1.0f);  // colours not yet

    s->CalculateAveragedColor(tetra.cell.get(), 0, V3());
    EXPECT_EQ(range.min("t1_var_c"), 5.0f);
    EXPECT_EQ(range.max("t2_var_c"), 12.5f);

    tetra.at(V3(1, 0, 0));
    s->CalculateGravityPointColor(tetra.cell.get(), 0, V3());
    EXPECT_EQ(range.min("t1_var_c"), 5.0f);

    // Every rebuild empties the range.
    s->create();
    EXPECT_EQ(range.max("t2_var_o"), 1.0f);
}

TEST(SynthesizerEvaluation, NodeValuesSpanTheRecordedRange)
{
    OneTetra tetra;
    auto s = makeSynthesizer({{"t1", rampFunction(), "e", "f"}}, {{"e", "q1*2+X"}, {"f", "Y"}},
                             "t1", 1);
    s->multivariateMinMaxValues(tetra.cell.get(), 0, 0);
    EXPECT_EQ(s->variableRange().max("t1_var_c"), 1.0f);  // nothing recorded

    // Nodes (1,0,0) (0,1,0) (0,0,1) (0,0,0) with q1 = 1, 2, 3, 4: e = 3, 4, 6, 8.
    s->multivariateMinMaxValues(tetra.cell.get(), 0, 4);
    EXPECT_EQ(s->variableRange().min("t1_var_c"), 3.0f);
    EXPECT_EQ(s->variableRange().max("t1_var_c"), 8.0f);
    EXPECT_EQ(s->variableRange().min("t1_var_o"), 0.0f);
    EXPECT_EQ(s->variableRange().max("t1_var_o"), 1.0f);
    EXPECT_EQ(s->getValue("e"), 8.0f);

    // A count beyond the cell's nodes reads its nodes only.
    auto capped = makeSynthesizer({{"t1", rampFunction(), "e", "e"}}, {{"e", "q1"}}, "t1", 1);
    capped->multivariateMinMaxValues(tetra.cell.get(), 0, 1000);
    EXPECT_EQ(capped->variableRange().min("t1_var_c"), 1.0f);
    EXPECT_EQ(capped->variableRange().max("t1_var_c"), 4.0f);

    // Averaged: node 0's coordinates and the averaged values, once.
    auto averaged = makeSynthesizer({{"t1", rampFunction(), "e", "e"}}, {{"e", "q1*2+X"}}, "t1", 1);
    averaged->multivariateMinMaxAveragedValues(tetra.cell.get(), 0, 99);
    EXPECT_EQ(averaged->getValue("e"), 6.0f);
    EXPECT_EQ(averaged->variableRange().min("t1_var_o"), 6.0f);
    EXPECT_EQ(averaged->variableRange().max("t1_var_c"), 6.0f);
}

// Resolved slots follow every change of the maps: a rebuild, optimize2 and
// copies evaluate what their maps hold now.
TEST(SynthesizerEvaluation, EvaluationFollowsChangesOfTheMaps)
{
    OneTetra tetra;
    tetra.at(V3(0, 0, 0));
    auto s = makeSynthesizer({{"t1", rampFunction(), "e", "e"}, {"t2", rampFunction(), "e", "e"}},
                             {{"e", "q1-2"}}, "t2", 1);
    EXPECT_EQ(s->CalculateOpacity(tetra.cell.get(), 0, V3()), 0.2f);
    EXPECT_EQ(s->getValue("t1"), 0.2f);

    testing::internal::CaptureStdout();
    s->optimize2();
    testing::internal::GetCapturedStdout();
    s->setValue("t1", 0.9f);
    EXPECT_EQ(s->CalculateOpacity(tetra.cell.get(), 0, V3()), 0.2f);
    EXPECT_EQ(s->getValue("t1"), 0.9f);  // no longer handled

    std::map<std::string, orvi::TransferFunction> flat;
    flat.insert_or_assign("t2", tableFunction({0, 0, 0, 0, 0, 0}, {0.75f, 0.75f}, 0.0f, 4.0f));
    s->setTransferFunctionMap(flat);
    s->create();
    EXPECT_EQ(s->CalculateOpacity(tetra.cell.get(), 0, V3()), 0.75f);

    TransferFunctionSynthesizer copy(s.get());
    EXPECT_EQ(copy.CalculateOpacity(tetra.cell.get(), 0, V3()), 0.75f);
    expectColor(copy.CalculateColor(tetra.cell.get(), 0, V3()), 0, 0, 0, "copy");
}

// A copy resolves its own names: an evaluation of the copy made after the
// source evaluated and went away reads the copy's tables and variables.
TEST(SynthesizerEvaluation, ACopyEvaluatesOnItsOwn)
{
    OneTetra tetra;
    const V3 p(0, 0, 0);
    // The gravity-point colour moves the cell to its centre; the opacity is
    // taken at node 0 (q1 = 1) after it.
    const auto evaluate = [&](TransferFunctionSynthesizer& s) {
        const orvi::RGBColor color = s.CalculateGravityPointColor(tetra.cell.get(), 0, p);
        tetra.at(V3(1, 0, 0));
        return std::make_pair(color, s.CalculateOpacity(tetra.cell.get(), 0, p));
    };
    auto source = makeSynthesizer({{"t1", rampFunction(), "e", "e"}}, {{"e", "q1"}}, "t1", 1);
    const auto expected = evaluate(*source);
    EXPECT_EQ(expected.second, 0.1f);
    TransferFunctionSynthesizer copy(*source);
    TransferFunctionSynthesizer assigned;
    evaluate(assigned);
    assigned = *source;
    source.reset();
    for (TransferFunctionSynthesizer* s : {&copy, &assigned}) {
        const auto got = evaluate(*s);
        EXPECT_TRUE(got.first == expected.first);
        EXPECT_EQ(got.second, expected.second);
        EXPECT_EQ(s->getValue("t1"), expected.second);
    }
}
