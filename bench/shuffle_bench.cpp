// Cost of shuffling one job of a million particles on process 0: copying the
// particles into the shuffle, reordering them and making the object sent,
// beside a plain copy of the same 27 bytes per particle.
#include "lib/core/ValueArray.h"
#include "lib/core/ZEPRA_Random.h"
#include "lib/object/PointObject.h"
#include "server/PointShuffle.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kParticles = 1000000;

std::unique_ptr<orvi::PointObject> job()
{
    std::vector<float> coords(3 * kParticles), normals(3 * kParticles);
    std::vector<unsigned char> colors(3 * kParticles);
    for (size_t i = 0; i < coords.size(); ++i) {
        coords[i] = static_cast<float>(i);
        normals[i] = static_cast<float>(i) * 0.5f;
        colors[i] = static_cast<unsigned char>(i);
    }
    return std::make_unique<orvi::PointObject>(orvi::ValueArray<float>(coords),
                                               orvi::ValueArray<unsigned char>(colors),
                                               orvi::ValueArray<float>(normals), 1.0f);
}

void setBytes(benchmark::State& state)
{
    state.SetBytesProcessed(state.iterations() * int64_t(kParticles) * 27);
    state.counters["particles"] =
        benchmark::Counter(double(state.iterations()) * kParticles, benchmark::Counter::kIsRate);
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
// 0 makes a new one per job.
void BM_ShuffleJob(benchmark::State& state)
{
    auto object = job();
    zp_random.init();
    zp_random.seed(1);
    const int method = static_cast<int>(state.range(0));
    const int k = static_cast<int>(state.range(1));
    const bool reuse = state.range(2) != 0;
    auto kept = std::make_unique<orvi::PointShuffle>();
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
    }
    setBytes(state);
    state.SetLabel(std::string(method == 0 ? "single" : method == 1 ? "OpenMP" : "random") +
                   (reuse ? ", shuffle kept" : ", new shuffle"));
}
BENCHMARK(BM_ShuffleJob)
    ->Args({0, 1, 0})
    ->Args({1, 1, 0})
    ->Args({2, 1, 0})
    ->Args({0, 8, 0})
    ->Args({1, 8, 0})
    ->Args({0, 1, 1})
    ->Args({1, 1, 1})
    ->Args({2, 1, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
