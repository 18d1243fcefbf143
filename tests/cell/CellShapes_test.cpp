// Checks every solid cell against properties its shape functions must have,
// independently of how each class computes them.
#include "tests/cell/CellTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

using namespace celltest;

// Interior points of every reference cell (the pyramid's is the smallest).
const std::vector<V3>& interiorPoints(const Shape& shape)
{
    // The coordinates are positive and add up to 0.6, 0.75, 0.85 and 0.95, so one list lies inside
    // the tetrahedron, the prism and the hexahedron alike. Steps of 0.01 for the finite
    // differences stay inside too.
    static const std::vector<V3> box = {
        {0.1f, 0.2f, 0.3f}, {0.25f, 0.25f, 0.25f}, {0.05f, 0.6f, 0.2f}, {0.3f, 0.1f, 0.55f}};
    // At height w the pyramid reaches only (1 - w) / 2 from its axis, and a new point must respect
    // that. The last one has w = 0.7, which allows 0.15, and uses 0.1.
    static const std::vector<V3> pyramid = {
        {0.1f, -0.2f, 0.3f}, {0.0f, 0.0f, 0.2f}, {-0.3f, 0.35f, 0.1f}, {0.1f, 0.1f, 0.7f}};
    return shape.type == VolumeObjectBase::Pyramid ? pyramid : box;
}

// A shear with a stretch, a rotation about a skew axis and a mirror.
const std::vector<std::pair<const char*, Affine>>& affineMaps()
{
    static const double c = std::cos(0.7), s = std::sin(0.7);
    // Tests pick the sheared map as [1] and the rotation as [2], so new maps belong at the end.
    // The determinants are 1, 2.2125, 1, -1 and 2e-9, which covers a reversed orientation and a
    // very small scale.
    static const std::vector<std::pair<const char*, Affine>> maps = {
        {"identity", {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}}},
        {"sheared", {{{2, 0.5, 0.25}, {0, 1.5, -0.5}, {0.3, 0, 0.8}}, {1, -2, 3}}},
        {"rotated", {{{c, -s, 0}, {s * 0.6, c * 0.6, -0.8}, {s * 0.8, c * 0.8, 0.6}}, {5, 5, 5}}},
        {"mirrored", {{{-1, 0, 0}, {0, 2, 0}, {0, 0, 0.5}}, {0, 0, -1}}},
        {"small", {{{1e-3, 0, 0}, {0, 2e-3, 0}, {0, 0, 1e-3}}, {1e-3, 0, -2e-3}}},
    };
    return maps;
}

TEST(CellShapes, ShapeFunctionsAreOneAtTheirNodeAndSumToOne)
{
    for (const Shape& shape : shapes()) {
        // The shape functions depend on the local point alone, so the cell gets no volume and is
        // never bound.
        auto cell = makeCell<float>(shape.type, nullptr);
        const std::size_t n = shape.nodes.size();
        // A mismatch ends the whole test, because the loops below read n values from the returned
        // pointers.
        ASSERT_EQ(cell->numberOfNodes(), n) << shape.name;
        for (std::size_t i = 0; i < n; ++i) {
            // The limit of 1e-7 is tighter than the float step above 1 (about 1.2e-7), so a node's
            // own function may fall one step of 6e-8 short of 1 but not exceed it.
            const float* f = cell->interpolationFunctions(shape.nodes[i]);
            for (std::size_t j = 0; j < n; ++j)
                EXPECT_NEAR(f[j], i == j ? 1.0f : 0.0f, 1e-7) << shape.name << " node " << i;
        }
        for (const V3& p : interiorPoints(shape)) {
            const float* f = cell->interpolationFunctions(p);
            double sum = 0;
            for (std::size_t j = 0; j < n; ++j)
                sum += f[j];
            EXPECT_NEAR(sum, 1.0, 1e-6) << shape.name << " at " << p;
            // The derivatives come as three rows of n, one per local axis: for the hexahedron, n =
            // 8, the derivative of function 3 along w is d[2 * 8 + 3] = d[19]. Since the functions
            // add up to the constant 1, each row must add up to 0.
            const float* d = cell->differentialFunctions(p);
            for (std::size_t k = 0; k < 3; ++k) {
                double rowSum = 0;
                for (std::size_t j = 0; j < n; ++j)
                    rowSum += d[k * n + j];
                EXPECT_NEAR(rowSum, 0.0, 1e-5) << shape.name << " d/d" << "uvw"[k] << " at " << p;
            }
        }
    }
}

