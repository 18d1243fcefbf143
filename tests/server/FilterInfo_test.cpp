/*
 * Checks that LoadPFI reads an index file field by field, replaces an earlier record as a whole
 * and, when it refuses a file, returns non-zero and leaves the record as it was. The fixture
 * copies the generated files into a scratch directory once per suite, where truncated() also
 * writes the shortened ones. expectEight() holds the contents expected of eight.pfi and serves
 * three tests: after a first load, after a reload and after a refused load.
 */
#include "server/FilterInfo.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Index files written at build time by tests/server/gen_pfi.py from the
// field layout, copied per suite.
class FilterInfoFiles : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The files that truncated() writes land beside these copies and go with them in
        // TearDownTestSuite.
        s_dir = testsupport::makeScratchDir("pfi");
        ASSERT_FALSE(s_dir.empty());
        ASSERT_TRUE(testsupport::copyFixture("pfi", s_dir));
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(s_dir); }

    static std::string path(const std::string& name) { return s_dir + "/" + name; }

    // The first `length` bytes of fixture `name`, as a new file.
    static std::string truncated(const std::string& name, size_t length)
    {
        // The length must not exceed the file's size, as that many bytes are written from data. It
        // becomes part of the name (eight.pfi.59), so the cases of one test do not overwrite each
        // other.
        std::ifstream in(path(name), std::ios::binary);
        std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string out = path(name + "." + std::to_string(length));
        std::ofstream(out, std::ios::binary).write(data.data(), std::streamsize(length));
        return out;
    }

    static std::string s_dir;
};
std::string FilterInfoFiles::s_dir;

void expectVector(const orvi::Vector3<float>& v, float x, float y, float z, const std::string& what)
{
    EXPECT_EQ(v.x(), x) << what;
    EXPECT_EQ(v.y(), y) << what;
    EXPECT_EQ(v.z(), z) << what;
}

// What eight.pfi holds.
void expectEight(const FilterInfo& info)
{
    EXPECT_EQ(info.numberOfNodes, 8000);
    EXPECT_EQ(info.numberOfElements, 4000);
    EXPECT_EQ(info.elementType, 11);
    EXPECT_EQ(info.fileType, 0);
    EXPECT_EQ(info.numberOfFiles, 8);
    EXPECT_EQ(info.numberOfComponents, 2);
    EXPECT_EQ(info.startStep, 1);
    EXPECT_EQ(info.endStep, 2);
    EXPECT_EQ(info.numberOfSteps, 2);
    EXPECT_EQ(info.numberOfSubvolumes, 8);
    expectVector(info.minObjectCoord, 0, 10, 20, "model min");
    expectVector(info.maxObjectCoord, 7.5f, 17.5f, 27.5f, "model max");
    ASSERT_EQ(info.subvolumeMinCoords.size(), 8u);
    ASSERT_EQ(info.subvolumeMaxCoords.size(), 8u);
    // Sub-volume v is a cube of side 0.5 from (v, 10 + v, 20 + v); the last one, v = 7, ends at
    // the model's maximum (7.5, 17.5, 27.5).
    for (int v = 0; v < 8; ++v) {
        const float f = float(v);
        expectVector(info.subvolumeMinCoords[v], f, 10 + f, 20 + f, "min " + std::to_string(v));
        expectVector(info.subvolumeMaxCoords[v], f + 0.5f, 10.5f + f, 20.5f + f,
                     "max " + std::to_string(v));
    }
    ASSERT_EQ(info.valueRanges.size(), 2u);
    // Indexed by step, component, then minimum and maximum. The overall range below spans both
    // steps and components: -3 comes from the second step's component 0, 5 from the first step's
    // component 1.
    const float expected[2][2][2] = {{{-1, 2}, {0, 5}}, {{-3, 1}, {0, 4}}};
    for (int s = 0; s < 2; ++s) {
        ASSERT_EQ(info.valueRanges[s].ranges.size(), 2u);
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(info.valueRanges[s].ranges[k].min, expected[s][k][0]) << s << "," << k;
            EXPECT_EQ(info.valueRanges[s].ranges[k].max, expected[s][k][1]) << s << "," << k;
        }
    }
    EXPECT_EQ(info.minValue, -3.0f);
    EXPECT_EQ(info.maxValue, 5.0f);
}

TEST(FilterInfo, StartsEmpty)
{
    const FilterInfo info;
    EXPECT_EQ(info.numberOfNodes, 0);
    EXPECT_EQ(info.numberOfSteps, 0);
    EXPECT_EQ(info.numberOfSubvolumes, 0);
    expectVector(info.minObjectCoord, 0, 0, 0, "model min");
    expectVector(info.maxObjectCoord, 0, 0, 0, "model max");
    EXPECT_TRUE(info.subvolumeMinCoords.empty());
    EXPECT_TRUE(info.subvolumeMaxCoords.empty());
    EXPECT_TRUE(info.valueRanges.empty());
    EXPECT_EQ(info.minValue, 0.0f);
    EXPECT_EQ(info.maxValue, 0.0f);
}

