/*
 * Exercises the ten-node tetrahedral cell, with four corners followed by six mid-edge nodes.
 * Copies of the reference nodes are mirrored, flattened or bent to check the volume, which comes
 * from a fixed set of eight points and must not depend on orientation. Volume evaluation also
 * leaves the cell standing at the last of those points, with matching shape functions, while the
 * global point from an earlier draw remains.
 */
#include "tests/cell/CellTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace celltest;
using QuadraticTetra = orvi::QuadraticTetrahedralCell<float>;

const std::vector<V3>& reference()
{
    return referenceNodes(VolumeObjectBase::QuadraticTetrahedra);
}

TEST(QuadraticTetrahedralCell, ConstructionEvaluatesTheOrigin)
{
    QuadraticTetra cell(nullptr);
    EXPECT_STREQ(cell.className(), "orvi::QuadraticTetrahedralCell");
    ASSERT_EQ(cell.numberOfNodes(), 10u);
    // Rows are d/du, d/dv and d/dw. The corners along those axes are 1, 3 and 2 in that order,
    // with mid-edge nodes 4, 6 and 5 between them and node 0.
    const float d[3][10] = {{-3, -1, 0, 0, 4, 0, 0, 0, 0, 0},
                            {-3, 0, 0, -1, 0, 0, 4, 0, 0, 0},
                            {-3, 0, -1, 0, 0, 4, 0, 0, 0, 0}};
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(cell.interpolationFunctionValues()[i], i == 0 ? 1.0f : 0.0f) << i;
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_EQ(cell.differentialFunctionValues()[10 * k + i], d[k][i])
                << "d/d" << "uvw"[k] << " node " << i;
    }
}

TEST(QuadraticTetrahedralCell, VolumeByTheEightPointRule)
{
    std::vector<V3> curved = reference();
    curved[4] = V3(0.5f, -0.1f, 0.05f);
    curved[8] = V3(0, 0.6f, 0.6f);
    // Corners 1 and 3 exchanged, with the mid-edge nodes that follow them.
    std::vector<V3> mirrored = reference();
    // Exchanging corners alone would leave the mid-edge nodes on the wrong edges and bend the
    // cell. Nodes 5 and 9 stay: one edge touches neither corner, the other joins the two.
    std::swap(mirrored[1], mirrored[3]);
    std::swap(mirrored[4], mirrored[6]);
    std::swap(mirrored[7], mirrored[8]);
    std::vector<V3> flat = reference();
    // Putting the nodes into the plane z = x / 2 removes the thickness, and the result must be
    // exactly zero.
    for (V3& p : flat)
        p[2] = 0.5f * p[0];
    struct Case { const char* name; std::vector<V3> nodes; float volume; float tolerance; };
    // The reference value 8/48 is the 1/6 of a unit corner tetrahedron.
    const Case cases[] = {
        {"reference", reference(), 8.0f / 48, 1e-7f},
        {"mirrored", mirrored, 8.0f / 48, 1e-7f},
        {"flat", flat, 0.0f, 0.0f},
        {"unbound", std::vector<V3>(10, V3()), 0.0f, 0.0f},
        // The rule's value, not the solid's 0.208333 (tests/cell/gen_cell_volumes.py).
        {"curved", curved, 0.208489583f, 1e-6f},
    };
    for (const Case& c : cases) {
        OneCell<float> one(VolumeObjectBase::QuadraticTetrahedra, c.nodes);
        EXPECT_NEAR(one.cell->volume(), c.volume, c.tolerance) << c.name;
    }
}

TEST(QuadraticTetrahedralCell, VolumeLeavesTheLastRulePointAndNotTheGlobalPoint)
{
    OneCell<float> one(VolumeObjectBase::QuadraticTetrahedra, reference());
    seedStream(4);
    const V3 global = one.cell->randomSampling();
    one.cell->volume();
    // These coordinates are exact in binary, so the comparison needs no tolerance.
    const V3 last(0.25f, 0.375f, 0.25f);
    EXPECT_EQ((one.cell->localPoint() - last).length(), 0.0);
    EXPECT_EQ((one.cell->globalPoint() - global).length(), 0.0);
    // Copied before the functions are evaluated again, so that the later calls cannot alter the
    // values under test.
    const std::vector<float> n(one.cell->interpolationFunctionValues(),
                               one.cell->interpolationFunctionValues() + 10);
    // The two calls serve as start and end of one range, which works because both return the same
    // buffer.
    EXPECT_EQ(n, std::vector<float>(one.cell->interpolationFunctions(last),
                                    one.cell->interpolationFunctions(last) + 10));
}

TEST(QuadraticTetrahedralCell, GravityPointIsTheCentroid)
{
    // The mid-edge values add up to 210 and the corners to 10, so the expected result is 52.5 -
    // 1.25 = 51.25.
    const std::vector<float> values = {1, 2, 3, 4, 10, 20, 30, 40, 50, 60};
    OneCell<float> one(VolumeObjectBase::QuadraticTetrahedra, reference(), values);
    // N is -0.125 at the corners and 0.25 at the mid-edge nodes.
    EXPECT_FLOAT_EQ(one.cell->localGravityPointValue(), 0.25f * 210 - 0.125f * 10);
    for (std::size_t i = 0; i < 10; ++i)
        EXPECT_FLOAT_EQ(one.cell->interpolationFunctionValues()[i], i < 4 ? -0.125f : 0.25f);
}

} // namespace
