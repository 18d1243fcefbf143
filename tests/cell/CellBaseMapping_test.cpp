// The base's inverse mapping (Newton) and gradient on concrete cells.
#include "tests/cell/CellTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace celltest;

const std::vector<V3> kTetra = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};

void expectVector(const V3& actual, const V3& expected, float tolerance, const std::string& name)
{
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_NEAR(actual[k], expected[k], tolerance) << name << " axis " << k;
}

using AllValueTypes = ::testing::Types<char, unsigned char, short, unsigned short, int,
                                       unsigned int, long, unsigned long, float, double>;
template <typename T> class CellGradient : public ::testing::Test {};
TYPED_TEST_SUITE(CellGradient, AllValueTypes);

// Values 10, 5, 12, 7 at the reference nodes: the field 3x - 2y + 5z + 7.
TYPED_TEST(CellGradient, LinearFieldOnTheReferenceTetrahedron)
{
    OneCell<TypeParam> one(VolumeObjectBase::Tetrahedra, kTetra, {10, 5, 12, 7});
    one.cell->setLocalPoint(V3(0.1f, 0.2f, 0.3f));
    expectVector(one.cell->gradient(), V3(3, -2, 5), 1e-6f, "reference");
    std::vector<V3> stretched = kTetra;
    stretched[0] = V3(2, 0, 0);
    OneCell<TypeParam> wide(VolumeObjectBase::Tetrahedra, stretched, {10, 5, 12, 7});
    expectVector(wide.cell->gradient(), V3(1.5f, -2, 5), 1e-6f, "node 0 moved");
}

TEST(CellGradient, NegativeAndWrappedByteValues)
{
    OneCell<char> signedBytes(VolumeObjectBase::Tetrahedra, kTetra, {-10, -5, -12, -7});
    expectVector(signedBytes.cell->gradient(), V3(-3, 2, -5), 1e-6f, "char");
    OneCell<unsigned char> bytes(VolumeObjectBase::Tetrahedra, kTetra, {246, 251, 244, 249});
    expectVector(bytes.cell->gradient(), V3(-3, 2, -5), 1e-6f, "unsigned char");
}

TEST(CellGradient, FlatCellsGiveZeroRelativeToTheirSize)
{
    // det J = c for the nodes (1,0,0), (0,1,0), (0,0,c), (0,0,0); a cell of
    // unit extent compares with 1e-6.
    const float below = 9.99999997e-7f, above = 1.00000011e-6f;
    struct Case { const char* name; float scale; float c; bool zero; };
    const Case cases[] = {
        {"nearest float to 1e-6", 1, below, true},
        {"its negative", 1, -below, true},
        {"next float above", 1, above, false},
        {"its negative", 1, -above, false},
        {"coplanar", 1, 0, true},
        // Finely meshed: edges of 1e-3 with a healthy shape keep their gradient.
        {"small cell", 1e-3f, 1.0f, false},
        {"small sliver", 1e-3f, 5e-7f, true},
    };
    for (const Case& c : cases) {
        const std::vector<V3> nodes = {
            {c.scale, 0, 0}, {0, c.scale, 0}, {0, 0, c.scale * c.c}, {0, 0, 0}};
        // The field 3x - 2y + 5z + 7 at the nodes.
        std::vector<double> values;
        for (const V3& x : nodes)
            values.push_back(3.0 * x[0] - 2.0 * x[1] + 5.0 * x[2] + 7);
        OneCell<double> one(VolumeObjectBase::Tetrahedra, nodes, values);
        const V3 g = one.cell->gradient();
        if (c.zero) {
            EXPECT_EQ(g.length(), 0.0) << c.name;
        } else {
            const double gz = float(float(values[2]) - float(values[3])) / (c.scale * c.c);
            EXPECT_NEAR(g[0], 3, 1e-3) << c.name;
            EXPECT_NEAR(g[2], gz, 1e-3 * std::fabs(gz)) << c.name;
        }
    }
}