TEST_F(FilterInfoFiles, ReadsEveryField)
{
    FilterInfo info;
    ASSERT_EQ(info.LoadPFI(path("eight.pfi")), 0);
    expectEight(info);
}

TEST_F(FilterInfoFiles, StepsStartAtStartStep)
{
    FilterInfo info;
    ASSERT_EQ(info.LoadPFI(path("steps3to5.pfi")), 0);
    EXPECT_EQ(info.numberOfNodes, 123456);
    EXPECT_EQ(info.numberOfElements, 654321);
    EXPECT_EQ(info.elementType, 7);
    EXPECT_EQ(info.fileType, 2);
    EXPECT_EQ(info.startStep, 3);
    EXPECT_EQ(info.endStep, 5);
    EXPECT_EQ(info.numberOfSteps, 3);
    expectVector(info.minObjectCoord, -1, -2, -3, "model min");
    expectVector(info.maxObjectCoord, 4, 5, 6, "model max");
    ASSERT_EQ(info.valueRanges.size(), 3u);
    for (int s = 0; s < 3; ++s)
        for (int k = 0; k < 2; ++k) {
            // Ranges are stored from index 0 although the steps start at 3: s = 2, k = 1 is step 5
            // and gives 51 to 51.5, the overall maximum.
            const float lo = float(10 * (s + 3) + k);
            EXPECT_EQ(info.valueRanges[s].ranges.at(k).min, lo) << s << "," << k;
            EXPECT_EQ(info.valueRanges[s].ranges.at(k).max, lo + 0.5f) << s << "," << k;
        }
    EXPECT_EQ(info.minValue, 30.0f);
    EXPECT_EQ(info.maxValue, 51.5f);
}

TEST_F(FilterInfoFiles, ReloadReplacesEverything)
{
    FilterInfo info;
    ASSERT_EQ(info.LoadPFI(path("eight.pfi")), 0);
    ASSERT_EQ(info.LoadPFI(path("steps3to5.pfi")), 0);
    // Going from eight sub-volumes to one, and from two steps to three, shows whether the tables
    // are replaced or appended to; loading eight.pfi again tests the other direction.
    EXPECT_EQ(info.subvolumeMinCoords.size(), 1u);
    EXPECT_EQ(info.subvolumeMaxCoords.size(), 1u);
    EXPECT_EQ(info.valueRanges.size(), 3u);
    ASSERT_EQ(info.LoadPFI(path("eight.pfi")), 0);
    expectEight(info);
}

TEST_F(FilterInfoFiles, NanRangesGiveWayToNumbers)
{
    struct Case {
        const char* file;
        float min;
        float max;
    };
    // Comparisons with NaN are false, so a NaN taken as the first extreme would stay there. Both
    // files must end with plain numbers.
    for (const Case& c : {Case{"nan_later.pfi", 1, 2}, Case{"nan_first.pfi", -4, 3}}) {
        FilterInfo info;
        ASSERT_EQ(info.LoadPFI(path(c.file)), 0) << c.file;
        EXPECT_EQ(info.minValue, c.min) << c.file;
        EXPECT_EQ(info.maxValue, c.max) << c.file;
    }
}

TEST_F(FilterInfoFiles, RefusesBadIndexAndKeepsRecord)
{
    struct Case {
        const char* name;
        std::string file;
    };
    // eight.pfi has 60 bytes of header, 32 for each of 8 sub-volumes and 8 for each of 2 x 2 value
    // ranges: 60 + 256 + 32 = 348. So 59 cuts the header, 150 falls into the third box entry, 316
    // ends before the ranges and 347 lacks one byte.
    const Case cases[] = {
        {"missing", path("missing.pfi")},
        {"directory", s_dir},
        {"empty", truncated("eight.pfi", 0)},
        {"short header", truncated("eight.pfi", 59)},
        {"header only", truncated("eight.pfi", 60)},
        {"in the box table", truncated("eight.pfi", 150)},
        {"no ranges", truncated("eight.pfi", 60 + 32 * 8)},
        {"last byte missing", truncated("eight.pfi", 347)},
        {"trailing bytes", path("trailing.pfi")},
        {"no value kinds", path("no_kinds.pfi")},
        {"end before start", path("no_steps.pfi")},
        {"no sub-volume", path("no_subvolumes.pfi")},
        {"over 8^8 sub-volumes", path("too_many_subvolumes.pfi")},
        {"2^32 steps", path("too_many_steps.pfi")},
        {"table size wrapping 64 bits", path("wrapped_table.pfi")},
    };
    for (const Case& c : cases) {
        FilterInfo info;
        // Each case starts from a loaded record, so the final expectEight shows that the refused
        // file changed nothing.
        ASSERT_EQ(info.LoadPFI(path("eight.pfi")), 0);
        testing::internal::CaptureStderr();
        EXPECT_NE(info.LoadPFI(c.file), 0) << c.name;
        const std::string report = testing::internal::GetCapturedStderr();
        EXPECT_NE(report.find("pfifile"), std::string::npos) << c.name << ": " << report;
        expectEight(info);
    }
}

} // namespace
