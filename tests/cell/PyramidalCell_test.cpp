/*
 * Exercises the five-node pyramid cell, whose horizontal section shrinks to a point at the apex.
 * Fixed points check the shape functions and their derivatives, including the apex itself, and
 * tables of solids check the volume. The folding of three uniform draws into the pyramid is tested
 * directly, and then statistically through sampling, where the local point is read back after each
 * draw. The reference pyramid maps local coordinates to themselves, which lets global gradients be
 * compared with local slopes.
 */
#include "tests/cell/CellTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace celltest;
using Pyramid = orvi::PyramidalCell<float>;

// Node 0 is the apex; nodes 1 to 4 run round the base, centred on the local origin.
const std::vector<V3> kReference = {
    {0, 0, 1}, {-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}};

void expectPoint(const V3& actual, const V3& expected, const std::string& name)
{
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_FLOAT_EQ(actual[k], expected[k]) << name << " axis " << k;
}

TEST(PyramidalCell, ConstructionEvaluatesTheOriginWithTrueDerivatives)
{
    Pyramid cell(nullptr);
    EXPECT_STREQ(cell.className(), "orvi::PyramidalCell");
    // The origin is the middle of the base, so the four base nodes share the weight equally and
    // the apex has none.
    const float n[5] = {0, 0.25f, 0.25f, 0.25f, 0.25f};
    const float d[15] = {0, -0.5f, 0.5f, 0.5f, -0.5f,   // d/du
                         0, -0.5f, -0.5f, 0.5f, 0.5f,   // d/dv
                         1, -0.25f, -0.25f, -0.25f, -0.25f};
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(cell.interpolationFunctionValues()[i], n[i]) << i;
    for (std::size_t i = 0; i < 15; ++i)
        EXPECT_EQ(cell.differentialFunctionValues()[i], d[i]) << i;
    EXPECT_EQ(cell.localPoint().length(), 0.0);
    EXPECT_EQ(cell.volume(), 0.0f);
}

TEST(PyramidalCell, ShapeFunctionsAtTheApexAndTheGravityPoint)
{
    Pyramid cell(nullptr);
    const float* apex = cell.interpolationFunctions(V3(0, 0, 1));
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(apex[i], i == 0 ? 1.0f : 0.0f);
    // The section has zero size at w = 1, where a division by 1 - w would break down; the
    // derivatives must still be finite.
    const float* d = cell.differentialFunctions(V3(0, 0, 1));
    for (std::size_t i = 0; i < 15; ++i)
        EXPECT_TRUE(std::isfinite(d[i])) << i;
    // At w = 0.2 the base nodes share the remaining 0.8, so all five weights are equal.
    const float* mean = cell.interpolationFunctions(V3(0, 0, 0.2f));
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(mean[i], 0.2f) << i;
}

TEST(PyramidalCell, FoldPicksThePyramidOfTheLargestOffset)
{
    struct Case { const char* name; float r1, r2, r3; V3 local; };
    // Offsets are taken from 0.5, and the largest magnitude m gives w = 1 - 2m. For (0.5, 0.125,
    // 0.75) the second offset, -0.375, wins: w = 0.25, and the third and first offsets, 0.25 and
    // 0, become u and v. The order is cyclic. Ties go to the second over the first, the third over
    // the second, and the first over the third.
    const Case cases[] = {
        {"centre", 0.5f, 0.5f, 0.5f, {0, 0, 1}},
        {"first largest", 0.25f, 0.5f, 0.5f, {0, 0, 0.5f}},
        {"second largest", 0.5f, 0.125f, 0.75f, {0.25f, 0, 0.25f}},
        {"third largest", 0.625f, 0.5f, 0, {0.125f, 0, 0}},
        {"tie first and second", 0.75f, 0.75f, 0.5f, {0, 0.25f, 0.5f}},
        {"tie first and third", 0.75f, 0.5f, 0.75f, {0, 0.25f, 0.5f}},
        {"tie second and third", 0.5f, 0.75f, 0.75f, {0, 0.25f, 0.5f}},
        {"corner zero", 0, 0, 0, {-0.5f, -0.5f, 0}},
        {"corner one", 1, 1, 1, {0.5f, 0.5f, 0}},
    };
    for (const Case& c : cases)
        expectPoint(Pyramid::foldDraws(c.r1, c.r2, c.r3), c.local, c.name);
}

