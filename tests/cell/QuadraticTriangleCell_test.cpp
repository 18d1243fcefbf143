#include "tests/cell/CellTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace celltest;
using QuadraticTriangle = orvi::QuadraticTriangleCell<float>;

// Corners of a triangle in space, mid-edge nodes at the middles of its edges.
std::vector<V3> straight(const V3& x0, const V3& x1, const V3& x2)
{
    return {x0, x1, x2, (x0 + x1) * 0.5f, (x1 + x2) * 0.5f, (x2 + x0) * 0.5f};
}

void expectVector(const V3& actual, const V3& expected, double tolerance, const char* name)
{
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_NEAR(actual[k], expected[k], tolerance) << name << " axis " << k;
}

TEST(QuadraticTriangleCell, ConstructionEvaluatesTheOriginSilently)
{
    testing::internal::CaptureStdout();
    QuadraticTriangle cell(nullptr);
    orvi::QuadraticTriangleCell<unsigned short> other(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_STREQ(cell.className(), "orvi::QuadraticTriangleCell");
    const float d[18] = {-3, -1, 0, 4, 0, 0, -3, 0, -1, 0, 0, 4, 0, 0, 0, 0, 0, 0};
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(cell.interpolationFunctionValues()[i], i == 0 ? 1.0f : 0.0f) << i;
    for (std::size_t i = 0; i < 18; ++i)
        EXPECT_EQ(cell.differentialFunctionValues()[i], d[i]) << i;
}

TEST(QuadraticTriangleCell, ValuesAtTheCentroid)
{
    QuadraticTriangle cell(nullptr);
    const float* n = cell.interpolationFunctions(V3(1.0f / 3, 1.0f / 3, 0));
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_NEAR(n[i], i < 3 ? -1.0 / 9 : 4.0 / 9, 1e-7) << i;
}

// A new cell stands at node 0: the normal there is that of the tangents
// 4 x3 - 3 x0 - x1 and 4 x5 - 3 x0 - x2.
TEST(QuadraticTriangleCell, NewCellStandsAtNodeZero)
{
    const std::vector<V3> nodes = {{0, 0, 0},     {2, 0, 0},   {0, 2, 0},
                                   {1, 0.2f, 0.3f}, {1, 1, 0.5f}, {-0.1f, 1, 0.4f}};
    OneCell<float> one(VolumeObjectBase::QuadraticTriangle, nodes, {7, 1, 2, 3, 4, 5});
    const V3 tu = nodes[3] * 4 - nodes[0] * 3 - nodes[1];
    const V3 tv = nodes[5] * 4 - nodes[0] * 3 - nodes[2];
    expectVector(one.cell->gradient(), tu.cross(tv), 1e-6, "normal at node 0");
    EXPECT_EQ(one.cell->scalar(), 7.0f);
    EXPECT_EQ(one.cell->localGravityPointValue(), 7.0f);
    EXPECT_EQ(one.cell->localPoint().length(), 0.0);
}

// With straight edges the quadratic triangle samples where the linear one does.
TEST(QuadraticTriangleCell, StraightCellSamplesAsTheLinearTriangle)
{
    const V3 x0(1, 2, 3), x1(4, 2, 0), x2(0, 5, 1);
    OneCell<float> quadratic(VolumeObjectBase::QuadraticTriangle, straight(x0, x1, x2));
    testing::internal::CaptureStdout();
    OneCell<float> linear(VolumeObjectBase::Triangle, {x0, x1, x2});
    testing::internal::GetCapturedStdout();
    EXPECT_FLOAT_EQ(quadratic.cell->volume(), linear.cell->volume());
    for (int seed = 1; seed <= 20; ++seed) {
        seedStream(seed);
        const V3 a = quadratic.cell->randomSampling();
        seedStream(seed);
        const V3 b = linear.cell->randomSampling();
        expectVector(a, b, 2e-6, "sample");
        EXPECT_EQ((quadratic.cell->localPoint() - linear.cell->localPoint()).length(), 0.0);
        expectVector(quadratic.cell->gradient(), linear.cell->gradient(), 1e-5, "normal");
    }
}

// Curved: a mid-edge node off its edge moves the samples and turns the normal,
// but the area stays that of the corner triangle.
TEST(QuadraticTriangleCell, CurvedCellKeepsTheCornerArea)
{
    std::vector<V3> nodes = straight(V3(0, 0, 0), V3(1, 0, 0), V3(0, 1, 0));
    OneCell<float> flat(VolumeObjectBase::QuadraticTriangle, nodes);
    nodes[4] = nodes[4] + V3(0, 0, 0.5f);
    OneCell<float> curved(VolumeObjectBase::QuadraticTriangle, nodes);
    EXPECT_EQ(curved.cell->volume(), 0.5f);
    EXPECT_EQ(flat.cell->volume(), 0.5f);
    seedStream(2);
    const V3 a = flat.cell->randomSampling();
    seedStream(2);
    const V3 b = curved.cell->randomSampling();
    const V3 p = curved.cell->localPoint();
    // The bulge is 4uv * 0.5 high, tilting the surface by 2v and 2u.
    EXPECT_NEAR(b[2] - a[2], 2 * p[0] * p[1], 1e-6);
    expectVector(flat.cell->gradient(), V3(0, 0, 1), 1e-6, "flat normal");
    expectVector(curved.cell->gradient(), V3(-2 * p[1], -2 * p[0], 1), 1e-5, "curved normal");
}

} // namespace
