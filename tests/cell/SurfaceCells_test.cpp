// Checks every surface cell against properties its shape functions, area and
// normal must have, independently of how each class computes them.
#include "tests/cell/CellTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

using namespace celltest;

// Interior points of every reference surface (the triangle's is the smaller).
const std::vector<V3> kInterior = {
    {0.1f, 0.2f, 0}, {1.0f / 3, 1.0f / 3, 0}, {0.05f, 0.6f, 0}, {0.3f, 0.1f, 0}};

// A shear with a stretch out of the plane, a rotation about a skew axis and a
// mirror: every image of the plane z = 0 is a plane in space.
const std::vector<std::pair<const char*, Affine>>& affineMaps()
{
    static const double c = std::cos(0.7), s = std::sin(0.7);
    static const std::vector<std::pair<const char*, Affine>> maps = {
        {"identity", {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}}},
        {"sheared", {{{2, 0.5, 0.25}, {0, 1.5, -0.5}, {0.3, 0.4, 0.8}}, {1, -2, 3}}},
        {"rotated", {{{c, -s, 0}, {s * 0.6, c * 0.6, -0.8}, {s * 0.8, c * 0.8, 0.6}}, {5, 5, 5}}},
        {"mirrored", {{{-1, 0, 0}, {0, 2, 0}, {0, 0, 0.5}}, {0, 0, -1}}},
        {"small", {{{1e-3, 0, 0}, {0, 2e-3, 0}, {0, 0, 1e-3}}, {1e-3, 0, -2e-3}}},
    };
    return maps;
}

// The image of the local u and v axes under `map`, crossed: the normal of the
// mapped plane, as long as the area factor of the map.
std::array<double, 3> mappedNormal(const Affine& map)
{
    const double* a = map.a[0];
    const double tu[3] = {a[0], map.a[1][0], map.a[2][0]};
    const double tv[3] = {a[1], map.a[1][1], map.a[2][1]};
    return {tu[1] * tv[2] - tu[2] * tv[1], tu[2] * tv[0] - tu[0] * tv[2],
            tu[0] * tv[1] - tu[1] * tv[0]};
}

double length(const std::array<double, 3>& v)
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

TEST(SurfaceCells, ShapeFunctionsAreOneAtTheirNodeAndSumToOne)
{
    for (const Shape& shape : surfaces()) {
        auto cell = makeCell<float>(shape.type, nullptr);
        const std::size_t n = shape.nodes.size();
        ASSERT_EQ(cell->numberOfNodes(), n) << shape.name;
        for (std::size_t i = 0; i < n; ++i) {
            const float* f = cell->interpolationFunctions(shape.nodes[i]);
            for (std::size_t j = 0; j < n; ++j)
                EXPECT_NEAR(f[j], i == j ? 1.0f : 0.0f, 1e-7) << shape.name << " node " << i;
        }
        for (const V3& p : kInterior) {
            const std::vector<float> f(cell->interpolationFunctions(p),
                                       cell->interpolationFunctions(p) + n);
            double sum = 0;
            for (float x : f)
                sum += x;
            EXPECT_NEAR(sum, 1.0, 1e-6) << shape.name << " at " << p;
            // w is not read.
            const V3 lifted(p[0], p[1], 0.7f);
            EXPECT_EQ(std::vector<float>(cell->interpolationFunctions(lifted),
                                         cell->interpolationFunctions(lifted) + n),
                      f)
                << shape.name;
            const float* d = cell->differentialFunctions(p);
            for (std::size_t k = 0; k < 3; ++k) {
                double rowSum = 0;
                for (std::size_t j = 0; j < n; ++j) {
                    rowSum += d[k * n + j];
                    if (k == 2) {
                        EXPECT_EQ(d[k * n + j], 0.0f) << shape.name << " d/dw of node " << j;
                    }
                }
                EXPECT_NEAR(rowSum, 0.0, 1e-5) << shape.name << " d/d" << "uvw"[k] << " at " << p;
            }
        }
    }
}

