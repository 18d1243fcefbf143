/*
 * Feeds parameter file text to a TransferFunctionSynthesizerCreator and checks which transfer
 * functions, volume equations and synthesis string it then holds. The text goes through load()
 * into a ParamInfo and from there into setParamInfo, after initQuantityMap has told the creator
 * how many quantities exist. An accepted description replaces the creator's default function "t1".
 * A refused one has to return false, report on stderr and leave the earlier state as it was, which
 * the tests check by reading names and equations back.
 */
#include "server/TransferFunctionSynthesizerCreator.h"

#include "server/ParamInfo.h"
#include "tests/server/synthesis/SynthesizerTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace synthtest;

namespace {

using Names = std::vector<std::string>;

// A parameter file with `text`, loaded; the file lives in a directory of
// its own, removed once it is read.
ParamInfo load(const std::string& name, const std::string& text)
{
    const testsupport::ScratchDir dir("creator_");
    const std::string path = dir.file(name + ".param");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before LoadIN opens it.
    std::ofstream(path) << text;
    ParamInfo p;
    EXPECT_TRUE(p.LoadIN(path));
    return p;
}

// The eight keys of one complete group with resolution 2.
std::string group(int i, const std::string& table_c = "0,0,255,255,0,0",
                  const std::string& table_o = "0.0,1.0")
{
    // For i = 3 the keys start with TF_NAME3_, and the function they describe is called t3.
    const std::string p = "TF_NAME" + std::to_string(i) + "_";
    return p + "MIN_C=0\n" + p + "MAX_C=10\n" + p + "MIN_O=-1\n" + p + "MAX_O=1\n" + p +
           "VAR_C=q1 * " + std::to_string(i) + "\n" + p + "VAR_O=q2\n" + p + "TABLE_C=" +
           table_c + "\n" + p + "TABLE_O=" + table_o + "\n";
}

// Keeps the creator's order, so comparing the result checks order and count as well as the names.
Names names(const TransferFunctionSynthesizerCreator& creator)
{
    Names result;
    for (const NamedTransferFunction& f : creator.transferFunctions())
        result.push_back(f.m_name);
    return result;
}

// Equation names also tell where a function came from: "_F1_VAR_C" belongs to a group of a file,
// "_t1_var_c" to the default function.
Names equationNames(const TransferFunctionSynthesizerCreator& creator)
{
    Names result;
    for (const auto& e : creator.volumeEquations())
        result.push_back(e.name);
    return result;
}

orvi::RGBColor colorEntry(const NamedTransferFunction& f, size_t i)
{
    return f.colorMap()[i];
}

} // namespace

// Groups 1 and 3 are given without a group 2, so a function has to take its number from the key
// and not from its place in the list.
TEST(CreatorParameters, CompleteGroupsBecomeTableFunctions)
{
    // Written with blanks around "=" and "*"; the expectations below show that they are gone from
    // the stored expressions.
    const ParamInfo p =
        load("groups", "TF_RESOLUTION = 2\nTF_SYNTH = t1 * t3\n" + group(1) + group(3));

    TransferFunctionSynthesizerCreator creator;
    // Makes q1 and q2 known. The expressions of a group are checked against these quantities, so
    // this has to come before setParamInfo.
    creator.initQuantityMap(2);
    EXPECT_TRUE(creator.setParamInfo(p));
    EXPECT_EQ(names(creator), (Names{"t1", "t3"}));
    // Each group adds its colour equation and then its opacity equation, which puts the colour
    // equation of t3 at index 2.
    EXPECT_EQ(equationNames(creator), (Names{"_F1_VAR_C", "_F1_VAR_O", "_F3_VAR_C", "_F3_VAR_O"}));
    EXPECT_EQ(creator.volumeEquations()[2].equation, "q1*3");
    EXPECT_EQ(creator.synthFunctionString(), "t1*t3");

    const NamedTransferFunction& t3 = creator.transferFunctions()[1];
    EXPECT_EQ(t3.m_type, 1);
    EXPECT_EQ(t3.m_resolution, 2);
    EXPECT_EQ(t3.m_color_variable, "_F3_VAR_C");
    EXPECT_EQ(t3.m_opacity_variable, "_F3_VAR_O");
    EXPECT_EQ(t3.m_color_max, 10.0f);
    EXPECT_EQ(t3.m_opacity_min, -1.0f);
    // The curves come from the tables, so no colour expression is set.
    EXPECT_TRUE(t3.m_red_expression.empty());
    EXPECT_EQ(t3.colorMap().resolution(), 2u);
    EXPECT_EQ(t3.opacityMap().resolution(), 2u);
    EXPECT_EQ(t3.colorMap().maxValue(), 10.0f);
    EXPECT_EQ(t3.opacityMap().minValue(), -1.0f);
    // The colour table lists red, green and blue of one entry after another: "0,0,255,255,0,0" is
    // blue followed by red.
    EXPECT_EQ(colorEntry(t3, 0), orvi::RGBColor(0, 0, 255));
    EXPECT_EQ(colorEntry(t3, 1), orvi::RGBColor(255, 0, 0));
    EXPECT_EQ(t3.opacityMap()[0], 0.0f);
    EXPECT_EQ(t3.opacityMap()[1], 1.0f);

    // The creator builds them with their own ranges.
    std::unique_ptr<TransferFunctionSynthesizer> s(creator.create());
    // The built synthesizer has to carry the ranges of the file, and its bind map has to lead from
    // t1 to the equation that supplies its colour variable.
    EXPECT_EQ(s->color_transfunc_map().at("t3").maxValue(), 10.0f);
    EXPECT_EQ(s->opacity_transfunc_map().at("t1").opacityMap().minValue(), -1.0f);
    EXPECT_EQ(s->color_transfunc_bind_map().at("t1"), "_F1_VAR_C");
}

