/*
 * Writes parameter texts to scratch files, has LoadIN parse them, and compares the lookups, the
 * table readers and the range checks with what each text should give. A record has to be loaded
 * before it is queried, because loading fills its key list, its values and the line each key came
 * from. The plain lookups turn unusable text into 0, while the checked readers return false and
 * leave their output argument alone. Most of those hand their message back in a string;
 * getResolution writes it to stderr, so stderr is captured around the calls under test.
 */
#include "server/ParamInfo.h"

#include "tests/support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A parameter file with the given bytes, in a directory removed with the
// fixture.
class ParamFile : public testing::Test {
protected:
    // Returns the path rather than a stream, so that a test can both load the file and expect its
    // name in the messages.
    std::string write(const std::string& bytes)
    {
        // The counter keeps files of one test apart: the first is param_0.txt, the next
        // param_1.txt. Tests that write inside a loop depend on this.
        const std::string path = m_dir.file("param_" + std::to_string(m_count++) + ".txt");
        // Binary mode keeps "\r\n" and stray bytes exactly as given. The unnamed stream is
        // destroyed at the end of this statement, so the bytes are flushed and the file is closed
        // before anyone opens the path.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // For tests that need only the record and not the path. It uses EXPECT_TRUE because the ASSERT
    // macros cannot be used in a function that returns a value; after a failed load the record is
    // still returned and the test goes on.
    ParamInfo load(const std::string& bytes)
    {
        ParamInfo params;
        EXPECT_TRUE(params.LoadIN(write(bytes)));
        return params;
    }

private:
    // GoogleTest builds a new fixture for each test, so directory and counter start afresh and no
    // test sees the files of another.
    testsupport::ScratchDir m_dir{"param_info_"};
    int m_count = 0;
};

TEST_F(ParamFile, KeyListHoldsTheSixtySixKeysInOrder)
{
    const ParamInfo params = load("");
    // Must stop the test on failure, since indices up to 65 are read below. The count is 24
    // general keys, five groups of eight, and two server keys: 24 + 40 + 2 = 66.
    ASSERT_EQ(params.keyList.size(), 66u);
    const std::vector<std::string> head = {
        "SUB_PIXEL_LEVEL", "REPEAT_LEVEL", "PARTICLE_LIMIT", "RESOLUTION_WIDTH",
        "RESOLUTION_HEIGHT", "CROP_TYPE", "CROP_CXMIN", "CROP_CYMIN", "CROP_CZMIN",
        "CROP_CXMAX", "CROP_CYMAX", "CROP_CZMAX", "CROP_SCENTERX", "CROP_SCENTERY",
        "CROP_SCENTERZ", "CROP_SRADIUS", "CROP_PCENTERX", "CROP_PCENTERY", "CROP_PCENTERZ",
        "CROP_PRADIUS", "CROP_PHEIGHT", "PFI_PATH_SERVER", "TF_RESOLUTION", "TF_SYNTH",
        "TF_NAME1_VAR_C", "TF_NAME1_MIN_C", "TF_NAME1_MAX_C", "TF_NAME1_VAR_O",
        "TF_NAME1_MIN_O", "TF_NAME1_MAX_O", "TF_NAME1_TABLE_C", "TF_NAME1_TABLE_O"};
    // These 32 keys are the 24 general ones and the first group, which serves as the pattern for
    // the other four groups.
    EXPECT_EQ(std::vector<std::string>(params.keyList.begin(), params.keyList.begin() + 32),
              head);
    EXPECT_EQ(params.keyList[64], "SERVER_LATENCY");
    EXPECT_EQ(params.keyList[65], "SERVER_JOB_NUMBER");
    // Each group of eight is its first group with the digit changed.
    for (int group = 1; group < 5; ++group) {
        for (int k = 0; k < 8; ++k) {
            // Indices 24 to 31 hold the first group, so 24 + k is the key at the same place in it.
            std::string expected = params.keyList[24 + k];
            // In "TF_NAME1_VAR_C" the digit stands at index 7. Group 1 turns it into '2' and is
            // compared with indices 32 to 39; group 4 turns it into '5' and ends at index 63.
            expected[7] = static_cast<char>('1' + group);
            EXPECT_EQ(params.keyList[24 + 8 * group + k], expected);
        }
    }
    // The lookups go to a copy, so this also shows that a copied record answers for every key.
    // After an empty file each key is known but not given, and reads as 0 or as empty text.
    ParamInfo copy(params);
    for (const std::string& key : params.keyList) {
        EXPECT_FALSE(copy.getState(key)) << key;
        EXPECT_EQ(copy.getInt(key), 0) << key;
        EXPECT_EQ(copy.getFloat(key), 0.0f) << key;
        EXPECT_EQ(copy.getString(key), "") << key;
    }
}

TEST_F(ParamFile, LinesAreCleanedAndSplitAtTheirFirstEquals)
{
    // Each line shows one parsing rule. The bytes around q1 are written as escapes because they
    // are no ASCII blanks, yet they have to be stripped in the same way.
    ParamInfo params = load("SUB_PIXEL_LEVEL = 4\n"
                            "#REPEAT_LEVEL=2\n"
                            "REPEAT_LEVEL\n"
                            "PARTICLE_LIMIT\t=\t3.7\r\n"
                            "TF_SYNTH=t1 * t2\n"
                            "PFI_PATH_SERVER=/d/a=b.pfi\n"
                            "CROP_TYPE=1\n"
                            "CROP_TYPE=2\n"
                            "TF_NAME1_VAR_C=\xE3\x80\x80q1\xE3\x80\x80\n"
                            "tf_resolution=256\n"
                            "SERVER_LATENCY=\n"
                            "CROP_SRADIUS=abc\n"
                            "UNKNOWN_KEY=5\n"
                            "SERVER_JOB_NUMBER=7");
    EXPECT_TRUE(params.getState("SUB_PIXEL_LEVEL"));
    EXPECT_EQ(params.getInt("SUB_PIXEL_LEVEL"), 4);
    // Neither the commented line nor the bare key without an equals sign counts as giving the key.
    EXPECT_FALSE(params.getState("REPEAT_LEVEL"));
    // One text serves both lookups: "3.7" is cut to 3 as an integer and kept as 3.7 as a float.
    // The tabs around the equals sign and the carriage return are gone by then.
    EXPECT_EQ(params.getInt("PARTICLE_LIMIT"), 3);
    EXPECT_EQ(params.getFloat("PARTICLE_LIMIT"), 3.7f);
    // Blanks are removed inside a value too, not just at its ends, so a value cannot hold a space.
    EXPECT_EQ(params.getString("TF_SYNTH"), "t1*t2");
    // Only the first equals sign splits the line; later ones belong to the value, which lets a
    // path contain them.
    EXPECT_EQ(params.getString("PFI_PATH_SERVER"), "/d/a=b.pfi");
    // A key given twice keeps its later value, here 2 rather than 1.
    EXPECT_EQ(params.getInt("CROP_TYPE"), 2);
    EXPECT_EQ(params.getString("TF_NAME1_VAR_C"), "q1");
    EXPECT_FALSE(params.getState("TF_RESOLUTION")) << "keys are case-sensitive";
    // An empty value still counts as given, so getState tells "SERVER_LATENCY=" apart from a key
    // that is absent, though both read as 0.
    EXPECT_TRUE(params.getState("SERVER_LATENCY"));
    EXPECT_EQ(params.getFloat("SERVER_LATENCY"), 0.0f);
    EXPECT_EQ(params.getString("SERVER_LATENCY"), "");
    // Text without a number reads as 0 and looks like a real 0 here. Telling them apart is left to
    // the checked readers tested further down.
    EXPECT_EQ(params.getFloat("CROP_SRADIUS"), 0.0f);
    EXPECT_FALSE(params.getState("UNKNOWN_KEY"));
    // Unknown keys leave no entry behind, so the stored values never grow beyond the key list.
    EXPECT_EQ(params.values.count("UNKNOWN_KEY"), 0u);
    EXPECT_EQ(params.getInt("SERVER_JOB_NUMBER"), 7) << "a last line without a line feed";
}

// A misspelt key would leave its setting at the default: every line that is
// neither a known key, a comment nor empty is named with its line number.
TEST_F(ParamFile, LinesBeyondTheKnownKeysAreWarned)
{
    const std::string path = write("RESOLUTON_WIDTH=64\n"
                                   "# RESOLUTION_WIDTH = 64\n"
                                   "\n"
                                   " \t\r\n"
                                   "RESOLUTION_HEIGHT 64\n"
                                   "tf_synth=t1\n"
                                   "TF_NAME6_VAR_C=q1\n"
                                   "=5\n"
                                   "SUB_PIXEL_LEVEL=4\n"
                                   "REPEAT_LEVEL=2\n"
                                   "PARTICLE_LIMIT=100");
    const std::string line = "Warning: " + path + " line ";
    ParamInfo params;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(params.LoadIN(path));
    // The whole output is compared, so a warning too many fails as well as one too few. Lines are
    // quoted after cleaning, which is why "RESOLUTION_HEIGHT 64" appears without its blank. "=5"
    // does have an equals sign and is therefore reported as an unknown key with an empty name.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              line + "1: unknown key \"RESOLUTON_WIDTH\"; the line is ignored.\n" +
              line + "5: \"RESOLUTION_HEIGHT64\" is no KEY=VALUE line; it is ignored.\n" +
              line + "6: unknown key \"tf_synth\"; the line is ignored.\n" +
              line + "7: unknown key \"TF_NAME6_VAR_C\"; the line is ignored.\n" +
              line + "8: unknown key \"\"; the line is ignored.\n" +
              line + "9: SUB_PIXEL_LEVEL has no effect: the subpixel level is computed from "
                     "PARTICLE_LIMIT.\n" +
              line + "10: REPEAT_LEVEL has no effect.\n");
    // Warnings do not end the load: the last line is still read after seven of them.
    EXPECT_EQ(params.getInt("PARTICLE_LIMIT"), 100);
    EXPECT_FALSE(params.getState("RESOLUTION_WIDTH"));

