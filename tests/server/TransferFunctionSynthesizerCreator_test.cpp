/*
 * Follows a description of transfer functions, equations and a synthesis formula through the
 * creator into the synthesizer it returns. The description is either the built-in default or the
 * contents of a client message, and the data set's component count supplies the quantities
 * separately. Create hands all of this over and then optimizes and builds, so some tests read the
 * maps after the build and one reads them as handed over. Other tests evaluate the finished
 * synthesizer on a single tetrahedron. The returned object belongs to the caller.
 */
#include "server/TransferFunctionSynthesizerCreator.h"

#include "server/FilterInfo.h"
#include "server/ParticleTransferClientMessage.h"
#include "tests/server/synthesis/SynthesizerTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace synthtest;

namespace {

using Names = std::vector<std::string>;
using Owned = std::unique_ptr<TransferFunctionSynthesizer>;

// Lists the keys in map order, which for strings is alphabetical and not numeric.
template <class Map>
Names keys(const Map& map)
{
    Names result;
    for (const auto& entry : map)
        result.push_back(entry.first);
    return result;
}

// Leaves the ranges, resolution and expressions at their defaults, so a test sets just those it is
// about.
NamedTransferFunction entry(const std::string& name, int type, const std::string& color,
                            const std::string& opacity)
{
    NamedTransferFunction f;
    f.m_name = name;
    f.m_type = type;
    f.m_color_variable = color;
    f.m_opacity_variable = opacity;
    return f;
}

NamedTransferFunction tableEntry(const std::string& name, const orvi::TransferFunction& table,
                                 const std::string& color, const std::string& opacity)
{
    NamedTransferFunction f = entry(name, 1, color, opacity);
    // Assigns the base part alone: the name, type and variables set by entry() stay, while the
    // colour and opacity tables are replaced.
    static_cast<orvi::TransferFunction&>(f) = table;
    return f;
}

FilterInfo components(int n)
{
    FilterInfo info;
    info.numberOfComponents = n;
    return info;
}

} // namespace

// What the creator hands a fresh synthesizer before its optimize and build
// (seen through assign on a cleared one), and what the build leaves.
TEST(TransferFunctionSynthesizerCreator, DefaultDescription)
{
    // No message is set, so this is the default description: a single function t1 over the first
    // quantity.
    TransferFunctionSynthesizerCreator creator;
    creator.setFilterInfo(components(3));
    Owned s(creator.create());

    EXPECT_EQ(s->quantity_map(),
              (std::map<std::string, unsigned long>{{"q1", 0}, {"q2", 1}, {"q3", 2}}));
    EXPECT_EQ(s->color_transfunc_bind_map().at("t1"), "_t1_var_c");
    // The default gives colour and opacity a variable each, but both stand for "q1". The optimize
    // step merges equal equations, so opacity ends up bound to the colour variable and one
    // equation is left.
    EXPECT_EQ(s->opacity_transfunc_bind_map().at("t1"), "_t1_var_c");
    EXPECT_EQ(keys(s->volfuncstr_map()), Names{"_t1_var_c"});
    EXPECT_EQ(s->synth_function_string(), "t1");

    s->clear();
    // assign() fills the synthesizer that create() returned, so `s` must still be alive. Clearing
    // first removes the optimized maps and shows the description before any merging.
    creator.assign();
    EXPECT_EQ(keys(s->color_transfunc_map()), Names{"t1"});
    EXPECT_EQ(keys(s->opacity_transfunc_map()), Names{"t1"});
    // Three colour bytes for each of the 256 entries.
    EXPECT_EQ(s->color_transfunc_map().at("t1").colorMap().table().size(), 3u * 256);
    EXPECT_EQ(s->color_transfunc_bind_map().at("t1"), "_t1_var_c");
    EXPECT_EQ(s->opacity_transfunc_bind_map().at("t1"), "_t1_var_o");
    EXPECT_EQ(s->volfuncstr_map(),
              (std::map<std::string, std::string>{{"_t1_var_c", "q1"}, {"_t1_var_o", "q1"}}));
    EXPECT_EQ(s->synth_function_string(), "t1");
    // The quantities are not part of what assign() writes; create() supplies them on its own.
    EXPECT_TRUE(s->quantity_map().empty());
}

