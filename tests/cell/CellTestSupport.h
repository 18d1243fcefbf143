// Small volumes and reference shapes shared by the cell tests.
#pragma once

#include "lib/cell/CellBase.h"
#include "lib/cell/HexahedralCell.h"
#include "lib/cell/PrismaticCell.h"
#include "lib/cell/PyramidalCell.h"
#include "lib/cell/QuadraticHexahedralCell.h"
#include "lib/cell/QuadraticSquareCell.h"
#include "lib/cell/QuadraticTetrahedralCell.h"
#include "lib/cell/QuadraticTriangleCell.h"
#include "lib/cell/SquareCell.h"
#include "lib/cell/TetrahedralCell.h"
#include "lib/cell/TriangleCell.h"
#include "lib/core/ValueArray.h"
#include "lib/core/ZEPRA_Random.h"
#include "lib/object/AnyValueArray.h"
#include "lib/object/UnstructuredVolumeObject.h"
#include "lib/object/VolumeObjectBase.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace celltest {

using orvi::CellBase;
using orvi::UnstructuredVolumeObject;
using orvi::VolumeObjectBase;
using V3 = orvi::Vector3<float>;

/// The cell class of a volume's cell type, as a sampler picks it.
template <typename T>
std::unique_ptr<CellBase<T>> makeCell(VolumeObjectBase::CellType type,
                                      const UnstructuredVolumeObject* volume)
{
    // The result is null for a type without a case here. OneCell uses it without a check, so a
    // type added to the shape tables needs a case too.
    switch (type) {
    case VolumeObjectBase::Tetrahedra:
        return std::make_unique<orvi::TetrahedralCell<T>>(volume);
    case VolumeObjectBase::Pyramid:
        return std::make_unique<orvi::PyramidalCell<T>>(volume);
    case VolumeObjectBase::Prism:
        return std::make_unique<orvi::PrismaticCell<T>>(volume);
    case VolumeObjectBase::Hexahedra:
        return std::make_unique<orvi::HexahedralCell<T>>(volume);
    case VolumeObjectBase::QuadraticTetrahedra:
        return std::make_unique<orvi::QuadraticTetrahedralCell<T>>(volume);
    case VolumeObjectBase::QuadraticHexahedra:
        return std::make_unique<orvi::QuadraticHexahedralCell<T>>(volume);
    case VolumeObjectBase::Triangle:
        return std::make_unique<orvi::TriangleCell<T>>(volume);
    case VolumeObjectBase::QuadraticTriangle:
        return std::make_unique<orvi::QuadraticTriangleCell<T>>(volume);
    case VolumeObjectBase::Square:
        return std::make_unique<orvi::SquareCell<T>>(volume);
    case VolumeObjectBase::QuadraticSquare:
        return std::make_unique<orvi::QuadraticSquareCell<T>>(volume);
    default:
        return nullptr;
    }
}

/// An unstructured volume of one cell type from node coordinates, connections
/// and `veclen` blocks of node values.
template <typename T>
std::unique_ptr<UnstructuredVolumeObject> makeVolume(VolumeObjectBase::CellType type,
                                                     const std::vector<V3>& nodes,
                                                     const std::vector<unsigned int>& connections,
                                                     std::size_t ncells,
                                                     const std::vector<T>& values,
                                                     std::size_t veclen = 1)
{
    std::vector<float> xyz;
    for (const V3& p : nodes) {
        xyz.push_back(p[0]);
        xyz.push_back(p[1]);
        xyz.push_back(p[2]);
    }
    orvi::AnyValueArray array;
    void* data = array.template allocate<T>(values.size());
    // memcpy needs valid pointers even for zero bytes, and data() of an empty vector may be null.
    if (!values.empty())
        std::memcpy(data, values.data(), values.size() * sizeof(T));
    return std::make_unique<UnstructuredVolumeObject>(
        type, nodes.size(), ncells, veclen, orvi::ValueArray<float>(xyz),
        orvi::ValueArray<unsigned int>(connections), array);
}

/// One volume of a single cell and a cell object bound to it.
template <typename T>
struct OneCell {
    OneCell(VolumeObjectBase::CellType type, const std::vector<V3>& nodes,
            std::vector<T> values = {})
    {
        // Tests of geometry alone pass no values and get one zero per node.
        if (values.empty())
            values.assign(nodes.size(), T(0));
        // Connections 0, 1, 2 and so on make node i of the list node i of the cell, so the list
        // must follow the node order of the cell class.
        std::vector<unsigned int> connections(nodes.size());
        for (std::size_t i = 0; i < nodes.size(); ++i)
            connections[i] = static_cast<unsigned int>(i);
        // The order is fixed: the cell is built on the volume's address, and binding it to cell 0
        // selects the nodes that later calls work with.
        volume = makeVolume<T>(type, nodes, connections, 1, values);
        cell = makeCell<T>(type, volume.get());
        cell->bindCell(0, 0);
    }
    // Declared before `cell` so that it is destroyed after it: members go in reverse order, and
    // the cell was given a plain pointer to this volume.
    std::unique_ptr<UnstructuredVolumeObject> volume;
    std::unique_ptr<CellBase<T>> cell;
};

