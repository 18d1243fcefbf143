// Trilinear interpolation in grid-index space: weights, the value against an
// independent interpolation over every value type, the conversions of wide
// values, the gradient's central differences and boundaries, and the random
// point of a cube.
#include "lib/core/ZEPRA_Random.h"
#include "lib/mapper/CellByCellParticleGenerator.h"
#include "lib/mapper/TrilinearInterpolator.h"
#include "lib/object/AnyValueArray.h"
#include "lib/object/StructuredVolumeObject.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

using orvi::StructuredVolumeObject;
using orvi::TrilinearInterpolator;
using V3 = orvi::Vector3<float>;
using R3 = orvi::Vector3<unsigned int>;

// Values are stored with i running fastest, then j, then k, so node (i, j, k) sits at i + r[0] *
// (j + r[1] * k). The node index expected in the first test depends on this order.
template <typename T>
std::unique_ptr<StructuredVolumeObject> grid(const R3& r,
                                             const std::function<double(int, int, int)>& f)
{
    std::vector<T> values;
    for (unsigned int k = 0; k < r[2]; ++k)
        for (unsigned int j = 0; j < r[1]; ++j)
            for (unsigned int i = 0; i < r[0]; ++i)
                values.push_back(static_cast<T>(f(int(i), int(j), int(k))));
    orvi::AnyValueArray array;
    std::memcpy(array.allocate<T>(values.size()), values.data(), values.size() * sizeof(T));
    return std::make_unique<StructuredVolumeObject>(r, 1, array);
}

TEST(TrilinearInterpolator, WeightsAndTheLastNode)
{
    auto g = grid<float>(R3(3, 4, 5), [](int i, int j, int k) { return i + 10 * j + 100 * k; });
    TrilinearInterpolator ip(g.get());
    // The local coordinates are (0.25, 0.5, 0.75), so node 0 weighs 0.75 * 0.5 * 0.25 = 0.09375
    // and node 1 weighs 0.25 * 0.5 * 0.25 = 0.03125. Nodes 0 to 3 go round the lower z face, which
    // is why node 2 still has the large x and node 3 is back at the small one; nodes 4 to 7 repeat
    // that order on the upper face.
    ip.attachPoint(V3(0.25f, 0.5f, 0.75f));
    const float expected[8] = {0.09375f, 0.03125f, 0.03125f, 0.09375f,
                               0.28125f, 0.09375f, 0.09375f, 0.28125f};
    float sum = 0.0f;
    for (int n = 0; n < 8; ++n) {
        EXPECT_FLOAT_EQ(ip.nodeWeight(n), expected[n]) << "node " << n;
        sum += ip.nodeWeight(n);
    }
    EXPECT_FLOAT_EQ(sum, 1.0f);
    // The field is linear along each axis, so interpolation must reproduce it: x + 10y + 100z =
    // 80.25.
    EXPECT_FLOAT_EQ(ip.scalar<float>(), 0.25f + 5.0f + 75.0f);

    // Truncating the last node's coordinates would name cell (2, 3, 4), which has no upper nodes.
    // The cell is held at (1, 2, 3) instead with local coordinates (1, 1, 1), so the whole weight
    // falls on node 6, the far corner, stored at index 59 of 60.
    ip.attachPoint(V3(2.0f, 3.0f, 4.0f));
    EXPECT_EQ(ip.cellIndex()[0], 1u);
    EXPECT_EQ(ip.cellIndex()[1], 2u);
    EXPECT_EQ(ip.cellIndex()[2], 3u);
    for (int n = 0; n < 8; ++n)
        EXPECT_EQ(ip.nodeWeight(n), n == 6 ? 1.0f : 0.0f) << "node " << n;
    EXPECT_EQ(ip.nodeIndex(6), 3u * 4u * 5u - 1u);
    EXPECT_EQ(ip.scalar<float>(), 2.0f + 30.0f + 400.0f);
}

