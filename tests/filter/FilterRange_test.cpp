// The shared range of coordinates and values: finite values only wherever
// the others stand, which of -0 and +0 each end keeps, the columns, skips
// and gathered rows of the callers, the same bits on one thread and on many,
// the refusal of a coordinate, and the warning once per kind.
#include "filter/filter_mesh.h"
#include "filter/filter_parallel.h"
#include "filter/filter_param.h"
#include "tests/filter/FilterTestSupport.h"
#include "tests/support/OmpThreads.h"

#include "filter/filter_range.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

uint32_t bitsOf(float v)
{
    uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
}

using testsupport::Threads;

TEST(FiniteRange, OneColumn)
{
    struct Case {
        const char* name;
        std::vector<float> values;
        float min, max;  // bits compared
        int64_t count, nonfinite;
    };
    const Case cases[] = {
        {"all finite", {3, -1, 2}, -1, 3, 3, 0},
        {"NaN first", {kNaN, 2, -1}, -1, 2, 2, 1},
        {"infinities inside", {1, kInf, -kInf, 4}, 1, 4, 2, 2},
        {"NaN last", {1, 5, kNaN}, 1, 5, 2, 1},
        {"all non-finite", {kNaN, kInf, -kInf}, 0, 0, 0, 3},
        {"nothing", {}, 0, 0, 0, 0},
        // Of equal values each end keeps the first.
        {"-0 before +0", {-0.0f, 0.0f}, -0.0f, -0.0f, 2, 0},
        {"+0 before -0", {0.0f, -0.0f}, 0.0f, 0.0f, 2, 0},
        {"NaN, then +0 before -0", {kNaN, 0.0f, -0.0f, kNaN}, 0.0f, 0.0f, 2, 2},
        {"-0 below nothing else", {1, -0.0f, 0.0f, 2}, -0.0f, 2, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FiniteRange r;
        r.count = 99;
        finite_ranges(c.values.data(), int64_t(c.values.size()), 1, 1, &r);
        EXPECT_EQ(r.count, c.count);
        EXPECT_EQ(r.nonfinite, c.nonfinite);
        if (c.count > 0) {
            EXPECT_EQ(bitsOf(r.min), bitsOf(c.min)) << r.min;
            EXPECT_EQ(bitsOf(r.max), bitsOf(c.max)) << r.max;
        }
    }
}

// The layouts of the callers: interleaved kinds with a stride, null values
// left out uncounted, rows gathered through a list, doubles as floats.
TEST(FiniteRange, ColumnsSkipsRowsAndDoubles)
{
    // Three rows of two kinds and one float the ranges do not see.
    const float rows[] = {kNaN, -1e8f, 99, 2, 5, 99, -3, -1e8f, 99};
    const int flags[] = {0, 1};
    const float nulls[] = {0, -1e8f};
    const RangeSkip skip = {flags, nulls};
    FiniteRange r[2];
    finite_ranges(rows, 3, 3, 2, r, &skip);
    EXPECT_EQ(r[0].min, -3.0f);
    EXPECT_EQ(r[0].max, 2.0f);
    EXPECT_EQ(r[0].nonfinite, 1);
    EXPECT_EQ(r[1].min, 5.0f);
    EXPECT_EQ(r[1].max, 5.0f);
    EXPECT_EQ(r[1].count, 1);
    EXPECT_EQ(r[1].nonfinite, 0);

    // Rows 2 and 0 of x, y, z: the NaN of row 1 is not among them.
    const float coords[] = {1, 2, 3, kNaN, 0, 0, -4, 8, 1};
    const int which[] = {2, 0};
    FiniteRange box[3];
    finite_ranges(coords, 2, 3, 3, box, nullptr, which);
    EXPECT_EQ(box[0].min, -4.0f);
    EXPECT_EQ(box[1].max, 8.0f);
    EXPECT_EQ(box[2].min, 1.0f);
    EXPECT_EQ(box[0].nonfinite, 0);

    // A double beyond the float range is an infinity, not a value.
    const double wide[] = {1e300, 2.5, -1e39, std::nan(""), -0.5};
    FiniteRange d;
    finite_ranges(wide, 5, 1, 1, &d);
    EXPECT_EQ(d.min, -0.5f);
    EXPECT_EQ(d.max, 2.5f);
    EXPECT_EQ(d.nonfinite, 3);
}

// Long arrays run on every thread: the bits are those of one thread and of
// a plain loop, for random values with NaNs, and for zeros of both signs
// with a NaN first, whose sign only the order decides.
TEST(FiniteRange, ManyThreadsGiveTheBitsOfOne)
{
    const int64_t n = 3 * kParallelMin + 12345;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> uniform(-1000.0f, 1000.0f);
    std::vector<float> mixed(static_cast<size_t>(3 * n));
    for (float& v : mixed)
        v = rng() % 97 == 0 ? kNaN : uniform(rng);
    std::vector<float> zeros(static_cast<size_t>(n));
    for (size_t i = 0; i < zeros.size(); i++)
        zeros[i] = (rng() & 1) ? 0.0f : -0.0f;
    zeros[0] = kNaN;
    zeros[1] = 0.0f;

    for (const std::vector<float>* values : {&mixed, &zeros}) {
        const int width = values == &mixed ? 3 : 1;
        const int64_t rows = int64_t(values->size()) / width;
        // The plain loop: replace only on < and >.
        std::vector<FiniteRange> want(static_cast<size_t>(width));
        for (int64_t r = 0; r < rows; r++) {
            for (int c = 0; c < width; c++) {
                const float v = (*values)[size_t(r * width + c)];
                FiniteRange& w = want[size_t(c)];
                if (!std::isfinite(v)) {
                    w.nonfinite++;
                    continue;
                }
                if (w.count++ == 0)
                    w.min = w.max = v;
                if (v < w.min)
                    w.min = v;
                if (v > w.max)
                    w.max = v;
            }
        }
        for (int threads : {1, 2, 3, 8, 13}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, width " + std::to_string(width));
            Threads scope(threads);
            std::vector<FiniteRange> got(static_cast<size_t>(width));
            finite_ranges(values->data(), rows, width, width, got.data());
            for (int c = 0; c < width; c++) {
                EXPECT_EQ(bitsOf(got[size_t(c)].min), bitsOf(want[size_t(c)].min));
                EXPECT_EQ(bitsOf(got[size_t(c)].max), bitsOf(want[size_t(c)].max));
                EXPECT_EQ(got[size_t(c)].count, want[size_t(c)].count);
                EXPECT_EQ(got[size_t(c)].nonfinite, want[size_t(c)].nonfinite);
            }
        }
    }
    EXPECT_EQ(bitsOf(0.0f), 0u);
}

class FiniteRangeModel : public filtertest::ScratchTest {};

TEST_F(FiniteRangeModel, CoordinateBoxRefusesTheFirstBadCoordinate)
{
    const float good[] = {1, -2, 3, -0.5f, 4, 0};
    float lo[3], hi[3];
    ASSERT_TRUE(coordinate_box(good, 2, "g.bin", lo, hi));
    EXPECT_EQ(std::vector<float>(lo, lo + 3), (std::vector<float>{-0.5f, -2, 0}));
    EXPECT_EQ(std::vector<float>(hi, hi + 3), (std::vector<float>{1, 4, 3}));

    const float bad[] = {1, 2, 3, 4, kNaN, -kInf, 0, 0, 0};
    const char* const files[3] = {"x.bin", "y.bin", "z.bin"};
    EXPECT_FALSE(coordinate_box(bad, 3, files, lo, hi));
    EXPECT_EQ(errText(), " y.bin : node 2 has the y coordinate nan, which is not a finite float.\n");

    std::remove(path("err.0000").c_str());
    refuse_coordinate("f.txt", "facet 3, vertex 1", 2, 1e300);
    EXPECT_EQ(errText(), " f.txt : facet 3, vertex 1 has the z coordinate 1e+300, which is not a "
                         "finite float.\n");
    EXPECT_TRUE(finite_float(3.4028234663852886e38));
    EXPECT_FALSE(finite_float(3.5e38));
    EXPECT_FALSE(finite_float(std::nan("")));
}

// Ranges into the tables, the empty range for a kind of no value, and one
// warning per kind with the count over the steps and, for PLOT3D, the
// blocks; counts of an earlier pass (the separation) are not carried.
TEST_F(FiniteRangeModel, StoredRangesAndOneWarningPerKind)
{
    m_nkinds = 2;
    m_ncomponents = 2;
    int veclens[2] = {1, 1};
    char name0[17] = "rho             ", name1[17] = "vel";
    char* names[2] = {name0, name1};
    m_veclens = veclens;
    pm_names = names;
    std::vector<float> lo(4, -7), hi(4, -7);
    m_value_min = lo.data();
    m_value_max = hi.data();
    std::snprintf(Fparam.out_prefix, sizeof Fparam.out_prefix, "case");

    FiniteRange step[2];
    step[0].min = -1;
    step[0].max = 2;
    step[0].count = 5;
    step[0].nonfinite = 2;
    step[1].nonfinite = 4;  // nothing taken
    store_value_ranges(0, 0, step, 2);  // a pass before the conversion's
    nonfinite_count_start();
    store_value_ranges(0, 0, step, 2);
    store_value_ranges(1, 1, &step[0], 1);
    EXPECT_EQ(lo, (std::vector<float>{-1, kEmptyRangeMin, -7, -1}));
    EXPECT_EQ(hi, (std::vector<float>{2, kEmptyRangeMax, -7, 2}));

    // A PLOT3D run warns after its last block only.
    number_of_blocks = 2;
    current_block = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(nonfinite_count_finish(false, 0), 0);
    current_block = 1;
    nonfinite_count_start();
    store_value_ranges(0, 0, step, 1);
    EXPECT_EQ(nonfinite_count_finish(false, 0), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string kind0 = "warning: kind 0 (rho) of case holds 4 non-finite values (NaN or "
                              "infinite); the value ranges leave them out, the values are written "
                              "as read.\n";
    const std::string kind1 = "warning: kind 1 (vel) of case holds 6 non-finite values";
    EXPECT_EQ(err.find(kind0), 0u) << err;
    EXPECT_NE(err.find(kind1), std::string::npos) << err;
    EXPECT_EQ(err.find("warning", err.find(kind1) + 1), std::string::npos) << err;
    EXPECT_NE(logText().find(" " + kind0), std::string::npos) << logText();

    // Nothing more to tell: no warning.
    testing::internal::CaptureStderr();
    nonfinite_count_start();
    EXPECT_EQ(nonfinite_count_finish(false, 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    m_veclens = nullptr;
    pm_names = nullptr;
    m_value_min = m_value_max = nullptr;
    m_nkinds = m_ncomponents = 0;
}

}  // namespace