TEST(TransferFunctionSynthesizerCreator, QuantitiesFollowTheIndex)
{
    TransferFunctionSynthesizerCreator creator;
    creator.initQuantityMap(12);
    EXPECT_EQ(creator.quantityMap().size(), 12u);
    EXPECT_EQ(creator.quantityMap().at("q10"), 9u);
    EXPECT_EQ(creator.quantityMap().at("q12"), 11u);
    // The keys sort as q1, q10, q11, q12, q2, so the position in the map says nothing about the
    // component. The mapped value is what counts, as in q10 giving 9.
    EXPECT_EQ(keys(creator.quantityMap())[2], "q11");
    // Runs on a creator that already holds twelve quantities, so a zero or negative count must
    // also drop the old ones.
    for (int n : {0, -3}) {
        creator.initQuantityMap(n);
        EXPECT_TRUE(creator.quantityMap().empty()) << n;
    }
}

// A range applies to every entry with the name, here positions 0 and 2, and a name that is not in
// the list is ignored.
TEST(TransferFunctionSynthesizerCreator, RangesByName)
{
    vexo::ParticleTransferClientMessage request;
    request.transferFunctions = {entry("t1", 1, "a", "a"), entry("t2", 1, "a", "a"),
                                 entry("t1", 1, "a", "a")};
    TransferFunctionSynthesizerCreator creator;
    creator.setProtocol(request);
    creator.setRange("t1", 2.0f, 3.0f);
    creator.setRange("none", 7.0f, 8.0f);
    creator.setColorRange("t2", -1.0f, 1.0f);
    // A reference to the creator's own list, so the opacity range set further down shows up
    // without fetching it again.
    const auto& list = creator.transferFunctions();
    for (std::size_t i : {0u, 2u}) {
        EXPECT_EQ(list[i].m_color_min, 2.0f) << i;
        EXPECT_EQ(list[i].m_color_max, 3.0f) << i;
        EXPECT_EQ(list[i].m_opacity_min, 2.0f) << i;
        EXPECT_EQ(list[i].m_opacity_max, 3.0f) << i;
    }
    EXPECT_EQ(list[1].m_color_min, -1.0f);
    // Setting the colour range alone leaves the opacity range at its initial 0.
    EXPECT_EQ(list[1].m_opacity_min, 0.0f);
    EXPECT_EQ(list[1].m_opacity_max, 0.0f);
    creator.setOpacityRange("t2", 4.0f, 5.0f);
    EXPECT_EQ(list[1].m_opacity_max, 5.0f);
    EXPECT_EQ(list[1].m_color_max, 1.0f);
}

// Later entries of a name overwrite the maps they write; other types leave
// bindings only; later equations of a name win.
TEST(TransferFunctionSynthesizerCreator, RequestEntriesByType)
{
    NamedTransferFunction expression = entry("t1", 0, "e0", "e0");
    expression.m_resolution = 4;
    expression.m_red_expression = "x";
    expression.m_green_expression = "0";
    expression.m_blue_expression = "0";
    expression.m_alpha_expression = "1";
    NamedTransferFunction table = tableEntry("t1", rampFunction(), "c", "o");
    table.m_color_min = 0.0f;
    table.m_color_max = 4.0f;
    table.m_opacity_min = 1.0f;
    table.m_opacity_max = 2.0f;

    vexo::ParticleTransferClientMessage request;
    // The two t1 entries test overwriting, with the table last. The type 2 entry has no table to
    // give, so t3 appears in the bindings but not in the function maps.
    request.transferFunctions = {expression, table, entry("t3", 2, "c3", "o3")};
    // The four equations in force are all different, so the optimize step has nothing to merge and
    // the bindings can be compared with the names as sent.
    request.volumeEquations = {
        {"c", "q1"}, {"o", "q2"}, {"c", "q1*2"}, {"c3", "q1+1"}, {"o3", "q2+1"}};
    request.synthesis = "t1";

    TransferFunctionSynthesizerCreator creator;
    creator.setFilterInfo(components(2));
    creator.setProtocol(request);
    Owned s(creator.create());

    EXPECT_EQ(keys(s->color_transfunc_map()), Names{"t1"});
    const orvi::TransferFunction& color = s->color_transfunc_map().at("t1");
    const orvi::TransferFunction& opacity = s->opacity_transfunc_map().at("t1");
    // Equal pointers show that the table is shared with the request's entry and not copied; the
    // ranges are set separately for colour and opacity.
    EXPECT_EQ(color.colorMap().table().pointer(), table.colorMap().table().pointer());
    EXPECT_EQ(color.minValue(), 0.0f);
    EXPECT_EQ(color.maxValue(), 4.0f);
    EXPECT_EQ(opacity.opacityMap().minValue(), 1.0f);
    EXPECT_EQ(opacity.opacityMap().maxValue(), 2.0f);
    EXPECT_EQ(s->color_transfunc_bind_map().at("t1"), "c");
    EXPECT_EQ(s->opacity_transfunc_bind_map().at("t1"), "o");
    EXPECT_EQ(s->color_transfunc_bind_map().at("t3"), "c3");
    EXPECT_EQ(s->opacity_transfunc_bind_map().at("t3"), "o3");
    EXPECT_EQ(s->opacity_transfunc_map().count("t3"), 0u);
    EXPECT_EQ(s->volfuncstr_map().at("c"), "q1*2");
}