// The value at (x, y, z) by interpolating along x, then y, then z, in double.
double nested(const std::function<double(int, int, int)>& f, double x, double y, double z,
              const R3& r)
{
    // The upper limit n - 2 keeps node i + 1 inside the grid: with n = 5, c = 4.0 gives cell 3 and
    // a local coordinate of 1. Truncation equals floor here because coordinates are not negative.
    auto cell = [](double c, unsigned int n) {
        const int i = static_cast<int>(c);
        return i > int(n) - 2 ? int(n) - 2 : i;
    };
    const int i = cell(x, r[0]), j = cell(y, r[1]), k = cell(z, r[2]);
    const double u = x - i, v = y - j, w = z - k;
    auto lerp = [](double a, double b, double t) { return a + (b - a) * t; };
    // Reads the function itself rather than the stored array, so a mistake in storage order or
    // node numbering cannot cancel out of the comparison.
    auto along_x = [&](int jj, int kk) { return lerp(f(i, jj, kk), f(i + 1, jj, kk), u); };
    return lerp(lerp(along_x(j, k), along_x(j + 1, k), v),
                lerp(along_x(j, k + 1), along_x(j + 1, k + 1), v), w);
}

template <typename T>
class TrilinearValues : public ::testing::Test {};
using GridValueTypes = ::testing::Types<char, unsigned char, short, unsigned short, int,
                                        unsigned int, float, double>;
TYPED_TEST_SUITE(TrilinearValues, GridValueTypes);

TYPED_TEST(TrilinearValues, ScalarAgreesWithAnIndependentInterpolation)
{
    const R3 r(5, 4, 3);
    // Values stay within 1 to 23, which every listed type holds exactly, and the remainder makes
    // the field non-linear, so a weight given to the wrong node shows up.
    const auto f = [](int i, int j, int k) { return double((i * 7 + j * 3 + k * 11) % 23 + 1); };
    auto g = grid<TypeParam>(r, f);
    TrilinearInterpolator ip(g.get());
    std::uint32_t state = 12345;
    // A fixed start makes the points repeatable. The unsigned state wraps modulo 2^32, and its
    // upper 24 bits, which a float holds exactly, are scaled to a fraction below 1. The tops
    // passed below are each resolution minus one, the last grid index on that axis.
    auto next = [&state](float top) {
        state = state * 1664525u + 1013904223u;
        return top * float(state >> 8) / float(1u << 24);
    };
    for (int n = 0; n < 200; ++n) {
        const V3 p(next(4.0f), next(3.0f), next(2.0f));
        ip.attachPoint(p);
        EXPECT_NEAR(ip.scalar<TypeParam>(), nested(f, p[0], p[1], p[2], r), 1e-4)
            << p[0] << " " << p[1] << " " << p[2];
    }
}

