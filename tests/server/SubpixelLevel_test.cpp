/*
 * Checks the subpixel level arithmetic from the bottom up: first the level from a particle limit
 * and a cell volume, then the matrices and projection behind the pixel size, then the pixel value
 * built on them, and last the level of a data set on disk. The file tests share one generated
 * directory, and each pairs a loaded index with settings whose prefix names the same data set.
 * Expected numbers are worked out from closed formulas rather than taken from earlier results. The
 * last test depends on its order of calls: it fills a cache, deletes the data, then asks again.
 */
#include "server/SubpixelLevel.h"

#include "lib/core/Camera.h"
#include "lib/importer/UnstructuredVolumeImporter.h"
#include "lib/object/PointObject.h"
#include "server/Argument.h"
#include "server/RequestSettings.h"
#include "server/FilterInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>

namespace {

// Given as a pixel value to check that NaN ends at level 1 instead of reaching an integer
// conversion.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(SubpixelLevel, LevelFromQuotient)
{
    // value · total is the divisor p of the particle limit; x = sqrt(limit / p).
    struct Case {
        const char* name;
        int32_t limit;
        float value;
        double total;
        size_t level;
    };
    const Case cases[] = {
        {"x = 0.5", 1, 4.0f, 1.0, 1},
        {"x = 1", 4, 4.0f, 1.0, 1},
        {"x = 2.49", 62001, 100.0f, 100.0, 2},
        {"x = 2.5 rounds up", 625, 100.0f, 1.0, 3},
        {"x = 11.5", 13225, 100.0f, 1.0, 12},
        {"x = 20", 400, 1.0f, 1.0, 12},
        {"no cell volume: infinite quotient", 1000, 5.0f, 0.0, 12},
        {"no pixel value: infinite quotient", 1000, 0.0f, 8.0, 12},
        {"limit 0 and no volume: NaN", 0, 5.0f, 0.0, 1},
        {"NaN pixel value", 1000, kNaN, 8.0, 1},
        {"NaN volume", 1000, 5.0f, std::nan(""), 1},
        {"limit 0", 0, 5.0f, 8.0, 1},
        {"negative limit", -100, 5.0f, 8.0, 1},
        {"negative volume", 100, 5.0f, -8.0, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SubpixelLevelFromVolume(c.limit, c.value, c.total), c.level) << c.name;
}

// Both matrices are column-major, so the translation sits in elements 12 to 14: -1.5 · 3 = -4.5,
// -1.5 · -1 = 1.5 and -1.5 · 3.5 - 12 = -17.25.
TEST(SubpixelLevel, ModelviewMapsTheBoxIntoTheUnitView)
{
    orvi::PointObject object;
    object.setMinMaxExternalCoords(orvi::Vector3<float>(1, -2, 3), orvi::Vector3<float>(5, 0, 4));
    double m[16];
    GetModelviewMatrix(&object, m);
    // s = 6 / 4 about the centre (3, -1, 3.5), then 12 along -z.
    const double expected[16] = {1.5, 0, 0, 0, 0, 1.5, 0, 0, 0, 0, 1.5, 0, -4.5, 1.5, -17.25, 1};
    // Exact comparison works here because every expected value is a multiple of 1/4, which a
    // double holds without rounding.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m[i], expected[i]) << i;

    double p[16];
    GetSubpixelProjectionMatrix(p);
    // The wanted values are float constants widened to double, so a projection worked out in full
    // double precision would fail this exact comparison. The -1 in element 11 makes clip w the
    // negated eye-space z.
    for (int i = 0; i < 16; ++i) {
        const double want = i == 0 || i == 5 ? double(2.4142134f)
                            : i == 10        ? double(-1.0010005f)
                            : i == 11        ? -1.0
                            : i == 14        ? double(-2.0010004f)
                                             : 0.0;
        EXPECT_EQ(p[i], want) << i;
    }
}

TEST(SubpixelLevel, ProjectAndUnProjectAreInverse)
{
    orvi::PointObject object;
    object.setMinMaxExternalCoords(orvi::Vector3<float>(0, 0, 0), orvi::Vector3<float>(2, 2, 2));
    double m[16];
    double p[16];
    GetModelviewMatrix(&object, m);
    GetSubpixelProjectionMatrix(p);
    const int32_t viewport[4] = {10, 20, 640, 480};

    double wx, wy, wz;
    // The box centre lands at eye (0, 0, -12), so w = 12 and x and y are 0 after the division. The
    // depth is (1.0010005 · 12 - 2.0010004) / 12, about 0.834, which maps to about 0.917 in the
    // window.
    Project(1, 1, 1, m, p, viewport, &wx, &wy, &wz);
    // The centre lies on the view axis: the middle of the viewport.
    EXPECT_DOUBLE_EQ(wx, 10 + 320);
    EXPECT_DOUBLE_EQ(wy, 20 + 240);
    EXPECT_GT(wz, 0.0);
    EXPECT_LT(wz, 1.0);

    // The last point lies far outside the box and projects left of the viewport, at wx of about
    // -442, so the round trip also shows that neither function clamps to the window.
    const double points[][3] = {{0.5, 1.5, 0.25}, {2, 0, 2}, {-3, 7, 1}};
    for (const auto& q : points) {
        double x, y, z;
        Project(q[0], q[1], q[2], m, p, viewport, &wx, &wy, &wz);
        UnProject(wx, wy, wz, m, p, viewport, &x, &y, &z);
        EXPECT_NEAR(x, q[0], 1e-6);
        EXPECT_NEAR(y, q[1], 1e-6);
        EXPECT_NEAR(z, q[2], 1e-6);
    }
}

TEST(SubpixelLevel, ProjectTakesAZeroClipWAsOne)
{
    // With an identity modelview the object coordinates are already eye coordinates, so z = 0
    // reaches the projection unchanged.
    const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    double p[16];
    GetSubpixelProjectionMatrix(p);
    const int32_t viewport[4] = {0, 0, 100, 100};
    // An eye-space point with z = 0 has clip w = 0: the clip coordinates
    // are used undivided.
    double wx, wy, wz;
    Project(0.5, 0.25, 0.0, identity, p, viewport, &wx, &wy, &wz);
    EXPECT_DOUBLE_EQ(wx, 50 * (2.4142134f * 0.5 + 1));
    EXPECT_DOUBLE_EQ(wy, 50 * (2.4142134f * 0.25 + 1));
    // This depth is about -0.5005, outside the usual 0 to 1 range: the result has to be finite,
    // not a visible position.
    EXPECT_DOUBLE_EQ(wz, double(-2.0010004f) * 0.5 + 0.5);
    EXPECT_TRUE(std::isfinite(wx) && std::isfinite(wy) && std::isfinite(wz));
}

// d = 4 L / (2.4142134 W) for largest edge L and window width W, wherever the
// box lies; the value is ln 2 / (d step d).
TEST(SubpixelLevel, PixelWidthFollowsLargestEdgeAndWindow)
{
    struct Case {
        const char* name;
        orvi::Vector3<float> lo, hi;
        size_t width;
        float step;
    };
    // Each row isolates one influence. "long z" has its largest edge along the view axis, "far
    // away" has a large offset that must cancel out, and "wide window" changes W while the height
    // stays 620. For the unit cube d = 4 / (2.4142134 · 620), about 0.00267, and the value is
    // about 9.7e5.
    const Case cases[] = {
        {"unit cube", {0, 0, 0}, {1, 1, 1}, 620, 0.1f},
        {"long z", {1, -2, 3}, {2, -1, 11}, 620, 0.8f},
        {"far away", {1e4f, 1e4f, 1e4f}, {1e4f + 8, 1e4f + 1, 1e4f + 1}, 620, 0.8f},
        {"wide window", {0, 0, 0}, {4, 2, 1}, 1600, 0.4f},
    };
    for (const Case& c : cases) {
        orvi::PointObject object;
        object.setMinMaxObjectCoords(c.lo, c.hi);
        // The object and external boxes are set alike, so the expected value does not depend on
        // which of the two is read.
        object.setMinMaxExternalCoords(c.lo, c.hi);
        orvi::Camera camera(false);
        camera.setWindowSize(c.width, 620);
        const float value = SubpixelPixelValue(&object, c.step, camera);
        const double edge = std::max({c.hi.x() - c.lo.x(), c.hi.y() - c.lo.y(), c.hi.z() - c.lo.z()});
        const double d = 4 * edge / (2.4142134 * double(c.width));
        // The tolerance is relative because the values run from about 1.9e3 for "long z" to 9.7e5
        // for the unit cube.
        EXPECT_NEAR(value, std::log(2.0) / (d * c.step * d), 1e-4 * value) << c.name;
    }
}

// A box without extent has no largest edge to scale by, so the pixel value is NaN. It must not
// turn into 0, since a zero pixel value counts as an infinite quotient and would select level 12
// instead of 1.
TEST(SubpixelLevel, FlatBoxGivesTheCoarsestLevel)
{
    orvi::PointObject object;
    object.setMinMaxObjectCoords(orvi::Vector3<float>(1, 1, 1), orvi::Vector3<float>(1, 1, 1));
    object.setMinMaxExternalCoords(orvi::Vector3<float>(1, 1, 1), orvi::Vector3<float>(1, 1, 1));
    orvi::Camera camera(false);
    const float value = SubpixelPixelValue(&object, 0.1f, camera);
    EXPECT_TRUE(std::isnan(value));
    EXPECT_EQ(SubpixelLevelFromVolume(1000000, value, 8.0), 1u);
}

// Data sets written by gen_octants.py: eight one-hexahedron octants of the
// box (1, -2, 3)-(5, 0, 4), "far" the same box moved by about 1000.
class SubpixelLevelFiles : public testing::Test {
protected:
    // Runs once before the first test of the suite, so the generator script is started a single
    // time and its files are shared.
    static void SetUpTestSuite()
    {
        // mkdtemp replaces the trailing XXXXXX in place, which is why it gets the string's own
        // writable buffer and the name is stored only afterwards.
        std::string pattern = testing::TempDir() + "/subpixelXXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        s_dir = pattern;
        // ORVI_PYTHON picks the interpreter for the generator; without it the system one is used.
        const char* python = std::getenv("ORVI_PYTHON");
        const std::string command = std::string(python ? python : "/usr/bin/python3") + " " +
                                    ORVI_TEST_SOURCE_DIR "/tests/server/gen_octants.py " + s_dir;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    // Removes the whole tree, including the subdirectory of the cache test should that test stop
    // early.
    static void TearDownTestSuite() { std::filesystem::remove_all(s_dir); }

    // Static because the suite set-up has no fixture object, and GoogleTest makes a new one for
    // each test.
    static std::string s_dir;
};
std::string SubpixelLevelFiles::s_dir;

// The box measures 4 · 2 · 1, hence the total of 8 and the 16 = 4 · 4 in d. "far" must give the
// same levels, as only the size of the box counts.
TEST_F(SubpixelLevelFiles, LevelOfTheWholeDataSet)
{
    char name[] = "dravo_server";
    char* argv[] = {name, nullptr};
    const Argument record(1, argv);
    RequestSettings settings(record, record.samplingMethod);
    settings.samplingStep = 0.4f;
    orvi::Camera camera(false);
    camera.setWindowSize(620, 620);

    // p = value · total with d = 16 / (2.4142134 · 620) and a total of 8;
    // limits chosen so that x lies clear of every rounding boundary.
    const double d = 16 / (2.4142134 * 620);
    const double p = std::log(2.0) / (d * 0.4 * d) * 8;
    struct Case {
        double x;
        size_t level;
    };
    const Case cases[] = {{0.5, 1}, {2.3, 2}, {2.7, 3}, {7.2, 7}, {30, 12}};
    for (const char* set : {"box", "far"}) {
        FilterInfo index;
        ASSERT_EQ(index.LoadPFI(s_dir + "/" + set + ".pfi"), 0) << set;
        settings.dataSetPrefix = s_dir + "/" + set;
        for (const Case& c : cases) {
            // Inverts x = sqrt(limit / p). With p about 121,300, x = 2.7 gives a limit of about
            // 884,000 and level 3. Even x = 30 stays near 1.1e8, within int32_t, and the
            // truncation shifts x by a negligible amount.
            settings.particleLimit = static_cast<int32_t>(c.x * c.x * p);
            EXPECT_EQ(CalculateSubpixelLevel(settings, index, camera), c.level)
                << set << " x = " << c.x;
        }
    }
}

// A sub-volume holds one cell of its own but reports the value range and box of the whole data
// set. Otherwise each octant would be scaled by its own extent and the pixel sizes would not
// agree.
TEST_F(SubpixelLevelFiles, FirstStepSubvolumeCarriesTheDataSetRangeAndBox)
{
    char name[] = "dravo_server";
    char* argv[] = {name, nullptr};
    const Argument record(1, argv);
    RequestSettings settings(record, record.samplingMethod);
    settings.dataSetPrefix = s_dir + "/box";
    FilterInfo index;
    ASSERT_EQ(index.LoadPFI(settings.dataSetPrefix + ".pfi"), 0);

    orvi::UnstructuredVolumeImporter* volume = ImportFirstStepSubvolume(settings, index, 5);
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->ncells(), 1u);
    EXPECT_EQ(volume->minValue(), double(index.minValue));
    EXPECT_EQ(volume->maxValue(), double(index.maxValue));
    // Octant 5 alone spans half of each edge, so minimum x = 1, maximum z = 4 and centre y = -1
    // can hold together only for the full box.
    EXPECT_EQ(volume->minExternalCoord().x(), 1.0f);
    EXPECT_EQ(volume->maxExternalCoord().z(), 4.0f);
    EXPECT_EQ(volume->objectCenter().y(), -1.0f);
    // The importer returns an object that the caller owns.
    delete volume;

    orvi::Camera camera(false);
    double total = 0;
    // Each octant is 2 · 1 · 0.5 = 1 in volume, so the eight sum to the 8 used for the levels.
    for (int i = 0; i < 8; ++i)
        total += SubvolumeCellVolume(settings, index, i, camera, nullptr);
    EXPECT_NEAR(total, 8.0, 1e-5);
}

// Uses the deleted files as a probe: once they are gone, level 7 can only come from held figures,
// and 12 shows that the volumes were looked for again and not found.
TEST_F(SubpixelLevelFiles, HeldFiguresServeLaterRequestsUntilTheIndexIsLoadedAgain)
{
    // A copy of "box" whose sub-volume files can be removed.
    const std::string dir = s_dir + "/held";
    std::filesystem::create_directory(dir);
    for (const auto& entry : std::filesystem::directory_iterator(s_dir))
        if (entry.is_regular_file() && entry.path().filename().string().rfind("box", 0) == 0)
            std::filesystem::copy_file(entry.path(), dir / entry.path().filename());
    char name[] = "dravo_server";
    char* argv[] = {name, nullptr};
    const Argument record(1, argv);
    RequestSettings settings(record, record.samplingMethod);
    settings.samplingStep = 0.4f;
    settings.dataSetPrefix = dir + "/box";
    orvi::Camera camera(false);
    camera.setWindowSize(620, 620);
    // Level 7 with the data (as in LevelOfTheWholeDataSet), 12 without it.
    const double d = 16 / (2.4142134 * 620);
    settings.particleLimit = static_cast<int32_t>(7.2 * 7.2 * std::log(2.0) / (d * 0.4 * d) * 8);
    FilterInfo index;
    ASSERT_EQ(index.LoadPFI(settings.dataSetPrefix + ".pfi"), 0);

    SubpixelVolumeCache cache;
    ASSERT_EQ(CalculateSubpixelLevel(settings, index, camera, &cache, true), 7u);
    for (int i = 0; i < 8; ++i) {
        // Taking the volumes of a sub-volume empties its slot, so a second call returns an empty
        // array. The total behind the level is kept, as the level 7 expected further down shows.
        const orvi::ValueArray<float> volumes = cache.takeCellVolumes(index, i);
        ASSERT_EQ(volumes.size(), 1u) << "sub-volume " << i;
        EXPECT_NEAR(volumes[0], 1.0f, 1e-5f) << "sub-volume " << i;
        EXPECT_EQ(cache.takeCellVolumes(index, i).size(), 0u) << "handed over once";
    }

    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() != ".pfi")
            std::filesystem::remove(entry.path());
    EXPECT_EQ(CalculateSubpixelLevel(settings, index, camera, &cache, false), 7u);
    EXPECT_EQ(CalculateSubpixelLevel(settings, index, camera), 12u);

    // Figures of another step or window, or of an earlier load, are not held.
    settings.samplingStep = 0.5f;
    EXPECT_EQ(CalculateSubpixelLevel(settings, index, camera, &cache, false), 12u);
    settings.samplingStep = 0.4f;
    // Only the height changes, and d is worked from the width, yet the held figures must not
    // match: they belong to the whole window size.
    camera.setWindowSize(620, 600);
    EXPECT_EQ(CalculateSubpixelLevel(settings, index, camera, &cache, false), 12u);
    camera.setWindowSize(620, 620);
    SubpixelVolumeCache reopened;
    std::filesystem::remove_all(dir);
    ASSERT_EQ(index.LoadPFI(s_dir + "/box.pfi"), 0);
    settings.dataSetPrefix = s_dir + "/box";
    ASSERT_EQ(CalculateSubpixelLevel(settings, index, camera, &reopened, true), 7u);
    // The prefix now points into the removed directory while the same index file is read again.
    // Its contents are equal, so a cache that compared contents alone would still answer 7.
    settings.dataSetPrefix = dir + "/box";
    ASSERT_EQ(index.LoadPFI(s_dir + "/box.pfi"), 0);
    EXPECT_EQ(CalculateSubpixelLevel(settings, index, camera, &reopened, false), 12u);
    EXPECT_EQ(reopened.takeCellVolumes(index, 0).size(), 0u);
}

} // namespace
