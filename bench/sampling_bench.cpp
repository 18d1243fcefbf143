// Particles per second of each sampler on the server's path (single-precision
// values, a synthesizer with one transfer function over component 0) on a
// tetrahedral and a hexahedral volume of about a million cells, at 1, 2, 4
// and 8 OpenMP threads. Wall-clock time; one run is one sampler built on the
// whole volume, about two million particles.
#include "lib/core/Camera.h"
#include "lib/core/ValueArray.h"
#include "lib/core/ZEPRA_Random.h"
#include "lib/mapper/CellByCellMetropolisSampling.h"
#include "lib/mapper/CellByCellRejectionSampling.h"
#include "lib/mapper/CellByCellUniformSampling.h"
#include "lib/object/AnyValueArray.h"
#include "lib/object/OpacityMap.h"
#include "lib/object/TransferFunction.h"
#include "lib/object/UnstructuredVolumeObject.h"
#include "lib/mapper/CrapRegion.h"
#include "server/synthesis/TransferFunctionSynthesizer.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

using orvi::UnstructuredVolumeObject;
using orvi::VolumeObjectBase;

// An n^3 grid of cubes over [0, 1]^3, as hexahedra or as six tetrahedra each,
// with the smooth value x y + z / 2 at the nodes.
std::unique_ptr<UnstructuredVolumeObject> grid(std::size_t n, bool tetrahedra)
{
    const std::size_t m = n + 1;
    auto node = [m](std::size_t i, std::size_t j, std::size_t k) {
        return static_cast<unsigned int>(i + m * (j + m * k));
    };
    std::vector<float> xyz, values;
    for (std::size_t k = 0; k < m; ++k)
        for (std::size_t j = 0; j < m; ++j)
            for (std::size_t i = 0; i < m; ++i) {
                const float x = float(i) / n, y = float(j) / n, z = float(k) / n;
                xyz.insert(xyz.end(), {x, y, z});
                values.push_back(x * y + z / 2);
            }
    std::vector<unsigned int> c;
    static const int steps[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2},
                                    {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t j = 0; j < n; ++j)
            for (std::size_t i = 0; i < n; ++i) {
                if (!tetrahedra) {
                    c.insert(c.end(), {node(i, j, k + 1), node(i + 1, j, k + 1),
                                       node(i + 1, j + 1, k + 1), node(i, j + 1, k + 1),
                                       node(i, j, k), node(i + 1, j, k), node(i + 1, j + 1, k),
                                       node(i, j + 1, k)});
                    continue;
                }
                for (const auto& order : steps) {
                    std::size_t p[3] = {i, j, k};
                    c.push_back(node(p[0], p[1], p[2]));
                    for (int s = 0; s < 3; ++s) {
                        ++p[order[s]];
                        c.push_back(node(p[0], p[1], p[2]));
                    }
                }
            }
    orvi::AnyValueArray array;
    std::memcpy(array.allocate<float>(values.size()), values.data(), values.size() * sizeof(float));
    const auto type = tetrahedra ? VolumeObjectBase::Tetrahedra : VolumeObjectBase::Hexahedra;
    const std::size_t ncells = c.size() / (tetrahedra ? 4 : 8);
    auto volume = std::make_unique<UnstructuredVolumeObject>(
        type, m * m * m, ncells, 1, orvi::ValueArray<float>(xyz),
        orvi::ValueArray<unsigned int>(c), array);
    volume->updateMinMaxCoords();
    return volume;
}

const UnstructuredVolumeObject& volume(bool tetrahedra)
{
    // 55^3 x 6 = 998250 tetrahedra; 100^3 hexahedra.
    static const auto tets = grid(55, true);
    static const auto hexes = grid(100, false);
    return tetrahedra ? *tets : *hexes;
}

// Opacity rising from 0 to 0.4 over the value range [0, 1.5].
orvi::TransferFunction transferFunction()
{
    orvi::TransferFunction tf(256);
    std::vector<float> table(256);
    for (std::size_t i = 0; i < 256; ++i)
        table[i] = 0.4f * float(i) / 255.0f;
    tf.setOpacityMap(orvi::OpacityMap(orvi::ValueArray<float>(table)));
    tf.setRange(0.0f, 1.5f);
    return tf;
}

// As the server's creator builds it: t1 over equation e1 = q1, synthesis t1.
std::unique_ptr<TransferFunctionSynthesizer> synthesizer(const orvi::TransferFunction& tf)
{
    auto s = std::make_unique<TransferFunctionSynthesizer>();
    s->clear();
    s->setTransferFunctionMap({{"t1", tf}});
    s->setTransfuncQuantityBindMap({{"t1", "e1"}});
    s->setVolumeFunctionStringMap({{"e1", "q1"}});
    s->setSynthFunctionString("t1");
    s->setQuantityMap({{"q1", 0}});
    s->create();
    return s;
}

// Runs `body` with standard output (the samplers' timing lines) discarded.
template <typename F>
void quietly(F&& body)
{
    std::fflush(stdout);
    const int saved = dup(1);
    std::FILE* null = std::fopen("/dev/null", "w");
    dup2(fileno(null), 1);
    body();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::fclose(null);
}

// Arguments: method (0 Metropolis, 1 rejection, 2 uniform), cell type (0
// tetrahedra, 1 hexahedra), threads.
void BM_Sampling(benchmark::State& state)
{
    const int method = static_cast<int>(state.range(0));
    const UnstructuredVolumeObject& v = volume(state.range(1) == 0);
    const int saved = omp_get_max_threads();
    omp_set_num_threads(static_cast<int>(state.range(2)));
    zp_random.init();
    zp_random.seed(1);

    orvi::Camera camera(true);
    const orvi::TransferFunction tf = transferFunction();
    const CrapRegion crop;
    std::size_t particles = 0;
    for (auto _ : state) {
        auto synth = synthesizer(tf);
        std::size_t made = 0;
        quietly([&] {
            switch (method) {
            case 0: {
                const orvi::CellByCellMetropolisSampling s(&camera, &v, 1, 0.01f, tf, synth.get(),
                                                           0, crop, 1.0f, false, 0.0f);
                made = s.nvertices();
                break;
            }
            case 1: {
                const orvi::CellByCellRejectionSampling s(&camera, &v, 1, 0.01f, tf, synth.get(),
                                                          crop, 1.0f, false, 0.0f);
                made = s.nvertices();
                break;
            }
            default: {
                const orvi::CellByCellUniformSampling s(&camera, &v, 1, 0.01f, tf, synth.get(), 0,
                                                        crop, 1.0f, false, 0.0f);
                made = s.nvertices();
                break;
            }
            }
        });
        particles += made;
        benchmark::DoNotOptimize(made);
    }
    omp_set_num_threads(saved);
    state.SetItemsProcessed(static_cast<int64_t>(particles));
    state.counters["particles"] =
        benchmark::Counter(double(particles) / double(state.iterations()));
    state.counters["cells"] = benchmark::Counter(double(v.ncells()));
}

void Arguments(benchmark::internal::Benchmark* b)
{
    for (int method : {0, 1, 2})
        for (int cells : {0, 1})
            for (int threads : {1, 2, 4, 8})
                b->Args({method, cells, threads});
    b->ArgNames({"method", "hexahedra", "threads"});
}

BENCHMARK(BM_Sampling)->Apply(Arguments)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();
