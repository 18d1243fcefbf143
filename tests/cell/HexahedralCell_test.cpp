/*
 * Exercises the eight-node hexahedral cell from construction through volume, gravity point and
 * random sampling. Several of these calls move the cell's current local point and leave the shape
 * functions evaluated there, so the tests read that state right after the call they check.
 * Expected volumes follow the integration rule where it differs from the exact solid. Tests that
 * draw points seed the shared stream first, which makes their draws repeatable.
 */
#include "tests/cell/CellTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace celltest;
using Hexa = orvi::HexahedralCell<float>;

// Nodes 0 to 3 form the face w = 1 and nodes 4 to 7 the face w = 0, so node 4 is the local origin
// and global coordinates equal local ones.
const std::vector<V3> kCube = {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1},
                               {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

std::vector<V3> scaled(const std::vector<V3>& nodes, float s)
{
    std::vector<V3> out;
    for (const V3& p : nodes)
        out.push_back(p * s);
    return out;
}

TEST(HexahedralCell, ConstructionEvaluatesTheOrigin)
{
    Hexa cell(nullptr);
    EXPECT_STREQ(cell.className(), "orvi::HexahedralCell");
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(cell.interpolationFunctionValues()[i], i == 4 ? 1.0f : 0.0f) << i;
    const float* d = cell.differentialFunctionValues();
    // The derivatives lie in one array: eight for u, then eight for v, then eight for w. At the
    // origin just node 4 and its neighbours 5, 7 and 0 along the axes have slopes.
    const float du[8] = {0, 0, 0, 0, -1, 1, 0, 0};
    const float dv[8] = {0, 0, 0, 0, -1, 0, 0, 1};
    const float dw[8] = {1, 0, 0, 0, -1, 0, 0, 0};
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(d[i], du[i]) << i;
        EXPECT_EQ(d[8 + i], dv[i]) << i;
        EXPECT_EQ(d[16 + i], dw[i]) << i;
    }
}

TEST(HexahedralCell, VolumeBy27PointRule)
{
    // Exchanging the faces reverses the cell's orientation, yet the volume must stay positive.
    std::vector<V3> flipped(kCube.begin() + 4, kCube.end());
    flipped.insert(flipped.end(), kCube.begin(), kCube.begin() + 4);
    std::vector<V3> planar = kCube;
    // With z = x / 2 the mapped cell has no thickness, and halving is exact in float, so the case
    // can demand exactly zero.
    for (V3& p : planar)
        p[2] = 0.5f * p[0];
    // The side grows as 1 + w, so det J = (1 + w)^2. Taken at w = 1/6, 1/2 and 5/6 this averages
    // (49 + 81 + 121) / 108 = 251/108.
    const std::vector<V3> frustum = {{-0.5f, -0.5f, 1}, {1.5f, -0.5f, 1}, {1.5f, 1.5f, 1},
                                     {-0.5f, 1.5f, 1},  {0, 0, 0},        {1, 0, 0},
                                     {1, 1, 0},         {0, 1, 0}};
    // Top face turned by 90 degrees: det J changes sign inside the cell.
    const std::vector<V3> twisted = {{1, 0, 1}, {1, 1, 1}, {0, 1, 1}, {0, 0, 1},
                                     {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    struct Case { const char* name; std::vector<V3> nodes; float volume; float tolerance; };
    const Case cases[] = {
        {"unit cube", kCube, 1.0f, 1e-6f},
        {"doubled cube", scaled(kCube, 2), 8.0f, 1e-5f},
        {"faces exchanged", flipped, 1.0f, 1e-6f},
        {"planar", planar, 0.0f, 0.0f},
        {"unbound", std::vector<V3>(8, V3()), 0.0f, 0.0f},
        // The rule's value, not the solid's 7/3 (tests/cell/gen_cell_volumes.py).
        {"frustum", frustum, 251.0f / 108, 1e-5f},
        // Every rule point counts with its magnitude: 35/54.
        {"twisted", twisted, 35.0f / 54, 1e-5f},
    };
    for (const Case& c : cases) {
        OneCell<float> one(VolumeObjectBase::Hexahedra, c.nodes);
        EXPECT_NEAR(one.cell->volume(), c.volume, c.tolerance) << c.name;
    }
}

TEST(HexahedralCell, VolumeLeavesTheLastRulePointAndNotTheGlobalPoint)
{
    OneCell<float> one(VolumeObjectBase::Hexahedra, kCube);
    seedStream(1);
    // Sampling first gives the global point a known value that volume() could disturb.
    const V3 global = one.cell->randomSampling();
    one.cell->volume();
    for (std::size_t k = 0; k < 3; ++k) {
        // This literal is one float step above 5/6 rounded to float, so the exact comparison also
        // pins how the coordinate is computed.
        EXPECT_EQ(one.cell->localPoint()[k], 0.83333337f);
        EXPECT_EQ(one.cell->globalPoint()[k], global[k]);
    }
}

TEST(HexahedralCell, GravityPointIsTheCentre)
{
    OneCell<float> one(VolumeObjectBase::Hexahedra, kCube, {1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_FLOAT_EQ(one.cell->localGravityPointValue(), 4.5f);
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(one.cell->interpolationFunctionValues()[i], 0.125f);
}

TEST(HexahedralCell, SamplesAreUniformInLocalNotGlobalCoordinates)
{
    const std::vector<V3> frustum = {{-0.5f, -0.5f, 1}, {1.5f, -0.5f, 1}, {1.5f, 1.5f, 1},
                                     {-0.5f, 1.5f, 1},  {0, 0, 0},        {1, 0, 0},
                                     {1, 1, 0},         {0, 1, 0}};
    OneCell<float> one(VolumeObjectBase::Hexahedra, frustum);
    seedStream(9);
    int below = 0;
    const int n = 20000;
    // Here z equals w. Sampling uniform in volume would put about 0.34 of the points below 0.5,
    // far outside the tolerance of roughly four standard deviations.
    for (int i = 0; i < n; ++i)
        below += one.cell->randomSampling()[2] < 0.5f;
    // Half of the points, though the lower half holds 19/56 of the volume.
    EXPECT_NEAR(double(below) / n, 0.5, 0.015);
}

} // namespace