// Odd but readable numbers are accepted without a report. Colours are reduced to their low byte,
// so 256 becomes 0 and -1 becomes 255, while opacities outside 0 to 1 are kept unclamped.
TEST(CreatorParameters, TableValuesAreStoredAsRead)
{
    const ParamInfo p =
        load("values", "TF_RESOLUTION=2\nTF_SYNTH=t4\n" +
                           group(4, "256,-1,7,300,+0,12,99,98", "1.5,-0.25,9"));
    TransferFunctionSynthesizerCreator creator;
    creator.initQuantityMap(2);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(creator.setParamInfo(p));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Asserted rather than expected, because the next line indexes the list and must not run when
    // it is empty.
    ASSERT_EQ(names(creator), Names{"t4"});
    const NamedTransferFunction& t4 = creator.transferFunctions()[0];
    EXPECT_EQ(colorEntry(t4, 0), orvi::RGBColor(0, 255, 7));
    // 300 keeps its low byte; values beyond the table's count are ignored.
    EXPECT_EQ(colorEntry(t4, 1), orvi::RGBColor(44, 0, 12));
    // Two entries of three channels; the seventh and eighth values of the file must not enlarge
    // the table.
    EXPECT_EQ(t4.colorMap().table().size(), 6u);
    EXPECT_EQ(t4.opacityMap()[0], 1.5f);
    EXPECT_EQ(t4.opacityMap()[1], -0.25f);
    EXPECT_EQ(t4.opacityMap().table().size(), 2u);
}

