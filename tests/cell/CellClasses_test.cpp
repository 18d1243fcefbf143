// What every cell class shares: its own node count whatever the volume says,
// silence on standard output (but for the triangle's line), and the same
// geometry for all ten value types.
#include "tests/cell/CellTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace celltest;

// A volume of one single-node cell: shorter than any cell class.
TEST(CellClasses, VolumeOfAnotherCellTypeIsReportedAndNeverOverrun)
{
    auto points = makeVolume<float>(VolumeObjectBase::Point, {{1, 2, 3}}, {0}, 1, {5});
    seedStream(1);
    for (const Shape& shape : allShapes()) {
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        auto cell = makeCell<float>(shape.type, points.get());
        testing::internal::GetCapturedStdout();
        const std::string report = testing::internal::GetCapturedStderr();
        ASSERT_NE(cell, nullptr) << shape.name;
        EXPECT_NE(report.find(cell->className()), std::string::npos) << shape.name << report;
        EXPECT_EQ(cell->numberOfNodes(), shape.nodes.size()) << shape.name;

        testing::internal::CaptureStderr();
        EXPECT_FALSE(cell->bindCell(0, 0)) << shape.name;
        testing::internal::GetCapturedStderr();
        // Every operation stays within the cell's own arrays.
        cell->randomSampling();
        cell->volume();
        cell->gradient();
        cell->scalar();
        cell->averagedScalar();
        cell->setLocalGravityPoint();

        // The volume of its own type is not reported.
        std::vector<unsigned int> connections(shape.nodes.size());
        for (std::size_t i = 0; i < connections.size(); ++i)
            connections[i] = unsigned(i);
        auto own = makeVolume<float>(shape.type, shape.nodes, connections, 1,
                                     std::vector<float>(shape.nodes.size(), 1.0f));
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        auto matching = makeCell<float>(shape.type, own.get());
        // Only the triangle announces itself.
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  shape.type == VolumeObjectBase::Triangle ? "Triangle AAAA\n" : "")
            << shape.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << shape.name;
        EXPECT_TRUE(matching->bindCell(0, 0)) << shape.name;
    }
}

using AllValueTypes = ::testing::Types<char, unsigned char, short, unsigned short, int,
                                       unsigned int, long, unsigned long, float, double>;
template <typename T> class CellValueTypes : public ::testing::Test {};
TYPED_TEST_SUITE(CellValueTypes, AllValueTypes);

// Node values that every type holds exactly: each instance must give the float
// instance's shape functions, random points, volume, value and gradient (the
// normal of a surface), bit for bit.
TYPED_TEST(CellValueTypes, EveryTypeGivesTheSameGeometryAndValues)
{
    const Affine map{{{2, 0.5, 0.25}, {0, 1.5, -0.5}, {0.3, 0.4, 0.8}}, {1, -2, 3}};
    for (const Shape& shape : allShapes()) {
        const std::size_t n = shape.nodes.size();
        std::vector<V3> nodes = mapped(shape.nodes, map);
        nodes[0] = nodes[0] + V3(0.05f, -0.1f, 0.02f); // not an affine image
        std::vector<TypeParam> values(n);
        std::vector<float> floats(n);
        for (std::size_t i = 0; i < n; ++i) {
            values[i] = TypeParam((7 * i * i + 3) % 101);
            floats[i] = float(values[i]);
        }
        testing::internal::CaptureStdout();
        OneCell<TypeParam> typed(shape.type, nodes, values);
        OneCell<float> reference(shape.type, nodes, floats);
        testing::internal::GetCapturedStdout();
        const std::string name = shape.name;
        EXPECT_STREQ(typed.cell->className(), reference.cell->className());

        const V3 p(0.2f, 0.15f, isSurface(shape.type) ? 0.0f : 0.1f);
        const std::vector<float> n1(typed.cell->interpolationFunctions(p),
                                    typed.cell->interpolationFunctions(p) + n);
        EXPECT_EQ(n1, std::vector<float>(reference.cell->interpolationFunctions(p),
                                         reference.cell->interpolationFunctions(p) + n))
            << name;
        const std::vector<float> d1(typed.cell->differentialFunctions(p),
                                    typed.cell->differentialFunctions(p) + 3 * n);
        EXPECT_EQ(d1, std::vector<float>(reference.cell->differentialFunctions(p),
                                         reference.cell->differentialFunctions(p) + 3 * n))
            << name;

        EXPECT_EQ(typed.cell->volume(), reference.cell->volume()) << name;
        EXPECT_EQ(typed.cell->averagedScalar(), reference.cell->averagedScalar()) << name;
        for (int seed : {3, 8}) {
            seedStream(seed);
            const V3 a = typed.cell->randomSampling();
            seedStream(seed);
            const V3 b = reference.cell->randomSampling();
            EXPECT_EQ((a - b).length(), 0.0) << name << ", seed " << seed;
            EXPECT_EQ(typed.cell->scalar(), reference.cell->scalar()) << name;
            const V3 ga = typed.cell->gradient(), gb = reference.cell->gradient();
            for (std::size_t k = 0; k < 3; ++k)
                EXPECT_EQ(ga[k], gb[k]) << name << " gradient axis " << k;
        }
    }
}

} // namespace