TEST(CellGradient, GradientChangesNothing)
{
    OneCell<float> one(VolumeObjectBase::Tetrahedra, kTetra, {1, 2, 3, 9});
    one.cell->setLocalPoint(V3(0.3f, 0.6f, 0.05f));
    const std::vector<float> n(one.cell->interpolationFunctionValues(),
                               one.cell->interpolationFunctionValues() + 4);
    const V3 first = one.cell->gradient();
    EXPECT_EQ((one.cell->gradient() - first).length(), 0.0);
    EXPECT_EQ(std::vector<float>(one.cell->interpolationFunctionValues(),
                                 one.cell->interpolationFunctionValues() + 4),
              n);
    EXPECT_EQ((one.cell->localPoint() - V3(0.3f, 0.6f, 0.05f)).length(), 0.0);
}

// The tetrahedron with the base's iterative inverse mapping in place of its
// closed form, counting how often the iteration evaluates it.
class NewtonTetra : public orvi::TetrahedralCell<float> {
public:
    using TetrahedralCell::TetrahedralCell;
    void setLocalPoint(const V3& local) const override
    {
        ++evaluations;
        TetrahedralCell::setLocalPoint(local);
    }
    V3 transformGlobalToLocal(const V3& global) const override
    {
        return CellBase<float>::transformGlobalToLocal(global);
    }
    mutable int evaluations = 0;
};

TEST(CellInverseMapping, NewtonStopsWhenTheStepIsBelowTolerance)
{
    auto volume = makeVolume<float>(VolumeObjectBase::Tetrahedra, kTetra, {0, 1, 2, 3}, 1,
                                    std::vector<float>(4, 0.0f));
    struct Case { const char* name; V3 global; int evaluations; };
    const Case cases[] = {
        {"inside", {0.3f, 0.2f, 0.1f}, 2},
        {"the start point", {0.25f, 0.25f, 0.25f}, 1},
        {"outside, unclamped", {2, -1, 0.5f}, 2},
    };
    for (const Case& c : cases) {
        NewtonTetra cell(volume.get());
        cell.bindCell(0, 0);
        const V3 local = cell.transformGlobalToLocal(c.global);
        expectVector(local, c.global, 1e-6f, c.name);
        EXPECT_EQ(cell.evaluations, c.evaluations) << c.name;
        EXPECT_EQ(cell.globalPoint().length(), 0.0) << c.name;
        cell.setGlobalPoint(c.global);
        expectVector(cell.localPoint(), c.global, 1e-6f, c.name);
        EXPECT_EQ((cell.globalPoint() - c.global).length(), 0.0) << c.name;
    }
}

TEST(CellInverseMapping, CoincidentNodesGiveANonFinitePoint)
{
    auto volume = makeVolume<float>(VolumeObjectBase::Tetrahedra, std::vector<V3>(4, V3(1, 2, 3)),
                                    {0, 1, 2, 3}, 1, std::vector<float>(4, 0.0f));
    NewtonTetra cell(volume.get());
    cell.bindCell(0, 0);
    const V3 local = cell.transformGlobalToLocal(V3(1, 2, 3));
    EXPECT_FALSE(std::isfinite(local[0]) && std::isfinite(local[1]) && std::isfinite(local[2]));
}

// Half the true derivatives double every Newton step, so the iteration swings
// between two points: after 100 steps it returns the point after the last
// correction, one step ahead of the point the cell was evaluated at.
class HalfDerivativeTetra : public NewtonTetra {
public:
    using NewtonTetra::NewtonTetra;
    const float* differentialFunctions(const V3& local) const override
    {
        float* d = const_cast<float*>(NewtonTetra::differentialFunctions(local));
        for (std::size_t i = 0; i < 12; ++i)
            d[i] *= 0.5f;
        return d;
    }
};

TEST(CellInverseMapping, UnsettledIterationStopsAfter100Steps)
{
    auto volume = makeVolume<float>(VolumeObjectBase::Tetrahedra, kTetra, {0, 1, 2, 3}, 1,
                                    std::vector<float>(4, 0.0f));
    HalfDerivativeTetra cell(volume.get());
    cell.bindCell(0, 0);
    const V3 target(0.125f, 0.25f, 0.375f);
    const V3 local = cell.transformGlobalToLocal(target);
    // 100 corrections from (0.25, 0.25, 0.25): back at the start.
    expectVector(local, V3(0.25f, 0.25f, 0.25f), 1e-5f, "result");
    EXPECT_EQ(cell.evaluations, 100);
    // Last evaluated: the mirror image of the start through the target.
    expectVector(cell.localPoint(), V3(0.0f, 0.25f, 0.5f), 1e-5f, "stored");
}

} // namespace