TEST(TransferFunctionSynthesizerCreator, ExpressionEntriesUseTheirTwoRanges)
{
    NamedTransferFunction f = entry("t2", 0, "e", "e");
    f.m_resolution = 256;
    f.m_red_expression = "x";
    f.m_green_expression = "0";
    f.m_blue_expression = "255-x";
    f.m_alpha_expression = "x/255";
    f.m_color_min = 0.0f;
    f.m_color_max = 255.0f;
    f.m_opacity_min = 0.0f;
    f.m_opacity_max = 510.0f;
    vexo::ParticleTransferClientMessage request;
    request.transferFunctions = {f};
    request.volumeEquations = {{"e", "q1"}};
    request.synthesis = "t2";

    TransferFunctionSynthesizerCreator creator;
    creator.setFilterInfo(components(1));
    creator.setProtocol(request);
    Owned s(creator.create());
    const orvi::TransferFunction& color = s->color_transfunc_map().at("t2");
    const orvi::TransferFunction& opacity = s->opacity_transfunc_map().at("t2");
    // 256 entries over [0, 255] lie exactly 1 apart, so entry 100 is sampled at x = 100 and blue
    // is 255 - 100 = 155.
    EXPECT_EQ(color.colorMap()[100], orvi::RGBColor(100, 0, 155));
    EXPECT_EQ(color.maxValue(), 255.0f);
    EXPECT_EQ(opacity.opacityMap().maxValue(), 510.0f);
    // Sampled at 2 j over [0, 510]: x / 255 reaches 1 at entry 128.
    EXPECT_EQ(opacity.opacityMap()[64], static_cast<float>(128.0 / 255.0));
    // Entry 200 is sampled at x = 400, where x / 255 is about 1.57; opacity is limited to 1.
    EXPECT_EQ(opacity.opacityMap()[200], 1.0f);
}

// A count from the viewer outside [2, 65536] (negative ones included) is
// refused before any table is made: the entry keeps its bindings only.
TEST(TransferFunctionSynthesizerCreator, RefusesExpressionResolutions)
{
    // The values sit just outside both limits, plus the smallest int, which would become a huge
    // count if it were converted to unsigned before the check.
    for (int resolution : {-1, 0, 1, 65537, INT32_MIN}) {
        NamedTransferFunction f = entry("t1", 0, "e", "e");
        f.m_resolution = resolution;
        f.m_red_expression = f.m_green_expression = f.m_blue_expression = "x";
        f.m_alpha_expression = "1";
        vexo::ParticleTransferClientMessage request;
        request.transferFunctions = {f};
        request.volumeEquations = {{"e", "q1"}};
        request.synthesis = "t1";
        TransferFunctionSynthesizerCreator creator;
        creator.setFilterInfo(components(1));
        creator.setProtocol(request);
        // The refusal is reported while create() runs, so the capture covers that call alone.
        testing::internal::CaptureStderr();
        Owned s(creator.create());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("'t1' refused: resolution " + std::to_string(resolution)),
                  std::string::npos)
            << err;
        EXPECT_TRUE(s->color_transfunc_map().empty()) << resolution;
        EXPECT_TRUE(s->opacity_transfunc_map().empty()) << resolution;
        // The binding stays although its table is missing, so a binding alone does not prove that
        // a function exists.
        EXPECT_EQ(s->color_transfunc_bind_map().at("t1"), "e") << resolution;
    }
}