TEST(SurfaceCells, DerivativesMatchFiniteDifferences)
{
    const float h = 1e-2f;
    for (const Shape& shape : surfaces()) {
        auto cell = makeCell<float>(shape.type, nullptr);
        const std::size_t n = shape.nodes.size();
        for (const V3& p : kInterior) {
            const std::vector<float> d(cell->differentialFunctions(p),
                                       cell->differentialFunctions(p) + 3 * n);
            for (std::size_t k = 0; k < 2; ++k) {
                V3 plus = p, minus = p;
                plus[k] += h;
                minus[k] -= h;
                const std::vector<float> fp(cell->interpolationFunctions(plus),
                                            cell->interpolationFunctions(plus) + n);
                const float* fm = cell->interpolationFunctions(minus);
                for (std::size_t i = 0; i < n; ++i)
                    EXPECT_NEAR(d[k * n + i], (fp[i] - fm[i]) / (2 * h), 2e-3)
                        << shape.name << " dN" << i << "/d" << "uv"[k] << " at " << p;
            }
        }
    }
}

// On every affine image of the reference surface, linear fields come back at
// every point, quadratic ones too on the quadratic cells (straight edges with
// mid-edge nodes at the edge midpoints); positions map as the affine map does.
TEST(SurfaceCells, FieldsAreReproducedOnAffineImages)
{
    auto linear = [](const V3& x) { return 3.0 * x[0] - 2.0 * x[1] + 5.0 * x[2] + 7; };
    auto quadratic = [&](const V3& x) {
        return linear(x) + 0.75 * x[0] * x[0] - 0.5 * x[0] * x[1] + 0.25 * x[1] * x[2] +
               x[2] * x[2] - 0.6 * x[1] * x[1];
    };
    for (const Shape& shape : surfaces()) {
        for (const bool second : {false, true}) {
            if (second && !isQuadratic(shape.type))
                continue;
            for (const auto& [mapName, map] : affineMaps()) {
                const std::vector<V3> nodes = mapped(shape.nodes, map);
                std::vector<double> values;
                double scale = 0;
                for (const V3& x : nodes) {
                    values.push_back(second ? quadratic(x) : linear(x));
                    scale = std::max(scale, std::fabs(values.back()));
                }
                OneCell<double> one(shape.type, nodes, values);
                for (const V3& p : kInterior) {
                    one.cell->setLocalPoint(p);
                    const V3 x = one.cell->transformLocalToGlobal(p);
                    const double expected = second ? quadratic(x) : linear(x);
                    EXPECT_NEAR(one.cell->scalar(), expected, 2e-6 * scale)
                        << shape.name << (second ? ", quadratic, " : ", linear, ") << mapName
                        << " at " << p;
                    const V3 image = map(p);
                    for (std::size_t k = 0; k < 3; ++k)
                        EXPECT_NEAR(x[k], image[k], 1e-5 * (1 + std::fabs(image[k])))
                            << shape.name << ", " << mapName;
                }
            }
        }
    }
}

TEST(SurfaceCells, AreaAndNormalOfAffineImagesAreExact)
{
    for (const Shape& shape : surfaces()) {
        for (const auto& [mapName, map] : affineMaps()) {
            OneCell<float> one(shape.type, mapped(shape.nodes, map));
            const std::array<double, 3> normal = mappedNormal(map);
            const double area = shape.volume * length(normal);
            EXPECT_NEAR(one.cell->volume(), area, 1e-6 * area) << shape.name << ", " << mapName;
            for (const V3& p : kInterior) {
                one.cell->setLocalPoint(p);
                const V3 g = one.cell->gradient();
                for (std::size_t k = 0; k < 3; ++k)
                    EXPECT_NEAR(g[k], normal[k], 1e-5 * length(normal))
                        << shape.name << ", " << mapName << " at " << p << " axis " << k;
            }
        }
    }
}

