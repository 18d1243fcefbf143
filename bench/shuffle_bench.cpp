// Cost of shuffling one job of a million particles (or of 3.75 million, the
// 101 MB of a large job) on process 0: copying the particles into the
// shuffle, reordering them and making the object sent, beside a plain copy
// of the same 27 bytes per particle. The OpenMP thread count is the
// environment's (OMP_NUM_THREADS); the random shuffle reports its own
// reordering apart ("random_ms", its Profiler timer).
//
//   OMP_NUM_THREADS=8 OMP_PLACES=cores OMP_PROC_BIND=close taskset -c 7-14
//   build/release/bench/shuffle_bench --benchmark_filter=ShuffleJob
#include "lib/core/ValueArray.h"
#include "lib/core/ZEPRA_Random.h"
#include "lib/object/PointObject.h"
#include "server/PointShuffle.h"
#include "server/Profiler.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kParticles = 1000000;

std::unique_ptr<orvi::PointObject> job(int particles = kParticles)
{
    const size_t n = static_cast<size_t>(particles);
    std::vector<float> coords(3 * n), normals(3 * n);
    std::vector<unsigned char> colors(3 * n);
    for (size_t i = 0; i < coords.size(); ++i) {
        coords[i] = static_cast<float>(i);
        normals[i] = static_cast<float>(i) * 0.5f;
        colors[i] = static_cast<unsigned char>(i);
    }
    return std::make_unique<orvi::PointObject>(orvi::ValueArray<float>(coords),
                                               orvi::ValueArray<unsigned char>(colors),
                                               orvi::ValueArray<float>(normals), 1.0f);
}

void setBytes(benchmark::State& state, int particles = kParticles)
{
    state.SetBytesProcessed(state.iterations() * int64_t(particles) * 27);
    state.counters["particles"] =
        benchmark::Counter(double(state.iterations()) * particles, benchmark::Counter::kIsRate);
}

// The reference: one copy of the three arrays.
void BM_CopyParticles(benchmark::State& state)
{
    auto object = job();
    std::vector<float> coords(3 * kParticles), normals(3 * kParticles);
    std::vector<unsigned char> colors(3 * kParticles);
    for (auto _ : state) {
        std::memcpy(coords.data(), object->coords().pointer(), coords.size() * 4);
        std::memcpy(normals.data(), object->normals().pointer(), normals.size() * 4);
        std::memcpy(colors.data(), object->colors().pointer(), colors.size());
        benchmark::DoNotOptimize(coords.data());
        benchmark::ClobberMemory();
    }
    setBytes(state);
}
BENCHMARK(BM_CopyParticles)->Unit(benchmark::kMillisecond);

// set, shuffle and take the abstract subset (k = range(1)); method range(0):
// 0 single, 1 OpenMP, 2 random; range(2) 1 keeps one shuffle for every job,
// 0 makes a new one per job; range(3) particles.
void BM_ShuffleJob(benchmark::State& state)
{
    const int particles = static_cast<int>(state.range(3));
    auto object = job(particles);
    zp_random.init();
    zp_random.seed(1);
    const int method = static_cast<int>(state.range(0));
    const int k = static_cast<int>(state.range(1));
    const bool reuse = state.range(2) != 0;
    auto kept = std::make_unique<orvi::PointShuffle>();
    orvi::visclient::Profiler& profiler = orvi::visclient::Profiler::get();
    double reordering = 0.0;
    for (auto _ : state) {
        std::unique_ptr<orvi::PointShuffle> fresh;
        if (!reuse)
            fresh = std::make_unique<orvi::PointShuffle>();
        orvi::PointShuffle& shuffle = reuse ? *kept : *fresh;
        shuffle.setPointObject(object.get());
        if (method == 0)
            shuffle.shuffleWithSingle(k);
        else if (method == 1)
            shuffle.shuffleWithOpenMP(k);
        else
            shuffle.shuffleWithRandom();
        std::unique_ptr<orvi::PointObject> sent(shuffle.getAbstractPointObject(k));
        benchmark::DoNotOptimize(sent.get());
        if (method == 2)
            reordering += profiler.timers().at("shuffle(random)");
    }
    setBytes(state, particles);
    if (method == 2)
        state.counters["random_ms"] = benchmark::Counter(reordering / double(state.iterations()));
    state.SetLabel(std::string(method == 0 ? "single" : method == 1 ? "OpenMP" : "random") +
                   (reuse ? ", shuffle kept" : ", new shuffle"));
}
BENCHMARK(BM_ShuffleJob)
    ->Args({0, 1, 0, kParticles})
    ->Args({1, 1, 0, kParticles})
    ->Args({2, 1, 0, kParticles})
    ->Args({0, 8, 0, kParticles})
    ->Args({1, 8, 0, kParticles})
    ->Args({0, 1, 1, kParticles})
    ->Args({1, 1, 1, kParticles})
    ->Args({2, 1, 1, kParticles})
    ->Args({2, 1, 1, 3750000})
    ->ArgNames({"method", "k", "kept", "particles"})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
