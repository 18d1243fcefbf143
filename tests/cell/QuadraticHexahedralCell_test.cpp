/*
 * Exercises the twenty-node hexahedral cell, with eight corners followed by twelve mid-edge nodes.
 * The tests take the shared reference nodes, reshape copies of them, and compare volume,
 * gravity-point value and the state left behind with hand-derived numbers. Both volume and
 * gravity-point evaluation move the current local point, so what is checked depends on the call
 * just before.
 */
#include "tests/cell/CellTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace celltest;
using QuadraticHexa = orvi::QuadraticHexahedralCell<float>;

// Returns a reference to the shared node list; tests that bend the cell copy it first.
const std::vector<V3>& reference()
{
    return referenceNodes(VolumeObjectBase::QuadraticHexahedra);
}

TEST(QuadraticHexahedralCell, ConstructionEvaluatesTheOrigin)
{
    QuadraticHexa cell(nullptr);
    EXPECT_STREQ(cell.className(), "orvi::QuadraticHexahedralCell");
    ASSERT_EQ(cell.numberOfNodes(), 20u);
    // Node 4 sits at the origin; along each axis its edge neighbours are the
    // corner at 1 (-1) and the mid-edge node at 0.5 (4).
    struct Row { std::size_t corner, middle; };
    // One row for each of u, v and w. Along an axis the three nodes have the slopes -3, 4 and -1,
    // which add up to zero as they must for a constant field.
    const Row rows[3] = {{5, 12}, {7, 15}, {0, 16}};
    const float* d = cell.differentialFunctionValues();
    for (std::size_t i = 0; i < 20; ++i) {
        EXPECT_EQ(cell.interpolationFunctionValues()[i], i == 4 ? 1.0f : 0.0f) << i;
        for (std::size_t k = 0; k < 3; ++k) {
            const float expected =
                i == 4 ? -3.0f : i == rows[k].corner ? -1.0f : i == rows[k].middle ? 4.0f : 0.0f;
            EXPECT_EQ(d[20 * k + i], expected) << "d/d" << "uvw"[k] << " node " << i;
        }
    }
}

TEST(QuadraticHexahedralCell, VolumeBy27PointRule)
{
    // Scales before shifting; a negative factor mirrors the cell and so reverses its orientation.
    auto scaled = [](float sx, float sy, float sz, V3 shift) {
        std::vector<V3> out;
        for (const V3& p : reference())
            out.push_back(V3(p[0] * sx, p[1] * sy, p[2] * sz) + shift);
        return out;
    };
    std::vector<V3> curved = reference();
    // Moving two mid-edge nodes bends their edges while the corners stay in place.
    curved[8] = V3(0.5f, -0.2f, 1.1f);
    curved[18] = V3(1.25f, 1.2f, 0.5f);
    struct Case { const char* name; std::vector<V3> nodes; float volume; float tolerance; };
    // The moved cell has volume 2 * 0.5 * 3 = 3. Its z coordinates near 1000 leave fewer float
    // digits for differences, hence the wider tolerance. Mirrored cells must give positive
    // volumes, and the cell collapsed to one point exactly zero.
    const Case cases[] = {
        {"reference", reference(), 1.0f, 1e-6f},
        {"scaled and moved", scaled(2, 0.5f, 3, V3(-4, 7, 1e3f)), 3.0f, 1e-4f},
        {"mirrored in w", scaled(1, 1, -1, V3(0, 0, 1)), 1.0f, 1e-6f},
        {"mirrored in x", scaled(-2, 1, 1, V3()), 2.0f, 1e-5f},
        {"all at one point", std::vector<V3>(20, V3(1, 2, 3)), 0.0f, 0.0f},
        // The rule's value, not the solid's 1.25 (tests/cell/gen_cell_volumes.py).
        {"curved", curved, 1.26589068f, 1e-5f},
    };
    for (const Case& c : cases) {
        OneCell<float> one(VolumeObjectBase::QuadraticHexahedra, c.nodes);
        EXPECT_NEAR(one.cell->volume(), c.volume, c.tolerance) << c.name;
    }
}

TEST(QuadraticHexahedralCell, VolumeLeavesTheLastRulePointAndNotTheGlobalPoint)
{
    OneCell<float> one(VolumeObjectBase::QuadraticHexahedra, reference());
    seedStream(6);
    // The draw gives the global point a value of its own, to be compared after volume() has moved
    // the local point.
    const V3 global = one.cell->randomSampling();
    one.cell->volume();
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(one.cell->localPoint()[k], 0.83333337f);
        EXPECT_EQ(one.cell->globalPoint()[k], global[k]);
    }
}

TEST(QuadraticHexahedralCell, GravityPointIsTheCentre)
{
    std::vector<float> values(20);
    // Squares give the nodes unequal values, so the corner and mid-edge sums differ clearly: 140
    // and 2330.
    for (std::size_t i = 0; i < 20; ++i)
        values[i] = float(i * i);
    OneCell<float> one(VolumeObjectBase::QuadraticHexahedra, reference(), values);
    float corners = 0, middles = 0;
    for (std::size_t i = 0; i < 20; ++i)
        (i < 8 ? corners : middles) += values[i];
    // Eight weights of -0.25 and twelve of 0.25 add up to one. The expected value is 0.25 * (2330
    // - 140) = 547.5.
    EXPECT_FLOAT_EQ(one.cell->localGravityPointValue(), 0.25f * (middles - corners));
    for (std::size_t i = 0; i < 20; ++i)
        EXPECT_EQ(one.cell->interpolationFunctionValues()[i], i < 8 ? -0.25f : 0.25f) << i;
}

} // namespace
