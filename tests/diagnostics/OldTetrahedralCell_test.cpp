// The older tetrahedral cell, through a derived class that supplies the
// gravity point the class leaves open.
#include "lib/diagnostics/OldTetrahedralCell.h"

#include "tests/cell/CellTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>

namespace {

using celltest::makeVolume;
using celltest::nextDraws;
using celltest::seedStream;
using celltest::V3;
using orvi::VolumeObjectBase;

// Exercises a tetrahedral cell that fits one linear function to its four node values and evaluates
// that fit at the global point it was last given. OneOld pairs a one-cell volume with a cell
// reading it, and a test must bind the cell before its value, gradient or volume mean anything;
// until then they are zero. The tests cover the fit, the two coordinate transforms, the volume,
// and flat or undersized cells. The sampling test also depends on the shared random stream, which
// it reseeds so that it can replay the same draws.
template <typename T>
class Cell : public orvi::old::TetrahedralCell<T> {
public:
    using orvi::old::TetrahedralCell<T>::TetrahedralCell;
    // Each local coordinate is 0.25, which leaves 1 - 0.75 = 0.25 for node 0, so all four nodes
    // weigh the same.
    void setLocalGravityPoint() const override { this->setLocalPoint(V3(0.25f, 0.25f, 0.25f)); }
};

// Four times the field at these nodes is 27, 41, 45 and 22: whole numbers that fit even a signed
// char, so no value type loses anything.
const std::vector<V3> kNodes = {{0.5f, 0.25f, 0.0f}, {2.0f, 0.5f, 0.25f}, {0.75f, 1.75f, 0.5f},
                                {0.25f, 0.5f, 1.5f}};

float field(const V3& p) { return 2 * p[0] + 3 * p[1] - p[2] + 5; }

// The volume is declared before the cell because the cell is built from its pointer; members are
// initialised in this order and destroyed in reverse.
template <typename T>
struct OneOld {
    OneOld(const std::vector<V3>& nodes, const std::vector<T>& values)
        : volume(makeVolume<T>(VolumeObjectBase::Tetrahedra, nodes, {0, 1, 2, 3}, 1, values)),
          cell(volume.get())
    {
    }
    std::unique_ptr<orvi::UnstructuredVolumeObject> volume;
    Cell<T> cell;
};

template <typename T>
std::vector<T> fieldValues(const std::vector<V3>& nodes)
{
    std::vector<T> values;
    for (const V3& p : nodes)
        values.push_back(static_cast<T>(std::lround(field(p) * 4)));
    return values;
}

using AllValueTypes = ::testing::Types<char, unsigned char, short, unsigned short, int,
                                       unsigned int, long, unsigned long, float, double>;
template <typename T>
class OldTetrahedralCellTyped : public ::testing::Test {};
TYPED_TEST_SUITE(OldTetrahedralCellTyped, AllValueTypes);

// Node values 4 (2x + 3y - z + 5), rounded onto the type's integers: the
// nodes are chosen so that the products are whole.
TYPED_TEST(OldTetrahedralCellTyped, FitsTheLinearFieldAndKeepsThePointsApart)
{
    using T = TypeParam;
    OneOld<T> one(kNodes, fieldValues<T>(kNodes));
    Cell<T>& cell = one.cell;
    EXPECT_EQ(cell.scalar(), 0.0f) << "before the first bind";
    EXPECT_EQ(cell.gradient().length(), 0.0f);
    EXPECT_EQ(cell.volume(), 0.0f);

    ASSERT_TRUE(cell.bindCell(0, 0));
    // Four times the field's 2, 3, -1 and 5: the x, y and z slopes come first and the constant
    // last.
    const float expected[4] = {8, 12, -4, 20};
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_NEAR(cell.coefficients()[k], expected[k], 1e-4) << k;
    for (std::size_t i = 0; i < 4; ++i) {
        cell.setGlobalPoint(kNodes[i]);
        EXPECT_NEAR(cell.scalar(), static_cast<float>(cell.scalars()[i]), 1e-4) << "node " << i;
    }
    // The field is 6 - 3 - 2 + 5 = 6 here, so 24 is expected: the fit extrapolates beyond the cell
    // without clamping.
    const V3 outside(3.0f, -1.0f, 2.0f);
    cell.setGlobalPoint(outside);
    EXPECT_NEAR(cell.scalar(), 4 * field(outside), 1e-3);
    cell.setLocalPoint(V3(0.1f, 0.2f, 0.3f));
    EXPECT_NEAR(cell.scalar(), 4 * field(outside), 1e-3) << "the local point leaves the value";
    EXPECT_EQ(cell.globalPoint()[0], outside[0]);

    // The node weights and their twelve derivatives (three directions for four nodes) stay zero
    // even for a bound cell, so a caller cannot interpolate with them.
    const float* n = cell.interpolationFunctions(V3(0.3f, 0.3f, 0.3f));
    const float* d = cell.differentialFunctions(V3(0.3f, 0.3f, 0.3f));
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(n[i], 0.0f);
    for (std::size_t i = 0; i < 12; ++i)
        EXPECT_EQ(d[i], 0.0f);
    EXPECT_STREQ(cell.className(), "orvi::CellBase");
}

TYPED_TEST(OldTetrahedralCellTyped, TransformsAreInverseWithNodeZeroAtTheOrigin)
{
    using T = TypeParam;
    // The node values are constant because only the geometry matters here.
    OneOld<T> one(kNodes, std::vector<T>(4, T(1)));
    ASSERT_TRUE(one.cell.bindCell(0, 0));
    // The local origin is node 0, and one unit along axis i leads to node i.
    const V3 corners[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_NEAR((one.cell.transformLocalToGlobal(corners[i]) - kNodes[i]).length(), 0.0, 1e-6)
            << i;
    // Node 0 keeps the weight 1 - 0.6 = 0.4, so the global x is 0.4 * 0.5 + 0.2 * 2 + 0.3 * 0.75 +
    // 0.1 * 0.25 = 0.85.
    const V3 local(0.2f, 0.3f, 0.1f);
    const V3 back = one.cell.transformGlobalToLocal(one.cell.transformLocalToGlobal(local));
    EXPECT_NEAR((back - local).length(), 0.0, 1e-6);
}

TEST(OldTetrahedralCell, ValueTypesConvertAsTheirSign)
{
    // Equal node values have no slope, so the constant coefficient must carry the value itself.
    OneOld<char> signedChar(kNodes, {-128, -128, -128, -128});
    ASSERT_TRUE(signedChar.cell.bindCell(0, 0));
    EXPECT_NEAR(signedChar.cell.coefficients()[3], -128.0f, 1e-3);

    const unsigned long big = std::numeric_limits<unsigned long>::max();
    OneOld<unsigned long> unsignedLong(kNodes, {big, big, big, big});
    ASSERT_TRUE(unsignedLong.cell.bindCell(0, 0));
    // Dividing by about 2^64 turns the check into a relative one; a conversion through a signed
    // type would give -1 and a ratio near zero.
    EXPECT_NEAR(unsignedLong.cell.coefficients()[3] / 1.8446744e19f, 1.0f, 1e-3);

    // 1 + 2^-30 is no float: the fit sees 1.
    const double fine = 1.0 + std::ldexp(1.0, -30);
    OneOld<double> rounded(kNodes, {fine, fine, fine, fine});
    ASSERT_TRUE(rounded.cell.bindCell(0, 0));
    rounded.cell.setGlobalPoint(kNodes[0]);
    EXPECT_NEAR(rounded.cell.scalar(), 1.0f, 1e-5);
}

TEST(OldTetrahedralCell, VolumeIsTheFoldedSixthInAnyNodeOrder)
{
    const std::vector<V3> unit = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // The second and third orders are odd permutations, which flip the sign of the determinant, so
    // one volume for all three requires the absolute value.
    const std::array<std::array<int, 4>, 3> orders = {{{0, 1, 2, 3}, {1, 0, 2, 3}, {3, 2, 0, 1}}};
    for (const auto& order : orders) {
        std::vector<V3> nodes;
        for (int i : order)
            nodes.push_back(unit[static_cast<std::size_t>(i)]);
        OneOld<float> one(nodes, {0, 0, 0, 0});
        ASSERT_TRUE(one.cell.bindCell(0, 0));
        // This is the float nearest 0.166666, not 1/6, and the comparison is exact: a factor of
        // 1/6 would give 0.16666667 and fail.
        EXPECT_EQ(static_cast<double>(one.cell.volume()), 0.16666600108146667) << order[0];
    }
}

// A flat cell must not divide by its zero determinant.
TEST(OldTetrahedralCell, FlatCellFitsItsMeanAndMapsToTheOrigin)
{
    // All nodes lie in z = 0, so the edge determinant is zero; the mean of the values is (1 + 2 +
    // 3 + 6) / 4 = 3.
    const std::vector<V3> flat = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    OneOld<float> one(flat, {1, 2, 3, 6});
    ASSERT_TRUE(one.cell.bindCell(0, 0));
    one.cell.setGlobalPoint(V3(0.5f, 0.5f, 0.0f));
    EXPECT_EQ(one.cell.scalar(), 3.0f);
    EXPECT_EQ(one.cell.gradient().length(), 0.0f);
    const V3 local = one.cell.transformGlobalToLocal(V3(0.5f, 0.5f, 0.0f));
    EXPECT_EQ(local.length(), 0.0f);
    EXPECT_EQ(one.cell.volume(), 0.0f);

    // A cell that was never bound maps to the origin as well.
    OneOld<float> unbound(kNodes, {1, 2, 3, 4});
    EXPECT_EQ(unbound.cell.transformGlobalToLocal(V3(1, 1, 1)).length(), 0.0f);
}

TEST(OldTetrahedralCell, RefusesCellsOfFewerThanFourNodes)
{
    auto volume = makeVolume<float>(VolumeObjectBase::Triangle, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
                                    {0, 1, 2}, 1, {1, 2, 3});
    // Capturing starts before the cell is built so that the refusal's message is caught; the
    // failed bind must leave volume and value at zero.
    testing::internal::CaptureStderr();
    Cell<float> cell(volume.get());
    EXPECT_FALSE(cell.bindCell(0, 0));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("too few"), std::string::npos);
    EXPECT_EQ(cell.volume(), 0.0f);
    EXPECT_EQ(cell.scalar(), 0.0f);
}

TEST(OldTetrahedralCell, RandomPointsFoldLikeTheFrameworkTetrahedronAndAreUniform)
{
    OneOld<float> one(kNodes, {0, 0, 0, 0});
    ASSERT_TRUE(one.cell.bindCell(0, 0));
    seedStream(7);
    // Six draws cover the two samples and the seventh shows where the stream stands afterwards;
    // reseeding makes the cell see the same numbers.
    const std::vector<double> stream = nextDraws(7);
    seedStream(7);
    for (std::size_t sample = 0; sample < 2; ++sample) {
        const V3 global = one.cell.randomSampling();
        // The expected point is rebuilt from the raw draws, each less 1: sample 0 takes entries 0
        // to 2 and sample 1 entries 3 to 5.
        const V3 local = orvi::TetrahedralCell<float>::foldDraws(
            static_cast<float>(stream[3 * sample] - 1.0),
            static_cast<float>(stream[3 * sample + 1] - 1.0),
            static_cast<float>(stream[3 * sample + 2] - 1.0));
        EXPECT_EQ((one.cell.localPoint() - local).length(), 0.0f) << sample;
        EXPECT_EQ((one.cell.globalPoint() - global).length(), 0.0f);
        EXPECT_NEAR((one.cell.transformLocalToGlobal(local) - global).length(), 0.0, 1e-6);
    }
    EXPECT_EQ(nextDraws(1)[0], stream[6]) << "three draws per sample";

    // At most one barycentric coordinate reaches one half, each in 1/8 of the
    // cell; chi-square over those four corners and the rest (half the cell).
    seedStream(3);
    const int samples = 20000;
    int counts[5] = {0, 0, 0, 0, 0};
    for (int s = 0; s < samples; ++s) {
        one.cell.randomSampling();
        const V3 l = one.cell.localPoint();
        const float bary[4] = {1 - l[0] - l[1] - l[2], l[0], l[1], l[2]};
        // Bin 4 collects the points in which no coordinate reaches one half.
        std::size_t bin = 4;
        for (std::size_t k = 0; k < 4; ++k) {
            EXPECT_GE(bary[k], -1e-6f);
            if (bary[k] >= 0.5f)
                bin = k;
        }
        ++counts[bin];
    }
    double chi2 = 0;
    for (std::size_t bin = 0; bin < 5; ++bin) {
        const double expected = samples * (bin < 4 ? 0.125 : 0.5);
        // Each corner expects 2500 points and the rest 10000; a corner with 2600 would add 100 *
        // 100 / 2500 = 4.
        chi2 += (counts[bin] - expected) * (counts[bin] - expected) / expected;
    }
    EXPECT_LT(chi2, 18.5) << "4 degrees of freedom, p = 0.001";
}

} // namespace