// A table shorter than the resolution would leave its last entries black
// and transparent, and a value that holds no number would read as 0: such a
// table is refused with its key and line, and nothing changes.
TEST(CreatorParameters, TablesThatCannotBeMeantAreRefused)
{
    // Resolution 3 asks for 9 colour values and 3 opacities per group.
    const std::string head = "TF_RESOLUTION=3\nTF_SYNTH=t1*t2\n";
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> reports;
    };
    // "1,2,3,4," counts as 4 values, since its trailing comma adds none, but an empty place
    // between two commas is an error at its own position, counted from 1. The first row expects
    // both tables to be reported, so checking must not stop at the first error. Where only group 2
    // is wrong, the valid group 1 must not be taken either.
    const Case cases[] = {
        {"both tables short", head + group(1, "1,2,3,4,", "0.5") + group(2, "1,1,1,1,1,1,1,1,1",
                                                                         "0,0,0"),
         {"line 9 of ", ": Parameter TF_NAME1_TABLE_C holds 4 of the 9 values its table needs "
                        "(TF_RESOLUTION=3).",
          "line 10 of ", ": Parameter TF_NAME1_TABLE_O holds 1 of the 3 values its table needs"}},
        {"one value short", head + group(1, "1,1,1,1,1,1,1,1,1", "0,0,0") +
                                group(2, "1,1,1,1,1,1,1,1", "0,0,0"),
         {"Parameter TF_NAME2_TABLE_C holds 8 of the 9 values"}},
        {"an empty opacity table", head + group(1, "1,1,1,1,1,1,1,1,1", "0,0,0") +
                                       group(2, "1,1,1,1,1,1,1,1,1", ""),
         {"Parameter TF_NAME2_TABLE_O holds 0 of the 3 values"}},
        {"an empty value", head + group(1, "1,2,3,4,,6,7,8,9", "0,0,0") +
                               group(2, "1,1,1,1,1,1,1,1,1", "0.5,,1"),
         {"line 9 of ", ": Parameter TF_NAME1_TABLE_C: value 5 of its table, \"\", is not a "
                        "number.",
          "line 18 of ", ": Parameter TF_NAME2_TABLE_O: value 2 of its table, \"\", is not a "
                         "number."}},
        {"a value that is no number", head + group(1, "1,1,1,1,1,1,1,1,1", "0,x,0") +
                                          group(2, "1,1,1,1,1,1,1,1,1", "0,0,0"),
         {"Parameter TF_NAME1_TABLE_O: value 2 of its table, \"x\", is not a number."}},
    };
    for (const Case& c : cases) {
        TransferFunctionSynthesizerCreator creator;
        creator.initQuantityMap(2);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(creator.setParamInfo(load("short", c.text))) << c.name;
        const std::string err = testing::internal::GetCapturedStderr();
        for (const std::string& report : c.reports)
            EXPECT_NE(err.find(report), std::string::npos) << c.name << ": " << err;
        EXPECT_EQ(names(creator), Names{"t1"}) << c.name;
        // This is the check that proves the refusal: the file's group 1 would also be named t1,
        // but its equations would be called _F1_VAR_C and _F1_VAR_O.
        EXPECT_EQ(equationNames(creator), (Names{"_t1_var_c", "_t1_var_o"})) << c.name;
    }

    // A trailing comma does not count as a value.
    TransferFunctionSynthesizerCreator creator;
    creator.initQuantityMap(2);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(creator.setParamInfo(
        load("full", "TF_RESOLUTION=3\nTF_SYNTH=t1\n" + group(1, "1,2,3,4,5,6,7,8,9,", "0.5,1,1,"))));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(names(creator), Names{"t1"});
    // Entry 1 is made of the fourth to sixth values, so the table was read in full and in order.
    EXPECT_EQ(colorEntry(creator.transferFunctions()[0], 1), orvi::RGBColor(4, 5, 6));
}