    // The other processes of a run load quietly.
    ParamInfo quiet;
    testing::internal::CaptureStderr();
    // The second argument turns off the messages, including the one for a file that cannot be
    // opened, but not the result: the next load still returns false.
    EXPECT_TRUE(quiet.LoadIN(path, false));
    EXPECT_FALSE(quiet.LoadIN(path + ".missing", false));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Quiet loading may differ in its output only, so both records must hold the same values.
    EXPECT_EQ(quiet.values, params.values);
}

TEST_F(ParamFile, NumbersKeepTheirConversions)
{
    ParamInfo params = load("PARTICLE_LIMIT=4294967301\n"
                            "CROP_CXMIN=1e39\n"
                            "CROP_CYMIN=-1e39\n"
                            "CROP_CZMIN=3.4028235e38\n"
                            "CROP_CXMAX=1e-50\n");
    // 4294967301 is 2^32 + 5, and its low 32 bits are 5. The plain lookup wraps without a report.
    EXPECT_EQ(params.getInt("PARTICLE_LIMIT"), 5) << "kept in 32 bits";
    // Values beyond the float range become infinity with their sign kept, the largest finite value
    // survives, and 1e-50, smaller than the smallest float above zero, becomes 0.
    EXPECT_EQ(params.getFloat("CROP_CXMIN"), INFINITY);
    EXPECT_EQ(params.getFloat("CROP_CYMIN"), -INFINITY);
    EXPECT_EQ(params.getFloat("CROP_CZMIN"), FLT_MAX);
    EXPECT_EQ(params.getFloat("CROP_CXMAX"), 0.0f);
}