// A message with empty lists replaces the default t1 instead of falling back to it, while the
// quantities from the filter information stay.
TEST(TransferFunctionSynthesizerCreator, EmptyRequestKeepsTheQuantities)
{
    vexo::ParticleTransferClientMessage request;
    request.synthesis = "0.5";
    TransferFunctionSynthesizerCreator creator;
    creator.setFilterInfo(components(2));
    creator.setProtocol(request);
    // With no entries in the list this has nothing to apply to, and it must not add one.
    creator.setAsisTransferFunction(rampFunction());
    EXPECT_TRUE(creator.transferFunctions().empty());
    EXPECT_TRUE(creator.volumeEquations().empty());
    EXPECT_EQ(creator.synthFunctionString(), "0.5");
    EXPECT_EQ(creator.quantityMap().size(), 2u);
    Owned s(creator.create());
    EXPECT_TRUE(s->color_transfunc_map().empty());
    EXPECT_TRUE(s->opacity_transfunc_bind_map().empty());
    EXPECT_TRUE(s->volfuncstr_map().empty());
    EXPECT_EQ(s->quantity_map().size(), 2u);
    OneTetra tetra;
    // The synthesis formula is a constant, so it evaluates without any table, equation or position
    // in the cell.
    EXPECT_EQ(s->CalculateOpacity(tetra.cell.get(), 0, V3()), 0.5f);
}

TEST(TransferFunctionSynthesizerCreator, EachCreateIsANewSynthesizer)
{
    TransferFunctionSynthesizerCreator creator;
    creator.setFilterInfo(components(1));
    TransferFunctionSynthesizer* first = creator.create();
    Owned second(creator.create());
    EXPECT_NE(first, second.get());
    // Deleted after the second was made, to show that the two share nothing the first one owned.
    delete first;
    EXPECT_EQ(keys(second->color_transfunc_map()), Names{"t1"});
    // Creating does not use up the description: a third synthesizer gets the same equations.
    Owned third(creator.create());
    EXPECT_EQ(third->volfuncstr_map(), second->volfuncstr_map());
}

// The replaced entry takes the transfer function's own resolution and
// ranges, so create gives it those ranges rather than unset ones.
TEST(TransferFunctionSynthesizerCreator, SetTransferFunctionReplacesByName)
{
    TransferFunctionSynthesizerCreator creator;
    const orvi::TransferFunction ramp = rampFunction(-1.0f, 3.0f);
    creator.setTransferFunction("t1", ramp);
    // The default list holds t1 alone, so t7 matches nothing and is not appended.
    creator.setTransferFunction("t7", ramp);
    ASSERT_EQ(creator.transferFunctions().size(), 1u);
    const NamedTransferFunction& f = creator.transferFunctions()[0];
    EXPECT_EQ(f.m_type, 1);
    EXPECT_EQ(f.m_name, "t1");
    EXPECT_EQ(f.m_color_variable, "_t1_var_c");
    EXPECT_EQ(f.m_opacity_variable, "_t1_var_o");
    EXPECT_EQ(f.m_resolution, 5);
    EXPECT_EQ(f.m_color_min, -1.0f);
    EXPECT_EQ(f.m_opacity_max, 3.0f);
    // The entry shares the opacity table of `ramp`; its resolution of 5 is the number of entries
    // in that ramp.
    EXPECT_EQ(f.opacityMap().table().pointer(), ramp.opacityMap().table().pointer());

    creator.setFilterInfo(components(1));
    Owned s(creator.create());
    EXPECT_EQ(s->color_transfunc_map().at("t1").minValue(), -1.0f);
    EXPECT_EQ(s->opacity_transfunc_map().at("t1").opacityMap().maxValue(), 3.0f);
}

// A request's synthesizer evaluates its own tables over the data set's
// quantities (q2 at the local origin is 14).
TEST(TransferFunctionSynthesizerCreator, BuildsAnEvaluatingSynthesizer)
{
    NamedTransferFunction f = tableEntry("t1", rampFunction(), "_t1_var_c", "_t1_var_o");
    // One range for both tables, but the equations read different positions in it: at q2 = 14
    // colour uses 14 - 10 = 4, the top of the range, and opacity 14 - 12 = 2, its middle. Swapped
    // bindings would therefore change both results. The two equations also differ in spacing,
    // which the parser has to accept.
    f.m_color_max = f.m_opacity_max = 4.0f;
    vexo::ParticleTransferClientMessage request;
    request.transferFunctions = {f};
    request.volumeEquations = {{"_t1_var_c", "q2-10"}, {"_t1_var_o", "q2 - 12"}};
    request.synthesis = "t1";
    TransferFunctionSynthesizerCreator creator;
    creator.setFilterInfo(components(2));
    creator.setProtocol(request);
    Owned s(creator.create());
    OneTetra tetra;
    // Places the cell at the local origin, where q2 has the value the expected results rest on.
    tetra.at(V3(0, 0, 0));
    EXPECT_EQ(s->CalculateOpacity(tetra.cell.get(), 0, V3()), 0.2f);
    EXPECT_EQ(s->CalculateColor(tetra.cell.get(), 0, V3()), orvi::RGBColor(240, 250, 10));
}