TEST(CellShapes, DerivativesMatchFiniteDifferences)
{
    // The step balances two errors. A smaller one magnifies float rounding, which is divided by
    // 2h: about 1e-7 / 0.02 = 5e-6 here. A larger one raises the error of the central difference,
    // which grows with h squared.
    const float h = 1e-2f;
    for (const Shape& shape : shapes()) {
        auto cell = makeCell<float>(shape.type, nullptr);
        const std::size_t n = shape.nodes.size();
        for (const V3& p : interiorPoints(shape)) {
            // Both calls must return the same pointer, as they form one range of 3n values. The
            // values are copied, here and for `fp` below, because later calls on the same cell may
            // write into the storage behind the pointer.
            const std::vector<float> d(cell->differentialFunctions(p),
                                       cell->differentialFunctions(p) + 3 * n);
            for (std::size_t k = 0; k < 3; ++k) {
                V3 plus = p, minus = p;
                plus[k] += h;
                minus[k] -= h;
                const std::vector<float> fp(cell->interpolationFunctions(plus),
                                            cell->interpolationFunctions(plus) + n);
                const float* fm = cell->interpolationFunctions(minus);
                for (std::size_t i = 0; i < n; ++i)
                    EXPECT_NEAR(d[k * n + i], (fp[i] - fm[i]) / (2 * h), 2e-3)
                        << shape.name << " dN" << i << "/d" << "uvw"[k] << " at " << p;
            }
        }
    }
}

// Node values of a linear field come back at every point, and its gradient
// everywhere, on any affine image of the reference cell.
TEST(CellShapes, LinearFieldsAreReproduced)
{
    const double g[3] = {3, -2, 5};
    auto field = [&](const V3& x) { return g[0] * x[0] + g[1] * x[1] + g[2] * x[2] + 7; };
    for (const Shape& shape : shapes()) {
        for (const auto& [mapName, map] : affineMaps()) {
            const std::vector<V3> nodes = mapped(shape.nodes, map);
            std::vector<float> values;
            for (const V3& x : nodes)
                values.push_back(static_cast<float>(field(x)));
            OneCell<float> one(shape.type, nodes, values);
            for (const V3& p : interiorPoints(shape)) {
                // scalar() and gradient() take no point and work at the one set here, so this has
                // to come first.
                one.cell->setLocalPoint(p);
                const V3 x = one.cell->transformLocalToGlobal(p);
                EXPECT_NEAR(one.cell->scalar(), field(x), 1e-4 * (1 + std::fabs(field(x))))
                    << shape.name << ", " << mapName << " at " << p;
                // The small map needs the wide limit: node values near 7 are rounded to steps of
                // about 5e-7, yet differ by only 3e-3 along x, which alone can cost the slope
                // about 1.6e-4 of its value.
                const V3 grad = one.cell->gradient();
                for (std::size_t k = 0; k < 3; ++k)
                    EXPECT_NEAR(grad[k], g[k], 2e-3 * std::fabs(g[k]))
                        << shape.name << ", " << mapName << " at " << p << " axis " << k;
                const V3 expected = map(p);
                for (std::size_t k = 0; k < 3; ++k)
                    EXPECT_NEAR(x[k], expected[k], 1e-5 * (1 + std::fabs(expected[k])))
                        << shape.name << ", " << mapName;
            }
        }
    }
}