// Exact volumes of the solids the cell maps (tests/cell/gen_cell_volumes.py);
// rectangular bases give base times height over three as before.
TEST(PyramidalCell, VolumeIsThatOfTheMappedSolid)
{
    const double c = std::cos(M_PI / 4), s = std::sin(M_PI / 4);
    // A rotation about the x axis, which must leave the volume as it was.
    const Affine turned{{{1, 0, 0}, {0, c, -s}, {0, s, c}}, {0, 0, 0}};
    struct Case { const char* name; std::vector<V3> nodes; double volume; };
    // The tilted base is a square of side 3 with the apex 3 above its plane, giving 9 * 3 / 3 = 9.
    // The trapezoid has area (3 + 1) / 2 = 2 and height 2, giving 4/3. An apex below the base
    // reverses the orientation but not the sign of the result.
    const Case cases[] = {
        {"reference", kReference, 1.0 / 3},
        {"turned by 45 degrees", mapped(kReference, turned), 1.0 / 3},
        {"tilted", {{-0.5f, 3.5f, 1}, {0, 0, 0}, {2, 1, 2}, {3, 3, 0}, {1, 2, -2}}, 9},
        {"parallelogram base",
         {{1, 0.5f, 3}, {0, 0, 0}, {2, 0, 0}, {2.6f, 0.8f, 0}, {0.6f, 0.8f, 0}}, 1.6},
        {"trapezoid base", {{1, 1, 2}, {0, 0, 0}, {3, 0, 0}, {2, 1, 0}, {1, 1, 0}}, 4.0 / 3},
        {"twisted base", {{0.2f, 0.1f, 1.5f}, {0, 0, 0}, {1, 0, 0.3f}, {1.2f, 1, 0}, {0, 1, 0.4f}},
         0.488},
        {"apex below the base", {{0, 0, -2}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, 2.0 / 3},
        {"collinear base", {{0, 0, 1}, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, 0},
    };
    for (const Case& c : cases) {
        OneCell<float> one(VolumeObjectBase::Pyramid, c.nodes);
        EXPECT_NEAR(one.cell->volume(), c.volume, 1e-6 * (1 + c.volume)) << c.name;
    }
}

TEST(PyramidalCell, GradientOfTheReferenceCell)
{
    OneCell<float> one(VolumeObjectBase::Pyramid, kReference, {0, 1, 0, 1, 0});
    // With ones at nodes 1 and 3 the field is (1 - w) / 2 + 2uv / (1 - w). Its slopes here are 2v
    // = 0.5, 2u = 0.5 and -0.5 + 2uv = -0.375.
    one.cell->setLocalPoint(V3(0.25f, 0.25f, 0));
    const V3 g = one.cell->gradient();
    EXPECT_FLOAT_EQ(g[0], 0.5f);
    EXPECT_FLOAT_EQ(g[1], 0.5f);
    EXPECT_FLOAT_EQ(g[2], -0.375f);
}

TEST(PyramidalCell, SampledWIsDistributedAsInTheSolid)
{
    OneCell<float> one(VolumeObjectBase::Pyramid, kReference);
    seedStream(8);
    const int n = 40000;
    double sum = 0;
    int below = 0;
    for (int i = 0; i < n; ++i) {
        one.cell->randomSampling();
        const float w = one.cell->localPoint()[2];
        sum += w;
        below += w < 0.5f;
    }
    // The section area falls as (1 - w)^2, so w has the density 3(1 - w)^2: mean 1/4, and 1 -
    // 0.5^3 = 0.875 of the points below one half.
    EXPECT_NEAR(sum / n, 0.25, 0.005);
    EXPECT_NEAR(double(below) / n, 0.875, 0.005);
}

} // namespace
