/*
 * Exercises the six-node prism cell: its state after construction, volumes, the folding of random
 * draws into the triangle, the gravity point and the search for local coordinates. The unit prism
 * maps local coordinates to themselves, so expected results can be read off directly. A counting
 * subclass watches the search through the virtual call that evaluates the cell at a point. Cells
 * built on a null volume show that evaluation and sampling still work with zero coordinates.
 */
#include "tests/cell/CellTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace celltest;
using Prism = orvi::PrismaticCell<float>;

// Nodes 0 to 2 form the triangle w = 1 and nodes 3 to 5 the triangle w = 0 under them; node 3 is
// the local origin.
const std::vector<V3> kUnit = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}};

// Takes the nodes by value, so the shared unit prism stays unchanged.
std::vector<V3> with(std::vector<V3> nodes, std::size_t i, const V3& p)
{
    nodes[i] = p;
    return nodes;
}

TEST(PrismaticCell, ConstructionEvaluatesTheOrigin)
{
    Prism cell(nullptr);
    EXPECT_STREQ(cell.className(), "orvi::PrismaticCell");
    const float n[6] = {0, 0, 0, 1, 0, 0};
    const float d[18] = {0, 0, 0, -1, 1, 0, 0, 0, 0, -1, 0, 1, 1, 0, 0, -1, 0, 0};
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(cell.interpolationFunctionValues()[i], n[i]) << i;
    for (std::size_t i = 0; i < 18; ++i)
        EXPECT_EQ(cell.differentialFunctionValues()[i], d[i]) << i;
    EXPECT_EQ(cell.volume(), 0.0f);
}

// Exact volumes of the prisms the cell maps (tests/cell/gen_cell_volumes.py).
TEST(PrismaticCell, VolumeIsExactForEveryPrismShape)
{
    std::vector<V3> swapped(kUnit.begin() + 3, kUnit.end());
    swapped.insert(swapped.end(), kUnit.begin(), kUnit.begin() + 3);
    std::vector<V3> oblique = kUnit;
    // Shifting the top sideways shears the prism, which keeps base area and height and so the
    // volume 0.5.
    for (std::size_t i = 0; i < 3; ++i)
        oblique[i] = kUnit[i + 3] + V3(0.5f, 0.5f, 1);
    std::vector<V3> planar = kUnit;
    for (V3& p : planar)
        p[2] = p[0] + p[1];
    struct Case { const char* name; std::vector<V3> nodes; double volume; };
    // With vertical edges over the unit triangle the volume is 0.5 times the mean edge height:
    // raising node 1 to 2 gives 0.5 * (1 + 2 + 1) / 3 = 2/3. The enlarged top integrates 0.5 * (1
    // + w)^2 to 7/6.
    const Case cases[] = {
        {"unit", kUnit, 0.5},
        {"right 3 x 4 x 2", {{0, 0, 2}, {3, 0, 2}, {0, 4, 2}, {0, 0, 0}, {3, 0, 0}, {0, 4, 0}}, 12},
        {"oblique", oblique, 0.5},
        {"faces swapped", swapped, 0.5},
        {"planar", planar, 0},
        {"node 1 raised", with(kUnit, 1, {1, 0, 2}), 2.0 / 3},
        {"top enlarged", {{0, 0, 1}, {2, 0, 1}, {0, 2, 1}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
         7.0 / 6},
        {"node 2 lowered onto node 5", with(kUnit, 2, {0, 1, 0}), 1.0 / 3},
    };
    for (const Case& c : cases) {
        OneCell<float> one(VolumeObjectBase::Prism, c.nodes);
        EXPECT_NEAR(one.cell->volume(), c.volume, 1e-6 * (1 + c.volume)) << c.name;
    }
}

TEST(PrismaticCell, FoldReflectsTheUpperHalfOfTheSquare)
{
    struct Case { float s, t, u, v; };
    // A pair with s + t above 1 becomes (1 - t, 1 - s), so (0.7, 0.5) gives (0.5, 0.3). On the
    // diagonal both branches agree.
    const Case cases[] = {
        {0.7f, 0.5f, 0.5f, 0.3f}, {0.9f, 0.9f, 0.1f, 0.1f}, {0.5f, 0.5f, 0.5f, 0.5f},
        {0.2f, 0.3f, 0.2f, 0.3f}};
    for (const Case& c : cases) {
        // Starting at -1 exposes an output that the fold leaves unwritten.
        float u = -1, v = -1;
        Prism::foldDraws(c.s, c.t, u, v);
        EXPECT_FLOAT_EQ(u, c.u) << c.s << ", " << c.t;
        EXPECT_FLOAT_EQ(v, c.v) << c.s << ", " << c.t;
    }
}

TEST(PrismaticCell, GravityPointIsTheMiddleOfEdgeThreeZero)
{
    // Nodes 0 and 3 average to 3; weight on one of the nodes holding 9 would raise the result.
    OneCell<float> one(VolumeObjectBase::Prism, kUnit, {2, 9, 9, 4, 9, 9});
    EXPECT_FLOAT_EQ(one.cell->localGravityPointValue(), 3.0f);
    EXPECT_EQ(one.cell->localPoint()[2], 0.5f);
}

// The identity prism: the iteration stops once its step is below tolerance.
class CountingPrism : public Prism {
public:
    using PrismaticCell::PrismaticCell;
    // Virtual dispatch from the base class search lands here; the counter is mutable because the
    // overridden method is const.
    void setLocalPoint(const V3& local) const override
    {
        ++evaluations;
        PrismaticCell::setLocalPoint(local);
    }
    mutable int evaluations = 0;
};

TEST(PrismaticCell, GlobalToLocalOnTheIdentityPrism)
{
    // Kept alive for the whole test, since the cells receive a raw pointer to it.
    auto volume = makeVolume<float>(VolumeObjectBase::Prism, kUnit, {0, 1, 2, 3, 4, 5}, 1,
                                    std::vector<float>(6, 0.0f));
    struct Case { const char* name; V3 global; int evaluations; };
    // The map is linear, so the first step reaches the target and a second evaluation confirms it.
    // Starting on the target needs one. Points outside come back as they are, not pulled into the
    // prism.
    const Case cases[] = {
        {"inside", {0.3f, 0.2f, 0.7f}, 2},
        {"the start point", {0.25f, 0.25f, 0.25f}, 1},
        {"outside, unclamped", {2, -1, 0.5f}, 2},
    };
    for (const Case& c : cases) {
        CountingPrism cell(volume.get());
        cell.bindCell(0, 0);
        const V3 local = cell.transformGlobalToLocal(c.global);
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_NEAR(local[k], c.global[k], 1e-6) << c.name;
        EXPECT_EQ(cell.evaluations, c.evaluations) << c.name;
    }
}

TEST(PrismaticCell, UnboundCellSamplesTheOrigin)
{
    Prism cell(nullptr);
    seedStream(4);
    const V3 x = cell.randomSampling();
    EXPECT_EQ(x.length(), 0.0);
    EXPECT_TRUE(cell.localPoint()[2] > 0.0f); // the point was drawn all the same
}

} // namespace