// Collapsed cells have no area and no normal, and nothing in them divides.
// Normals summed from the node coordinates times derivatives that cancel only
// up to rounding are zero up to that rounding.
TEST(SurfaceCells, DegenerateCellsGiveZeroAreaAndNormal)
{
    struct Case { const char* name; Affine map; };
    const Case cases[] = {
        {"one point", {{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {1, 2, 3}}},
        {"a line", {{{1, 2, 0}, {2, 4, 0}, {-1, -2, 0}}, {0, 1, 0}}},
    };
    for (const Shape& shape : surfaces()) {
        for (const Case& c : cases) {
            const std::vector<V3> nodes = mapped(shape.nodes, c.map);
            double size = 0;
            for (const V3& x : nodes)
                size = std::max(size, x.length());
            OneCell<float> one(shape.type, nodes);
            EXPECT_EQ(one.cell->volume(), 0.0f) << shape.name << ", " << c.name;
            for (const V3& p : kInterior) {
                one.cell->setLocalPoint(p);
                const double g = one.cell->gradient().length();
                EXPECT_TRUE(std::isfinite(g)) << shape.name << ", " << c.name;
                EXPECT_LE(g, 1e-6 * size * size) << shape.name << ", " << c.name << " at " << p;
                if (shape.type == VolumeObjectBase::Triangle) {
                    EXPECT_EQ(g, 0.0) << c.name << " at " << p; // from edge differences
                }
            }
        }
    }
}

// The normal belongs to the geometry: neither the node values nor the bound
// component change it.
TEST(SurfaceCells, NormalIgnoresTheNodeValues)
{
    const Affine map = affineMaps()[1].second;
    for (const Shape& shape : surfaces()) {
        const std::size_t n = shape.nodes.size();
        std::vector<unsigned int> connections(n);
        std::vector<float> values(2 * n);
        for (std::size_t i = 0; i < n; ++i) {
            connections[i] = unsigned(i);
            values[i] = float(i);
            values[n + i] = float(100 - 7 * i * i);
        }
        auto volume = makeVolume<float>(shape.type, mapped(shape.nodes, map), connections, 1,
                                        values, 2);
        auto cell = makeCell<float>(shape.type, volume.get());
        ASSERT_TRUE(cell->bindCell(0, 0));
        cell->setLocalPoint(kInterior[3]);
        const V3 first = cell->gradient();
        const float area = cell->volume();
        ASSERT_TRUE(cell->bindCell(0, 1));
        EXPECT_EQ((cell->gradient() - first).length(), 0.0) << shape.name;
        EXPECT_EQ(cell->volume(), area) << shape.name;
        EXPECT_EQ((cell->localPoint() - kInterior[3]).length(), 0.0) << shape.name;
    }
}

// The area and the gravity point leave the current point and tables as they
// are, so the gravity point's value is that of the current point.
TEST(SurfaceCells, AreaAndGravityPointChangeNothing)
{
    const Affine map = affineMaps()[1].second;
    for (const Shape& shape : surfaces()) {
        std::vector<float> values;
        for (std::size_t i = 0; i < shape.nodes.size(); ++i)
            values.push_back(float(3 * i + 1));
        OneCell<float> one(shape.type, mapped(shape.nodes, map), values);
        seedStream(7);
        const V3 global = one.cell->randomSampling();
        const V3 local = one.cell->localPoint();
        const float value = one.cell->scalar();
        const std::vector<float> d(one.cell->differentialFunctionValues(),
                                   one.cell->differentialFunctionValues() + 3 * values.size());
        one.cell->volume();
        EXPECT_EQ(one.cell->localGravityPointValue(), value) << shape.name;
        EXPECT_EQ((one.cell->localPoint() - local).length(), 0.0) << shape.name;
        EXPECT_EQ((one.cell->globalPoint() - global).length(), 0.0) << shape.name;
        EXPECT_EQ(std::vector<float>(one.cell->differentialFunctionValues(),
                                     one.cell->differentialFunctionValues() + 3 * values.size()),
                  d)
            << shape.name;
        EXPECT_EQ(local[2], 0.0f) << shape.name;
    }
}

// The triangle takes a global point for its local one; the others keep the
// base's three-dimensional iteration, whose Jacobian has a zero w column on a
// surface, so it gives no finite answer.
TEST(SurfaceCells, InverseMapping)
{
    const V3 global(0.2f, 0.3f, 0);
    for (const Shape& shape : surfaces()) {
        OneCell<float> one(shape.type, shape.nodes);
        const V3 local = one.cell->transformGlobalToLocal(global);
        if (shape.type == VolumeObjectBase::Triangle) {
            EXPECT_EQ((local - global).length(), 0.0);
        } else {
            EXPECT_FALSE(std::isfinite(local[0]) && std::isfinite(local[1]) &&
                         std::isfinite(local[2]))
                << shape.name;
        }
    }
}

} // namespace