TEST_F(ParamFile, MissingFileIsReportedAndChangesNothing)
{
    ParamInfo params;
    // The second path exists but is a directory, which has to be refused with the same message as
    // a path that does not exist.
    for (const std::string& path : {std::string("/nonexistent/run.param"), testing::TempDir()}) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(params.LoadIN(path));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cannot open " + path + "\n");
        // The key list comes from a successful load, so after a failed one the record knows no
        // keys at all.
        EXPECT_TRUE(params.keyList.empty());
        EXPECT_TRUE(params.states.empty());
    }
}

// A table's values are read as the cursor walks them: one a comma, values
// beyond the table and one comma at the end ignored, the colours kept as
// their low 8 bits.
TEST_F(ParamFile, TablesAreReadWhole)
{
    // A colour table takes three values an entry, so resolution 4 needs the 12 given here. An
    // opacity table takes one an entry and needs 4.
    ParamInfo params = load("TF_NAME1_TABLE_C=0,1,2,3,4,5,256,-1,+8,9,10x,255\n"
                            "TF_NAME1_TABLE_O=0.0,0.25,0.5,1.0,\n"
                            "TF_NAME3_TABLE_O=1,2,3,4,5,oops\n");
    orvi::ValueArray<unsigned char> colors;
    std::string fault;
    ASSERT_TRUE(params.getColorTable(1, 4, colors, fault)) << fault;
    // Keeping the low 8 bits turns 256 into 0 and -1 into 255. "+8" is read as 8, and "10x" as 10,
    // because text after the digits is dropped.
    EXPECT_EQ(std::vector<unsigned char>(colors.begin(), colors.end()),
              (std::vector<unsigned char>{0, 1, 2, 3, 4, 5, 0, 255, 8, 9, 10, 255}));
    orvi::ValueArray<float> opacities;
    ASSERT_TRUE(params.getOpacityTable(1, 4, opacities, fault)) << fault;
    EXPECT_EQ(std::vector<float>(opacities.begin(), opacities.end()),
              (std::vector<float>{0.0f, 0.25f, 0.5f, 1.0f}));
    // Reading stops after the fourth value, so "oops" in sixth place is never looked at and cannot
    // cause a refusal. The array still holds the previous table, which is replaced.
    ASSERT_TRUE(params.getOpacityTable(3, 4, opacities, fault)) << "extra values";
    EXPECT_EQ(std::vector<float>(opacities.begin(), opacities.end()),
              (std::vector<float>{1, 2, 3, 4}));
    // The same string went through three successful reads; success leaves it empty.
    EXPECT_EQ(fault, "");
}