// Without a usable description the current transfer function stays: the
// default "t1" with the range batch mode gave it, and its equations. A file
// that describes transfer functions without both shared keys, or with a
// resolution the tables cannot have, is refused.
TEST(CreatorParameters, KeepsTheCurrentFunctionWithoutAUsableDescription)
{
    // `reported` says whether anything at all is written to stderr, and `accepted` is the expected
    // return value. They are separate because a file without transfer function keys is accepted in
    // silence.
    struct Case {
        const char* name;
        std::string text;
        bool reported;
        bool accepted;
    };
    // Only the first row is accepted, as it does not try to describe a transfer function. One
    // shared key without the other is refused, even with no group at all.
    const Case cases[] = {
        {"no transfer-function keys", "PARTICLE_LIMIT=100\n", false, true},
        {"no synthesis", "TF_RESOLUTION=2\n" + group(1), true, false},
        {"no resolution", "TF_SYNTH=t1\n" + group(1), true, false},
        {"resolution alone", "TF_RESOLUTION=2\n", true, false},
        {"resolution 1", "TF_RESOLUTION=1\nTF_SYNTH=t1\n" + group(1), true, false},
        {"resolution 0", "TF_RESOLUTION=abc\nTF_SYNTH=t1\n" + group(1), true, false},
        {"fractional resolution", "TF_RESOLUTION=2.5\nTF_SYNTH=t1\n" + group(1), true, false},
        {"negative resolution", "TF_RESOLUTION=-2\nTF_SYNTH=t1\n" + group(1), true, false},
        {"resolution above the cap", "TF_RESOLUTION=65537\nTF_SYNTH=t1\n" + group(1), true,
         false},
        // 2^32 + 2 would be 2 if it were kept in 32 bits first.
        {"resolution beyond 32 bits", "TF_RESOLUTION=4294967298\nTF_SYNTH=t1\n" + group(1),
         true, false},
    };
    for (const Case& c : cases) {
        TransferFunctionSynthesizerCreator creator;
        creator.initQuantityMap(2);
        // A range other than the file's 0 to 10 and -1 to 1 marks the current function, so
        // replacing it would show up in the checks below.
        creator.setRange("t1", -5.0f, 5.0f);
        testing::internal::CaptureStderr();
        EXPECT_EQ(creator.setParamInfo(load("keep", c.text)), c.accepted) << c.name;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(!err.empty(), c.reported) << c.name << ": " << err;
        ASSERT_EQ(names(creator), Names{"t1"}) << c.name;
        // One end of the colour range and one of the opacity range are read, since setRange sets
        // both maps.
        EXPECT_EQ(creator.transferFunctions()[0].m_color_min, -5.0f) << c.name;
        EXPECT_EQ(creator.transferFunctions()[0].m_opacity_max, 5.0f) << c.name;
        EXPECT_EQ(equationNames(creator), (Names{"_t1_var_c", "_t1_var_o"})) << c.name;
        EXPECT_EQ(creator.synthFunctionString(), "t1") << c.name;
    }

    // The largest resolution is the one every table of the system shares.
    const int32_t largest = static_cast<int32_t>(orvi::TransferFunction::MaxResolution);
    std::string colors;
    std::string opacities;
    // Each entry needs three colour values and one opacity. The comma left at the end of both
    // lists is allowed.
    for (int32_t i = 0; i < largest; ++i) {
        colors += "1,2,3,";
        opacities += "0.5,";
    }
    TransferFunctionSynthesizerCreator creator;
    creator.initQuantityMap(2);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(creator.setParamInfo(load("largest", "TF_RESOLUTION=" + std::to_string(largest) +
                                                         "\nTF_SYNTH=t1\n" +
                                                         group(1, colors, opacities))));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(names(creator), Names{"t1"});
    EXPECT_EQ(creator.transferFunctions()[0].m_resolution, largest);
}

// With both keys and no group the lists are empty and the file's synthesis,
// which names no transfer function, is taken.
TEST(CreatorParameters, NoGroupLeavesOnlyTheSynthesis)
{
    // No initQuantityMap is needed here, because the file holds no expression over a quantity.
    TransferFunctionSynthesizerCreator creator;
    EXPECT_TRUE(creator.setParamInfo(load("constant", "TF_RESOLUTION=2\nTF_SYNTH=0.25\n")));
    // The default t1 has to go as well: an accepted description replaces the lists even when it
    // defines no function.
    EXPECT_TRUE(creator.transferFunctions().empty());
    EXPECT_TRUE(creator.volumeEquations().empty());
    EXPECT_EQ(creator.synthFunctionString(), "0.25");
}

TEST(CreatorParameters, TheParametersAreNotChanged)
{
    const ParamInfo p = load("unchanged", "TF_RESOLUTION=2\nTF_SYNTH=t5\n" + group(5));
    // Both maps are copied after loading and before the creator sees the parameters, so any
    // difference found later comes from setParamInfo.
    const std::map<std::string, bool> states = p.states;
    const std::map<std::string, std::string> values = p.values;
    TransferFunctionSynthesizerCreator creator;
    creator.initQuantityMap(2);
    EXPECT_TRUE(creator.setParamInfo(p));
    EXPECT_EQ(names(creator), Names{"t5"});
    EXPECT_EQ(p.states, states);
    EXPECT_EQ(p.values, values);
}

