// Binding cells of a volume, the values of one component, and what the base
// reports for what a concrete class must supply.
#include "tests/cell/CellTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace celltest;

// A cell with shape functions but no sampling or volume of its own.
class PlainCell : public CellBase<float> {
public:
    explicit PlainCell(const UnstructuredVolumeObject* volume) : CellBase<float>(volume, 4) {}
    const float* interpolationFunctions(const V3&) const override
    {
        return m_interpolation_functions;
    }
    const float* differentialFunctions(const V3&) const override
    {
        return m_differential_functions;
    }
    void setLocalGravityPoint() const override {}
};

// Two tetrahedra over 6 nodes, node i at (i, 2i, 3i + i * i), with node ids
// listed out of order; component c of node i holds 100c + i.
struct TwoTetrahedra {
    TwoTetrahedra()
    {
        for (unsigned int i = 0; i < 6; ++i)
            nodes.push_back(V3(float(i), float(2 * i), float(3 * i + i * i)));
        for (unsigned int c = 0; c < 2; ++c)
            for (unsigned int i = 0; i < 6; ++i)
                values.push_back(100.0f * c + i);
        volume = makeVolume<float>(VolumeObjectBase::Tetrahedra, nodes, connections, 2, values, 2);
    }
    std::vector<V3> nodes;
    std::vector<unsigned int> connections = {0, 1, 2, 3, 5, 3, 1, 4};
    std::vector<float> values;
    std::unique_ptr<UnstructuredVolumeObject> volume;
};

TEST(CellBase, BindingCopiesTheCellsNodesAndOneComponent)
{
    TwoTetrahedra fixture;
    orvi::TetrahedralCell<float> cell(fixture.volume.get());
    for (unsigned int c = 0; c < 2; ++c) {
        for (unsigned long component = 0; component < 2; ++component) {
            ASSERT_TRUE(cell.bindCell(c, component));
            for (std::size_t i = 0; i < 4; ++i) {
                const unsigned int id = fixture.connections[4 * c + i];
                EXPECT_EQ((cell.vertices()[i] - fixture.nodes[id]).length(), 0.0);
                EXPECT_EQ(cell.scalars()[i], fixture.values[component * 6 + id]);
            }
        }
    }
}

TEST(CellBase, RebindingKeepsTheCurrentPointAndTables)
{
    TwoTetrahedra fixture;
    orvi::TetrahedralCell<float> cell(fixture.volume.get());
    cell.bindCell(1, 0);
    const V3 p(0.2f, 0.5f, 0.1f);
    cell.setLocalPoint(p);
    const float first = cell.scalar();
    const std::vector<float> weights(cell.interpolationFunctionValues(),
                                     cell.interpolationFunctionValues() + 4);
    cell.bindCell(1, 1);
    EXPECT_EQ((cell.localPoint() - p).length(), 0.0);
    EXPECT_EQ(std::vector<float>(cell.interpolationFunctionValues(),
                                 cell.interpolationFunctionValues() + 4),
              weights);
    // Every node value grew by 100, and the weights sum to one.
    EXPECT_NEAR(cell.scalar(), first + 100.0f, 1e-4);
}

TEST(CellBase, NodeValuesConvertByTheirOwnType)
{
    const std::vector<V3> tetra = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
    OneCell<unsigned char> bytes(VolumeObjectBase::Tetrahedra, tetra, {255, 255, 255, 255});
    EXPECT_EQ(bytes.cell->averagedScalar(), 255.0f);
    OneCell<char> signedBytes(VolumeObjectBase::Tetrahedra, tetra,
                              {static_cast<char>(0xFF), 1, 1, 1});
    EXPECT_EQ(signedBytes.cell->averagedScalar(), 0.5f);
    const unsigned int top = std::numeric_limits<unsigned int>::max();
    OneCell<unsigned int> words(VolumeObjectBase::Tetrahedra, tetra, {top, 0, 0, 0});
    words.cell->setLocalPoint(V3(1, 0, 0));
    EXPECT_EQ(words.cell->scalar(), 4294967296.0f);

    // Each double product is rounded to float before the float sum: at
    // N = (0.5, 0.5, 0, 0) two values 1 + 3 * 2^-25 give 1 + 2^-23, where a
    // sum in double (or values rounded first) would give 1.
    const double v = 1.0 + 3.0 * std::ldexp(1.0, -25);
    OneCell<double> doubles(VolumeObjectBase::Tetrahedra, tetra, {v, v, 0, 0});
    doubles.cell->setLocalPoint(V3(0.5f, 0.5f, 0));
    EXPECT_EQ(doubles.cell->scalar(), 1.0f + std::ldexp(1.0f, -23));
    OneCell<double> huge(VolumeObjectBase::Tetrahedra, tetra, {1e39, 0, 0, 0});
    huge.cell->setLocalPoint(V3(1, 0, 0));
    EXPECT_TRUE(std::isinf(huge.cell->scalar()));
}

