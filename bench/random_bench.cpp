// Cost of the random stream: one single draw (the samplers' inner path), a
// draw through the array fill for comparison, and the jump made at seeding.
#include "lib/core/DSFMTJump.h"
#include "lib/core/ZEPRA_Random.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

void BM_SingleDraw(benchmark::State& state)
{
    ZEPRA_Random random;
    random.init();
    random.seed(1);
    double value = 0.0;
    for (auto _ : state) {
        random.get(value);
        benchmark::DoNotOptimize(value);
    }
    state.SetLabel("time per iteration = cost of one draw, block regeneration included");
    state.counters["draws"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SingleDraw);

void BM_ArrayDrawPerNumber(benchmark::State& state)
{
    ZEPRA_Random random;
    random.init();
    random.seed(1);
    const int n = static_cast<int>(state.range(0));
    std::vector<double> values(static_cast<std::size_t>(n));
    for (auto _ : state) {
        random.get(values.data(), n);
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.SetLabel("items_per_second = numbers drawn");
}
BENCHMARK(BM_ArrayDrawPerNumber)->Arg(384)->Arg(4096);

// The jump of the last of four processes with the default range 2^1000.
void BM_JumpAtSeeding(benchmark::State& state)
{
    zp_dsfmt_jump_init_();
    struct alignas(16) Aligned {
        dsfmt_t state;
    };
    auto generator = std::make_unique<Aligned>();
    dsfmt_chk_init_gen_rand(&generator->state, 1, DSFMT_MEXP);
    int rank = 3;
    int size = 4;
    for (auto _ : state)
        zp_dsfmt_jump_do_(&generator->state, &rank, &size);
    state.SetLabel("rank 3 of 4, range 2^1000");
}
BENCHMARK(BM_JumpAtSeeding)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
