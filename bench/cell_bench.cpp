// Cost of one particle on a cell, per cell type on one thread: bind the next
// cell, draw a random point in it, interpolate the value there and take the
// gradient, as a sampler does for each particle. Time per iteration is the
// cost per particle.
#include "lib/cell/CellBase.h"
#include "lib/cell/HexahedralCell.h"
#include "lib/cell/PrismaticCell.h"
#include "lib/cell/PyramidalCell.h"
#include "lib/cell/TetrahedralCell.h"
#include "lib/core/ValueArray.h"
#include "lib/core/ZEPRA_Random.h"
#include "lib/object/AnyValueArray.h"
#include "lib/object/UnstructuredVolumeObject.h"
#include "lib/object/VolumeObjectBase.h"

#include <benchmark/benchmark.h>

#include <cmath>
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
    const std::size_t n = reference.size() / 3;
    std::vector<float> coords;
    std::vector<unsigned int> connections;
    orvi::AnyValueArray values;
    float* value = static_cast<float*>(values.allocate<float>(n * ncells));
    for (unsigned int c = 0; c < ncells; ++c) {
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned int id = static_cast<unsigned int>(c * n + i);
            for (std::size_t k = 0; k < 3; ++k)
                coords.push_back(reference[3 * i + k] + float(c % 16) +
                                 0.05f * std::sin(float(id + k)));
            connections.push_back(id);
            value[id] = std::cos(0.1f * float(id));
        }
    }
    return std::make_unique<UnstructuredVolumeObject>(
        type, n * ncells, ncells, 1, orvi::ValueArray<float>(coords),
        orvi::ValueArray<unsigned int>(connections), values);
}

template <typename Cell>
void particle(benchmark::State& state, VolumeObjectBase::CellType type,
              const std::vector<float>& reference)
{
    const unsigned int ncells = 4096;
    auto volume = makeVolume(type, reference, ncells);
    Cell cell(volume.get());
    zp_random.init();
    zp_random.seed(1);
    unsigned int c = 0;
    for (auto _ : state) {
        cell.bindCell(c, 0);
        benchmark::DoNotOptimize(cell.randomSampling());
        benchmark::DoNotOptimize(cell.scalar());
        benchmark::DoNotOptimize(cell.gradient());
        c = (c + 1) % ncells;
    }
    state.SetLabel("time per iteration = one particle");
}

void BM_TetrahedronParticle(benchmark::State& state)
{
    particle<orvi::TetrahedralCell<float>>(state, VolumeObjectBase::Tetrahedra,
                                           {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
}
BENCHMARK(BM_TetrahedronParticle);

void BM_PyramidParticle(benchmark::State& state)
{
    particle<orvi::PyramidalCell<float>>(
        state, VolumeObjectBase::Pyramid,
        {0, 0, 1, -0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0.5f, 0.5f, 0, -0.5f, 0.5f, 0});
}
BENCHMARK(BM_PyramidParticle);

void BM_PrismParticle(benchmark::State& state)
{
    particle<orvi::PrismaticCell<float>>(
        state, VolumeObjectBase::Prism, {0, 0, 1, 1, 0, 1, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0});
}
BENCHMARK(BM_PrismParticle);

void BM_HexahedronParticle(benchmark::State& state)
{
    particle<orvi::HexahedralCell<float>>(
        state, VolumeObjectBase::Hexahedra,
        {0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0});
}
BENCHMARK(BM_HexahedronParticle);

} // namespace

BENCHMARK_MAIN();