// A table that cannot be what the file meant is refused with its key and
// line, and the table is left as it was: too few values, or a value that
// holds no number (empty pieces are neither skipped nor read as 0).
TEST_F(ParamFile, TablesThatCannotBeMeantAreRefused)
{
    // Each line has one defect, and its position in the file is the line number that the expected
    // message must name.
    const std::string path = write("TF_NAME2_TABLE_C=0,1,2\n"
                                   "TF_NAME2_TABLE_O=0.5,0.5,0.5\n"
                                   "TF_NAME1_TABLE_O=0.1,,0.3,0.4\n"
                                   "TF_NAME3_TABLE_O=0.1,x,0.3,0.4\n"
                                   "TF_NAME4_TABLE_C=,1,2\n"
                                   "TF_NAME5_TABLE_O=0.1,0.2,0.3,\n"
                                   "TF_NAME5_TABLE_C=\n");
    ParamInfo params;
    ASSERT_TRUE(params.LoadIN(path));
    const std::string line = "line ";
    const std::string of = " of " + path + ": ";
    // The resolution is what the caller asks for, not something read from the file. It decides how
    // many values are needed: resolution 4 means 4 opacities or 12 colour components.
    struct Case {
        int group;
        bool color;
        int32_t resolution;
        std::string fault;
    };
    // TF_NAME4_TABLE_C has three pieces, enough for resolution 1, so it is refused for its empty
    // first piece and not for its count. The last three messages name no line: the first key is
    // not in the file, and the other two refusals concern the caller's resolution, which is
    // checked although the keys are given.
    const Case cases[] = {
        {2, true, 4, line + "1" + of + "Parameter TF_NAME2_TABLE_C holds 3 of the 12 values its "
                                      "table needs (TF_RESOLUTION=4)."},
        {2, false, 4, line + "2" + of + "Parameter TF_NAME2_TABLE_O holds 3 of the 4 values its "
                                       "table needs (TF_RESOLUTION=4)."},
        {1, false, 4, line + "3" + of + "Parameter TF_NAME1_TABLE_O: value 2 of its table, \"\", "
                                       "is not a number."},
        {3, false, 4, line + "4" + of + "Parameter TF_NAME3_TABLE_O: value 2 of its table, "
                                       "\"x\", is not a number."},
        {4, true, 1, line + "5" + of + "Parameter TF_NAME4_TABLE_C: value 1 of its table, \"\", "
                                      "is not a number."},
        // A trailing comma ends the text; it is no empty value.
        {5, false, 4, line + "6" + of + "Parameter TF_NAME5_TABLE_O holds 3 of the 4 values its "
                                       "table needs (TF_RESOLUTION=4)."},
        {5, true, 2, line + "7" + of + "Parameter TF_NAME5_TABLE_C holds 0 of the 6 values its "
                                      "table needs (TF_RESOLUTION=2)."},
        {1, true, 2, "Parameter TF_NAME1_TABLE_C is not given."},
        {2, false, 0, "Parameter TF_NAME2_TABLE_O: a table of resolution 0 is not accepted."},
        {2, true, 65537, "Parameter TF_NAME2_TABLE_C: a table of resolution 65537 is not "
                         "accepted."},
    };
    for (const Case& c : cases) {
        std::string fault;
        testing::internal::CaptureStderr();
        if (c.color) {
            // The table starts with a single 9, so a refusal that had already cleared, resized or
            // partly filled it would show.
            orvi::ValueArray<unsigned char> table(std::vector<unsigned char>{9});
            EXPECT_FALSE(params.getColorTable(c.group, c.resolution, table, fault)) << c.fault;
            EXPECT_EQ(std::vector<unsigned char>(table.begin(), table.end()),
                      std::vector<unsigned char>{9})
                << c.fault;
        } else {
            orvi::ValueArray<float> table(std::vector<float>{9.0f});
            EXPECT_FALSE(params.getOpacityTable(c.group, c.resolution, table, fault)) << c.fault;
            EXPECT_EQ(std::vector<float>(table.begin(), table.end()), std::vector<float>{9.0f})
                << c.fault;
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the caller reports";
        EXPECT_EQ(fault, c.fault);
    }
}

TEST_F(ParamFile, ResolutionMustBeFromOneToTheCap)
{
    struct Case {
        const char* text;
        bool accepted;
        int32_t resolution;
    };
    // 4294967552 is 2^32 + 256 and would pass as 256 if it were cut to 32 bits before the range
    // check. For refused texts the third column is not used.
    const Case cases[] = {
        {"256", true, 256},       {"1", true, 1},           {"65536", true, 65536},
        {"0", false, 0},          {"-256", false, 0},       {"65537", false, 0},
        {"4294967552", false, 0}, {"abc", false, 0},        {"", false, 0},
        // The whole text is the number: no part of it is taken.
        {"2.5", false, 0},        {"256abc", false, 0},     {"1e2", false, 0},
        {"+4", true, 4},
    };
    for (const Case& c : cases) {
        ParamInfo params = load(std::string("TF_RESOLUTION=") + c.text + "\n");
        // -7 is outside the accepted range, so it can remain only if the call did not write its
        // output.
        int32_t resolution = -7;
        testing::internal::CaptureStderr();
        EXPECT_EQ(params.getResolution("TF_RESOLUTION", resolution), c.accepted) << c.text;
        const std::string err = testing::internal::GetCapturedStderr();
        if (c.accepted) {
            EXPECT_EQ(resolution, c.resolution) << c.text;
            EXPECT_EQ(err, "") << c.text;
        } else {
            EXPECT_EQ(resolution, -7) << c.text;
            // An empty text is reported as a bad value, "TF_RESOLUTION= is not ...", and not as a
            // key that was not given; that case follows after the loop.
            EXPECT_THAT(err, testing::HasSubstr(std::string("Parameter TF_RESOLUTION=") + c.text +
                                                " is not a table resolution from 1 to 65536."))
                << c.text;
        }
    }
    ParamInfo empty = load("");
    int32_t resolution = -7;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(empty.getResolution("TF_RESOLUTION", resolution));
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                testing::HasSubstr("Parameter TF_RESOLUTION is not given."));
}