// A quadratic cell with straight edges (an affine image of its reference
// cell, mid-edge nodes at the edge midpoints) interpolates every quadratic
// field exactly, and so its gradient too.
TEST(CellShapes, QuadraticFieldsAreReproducedByQuadraticCells)
{
    // All six second-degree products appear with non-zero factors, so a cell that loses one of
    // them fails here. The gradient below is derived by hand and has to change along with this.
    auto field = [](const V3& x) {
        return 1 + 2 * x[0] - x[1] + 0.5 * x[2] + 0.75 * x[0] * x[0] - 0.5 * x[0] * x[1] +
               0.25 * x[1] * x[2] + x[2] * x[2] - 0.3 * x[0] * x[2] - 0.6 * x[1] * x[1];
    };
    auto grad = [](const V3& x) {
        return std::array<double, 3>{2 + 1.5 * x[0] - 0.5 * x[1] - 0.3 * x[2],
                                     -1 - 0.5 * x[0] + 0.25 * x[2] - 1.2 * x[1],
                                     0.5 + 0.25 * x[1] + 2 * x[2] - 0.3 * x[0]};
    };
    // Counts the cells that were not skipped, so that the test cannot pass by checking none at
    // all.
    int checked = 0;
    for (const Shape& shape : shapes()) {
        if (!isQuadratic(shape.type))
            continue;
        ++checked;
        for (const auto& [mapName, map] : affineMaps()) {
            const std::vector<V3> nodes = mapped(shape.nodes, map);
            std::vector<double> values;
            for (const V3& x : nodes)
                values.push_back(field(x));
            OneCell<double> one(shape.type, nodes, values);
            double scale = 0; // the largest node value, for the rounding of the sums
            for (double v : values)
                scale = std::max(scale, std::fabs(v));
            for (const V3& p : interiorPoints(shape)) {
                one.cell->setLocalPoint(p);
                const V3 x = one.cell->transformLocalToGlobal(p);
                EXPECT_NEAR(one.cell->scalar(), field(x), 2e-6 * scale)
                    << shape.name << ", " << mapName << " at " << p;
                const V3 g = one.cell->gradient();
                // The field is a function of global coordinates, so its gradient is taken at the
                // image x and not at the local p.
                const std::array<double, 3> expected = grad(x);
                for (std::size_t k = 0; k < 3; ++k)
                    EXPECT_NEAR(g[k], expected[k], 2e-3 * (1 + std::fabs(expected[k])))
                        << shape.name << ", " << mapName << " at " << p << " axis " << k;
            }
        }
    }
    EXPECT_GT(checked, 0);
}

