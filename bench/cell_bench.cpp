// Cost of one particle on a cell, per cell type on one thread: bind the next
// cell, draw a random point in it, interpolate the value there and take the
// gradient (the normal of a surface cell), as a sampler does for each
// particle. Time per iteration is the cost per particle. The volume
// benchmarks time what a sampler pays once per cell: bind it and take its
// volume (area).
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

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <vector>

namespace {

using orvi::UnstructuredVolumeObject;
using orvi::VolumeObjectBase;

// A volume of `ncells` separate cells, each the reference cell moved and
// slightly bent, with a float value per node.
std::unique_ptr<UnstructuredVolumeObject> makeVolume(VolumeObjectBase::CellType type,
                                                     const std::vector<float>& reference,
                                                     unsigned int ncells)
{
    // Three floats make a node, so the twelve floats of kTetrahedron give n = 4.
    const std::size_t n = reference.size() / 3;
    std::vector<float> coords;
    std::vector<unsigned int> connections;
    orvi::AnyValueArray values;
    // One block holds the values of all cells; it is filled through this pointer before the array
    // goes to the volume below.
    float* value = static_cast<float*>(values.allocate<float>(n * ncells));
    for (unsigned int c = 0; c < ncells; ++c) {
        for (std::size_t i = 0; i < n; ++i) {
            // Ids run on from cell to cell, so no two cells share a node: with n = 4, cell 2 owns
            // ids 8 to 11. Coordinates are appended in the same order, which keeps node id at
            // coords[3 * id].
            const unsigned int id = static_cast<unsigned int>(c * n + i);
            // The shift is the same along x, y and z and repeats after 16 cells, so cell 17 lies
            // where cell 1 does. The bend of at most 0.05 depends on the id, so even such cells
            // differ slightly in shape.
            for (std::size_t k = 0; k < 3; ++k)
                coords.push_back(reference[3 * i + k] + float(c % 16) +
                                 0.05f * std::sin(float(id + k)));
            connections.push_back(id);
            // The value changes from node to node, so interpolation and gradient do not work on a
            // constant field.
            value[id] = std::cos(0.1f * float(id));
        }
    }
    // The node total comes before the cell count: 4096 tetrahedra pass 16384 and 4096.
    return std::make_unique<UnstructuredVolumeObject>(
        type, n * ncells, ncells, 1, orvi::ValueArray<float>(coords),
        orvi::ValueArray<unsigned int>(connections), values);
}

// Building the volume and seeding stay outside the timed loop. The cell is given a raw pointer to
// the volume, so the volume is declared first and outlives it.
template <typename Cell>
void particle(benchmark::State& state, VolumeObjectBase::CellType type,
              const std::vector<float>& reference)
{
    const unsigned int ncells = 4096;
    auto volume = makeVolume(type, reference, ncells);
    Cell cell(volume.get());
    // The fixed seed makes runs comparable, since they do not start from a different random state
    // each time.
    zp_random.init();
    zp_random.seed(1);
    unsigned int c = 0;
    for (auto _ : state) {
        // Binding comes first because the calls below work on the bound cell; the point drawn by
        // randomSampling() is the one at which scalar() and gradient() are then taken.
        cell.bindCell(c, 0);
        benchmark::DoNotOptimize(cell.randomSampling());
        benchmark::DoNotOptimize(cell.scalar());
        benchmark::DoNotOptimize(cell.gradient());
        // Wraps from 4095 to 0, so the iteration count may exceed the number of cells.
        c = (c + 1) % ncells;
    }
    state.SetLabel("time per iteration = one particle");
}

// Like particle(), but no point is drawn, so the random generator needs no set-up here.
template <typename Cell>
void cellVolume(benchmark::State& state, VolumeObjectBase::CellType type,
                const std::vector<float>& reference)
{
    const unsigned int ncells = 4096;
    auto volume = makeVolume(type, reference, ncells);
    Cell cell(volume.get());
    unsigned int c = 0;
    for (auto _ : state) {
        // Binding is inside the loop on purpose: its cost is part of the figure.
        cell.bindCell(c, 0);
        benchmark::DoNotOptimize(cell.volume());
        c = (c + 1) % ncells;
    }
    state.SetLabel("time per iteration = one cell");
}

// Node triples flattened to x, y, z per node.
std::vector<float> nodes(std::initializer_list<std::array<float, 3>> list)
{
    std::vector<float> xyz;
    // The order of the list is kept, and makeVolume() turns it into the connection order, so
    // reordering a table below changes the cell's shape.
    for (const std::array<float, 3>& p : list)
        xyz.insert(xyz.end(), p.begin(), p.end());
    return xyz;
}

// The reference nodes of each cell type.
const std::vector<float> kTetrahedron = nodes({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}});
// The apex comes first, then the four base corners in order around the square.
const std::vector<float> kPyramid = nodes(
    {{0, 0, 1}, {-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}});