// The checked reads name the line that gave the key, the key, the value
// and the range; the record's own lookups are left as they read.
TEST_F(ParamFile, CheckedNumbersNameTheirLine)
{
    const std::string path = write("# run\n"
                                   "PARTICLE_LIMIT=1e8\n"
                                   "RESOLUTION_WIDTH = 64\n"
                                   "CROP_TYPE=6\n"
                                   "CROP_SRADIUS=2.5e-1\n"
                                   "SERVER_LATENCY=soon\n"
                                   "CROP_TYPE=99999999999\n");
    ParamInfo params;
    ASSERT_TRUE(params.LoadIN(path));
    EXPECT_EQ(params.whereIs("PARTICLE_LIMIT"), "line 2 of " + path + ": ");
    EXPECT_EQ(params.whereIs("CROP_TYPE"), "line 7 of " + path + ": ") << "the last line wins";
    // A key that was not given has no line, and the empty text can be put in front of a message
    // without harm.
    EXPECT_EQ(params.whereIs("TF_SYNTH"), "");

    int64_t whole = -7;
    double decimal = -7.0;
    std::string fault;
    EXPECT_TRUE(params.getWholeNumber("RESOLUTION_WIDTH", 1, 4096, whole, fault));
    EXPECT_EQ(whole, 64);
    // The lower bound of -HUGE_VAL lets every finite number through. 0.25 is exact in binary, so
    // plain equality is enough.
    EXPECT_TRUE(params.getDecimalNumber("CROP_SRADIUS", -HUGE_VAL, decimal, fault));
    EXPECT_EQ(decimal, 0.25);
    EXPECT_EQ(fault, "");

    whole = -7;
    // 1e8 would lie within the range; it is refused for its form, since a whole number must be
    // written in digits alone.
    EXPECT_FALSE(params.getWholeNumber("PARTICLE_LIMIT", 1, 2147483647, whole, fault));
    EXPECT_EQ(fault, "line 2 of " + path +
                         ": the value \"1e8\" of PARTICLE_LIMIT is not a whole number.");
    // The value does not fit 32 bits, yet it is reported as out of range and not as malformed, so
    // it has to be compared before any narrowing.
    EXPECT_FALSE(params.getWholeNumber("CROP_TYPE", 0, 5, whole, fault));
    EXPECT_EQ(fault, "line 7 of " + path +
                         ": the value \"99999999999\" of CROP_TYPE lies outside 0 to 5.");
    EXPECT_EQ(whole, -7);
    EXPECT_FALSE(params.getDecimalNumber("SERVER_LATENCY", 0.0, decimal, fault));
    EXPECT_EQ(fault, "line 6 of " + path + ": the value \"soon\" of SERVER_LATENCY is not a "
                                           "number.");
    EXPECT_EQ(decimal, 0.25);

    // The plain lookup stops at the 'e' and reads the same text as 1, which is the silent
    // misreading the checked reader prevents.
    EXPECT_EQ(params.getInt("PARTICLE_LIMIT"), 1);
    ParamInfo copy(params);
    EXPECT_EQ(copy.whereIs("PARTICLE_LIMIT"), "line 2 of " + path + ": ");
}