TEST(TrilinearInterpolator, WideValuesAreConvertedAsTheTypeSays)
{
    // Each int becomes a float before it is weighted: 2^24 + 1 loses its 1.
    auto ints = grid<int>(R3(2, 2, 2), [](int i, int, int) { return i == 0 ? 16777217 : -16777216; });
    TrilinearInterpolator ip(ints.get());
    // At the centre each node weighs 1/8, so four nodes of 2^24 and four of -2^24 cancel to 0.
    // Weighting the ints in double would leave 0.5.
    ip.attachPoint(V3(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(ip.scalar<int>(), 0.0f);
    // Doubles are summed in double: the small difference survives.
    const double tiny = std::ldexp(1.0, -30);
    auto doubles = grid<double>(R3(2, 2, 2), [&](int i, int, int) { return i == 0 ? 1.0 + tiny : -1.0; });
    TrilinearInterpolator dp(doubles.get());
    // Four nodes of 1 + 2^-30 and four of -1, each weighing 1/8, leave 2^-31. Converting to float
    // first would round the small part away and give 0.
    dp.attachPoint(V3(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(dp.scalar<double>(), static_cast<float>(tiny / 2));
}

TEST(TrilinearInterpolator, GradientFromCentralDifferences)
{
    struct Case {
        const char* name;
        R3 resolution;
        std::function<double(int, int, int)> f;
        V3 point;
        V3 gradient;
    };
    const auto five = [](int, int, int) { return 5.0; };
    const auto squares = [](int i, int, int) { return double((i + 1) * (i + 1)); };
    // The expected gradient is the negated, weighted sum of right neighbour minus left neighbour,
    // not divided by the two-cell distance. In the last cell of the constant grid the upper node
    // has no right neighbour, so its difference is 0 - 5; at weight 0.5 that makes -2.5, negated
    // to 2.5.
    const Case cases[] = {
        {"constant, inner cell", R3(4, 4, 4), five, V3(1.5f, 1.5f, 1.5f), V3(0, 0, 0)},
        // The missing left neighbours count 0: -5 (1 - u) along x.
        {"constant, first cell along x", R3(4, 4, 4), five, V3(0.25f, 1.5f, 1.5f),
         V3(-3.75f, 0, 0)},
        {"constant, last cell", R3(4, 4, 4), five, V3(2.5f, 2.5f, 2.5f), V3(2.5f, 2.5f, 2.5f)},
        // Node 0's difference is node 1's value (4), node 1's is 9 - 1.
        {"lower boundary cell", R3(4, 3, 3), squares, V3(0.5f, 1.0f, 1.0f), V3(-6.0f, 0, 0)},
        // Two nodes along x: d(lower) = value(upper) = 4, d(upper) = -value(lower) = -1.
        {"two nodes along x", R3(2, 3, 3), squares, V3(0.25f, 1.0f, 1.0f),
         V3(-(0.75f * 4.0f + 0.25f * -1.0f), 0, 0)},
    };
    for (const Case& c : cases) {
        auto g = grid<float>(c.resolution, c.f);
        TrilinearInterpolator ip(g.get());
        ip.attachPoint(c.point);
        const V3 got = ip.gradient<float>();
        for (int a = 0; a < 3; ++a)
            EXPECT_FLOAT_EQ(got[a], c.gradient[a]) << c.name << ", axis " << a;
    }
}

TEST(RandomSamplingInCube, TheOriginPlusTheNextThreeNumbers)
{
    zp_random.init();
    zp_random.seed(8);
    const V3 origin(2.0f, 5.0f, 7.0f);
    const V3 p = orvi::CellByCellParticleGenerator::RandomSamplingInCube(origin);
    // Seeding again with the same value replays the numbers the call consumed, which pins both
    // their count and their order: x, then y, then z.
    zp_random.seed(8);
    for (int a = 0; a < 3; ++a) {
        double r = 0.0;
        ASSERT_TRUE(zp_random.get(r));
        EXPECT_EQ(p[a], origin[a] + static_cast<float>(r - 1.0)) << "axis " << a;
    }

    // Many threads drawing at once stay inside their cubes.
    std::vector<int> outside(16, 0);
#pragma omp parallel num_threads(8)
    {
        // Each thread writes only its own slot, so no lock is needed, and at most 8 threads fit
        // well within the 16 slots. The expectations wait until the parallel region has ended.
        int& bad = outside[static_cast<size_t>(omp_get_thread_num())];
        for (int n = 0; n < 2000; ++n) {
            const V3 q = orvi::CellByCellParticleGenerator::RandomSamplingInCube(origin);
            // The upper bound is inclusive because adding an offset just below 1 to the origin can
            // round up to origin + 1 in float.
            for (int a = 0; a < 3; ++a)
                bad += q[a] < origin[a] || q[a] > origin[a] + 1.0f;
        }
    }
    for (int bad : outside)
        EXPECT_EQ(bad, 0);
}

} // namespace
