/*
 * Exercises the eight-node quadrilateral surface cell, where volume() yields an area and
 * gradient() a surface normal whose length is the local area scale. The area depends on the four
 * corners alone, while normals and sampled points follow the curved surface, so the tests move
 * mid-edge nodes and check both sides of that split. Normals are taken at the current local point,
 * which must be set first. Reseeding before each draw lets a flat and a bent cell be compared at
 * the same local coordinates.
 */
#include "tests/cell/CellTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace celltest;
using QuadraticSquare = orvi::QuadraticSquareCell<float>;

const std::vector<V3>& reference()
{
    return referenceNodes(VolumeObjectBase::QuadraticSquare);
}

void expectVector(const V3& actual, const V3& expected, double tolerance, const std::string& name)
{
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_NEAR(actual[k], expected[k], tolerance) << name << " axis " << k;
}

TEST(QuadraticSquareCell, ConstructionEvaluatesTheOrigin)
{
    QuadraticSquare cell(nullptr);
    EXPECT_STREQ(cell.className(), "orvi::QuadraticSquareCell");
    ASSERT_EQ(cell.numberOfNodes(), 8u);
    // Node 1 is the local origin. Node 2 lies along u with node 5 between, node 0 along v with
    // node 4 between. The last eight entries are zero because a surface has no w direction.
    const float d[24] = {0, -3, -1, 0, 0, 4, 0, 0, -1, -3, 0, 0, 4, 0, 0, 0,
                         0, 0,  0,  0, 0, 0, 0, 0};
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(cell.interpolationFunctionValues()[i], i == 1 ? 1.0f : 0.0f) << i;
    for (std::size_t i = 0; i < 24; ++i)
        EXPECT_EQ(cell.differentialFunctionValues()[i], d[i]) << i;
    EXPECT_EQ(cell.volume(), 0.0f);
    EXPECT_EQ(cell.gradient().length(), 0.0);
}

TEST(QuadraticSquareCell, ValuesAtTheCentre)
{
    QuadraticSquare cell(nullptr);
    // Negative corner weights are expected: 4 * -0.25 + 4 * 0.5 = 1.
    const float* n = cell.interpolationFunctions(V3(0.5f, 0.5f, 0));
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(n[i], i < 4 ? -0.25f : 0.5f) << i;
}

// The area is that of the corner quadrilateral, whatever the mid-edge nodes
// do; the normal follows the curved surface.
TEST(QuadraticSquareCell, AreaOfTheCornersNormalOfTheSurface)
{
    // Works on a copy, so the shared reference nodes are not changed.
    auto moved = [](std::vector<V3> nodes, std::size_t i, V3 by) {
        nodes[i] = nodes[i] + by;
        return nodes;
    };
    std::vector<V3> doubled, reversed = reference(), nonPlanar = reference();
    for (const V3& p : reference())
        doubled.push_back(V3(2 * p[0], 2 * p[1], 0));
    for (V3& p : reversed)
        p = V3(p[1], p[0], 0); // mirrored in u = v: the corners turn the other way
    nonPlanar[3] = V3(1, 1, 1);
    // Nodes 6 and 7 go to the middles of their lifted edges, which keeps the surface at z = uv
    // with the normal (-v, -u, 1).
    nonPlanar[6] = V3(1, 0.5f, 0.5f);
    nonPlanar[7] = V3(0.5f, 1, 0.5f);
    struct Normal { V3 local; V3 normal; };
    struct Case {
        const char* name;
        std::vector<V3> nodes;
        float area;
        std::vector<Normal> normals;
    };
    // The normal is not scaled to unit length: doubling both sides gives 4. For the raised node at
    // (0.25, 0), dz/du = 2 * 0.5 = 1 and dz/dv = -2 * 0.25 * 0.75 = -0.375, hence (-1, 0.375, 1).
    // An empty list checks the area alone.
    const Case cases[] = {
        {"reference", reference(), 1.0f, {{{0.3f, 0.6f, 0}, {0, 0, 1}}}},
        {"doubled", doubled, 4.0f, {{{0.3f, 0.6f, 0}, {0, 0, 4}}}},
        {"turned the other way", reversed, 1.0f, {{{0.3f, 0.6f, 0}, {0, 0, -1}}}},
        // Node 5 raised by 0.5: the surface z = 2u(1 - u)(1 - v) has the
        // normal (-dz/du, -dz/dv, 1).
        {"mid-edge node raised", moved(reference(), 5, V3(0, 0, 0.5f)), 1.0f,
         {{{0.5f, 0.5f, 0}, {0, 0.5f, 1}}, {{0.25f, 0, 0}, {-1, 0.375f, 1}}}},
        {"mid-edge node in the plane", moved(reference(), 4, V3(-0.25f, 0, 0)), 1.0f, {}},
        // The other diagonal would give sqrt(2).
        {"non-planar corners", nonPlanar, 1.3660254f,
         {{{0, 0, 0}, {0, 0, 1}}, {{1, 1, 0}, {-1, -1, 1}}}},
    };
    for (const Case& c : cases) {
        OneCell<float> one(VolumeObjectBase::QuadraticSquare, c.nodes);
        EXPECT_FLOAT_EQ(one.cell->volume(), c.area) << c.name;
        for (const Normal& n : c.normals) {
            // gradient() uses the current local point, so this has to come first.
            one.cell->setLocalPoint(n.local);
            expectVector(one.cell->gradient(), n.normal, 1e-6, c.name);
        }
    }
}

// A raised mid-edge node lifts the sampled points and the values there, but
// not the points' local coordinates.
TEST(QuadraticSquareCell, CurvedCellMovesItsSamples)
{
    std::vector<V3> curved = reference();
    curved[7] = curved[7] + V3(0, 0, 1);
    std::vector<float> values(8, 0.0f);
    values[7] = 1;
    OneCell<float> flat(VolumeObjectBase::QuadraticSquare, reference(), values);
    OneCell<float> bent(VolumeObjectBase::QuadraticSquare, curved, values);
    for (int seed = 1; seed <= 10; ++seed) {
        seedStream(seed);
        const V3 a = flat.cell->randomSampling();
        // The same seed again, so both cells draw the same local point.
        seedStream(seed);
        const V3 b = bent.cell->randomSampling();
        const V3 p = bent.cell->localPoint();
        EXPECT_EQ((flat.cell->localPoint() - p).length(), 0.0);
        // The weight of node 7. With its lift and its value both 1, this is at once the height of
        // the bent surface and the scalar there.
        const float n7 = 4 * p[0] * (1 - p[0]) * p[1];
        expectVector(a, V3(p[0], p[1], 0), 1e-6, "flat sample");
        expectVector(b, V3(p[0], p[1], n7), 1e-6, "bent sample");
        EXPECT_NEAR(bent.cell->scalar(), n7, 1e-6);
    }
}

} // namespace
