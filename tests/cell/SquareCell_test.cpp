/*
 * Exercises the four-node bilinear surface cell, where volume() yields an area and gradient() a
 * normal that is not scaled to unit length. The area is the sum of two triangles, while the normal
 * comes from the tangents at the current local point, so it has to be set before the normal is
 * read. A cell without a volume is checked as well and reports zero for both.
 */
#include "tests/cell/CellTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace celltest;
using Square = orvi::SquareCell<float>;

// The tolerance is absolute, which suits the many expected components that are zero.
void expectVector(const V3& actual, const V3& expected, double tolerance, const std::string& name)
{
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_NEAR(actual[k], expected[k], tolerance) << name << " axis " << k;
}

TEST(SquareCell, ConstructionEvaluatesTheOrigin)
{
    Square cell(nullptr);
    EXPECT_STREQ(cell.className(), "orvi::SquareCell");
    // Node 1 is the local origin, with node 2 along u and node 0 along v. The last four
    // derivatives belong to w and vanish on a surface.
    const float n[4] = {0, 1, 0, 0};
    const float d[12] = {0, -1, 1, 0, 1, -1, 0, 0, 0, 0, 0, 0};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(cell.interpolationFunctionValues()[i], n[i]) << i;
    for (std::size_t i = 0; i < 12; ++i)
        EXPECT_EQ(cell.differentialFunctionValues()[i], d[i]) << i;
    // Unbound: every node at the origin.
    EXPECT_EQ(cell.volume(), 0.0f);
    EXPECT_EQ(cell.gradient().length(), 0.0);
}

TEST(SquareCell, BilinearWeights)
{
    struct Case { V3 local; float n[4]; };
    // The weights are v(1 - u), (1 - u)(1 - v), u(1 - v) and uv. At (0.3, 0.6) they are 0.42,
    // 0.28, 0.12 and 0.18, which add up to one.
    const Case cases[] = {
        {{0.5f, 0.5f, 0}, {0.25f, 0.25f, 0.25f, 0.25f}},
        {{0.25f, 0.75f, 0}, {0.5625f, 0.1875f, 0.0625f, 0.1875f}},
        {{0.3f, 0.6f, 0}, {0.42f, 0.28f, 0.12f, 0.18f}},
    };
    Square cell(nullptr);
    for (const Case& c : cases) {
        const float* n = cell.interpolationFunctions(c.local);
        // One ulp either way: v (1 - u) and v - uv may round apart.
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(n[i], c.n[i], 6e-8) << c.local << " node " << i;
    }
}

TEST(SquareCell, AreaSplitsAlongTheDiagonalFromNodeZero)
{
    struct Normal { V3 local; V3 normal; };
    struct Case {
        const char* name;
        std::vector<V3> nodes;
        float area;
        std::vector<Normal> normals;
    };
    // The non-planar corners give triangle (0, 1, 2) the area 0.5 and triangle (0, 2, 3) half of
    // sqrt(3), together 1.3660254. That surface is z = uv, so its normal (-v, -u, 1) varies over
    // the cell. Reversing the corner order flips the normal but leaves the area positive.
    const Case cases[] = {
        {"unit", {{0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, 1.0f,
         {{{0.5f, 0.5f, 0}, {0, 0, 1}}, {{0.1f, 0.9f, 0}, {0, 0, 1}}}},
        {"3 by 2", {{0, 2, 0}, {0, 0, 0}, {3, 0, 0}, {3, 2, 0}}, 6.0f,
         {{{0.5f, 0.5f, 0}, {0, 0, 6}}}},
        {"2 by 3", {{0, 3, 0}, {0, 0, 0}, {2, 0, 0}, {2, 3, 0}}, 6.0f,
         {{{0.5f, 0.5f, 0}, {0, 0, 6}}}},
        {"turned the other way", {{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 1, 0}}, 1.0f,
         {{{0.5f, 0.5f, 0}, {0, 0, -1}}}},
        // The other diagonal would give sqrt(2).
        {"non-planar", {{0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 1}}, 1.3660254f,
         {{{0, 0, 0}, {0, 0, 1}}, {{1, 1, 0}, {-1, -1, 1}}, {{0.5f, 0.5f, 0}, {-0.5f, -0.5f, 1}}}},
        // Triangles (0, 1, 2) and (0, 2, 3), whatever the order makes of them.
        {"crossed", {{0, 1, 0}, {0, 0, 0}, {1, 1, 0}, {1, 0, 0}}, 1.0f, {}},
        {"one point", std::vector<V3>(4, V3(2, -1, 3)), 0.0f, {{{0.5f, 0.5f, 0}, {0, 0, 0}}}},
    };
    for (const Case& c : cases) {
        OneCell<float> one(VolumeObjectBase::Square, c.nodes);
        EXPECT_FLOAT_EQ(one.cell->volume(), c.area) << c.name;
        for (const Normal& n : c.normals) {
            // Moves the cell to the point where the next line takes the normal; the area above
            // does not need it.
            one.cell->setLocalPoint(n.local);
            expectVector(one.cell->gradient(), n.normal, 1e-6, c.name);
        }
    }
}

} // namespace