// Which keys are numbers, and of which kind and range: the first refused in
// key-list order ends the check.
TEST_F(ParamFile, NumberKeysAreCheckedByKind)
{
    struct Case {
        const char* text;
        const char* fault; // empty when every key is accepted
    };
    // The first case sits on the limits: 2147483647 and 4096 at the top, 1 and 0 at the bottom.
    // Decimal keys may be negative and may use an exponent.
    const Case cases[] = {
        {"PARTICLE_LIMIT=2147483647\nRESOLUTION_WIDTH=4096\nRESOLUTION_HEIGHT=1\nCROP_TYPE=0\n"
         "CROP_PRADIUS=-1.5\nSERVER_LATENCY=0\nSERVER_JOB_NUMBER=1\nTF_NAME5_MAX_O=-2e3\n",
         ""},
        // Keys without effect, texts and the resolution are not read here.
        {"SUB_PIXEL_LEVEL=x\nREPEAT_LEVEL=1.5\nTF_RESOLUTION=abc\nTF_SYNTH=t1\n"
         "PFI_PATH_SERVER=1e8\nTF_NAME1_TABLE_O=x\n",
         ""},
        {"RESOLUTION_HEIGHT=4097\n", "line 1 of PATH: the value \"4097\" of RESOLUTION_HEIGHT "
                                     "lies outside 1 to 4096."},
        {"CROP_TYPE=-1\n", "line 1 of PATH: the value \"-1\" of CROP_TYPE lies outside 0 to 5."},
        {"TF_NAME3_MAX_O=1,5\n", "line 1 of PATH: the value \"1,5\" of TF_NAME3_MAX_O is not a "
                                 "number."},
        {"CROP_CZMAX=\n", "line 1 of PATH: the value \"\" of CROP_CZMAX is not a number."},
        // In key-list order: SERVER_JOB_NUMBER comes after PARTICLE_LIMIT.
        {"SERVER_JOB_NUMBER=x\nPARTICLE_LIMIT=0\n",
         "line 2 of PATH: the value \"0\" of PARTICLE_LIMIT lies outside 1 to 2147483647."},
    };
    for (const Case& c : cases) {
        const std::string path = write(c.text);
        ParamInfo params;
        // Loaded quietly because some cases give keys without effect, whose warnings do not matter
        // here.
        ASSERT_TRUE(params.LoadIN(path, false));
        std::string fault;
        const std::string expected = c.fault;
        EXPECT_EQ(params.checkNumberKeys(fault), expected.empty()) << c.text;
        // The path is known only at run time, so the table says PATH and the real name is put in
        // here. An accepted case has no placeholder and must leave the fault empty.
        std::string named = expected;
        if (!named.empty())
            named.replace(named.find("PATH"), 4, path);
        EXPECT_EQ(fault, named) << c.text;
    }
}

} // namespace
