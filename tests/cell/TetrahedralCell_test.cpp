/*
 * Checks the linear four-node cell against numbers worked out by hand: the fold from three draws
 * to a local point, the shape functions at the starting point, the volume and both transforms. The
 * fold is static and is tested without a cell. The tests also separate calls that work from their
 * argument alone, the two transforms, from calls that move the stored point, sampling and
 * setLocalGravityPoint, after which scalar() answers for the new point.
 */
#include "tests/cell/CellTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace celltest;
using Tetra = orvi::TetrahedralCell<float>;

// Node 3 is the local origin, so on these nodes local and global coordinates coincide.
const std::vector<V3> kUnit = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};

void expectPoint(const V3& actual, const V3& expected, const char* name)
{
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_NEAR(actual[k], expected[k], 4e-7) << name << " axis " << k;
}

// Four planes cut the corners off the cube and leave a middle piece; each piece lands on the unit
// tetrahedron. For (0.125, 0.75, 0.5), -r1 + r2 + r3 = 1.125 exceeds 1, so the point lies in the
// corner (0,1,1), and 1 - r3, r1, 1 - r2 give (0.5, 0.125, 0.25).
TEST(TetrahedralCell, FoldsTheUnitCubeByItsFiveCases)
{
    struct Case { const char* name; float r1, r2, r3; V3 local; };
    // Ties count as well: (1,1,1) lies on three corner planes at once, and the expected (0,0,1) is
    // the answer of corner (1,1,0).
    const Case cases[] = {
        {"centre", 0.5f, 0.5f, 0.5f, {0.25f, 0.25f, 0.25f}},
        {"corner at (1,0,1)", 0.875f, 0.125f, 0.5f, {0.5f, 0.125f, 0.125f}},
        {"corner at (1,1,0)", 0.75f, 0.75f, 0.25f, {0.25f, 0.25f, 0.25f}},
        {"corner at (0,1,1)", 0.125f, 0.75f, 0.5f, {0.5f, 0.125f, 0.25f}},
        {"corner at the origin", 0.125f, 0.25f, 0.5f, {0.125f, 0.25f, 0.5f}},
        {"sum exactly 1", 0.5f, 0.25f, 0.25f, {0.5f, 0.25f, 0.25f}},
        {"all ones", 1.0f, 1.0f, 1.0f, {0.0f, 0.0f, 1.0f}},
        {"sum 1 with a zero", 0.5f, 0.0f, 0.5f, {0.5f, 0.0f, 0.5f}},
        {"on the plane of (1,0,1)", 0.75f, 0.25f, 0.5f, {0.5f, 0.25f, 0.25f}},
        {"deep in (1,0,1)", 0.875f, 0.125f, 0.875f, {0.125f, 0.125f, 0.125f}},
        {"deep in (0,1,1)", 0.25f, 0.75f, 0.75f, {0.25f, 0.25f, 0.25f}},
        {"centre, off its middle", 0.625f, 0.625f, 0.375f, {0.3125f, 0.3125f, 0.0625f}},
    };
    for (const Case& c : cases)
        expectPoint(Tetra::foldDraws(c.r1, c.r2, c.r3), c.local, c.name);
}

TEST(TetrahedralCell, ConstructionEvaluatesTheOrigin)
{
    Tetra cell(nullptr);
    EXPECT_STREQ(cell.className(), "orvi::TetrahedralCell");
    const float n[4] = {0, 0, 0, 1};
    const float d[12] = {1, 0, 0, -1, 0, 1, 0, -1, 0, 0, 1, -1};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(cell.interpolationFunctionValues()[i], n[i]) << i;
    for (std::size_t i = 0; i < 12; ++i)
        EXPECT_EQ(cell.differentialFunctionValues()[i], d[i]) << i;
}

// The factor is 0.166666, not 1/6: the two differ by about 45 float steps, while EXPECT_FLOAT_EQ
// allows 4. Swapping two nodes flips the sign of the triple product, yet the volume stays
// positive.
TEST(TetrahedralCell, VolumeIsTheTripleProductTimes0166666)
{
    struct Case { const char* name; std::vector<V3> nodes; float volume; };
    const Case cases[] = {
        {"unit", kUnit, 0.166666f},
        {"two nodes swapped", {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}}, 0.166666f},
        {"coplanar", {{1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 0}}, 0.0f},
        {"far away", {{1e4f + 1, 1e4f, 1e4f}, {1e4f, 1e4f + 1, 1e4f}, {1e4f, 1e4f, 1e4f + 1},
                      {1e4f, 1e4f, 1e4f}}, 0.166666f},
    };
    for (const Case& c : cases) {
        OneCell<float> one(VolumeObjectBase::Tetrahedra, c.nodes);
        EXPECT_FLOAT_EQ(one.cell->volume(), c.volume) << c.name;
    }
}

TEST(TetrahedralCell, TransformsUseTheirArgumentInClosedForm)
{
    const std::vector<V3> nodes = {{2, 0, 0}, {0.5f, 3, 0}, {0, 1, 2}, {1, 1, 1}};
    OneCell<float> one(VolumeObjectBase::Tetrahedra, nodes);
    const V3 locals[4] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
    for (std::size_t i = 0; i < 4; ++i) {
        expectPoint(one.cell->transformGlobalToLocal(nodes[i]), locals[i], "node");
        // The stored point (the origin, node 3) does not enter.
        expectPoint(one.cell->transformLocalToGlobal(locals[i]), nodes[i], "image");
    }
    // Neither transform may move the stored point or refresh its tables.
    EXPECT_EQ(one.cell->localPoint()[0], 0.0f);
    EXPECT_EQ(one.cell->interpolationFunctionValues()[3], 1.0f);

    // Coplanar nodes leave no inverse map, and the result shows it by not being finite.
    OneCell<float> flat(VolumeObjectBase::Tetrahedra,
                        {{1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 0}});
    EXPECT_FALSE(std::isfinite(flat.cell->transformGlobalToLocal(V3(0.2f, 0.2f, 0))[0]));
}

TEST(TetrahedralCell, SampledPointIsStoredAndInterpolatedThere)
{
    const std::vector<V3> nodes = {{2, 0, 0}, {0.5f, 3, 0}, {0, 1, 2}, {1, 1, 1}};
    OneCell<float> one(VolumeObjectBase::Tetrahedra, nodes, {1, 2, 3, 4});
    seedStream(2);
    for (int i = 0; i < 20; ++i) {
        const V3 x = one.cell->randomSampling();
        EXPECT_EQ((one.cell->globalPoint() - x).length(), 0.0);
        const V3 p = one.cell->localPoint();
        // Recomputed from the stored point with weights in node order, so it holds whatever the
        // draws were.
        const float expected = p[0] * 1 + p[1] * 2 + p[2] * 3 + (1 - p[0] - p[1] - p[2]) * 4;
        EXPECT_NEAR(one.cell->scalar(), expected, 1e-5);
    }
    one.cell->setLocalGravityPoint();
    // At the centre each node weighs 1/4: (1 + 2 + 3 + 4) / 4.
    EXPECT_FLOAT_EQ(one.cell->scalar(), 2.5f);
}

} // namespace