/// A reference cell: its nodes in local coordinates (which are also the nodes
/// of the cell whose map is the identity) and its volume.
struct Shape {
    const char* name;
    VolumeObjectBase::CellType type;
    // The order counts: entry i must be the point where shape function i is one.
    std::vector<V3> nodes;
    double volume;
    /// True when a local point lies in the reference cell, up to `tolerance`.
    std::function<bool(const V3&, float tolerance)> inside;
};

inline const std::vector<Shape>& shapes()
{
    // Quadratic cells list their corners first and then the edge midpoints; in the hexahedron node
    // 8 is halfway between nodes 0 and 1. The two tetrahedra number their corners differently: the
    // linear one has the origin last, the quadratic one first.
    static const std::vector<Shape> all = {
        {"tetrahedron", VolumeObjectBase::Tetrahedra,
         {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}, 1.0 / 6,
         [](const V3& p, float e) {
             return p[0] >= -e && p[1] >= -e && p[2] >= -e && p[0] + p[1] + p[2] <= 1 + e;
         }},
        {"pyramid", VolumeObjectBase::Pyramid,
         {{0, 0, 1}, {-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}},
         1.0 / 3,
         [](const V3& p, float e) {
             // Half the width of the square cross-section at height p[2]: 0.5 at the base, 0.35 at
             // 0.3 and 0 at the apex. A base area of 1 and a height of 1 give the volume 1/3.
             const float half = (1 - p[2]) / 2;
             return p[2] >= -e && p[2] <= 1 + e && std::fabs(p[0]) <= half + e &&
                    std::fabs(p[1]) <= half + e;
         }},
        {"prism", VolumeObjectBase::Prism,
         {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 0.5,
         [](const V3& p, float e) {
             return p[0] >= -e && p[1] >= -e && p[0] + p[1] <= 1 + e && p[2] >= -e &&
                    p[2] <= 1 + e;
         }},
        {"hexahedron", VolumeObjectBase::Hexahedra,
         {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
         1.0,
         [](const V3& p, float e) {
             for (std::size_t k = 0; k < 3; ++k)
                 if (p[k] < -e || p[k] > 1 + e)
                     return false;
             return true;
         }},
        {"quadratic tetrahedron", VolumeObjectBase::QuadraticTetrahedra,
         {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0.5f, 0, 0}, {0, 0, 0.5f}, {0, 0.5f, 0},
          {0.5f, 0, 0.5f}, {0, 0.5f, 0.5f}, {0.5f, 0.5f, 0}},
         1.0 / 6,
         [](const V3& p, float e) {
             return p[0] >= -e && p[1] >= -e && p[2] >= -e && p[0] + p[1] + p[2] <= 1 + e;
         }},
        {"quadratic hexahedron", VolumeObjectBase::QuadraticHexahedra,
         {{0, 0, 1},       {1, 0, 1},       {1, 1, 1},       {0, 1, 1},       {0, 0, 0},
          {1, 0, 0},       {1, 1, 0},       {0, 1, 0},       {0.5f, 0, 1},    {1, 0.5f, 1},
          {0.5f, 1, 1},    {0, 0.5f, 1},    {0.5f, 0, 0},    {1, 0.5f, 0},    {0.5f, 1, 0},
          {0, 0.5f, 0},    {0, 0, 0.5f},    {1, 0, 0.5f},    {1, 1, 0.5f},    {0, 1, 0.5f}},
         1.0,
         [](const V3& p, float e) {
             for (std::size_t k = 0; k < 3; ++k)
                 if (p[k] < -e || p[k] > 1 + e)
                     return false;
             return true;
         }},
    };
    return all;
}

/// The reference surface cells: nodes at their local (u, v, 0), which is also
/// the cell in the plane z = 0 whose map is the identity; `volume` is the area.
inline const std::vector<Shape>& surfaces()
{
    // The third coordinate must be exactly 0, without tolerance, since a surface point has only u
    // and v and its w is set, not computed.
    static const auto triangle = [](const V3& p, float e) {
        return p[0] >= -e && p[1] >= -e && p[0] + p[1] <= 1 + e && p[2] == 0;
    };
    static const auto square = [](const V3& p, float e) {
        return p[0] >= -e && p[1] >= -e && p[0] <= 1 + e && p[1] <= 1 + e && p[2] == 0;
    };
    // The squares start at (0, 1) and run through the origin, while the triangles start at the
    // origin. Midpoints follow the edges in that order: node 4 of the quadratic square lies
    // between nodes 0 and 1, node 7 between 3 and 0.
    static const std::vector<Shape> all = {
        {"triangle", VolumeObjectBase::Triangle, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 0.5, triangle},
        {"quadratic triangle", VolumeObjectBase::QuadraticTriangle,
         {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.5f, 0, 0}, {0.5f, 0.5f, 0}, {0, 0.5f, 0}}, 0.5,
         triangle},
        {"square", VolumeObjectBase::Square, {{0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, 1.0,
         square},
        {"quadratic square", VolumeObjectBase::QuadraticSquare,
         {{0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0.5f, 0}, {0.5f, 0, 0}, {1, 0.5f, 0},
          {0.5f, 1, 0}},
         1.0, square},
    };
    return all;
}

inline bool isSurface(VolumeObjectBase::CellType type)
{
    // A type not named here counts as a solid, so a new surface type has to be added or
    // drawsPerSample() answers 3 for it.
    return type == VolumeObjectBase::Triangle || type == VolumeObjectBase::QuadraticTriangle ||
           type == VolumeObjectBase::Square || type == VolumeObjectBase::QuadraticSquare;
}

/// Numbers of the stream one random point takes.
inline std::size_t drawsPerSample(VolumeObjectBase::CellType type)
{
    // Tests step through the stream by this count: the second sample of a triangle starts at
    // number 2, that of a solid at number 3.
    return isSurface(type) ? 2 : 3;
}

/// The solids, then the surfaces.
inline const std::vector<Shape>& allShapes()
{
    static const std::vector<Shape> all = [] {
        std::vector<Shape> list = shapes();
        list.insert(list.end(), surfaces().begin(), surfaces().end());
        return list;
    }();
    return all;
}

/// The reference nodes of a cell type, in its node order.
inline const std::vector<V3>& referenceNodes(VolumeObjectBase::CellType type)
{
    for (const Shape& shape : allShapes())
        if (shape.type == type)
            return shape.nodes;
    // A type with no shape gets an empty list. It is static because the function returns a
    // reference, which must stay valid after the call.
    static const std::vector<V3> none;
    return none;
}

/// True for the cells whose shape functions are quadratic.
inline bool isQuadratic(VolumeObjectBase::CellType type)
{
    return type == VolumeObjectBase::QuadraticTetrahedra ||
           type == VolumeObjectBase::QuadraticHexahedra ||
           type == VolumeObjectBase::QuadraticTriangle ||
           type == VolumeObjectBase::QuadraticSquare;
}

/// An affine map x -> A x + b.
struct Affine {
    // Row first: a[r][c] is what local axis c adds to global axis r, so the columns are the images
    // of the unit vectors.
    double a[3][3];
    double b[3];
    V3 operator()(const V3& p) const
    {
        V3 q;
        // Sums in double and rounds to float once per coordinate. With rows (2, 0.5, 0.25), (0,
        // 1.5, -0.5), (0.3, 0, 0.8) and b = (1, -2, 3), the point (0, 1, 0) goes to (1.5, -0.5,
        // 3).
        for (std::size_t r = 0; r < 3; ++r)
            q[r] = static_cast<float>(a[r][0] * p[0] + a[r][1] * p[1] + a[r][2] * p[2] + b[r]);
        return q;
    }
    double determinant() const
    {
        // Expansion along the first row. The shift b plays no part, and the sign is kept: a mirror
        // gives a negative value, so a comparison with a volume needs the absolute value.
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
               a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
               a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    }
};

inline std::vector<V3> mapped(const std::vector<V3>& nodes, const Affine& map)
{
    std::vector<V3> out;
    for (const V3& p : nodes)
        out.push_back(map(p));
    return out;
}

/// Makes the process's stream usable and restarts it from `seed`.
inline void seedStream(int seed)
{
    // Seeding again with the same number replays the same sequence. Tests use this to read the
    // numbers in advance with nextDraws() and then let the cells draw them. The stream is shared
    // by the whole process, so its other users are reset too.
    zp_random.init();
    zp_random.seed(seed);
}

/// The next `n` numbers of the stream.
inline std::vector<double> nextDraws(std::size_t n)
{
    // Reading advances the shared stream by n, so a test that wants the cells to get these same
    // numbers has to seed again afterwards.
    std::vector<double> draws(n, 0.0);
    for (double& d : draws)
        zp_random.get(d);
    return draws;
}

} // namespace celltest