TEST(CellBase, UnimplementedSamplingAndVolumeReport)
{
    PlainCell cell(nullptr);
    EXPECT_STREQ(cell.className(), "orvi::CellBase");
    testing::internal::CaptureStderr();
    const V3 x = cell.randomSampling();
    const float v = cell.volume();
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(x.length(), 0.0);
    EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(cell.globalPoint().length(), 0.0);
    EXPECT_NE(report.find("'randomSampling' is not implemented."), std::string::npos) << report;
    EXPECT_NE(report.find("'volume' is not implemented."), std::string::npos) << report;
}

TEST(CellBase, BadBindingsAreReportedAndChangeNothing)
{
    TwoTetrahedra fixture;
    auto floats = fixture.volume.get();
    auto badNode = makeVolume<float>(VolumeObjectBase::Tetrahedra, fixture.nodes, {0, 1, 2, 6},
                                     1, fixture.values);
    struct Case {
        const char* name;
        const UnstructuredVolumeObject* volume;
        unsigned int cell;
        unsigned long component;
    };
    const Case cases[] = {
        {"no volume", nullptr, 0, 0},
        {"cell beyond the connections", floats, 2, 0},
        // 2^30 cells of four nodes wrap to entry 0 in 32-bit arithmetic.
        {"cell index times 4 beyond 32 bits", floats, 1u << 30, 0},
        {"node id beyond the nodes", badNode.get(), 0, 0},
        {"component beyond the values", floats, 0, 2},
        {"huge component", floats, 0, std::numeric_limits<unsigned long>::max() / 4},
    };
    for (const Case& c : cases) {
        orvi::TetrahedralCell<float> cell(c.volume);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(cell.bindCell(c.cell, c.component)) << c.name;
        EXPECT_NE(testing::internal::GetCapturedStderr(), "") << c.name;
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(cell.vertices()[i].length(), 0.0) << c.name;
            EXPECT_EQ(cell.scalars()[i], 0.0f) << c.name;
        }
    }

    // Values of another width than the cell's type.
    orvi::TetrahedralCell<double> wide(floats);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(wide.bindCell(0, 0));
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
}

TEST(CellBase, ClassOnAVolumeOfAnotherCellTypeKeepsItsOwnNodeCount)
{
    // Triangles: three connection entries per cell, where the class needs four.
    const std::vector<V3> nodes = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    auto triangles = makeVolume<float>(VolumeObjectBase::Triangle, nodes, {0, 1, 2}, 1, {1, 2, 3});
    testing::internal::CaptureStderr();
    orvi::TetrahedralCell<float> tetra(triangles.get());
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("orvi::TetrahedralCell"), std::string::npos) << report;
    EXPECT_EQ(tetra.numberOfNodes(), 4u);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(tetra.bindCell(0, 0)); // refused, not read past the connections
    testing::internal::GetCapturedStderr();
    seedStream(1);
    tetra.randomSampling();
    tetra.volume();

    TwoTetrahedra fixture;
    testing::internal::CaptureStderr();
    orvi::TetrahedralCell<float> matching(fixture.volume.get());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(matching.bindCell(0, 0));
}

// The lines a cell writes for every point: its object and its arrays. Two
// cells that share none of them can be driven by two threads side by side.
TEST(CellBase, CellsShareNoCacheLine)
{
    auto lines = [](const void* begin, std::size_t bytes) {
        const auto first = reinterpret_cast<std::uintptr_t>(begin) / 64;
        const auto last = (reinterpret_cast<std::uintptr_t>(begin) + bytes - 1) / 64;
        return std::make_pair(first, last);
    };
    auto all_lines = [&](const orvi::CellBase<double>& cell) {
        const std::size_t n = cell.numberOfNodes();
        return std::vector<std::pair<std::uintptr_t, std::uintptr_t>>{
            lines(&cell, sizeof(orvi::CellBase<double>)),
            lines(cell.vertices(), n * sizeof(V3)), lines(cell.scalars(), n * sizeof(double)),
            lines(cell.interpolationFunctionValues(), n * sizeof(float)),
            lines(cell.differentialFunctionValues(), 3 * n * sizeof(float))};
    };
    // Small objects allocated one after another, as neighbours on the heap.
    std::vector<std::unique_ptr<orvi::CellBase<double>>> cells;
    for (int k = 0; k < 8; ++k) {
        cells.emplace_back(new orvi::HexahedralCell<double>(nullptr));
        cells.emplace_back(new orvi::TetrahedralCell<double>(nullptr));
    }
    for (std::size_t a = 0; a < cells.size(); ++a)
        for (std::size_t b = a + 1; b < cells.size(); ++b)
            for (const auto& x : all_lines(*cells[a]))
                for (const auto& y : all_lines(*cells[b]))
                    EXPECT_TRUE(x.second < y.first || y.second < x.first)
                        << "cells " << a << " and " << b;
}

} // namespace