// A description that cannot be what the file meant is refused with its key,
// and nothing changes: a group without all its keys, a synthesis over a
// transfer function the file does not define (read as tan(1) for "t1"), an
// expression over a variable the data set lacks or one that does not parse.
TEST(CreatorParameters, RefusesADescriptionThatNamesWhatDoesNotExist)
{
    // Returns a copy of the text without the line that starts with `key`, newline included. In
    // "A=1\nB=2\n" the key "B" is found at 4 and its newline at 7, so 4 characters go. The key has
    // to occur in the text, otherwise erase throws std::out_of_range.
    const auto without = [](std::string text, const std::string& key) {
        const size_t at = text.find(key);
        return text.erase(at, text.find('\n', at) + 1 - at);
    };
    const std::string head = "TF_RESOLUTION=2\nTF_SYNTH=t1\n";
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> reports;
    };
    // Group 2 is checked although the synthesis does not use it, and both of its missing keys are
    // reported. Rows that change an expression first remove the line of the group and then append
    // their own, so that the key occurs once. In "1e5+q10" the e belongs to the number, and q10
    // must not pass as the known q1; likewise "sq" must not pass as the start of sqrt.
    const Case cases[] = {
        {"a group without one key", without(head + group(1), "TF_NAME1_TABLE_O"),
         {"Parameter TF_NAME1_TABLE_O is missing: transfer function t1 needs all eight "
          "TF_NAME1_ keys."}},
        {"an unused group without two keys",
         without(without("TF_RESOLUTION=2\nTF_SYNTH=t1*t3\n" + group(1) + group(2) + group(3),
                         "TF_NAME2_MIN_O"),
                 "TF_NAME2_VAR_C"),
         {"Parameter TF_NAME2_MIN_O is missing", "Parameter TF_NAME2_VAR_C is missing"}},
        {"a synthesis over a function not defined",
         "TF_RESOLUTION=2\nTF_SYNTH=t1*t2\n" + group(1),
         {"Parameter TF_SYNTH=t1*t2 names t2, which is no transfer function of the file: it "
          "defines t1."}},
        {"a synthesis without any function", head,
         {"Parameter TF_SYNTH=t1 names t1, which is no transfer function of the file: it "
          "defines none."}},
        {"a variable the data set lacks", head + without(group(1), "TF_NAME1_VAR_C") +
                                              "TF_NAME1_VAR_C=q3\n",
         {"Parameter TF_NAME1_VAR_C=q3 names q3, which the data set lacks: it has X, Y, Z and "
          "q1 to q2."}},
        {"a longer name than a quantity", head + without(group(1), "TF_NAME1_VAR_O") +
                                              "TF_NAME1_VAR_O=1e5+q10\n",
         {"Parameter TF_NAME1_VAR_O=1e5+q10 names q10"}},
        {"a function not written in full", head + without(group(1), "TF_NAME1_VAR_O") +
                                               "TF_NAME1_VAR_O=sq(q2)\n",
         {"Parameter TF_NAME1_VAR_O=sq(q2) names sq"}},
        {"an expression that does not parse", head + without(group(1), "TF_NAME1_VAR_O") +
                                                  "TF_NAME1_VAR_O=q1*\n",
         {"Parameter TF_NAME1_VAR_O=q1*: No Operand."}},
    };
    for (const Case& c : cases) {
        TransferFunctionSynthesizerCreator creator;
        creator.initQuantityMap(2);
        testing::internal::CaptureStderr();
        // The file is loaded while stderr is captured, so `err` holds messages from loading as
        // well as from the creator.
        EXPECT_FALSE(creator.setParamInfo(load("refused", c.text))) << c.name;
        const std::string err = testing::internal::GetCapturedStderr();
        for (const std::string& report : c.reports)
            EXPECT_NE(err.find(report), std::string::npos) << c.name << ": " << err;
        EXPECT_EQ(names(creator), Names{"t1"}) << c.name;
        EXPECT_EQ(equationNames(creator), (Names{"_t1_var_c", "_t1_var_o"})) << c.name;
        // The synthesis is checked too, because storing it before the groups are verified would
        // leave it naming functions the creator does not hold.
        EXPECT_EQ(creator.synthFunctionString(), "t1") << c.name;
    }

    // What the expressions may name: coordinates, quantities, the file's
    // functions, and in the synthesis the equations; functions in full.
    TransferFunctionSynthesizerCreator creator;
    creator.initQuantityMap(2);
    // The synthesis combines a function of the file, a coordinate and an equation name, and the
    // colour variable uses all three coordinates and q2. Together they guard against a name check
    // that refuses too much.
    EXPECT_TRUE(creator.setParamInfo(load(
        "accepted", "TF_RESOLUTION=2\nTF_SYNTH=sqrt(t1)*exp(-X)+0*_F1_VAR_C\n" +
                        without(group(1), "TF_NAME1_VAR_C") + "TF_NAME1_VAR_C=sin(X*Y)+Z/q2^2\n")));
    EXPECT_EQ(names(creator), Names{"t1"});
}