// Cells collapsed onto a point, a line or a plane have no gradient, wherever
// they lie: the quadratic cells' derivatives cancel only up to rounding, so
// their tangents are residues that must not be inverted.
TEST(CellShapes, CollapsedCellsHaveNoGradient)
{
    // The matrices have rank 0, 1 and 2. In the second each row is a multiple of (1, 2, -1); in
    // the third the last row is the sum of the other two, which puts the images on the plane z = x
    // + y + 4.
    const std::vector<std::pair<const char*, Affine>> collapses = {
        {"a point", {{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {1.3, -2.7, 0.4}}},
        {"a line", {{{1, 2, -1}, {2, 4, -2}, {-1, -2, 1}}, {0.5, 3, -4}}},
        {"a plane", {{{1, 0, 0.5}, {0, 1, 2}, {1, 1, 2.5}}, {-3, 1, 2}}},
    };
    seedStream(12);
    for (const Shape& shape : shapes()) {
        for (const auto& [name, collapse] : collapses) {
            std::vector<float> values;
            // Unequal values 0, 1, 4, 9 and so on: with equal ones a gradient of zero would prove
            // nothing.
            for (std::size_t i = 0; i < shape.nodes.size(); ++i)
                values.push_back(float(i * i));
            const std::vector<V3> nodes = mapped(shape.nodes, collapse);
            // Rounding errors follow the size of the coordinates, not that of the flat cell, so
            // the distance of the farthest node from the origin, cubed, scales the volume limit.
            double size = 0;
            for (const V3& x : nodes)
                size = std::max(size, x.length());
            OneCell<float> one(shape.type, nodes, values);
            for (int i = 0; i < 200; ++i) {
                one.cell->randomSampling();
                // Exactly zero is demanded, not a small number: inverting a residue of rounding
                // could give a huge gradient.
                EXPECT_EQ(one.cell->gradient().length(), 0.0)
                    << shape.name << " on " << name << " at " << one.cell->localPoint();
            }
            // Zero up to the rounding of the Jacobian's sums.
            EXPECT_LE(one.cell->volume(), 1e-7 * size * size * size)
                << shape.name << " on " << name;
        }
    }
}

TEST(CellShapes, VolumeOfAffineImagesIsExact)
{
    for (const Shape& shape : shapes()) {
        for (const auto& [mapName, map] : affineMaps()) {
            OneCell<float> one(shape.type, mapped(shape.nodes, map));
            // The map scales volumes by its determinant, whose sign is dropped because the mirror
            // gives -1. The sheared tetrahedron, for instance, has 2.2125 / 6 = 0.36875. The limit
            // is relative, since the small hexahedron measures only 2e-9.
            const double expected = shape.volume * std::fabs(map.determinant());
            EXPECT_NEAR(one.cell->volume(), expected, 1e-5 * expected)
                << shape.name << ", " << mapName;
        }
    }
}

TEST(CellShapes, VolumeIsInvariantUnderRotation)
{
    // A non-affine cell of each kind: the reference nodes, one of them moved.
    const Affine rotation = affineMaps()[2].second;
    for (const Shape& shape : shapes()) {
        std::vector<V3> nodes = shape.nodes;
        // The node moves before the rotation is applied, so both cells are the same body in two
        // positions.
        nodes[1] = nodes[1] + V3(0.2f, -0.1f, 0.15f);
        OneCell<float> plain(shape.type, nodes);
        OneCell<float> turned(shape.type, mapped(nodes, rotation));
        const float v = plain.cell->volume();
        EXPECT_GT(v, 0.0f) << shape.name;
        EXPECT_NEAR(turned.cell->volume(), v, 1e-5 * v) << shape.name;
    }
}

// One cell object over two curved cells, each volume taken twice, gives the
// bytes a new object gives for each, and leaves the cell as a new one does.
TEST(CellShapes, VolumeDoesNotDependOnTheCellsMeasuredBefore)
{
    for (const Shape& shape : shapes()) {
        const std::size_t n = shape.nodes.size();
        std::vector<V3> nodes = shape.nodes;
        nodes[1] = nodes[1] + V3(0.2f, -0.1f, 0.15f);
        std::vector<V3> other = mapped(shape.nodes, affineMaps()[1].second);
        other[0] = other[0] + V3(-0.3f, 0.1f, 0.2f);
        // Both cells share one node list: cell 0 takes nodes 0 to n - 1 and cell 1 nodes n to 2n -
        // 1, which the running connections express.
        nodes.insert(nodes.end(), other.begin(), other.end());
        std::vector<unsigned int> connections(2 * n);
        for (std::size_t i = 0; i < 2 * n; ++i)
            connections[i] = static_cast<unsigned int>(i);
        const auto volume = makeVolume<float>(shape.type, nodes, connections, 2,
                                              std::vector<float>(2 * n, 0.0f));
        const auto reused = makeCell<float>(shape.type, volume.get());
        // The first visit meets a cell object without history; the other three come right after
        // the other cell was measured, so anything carried over would show in the bytes.
        for (unsigned int c : {0u, 1u, 0u, 1u}) {
            const auto fresh = makeCell<float>(shape.type, volume.get());
            ASSERT_TRUE(fresh->bindCell(c, 0));
            ASSERT_TRUE(reused->bindCell(c, 0));
            const float expected = fresh->volume();
            const float got = reused->volume();
            // Bytes are compared instead of values, so even 0 and -0 count as different.
            EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << shape.name << ", cell " << c;
            EXPECT_EQ(std::memcmp(&reused->localPoint(), &fresh->localPoint(), sizeof(V3)), 0)
                << shape.name;
            EXPECT_EQ(std::memcmp(reused->differentialFunctionValues(),
                                  fresh->differentialFunctionValues(), 3 * n * sizeof(float)),
                      0)
                << shape.name;
            EXPECT_EQ(std::memcmp(reused->interpolationFunctionValues(),
                                  fresh->interpolationFunctionValues(), n * sizeof(float)),
                      0)
                << shape.name;
        }
    }
}

// The inverse mapping finds the local point of a global one on affine and on
// curved cells (a moved node bends every cell but the tetrahedron).
TEST(CellShapes, GlobalToLocalInvertsLocalToGlobal)
{
    const Affine sheared = affineMaps()[1].second;
    for (const Shape& shape : shapes()) {
        for (bool bent : {false, true}) {
            std::vector<V3> nodes = mapped(shape.nodes, sheared);
            if (bent)
                nodes[0] = nodes[0] + V3(0.3f, 0.2f, -0.25f);
            OneCell<float> one(shape.type, nodes);
            for (const V3& p : interiorPoints(shape)) {
                one.cell->setLocalPoint(p);
                const V3 x = one.cell->transformLocalToGlobal(p);
                const V3 back = one.cell->transformGlobalToLocal(x);
                for (std::size_t k = 0; k < 3; ++k)
                    EXPECT_NEAR(back[k], p[k], 2e-5)
                        << shape.name << (bent ? " bent" : " affine") << " at " << p;
                // Setting the global point has to arrive at the same local point, which checks
                // this path to the inverse as well.
                one.cell->setGlobalPoint(x);
                EXPECT_NEAR((one.cell->localPoint() - p).length(), 0.0, 3e-5) << shape.name;
            }
        }
    }
}

} // namespace