// The upper triangle comes first; node i lies above node i + 3.
const std::vector<float> kPrism =
    nodes({{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
// The upper face comes first, then the lower one in the same order, so node i lies above node i +
// 4.
const std::vector<float> kHexahedron = nodes(
    {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
// Four corners, then six edge midpoints. Here the origin is the first corner, not the last as in
// kTetrahedron. Node 4 halves the edge 0-1, node 7 the edge 1-2 and node 9 the edge 1-3.
const std::vector<float> kQuadraticTetrahedron =
    nodes({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0.5f, 0, 0}, {0, 0, 0.5f},
           {0, 0.5f, 0}, {0.5f, 0, 0.5f}, {0, 0.5f, 0.5f}, {0.5f, 0.5f, 0}});
// The corners are those of kHexahedron. Midpoints follow: 8 to 11 on the upper face, 12 to 15 on
// the lower face and 16 to 19 on the upright edges, such as 16 between nodes 0 and 4.
const std::vector<float> kQuadraticHexahedron =
    nodes({{0, 0, 1},    {1, 0, 1},    {1, 1, 1},    {0, 1, 1},    {0, 0, 0},
           {1, 0, 0},    {1, 1, 0},    {0, 1, 0},    {0.5f, 0, 1}, {1, 0.5f, 1},
           {0.5f, 1, 1}, {0, 0.5f, 1}, {0.5f, 0, 0}, {1, 0.5f, 0}, {0.5f, 1, 0},
           {0, 0.5f, 0}, {0, 0, 0.5f}, {1, 0, 0.5f}, {1, 1, 0.5f}, {0, 1, 0.5f}});
const std::vector<float> kTriangle = nodes({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
// Midpoints follow the corners: node 3 halves 0-1, node 4 halves 1-2 and node 5 halves 2-0.
const std::vector<float> kQuadraticTriangle =
    nodes({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.5f, 0, 0}, {0.5f, 0.5f, 0}, {0, 0.5f, 0}});
const std::vector<float> kSquare = nodes({{0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
// Corners as in kSquare, then the midpoints of 0-1, 1-2, 2-3 and 3-0.
const std::vector<float> kQuadraticSquare = nodes({{0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0},
                                                   {0, 0.5f, 0}, {0.5f, 0, 0}, {1, 0.5f, 0},
                                                   {0.5f, 1, 0}});

// Defines and registers two benchmarks per cell type. Cell is the bare template name, as <float>
// is added here, and Type is the bare enumerator, as the scope is added here. The node table is
// read when the benchmark runs, not when it is registered.
#define ORVI_CELL_BENCHMARKS(Name, Cell, Type, Nodes)                                       \
    void BM_##Name##Particle(benchmark::State& state)                                       \
    {                                                                                       \
        particle<Cell<float>>(state, VolumeObjectBase::Type, Nodes);                        \
    }                                                                                       \
    BENCHMARK(BM_##Name##Particle);                                                         \
    void BM_##Name##Volume(benchmark::State& state)                                         \
    {                                                                                       \
        cellVolume<Cell<float>>(state, VolumeObjectBase::Type, Nodes);                      \
    }                                                                                       \
    BENCHMARK(BM_##Name##Volume);

ORVI_CELL_BENCHMARKS(Tetrahedron, orvi::TetrahedralCell, Tetrahedra, kTetrahedron)
ORVI_CELL_BENCHMARKS(Pyramid, orvi::PyramidalCell, Pyramid, kPyramid)
ORVI_CELL_BENCHMARKS(Prism, orvi::PrismaticCell, Prism, kPrism)
ORVI_CELL_BENCHMARKS(Hexahedron, orvi::HexahedralCell, Hexahedra, kHexahedron)
ORVI_CELL_BENCHMARKS(QuadraticTetrahedron, orvi::QuadraticTetrahedralCell, QuadraticTetrahedra,
                     kQuadraticTetrahedron)
ORVI_CELL_BENCHMARKS(QuadraticHexahedron, orvi::QuadraticHexahedralCell, QuadraticHexahedra,
                     kQuadraticHexahedron)
ORVI_CELL_BENCHMARKS(Triangle, orvi::TriangleCell, Triangle, kTriangle)
ORVI_CELL_BENCHMARKS(QuadraticTriangle, orvi::QuadraticTriangleCell, QuadraticTriangle,
                     kQuadraticTriangle)
ORVI_CELL_BENCHMARKS(Square, orvi::SquareCell, Square, kSquare)
ORVI_CELL_BENCHMARKS(QuadraticSquare, orvi::QuadraticSquareCell, QuadraticSquare,
                     kQuadraticSquare)
#undef ORVI_CELL_BENCHMARKS

} // namespace

BENCHMARK_MAIN();
