/*
 * Checks the linear three-node cell, including the line each constructor prints, which the tests
 * capture from stdout. Hand-computed cases cover the fold of two draws, the area and the normal,
 * whose direction depends on the node order while the area does not. The last test shows that the
 * transforms and the gravity point value leave the current point at node 0, where construction
 * puts it.
 */
#include "tests/cell/CellTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace celltest;
using Triangle = orvi::TriangleCell<float>;

void expectPoint(const V3& actual, const V3& expected, const char* name)
{
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_NEAR(actual[k], expected[k], 1e-6) << name << " axis " << k;
}

// The comma fold constructs one temporary cell per type, from left to right, all within a single
// capture.
template <typename... T>
std::string outputOfConstructing()
{
    testing::internal::CaptureStdout();
    (orvi::TriangleCell<T>(nullptr), ...);
    return testing::internal::GetCapturedStdout();
}

// The line comes once per object, not once per type or program: float is constructed again at the
// end and prints again.
TEST(TriangleCell, EveryConstructionWritesItsLine)
{
    std::string ten;
    for (int i = 0; i < 10; ++i)
        ten += "Triangle AAAA\n";
    // The extra parentheses stop the macro from splitting the template arguments at their commas.
    EXPECT_EQ((outputOfConstructing<char, unsigned char, short, unsigned short, int,
                                    unsigned int, long, unsigned long, float, double>()),
              ten);
    EXPECT_EQ(outputOfConstructing<float>(), "Triangle AAAA\n");
}

TEST(TriangleCell, ConstructionEvaluatesTheOrigin)
{
    // Keeps the constructor's line out of the test output.
    testing::internal::CaptureStdout();
    Triangle cell(nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(cell.className(), "orvi::TriangleCell");
    const float n[3] = {1, 0, 0};
    // One row per local axis, one column per node; the w row is zero because the functions depend
    // on u and v only.
    const float d[9] = {-1, 1, 0, -1, 0, 1, 0, 0, 0};
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(cell.interpolationFunctionValues()[i], n[i]) << i;
    for (std::size_t i = 0; i < 9; ++i)
        EXPECT_EQ(cell.differentialFunctionValues()[i], d[i]) << i;
}

// Beyond the diagonal both draws are mirrored: 0.75 + 0.5 > 1 gives (1 - 0.75, 1 - 0.5) = (0.25,
// 0.5). A sum of exactly 1 stays as it is; mirrored, it would come out as (0.25, 0.75).
TEST(TriangleCell, FoldsTheUnitSquareOntoTheTriangle)
{
    struct Case { const char* name; float r1, r2; V3 local; };
    const Case cases[] = {
        {"inside", 0.25f, 0.5f, {0.25f, 0.5f, 0}},
        {"sum exactly 1", 0.75f, 0.25f, {0.75f, 0.25f, 0}},
        {"folded", 0.75f, 0.5f, {0.25f, 0.5f, 0}},
        {"both 1", 1, 1, {0, 0, 0}},
        {"both 0", 0, 0, {0, 0, 0}},
    };
    for (const Case& c : cases)
        expectPoint(Triangle::foldDraws(c.r1, c.r2), c.local, c.name);
}

// The normal is the cross product of the edges from node 0 and is not normalised. For "upright",
// (2,0,0) x (0,0,3) = (0,-6,0), and the area is half its length, 3.
TEST(TriangleCell, AreaAndNormalFollowTheNodeOrder)
{
    struct Case { const char* name; std::vector<V3> nodes; float area; V3 normal; };
    const Case cases[] = {
        {"unit", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 0.5f, {0, 0, 1}},
        {"reversed", {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, 0.5f, {0, 0, -1}},
        {"collinear", {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}, 0.0f, {0, 0, 0}},
        {"upright", {{1, 1, 1}, {3, 1, 1}, {1, 1, 4}}, 3.0f, {0, -6, 0}},
    };
    for (const Case& c : cases) {
        OneCell<float> one(VolumeObjectBase::Triangle, c.nodes);
        EXPECT_FLOAT_EQ(one.cell->volume(), c.area) << c.name;
        expectPoint(one.cell->gradient(), c.normal, c.name);
    }
}

TEST(TriangleCell, TransformsUseTheirArgument)
{
    const std::vector<V3> nodes = {{1, 2, 3}, {4, 2, 0}, {0, 5, 1}};
    OneCell<float> one(VolumeObjectBase::Triangle, nodes, {2, 4, 8});
    // The midpoint of nodes 1 and 2; w has no effect, nor has the current point.
    expectPoint(one.cell->transformLocalToGlobal(V3(0.5f, 0.5f, 7)), V3(2, 3.5f, 0.5f),
                "midpoint");
    // Far outside the triangle and off its plane, yet returned unchanged.
    const V3 any(-3, 0.25f, 1e6f);
    EXPECT_EQ((one.cell->transformGlobalToLocal(any) - any).length(), 0.0);
    // A new cell stands at node 0, and its gravity point stays there.
    EXPECT_EQ(one.cell->scalar(), 2.0f);
    // The value at the current point, not the mean of the nodes, which would be 14/3.
    EXPECT_EQ(one.cell->localGravityPointValue(), 2.0f);
    EXPECT_EQ(one.cell->localPoint().length(), 0.0);
}

} // namespace
