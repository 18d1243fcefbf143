// Particles per second of each sampler on the server's path (single-precision
// values, a synthesizer with one transfer function over component 0) on a
// tetrahedral and a hexahedral volume of about a million cells, at 1, 2, 4,
// 8 and 15 OpenMP threads. Wall-clock time; one run is one sampler built on
// the whole volume, about two million particles. Also the colour and opacity
// maps' create of 65,536 entries from 256 control points, and the set-up of
// the per-thread random streams. Then the three methods on a 128^3 float
// grid on one thread beside the floor of a grid particle: three locked draws,
// one attach, the value and the gradient.
//
// BM_Ceiling measures what the machine itself allows for each method and
// cell type: P one-thread processes of this program at once, each pinned to
// one of the P cores the benchmark may run on (the OpenMP places, else its
// affinity mask, e.g. taskset -c 7-14), beside P threads and one thread in
// this process on the same run; every side times its second run, as a
// server does all but its first. Counters: `ceiling` the summed rate of the P processes, `threads`
// the P-thread rate, `one` the one-thread rate (particles/s), `of_ceiling`
// threads / ceiling and `efficiency` threads / (P one). BM_CoreSpeed gives
// each of those cores' one-thread rate alone, one core at a time. On eight
// idle cores, with medians of five runs:
//
//   OMP_PLACES=cores OMP_PROC_BIND=close taskset -c 7-14
//   build/release/bench/sampling_bench --benchmark_filter='Ceiling|CoreSpeed'
//   --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include "lib/core/Camera.h"
#include "lib/core/DSFMTJump.h"
#include "lib/core/ValueArray.h"
#include "lib/core/ZEPRA_Random.h"
#include "lib/mapper/CellByCellSamplerBase.h"
#include "lib/mapper/SamplerSettings.h"
#include "lib/object/AnyValueArray.h"
#include "lib/object/ColorMap.h"
#include "lib/mapper/CellByCellParticleGenerator.h"
#include "lib/mapper/TrilinearInterpolator.h"
#include "lib/object/OpacityMap.h"
#include "lib/object/StructuredVolumeObject.h"
#include "lib/object/TransferFunction.h"
#include "lib/object/UnstructuredVolumeObject.h"
#include "server/synthesis/TransferFunctionSynthesizer.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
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

// The settings of `method` (0 Metropolis, 1 rejection, 2 uniform) at level
// 1 and `step`, without a synthesizer.
orvi::SamplerSettings settingsOf(int method, float step)
{
    orvi::SamplerSettings settings;
    settings.method = method == 0   ? orvi::SamplingMethod::Metropolis
                      : method == 1 ? orvi::SamplingMethod::Rejection
                                    : orvi::SamplingMethod::Uniform;
    settings.samplingStep = step;
    return settings;
}

// One sampler run of `method` (0 Metropolis, 1 rejection, 2 uniform) over
// `v` with a fresh synthesizer; its particle count.
std::size_t sampleOnce(int method, const UnstructuredVolumeObject& v)
{
    static const orvi::Camera camera(true);
    static const orvi::TransferFunction tf = transferFunction();
    auto synth = synthesizer(tf);
    std::size_t made = 0;
    orvi::SamplerSettings settings = settingsOf(method, 0.01f);
    settings.synthesizer = synth.get();
    quietly([&] { made = orvi::MakeSampler(settings, &camera, &v, tf)->nvertices(); });
    return made;
}

double seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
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

    std::size_t particles = 0;
    for (auto _ : state) {
        const std::size_t made = sampleOnce(method, v);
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
            for (int threads : {1, 2, 4, 8, 15})
                b->Args({method, cells, threads});
    b->ArgNames({"method", "hexahedra", "threads"});
}

BENCHMARK(BM_Sampling)->Apply(Arguments)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// The child of BM_Ceiling: pinned to `cpu`, one thread, the volume built
// and sampled once; writes a byte to `ready`, waits for a byte on `go`,
// samples once more and writes "particles seconds" to `result`.
int soloProcess(int method, int cells, int cpu, int ready, int go, int result)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (sched_setaffinity(0, sizeof(set), &set) != 0)
        return 1;
    omp_set_num_threads(1);
    const UnstructuredVolumeObject& v = volume(cells == 0);
    zp_random.init();
    // One run first, as a long-lived process has made one before.
    zp_random.seed(1);
    sampleOnce(method, v);
    zp_random.seed(1);
    char byte = 1;
    if (write(ready, &byte, 1) != 1 || read(go, &byte, 1) != 1)
        return 1;
    const double start = seconds();
    const std::size_t made = sampleOnce(method, v);
    const double elapsed = seconds() - start;
    const std::string line = std::to_string(made) + " " + std::to_string(elapsed) + "\n";
    return write(result, line.data(), line.size()) == static_cast<ssize_t>(line.size()) ? 0 : 1;
}

// The summed particles/s of one process per cpu of `cpus`, all sampling at
// once; 0 when a process failed.
double summedSoloRate(int method, int cells, const std::vector<int>& cpus)
{
    int go[2];
    if (pipe(go) != 0)
        return 0.0;
    struct Child {
        pid_t pid;
        int ready;
        int result;
    };
    std::vector<Child> children;
    for (int cpu : cpus) {
        int ready[2], result[2];
        if (pipe(ready) != 0 || pipe(result) != 0)
            return 0.0;
        const pid_t pid = fork();
        if (pid == 0) {
            const std::string args[] = {std::to_string(method), std::to_string(cells),
                                        std::to_string(cpu),    std::to_string(ready[1]),
                                        std::to_string(go[0]),  std::to_string(result[1])};
            execl("/proc/self/exe", "sampling_bench", "--solo", args[0].c_str(), args[1].c_str(),
                  args[2].c_str(), args[3].c_str(), args[4].c_str(), args[5].c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ready[1]);
        close(result[1]);
        children.push_back(Child{pid, ready[0], result[0]});
    }
    close(go[0]);
    bool sound = true;
    for (const Child& child : children) {
        char byte = 0;
        sound = sound && read(child.ready, &byte, 1) == 1;
    }
    const std::vector<char> bytes(children.size(), 1);
    sound = sound && write(go[1], bytes.data(), bytes.size()) ==
                         static_cast<ssize_t>(bytes.size());
    close(go[1]);
    double rate = 0.0;
    for (const Child& child : children) {
        char text[128] = {};
        const ssize_t n = read(child.result, text, sizeof(text) - 1);
        double particles = 0.0, elapsed = 0.0;
        if (n <= 0 || std::sscanf(text, "%lf %lf", &particles, &elapsed) != 2 || elapsed <= 0.0)
            sound = false;
        else
            rate += particles / elapsed;
        close(child.ready);
        close(child.result);
        int status = 0;
        waitpid(child.pid, &status, 0);
        sound = sound && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return sound ? rate : 0.0;
}

// Particles/s of one run in this process on `threads` threads, after one
// untimed run. The thread streams are made first: a process makes them once
// per seed (BM_ThreadStreamSetUp), not once per run.
double threadRate(int method, const UnstructuredVolumeObject& v, int threads)
{
    const int saved = omp_get_max_threads();
    omp_set_num_threads(threads);
    zp_random.init();
    // One run first, as in the one-thread processes.
    zp_random.seed(1);
    zp_random.prepareThreads(threads);
    sampleOnce(method, v);
    zp_random.seed(1);
    zp_random.prepareThreads(threads);
    const double start = seconds();
    const std::size_t made = sampleOnce(method, v);
    const double elapsed = seconds() - start;
    omp_set_num_threads(saved);
    return double(made) / elapsed;
}

// The cores the benchmark may run on: with OMP_PROC_BIND this thread is
// bound to the first place already, so the places name the cores (the first
// processor of each); else the affinity mask.
std::vector<int> benchmarkCpus()
{
    std::vector<int> cpus;
    for (int place = 0; place < omp_get_num_places(); ++place) {
        std::vector<int> ids(static_cast<size_t>(omp_get_place_num_procs(place)));
        omp_get_place_proc_ids(place, ids.data());
        if (!ids.empty())
            cpus.push_back(ids.front());
    }
    if (cpus.empty()) {
        cpu_set_t set;
        CPU_ZERO(&set);
        sched_getaffinity(0, sizeof(set), &set);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &set))
                cpus.push_back(cpu);
    }
    return cpus;
}

// Arguments: method, cell type (as BM_Sampling).
void BM_Ceiling(benchmark::State& state)
{
    const int method = static_cast<int>(state.range(0));
    const int cells = static_cast<int>(state.range(1));
    const UnstructuredVolumeObject& v = volume(cells == 0);
    const std::vector<int> cpus = benchmarkCpus();
    const int p = static_cast<int>(cpus.size());
    double ceiling = 0.0, threads = 0.0, one = 0.0;
    for (auto _ : state) {
        one = threadRate(method, v, 1);
        ceiling = summedSoloRate(method, cells, cpus);
        threads = threadRate(method, v, p);
    }
    if (ceiling == 0.0)
        state.SkipWithError("a one-thread process failed");
    state.counters["processes"] = p;
    state.counters["ceiling"] = ceiling;
    state.counters["threads"] = threads;
    state.counters["one"] = one;
    state.counters["of_ceiling"] = threads / ceiling;
    state.counters["efficiency"] = threads / (p * one);
}

BENCHMARK(BM_Ceiling)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->ArgNames({"method", "hexahedra"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The speed of each core alone: one one-thread process at a time on each of
// the benchmark's cores (as BM_Ceiling finds them), so that a core slower
// than the others shows before it is taken for a fault of the threads.
// Counters: `cpuN` the particles/s on core N, `slowest` and `fastest`, and
// `spread` fastest / slowest. Arguments: method, cell type.
void BM_CoreSpeed(benchmark::State& state)
{
    const int method = static_cast<int>(state.range(0));
    const int cells = static_cast<int>(state.range(1));
    const std::vector<int> cpus = benchmarkCpus();
    std::vector<double> rates(cpus.size(), 0.0);
    for (auto _ : state)
        for (size_t k = 0; k < cpus.size(); ++k)
            rates[k] = summedSoloRate(method, cells, {cpus[k]});
    double slowest = 0.0, fastest = 0.0;
    for (size_t k = 0; k < cpus.size(); ++k) {
        if (rates[k] == 0.0)
            state.SkipWithError("a one-thread process failed");
        state.counters["cpu" + std::to_string(cpus[k])] = rates[k];
        slowest = k == 0 || rates[k] < slowest ? rates[k] : slowest;
        fastest = rates[k] > fastest ? rates[k] : fastest;
    }
    state.counters["slowest"] = slowest;
    state.counters["fastest"] = fastest;
    state.counters["spread"] = slowest > 0.0 ? fastest / slowest : 0.0;
}

BENCHMARK(BM_CoreSpeed)
    ->Args({2, 0})
    ->Args({0, 0})
    ->ArgNames({"method", "hexahedra"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// 256 control points at scattered values of [0, 1], as an expression
// transfer function gives them; the points are added anew for every create.
template <typename Map, typename Add>
void createMap(benchmark::State& state, Add&& add)
{
    const std::size_t entries = 65536, points = 256;
    for (auto _ : state) {
        state.PauseTiming();
        Map map(entries, 0.0f, 1.0f);
        for (std::size_t k = 0; k < points; ++k)
            add(map, float((k * 97) % points) / float(points - 1), k);
        state.ResumeTiming();
        map.create();
        benchmark::DoNotOptimize(map.table().pointer());
    }
    state.counters["entries"] = benchmark::Counter(double(entries));
    state.counters["points"] = benchmark::Counter(double(points));
}

void BM_ColorMapCreate(benchmark::State& state)
{
    createMap<orvi::ColorMap>(state, [](orvi::ColorMap& map, float x, std::size_t k) {
        map.addPoint(x, orvi::RGBColor(static_cast<unsigned char>(k),
                                       static_cast<unsigned char>(255 - k),
                                       static_cast<unsigned char>(k * 7)));
    });
}

void BM_OpacityMapCreate(benchmark::State& state)
{
    createMap<orvi::OpacityMap>(state, [](orvi::OpacityMap& map, float x, std::size_t k) {
        map.addPoint(x, float(k % 17) / 16.0f);
    });
}

BENCHMARK(BM_ColorMapCreate)->Unit(benchmark::kMillisecond);

// The jump of J, computed once per process and range.
void BM_ThreadJumpPolynomial(benchmark::State& state)
{
    zp_dsfmt_jump_init_();
    for (auto _ : state)
        benchmark::DoNotOptimize(zp_dsfmt_jump_text(zp_dsfmt_thread_steps(1)));
}

// The thread states of one seed for the given thread count, the jump
// already known: what a process pays once after seeding.
void BM_ThreadStreamSetUp(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    zp_random.init();
    zp_random.seed(1);
    zp_random.prepareThreads(2);
    for (auto _ : state) {
        state.PauseTiming();
        zp_random.seed(1);
        state.ResumeTiming();
        benchmark::DoNotOptimize(zp_random.prepareThreads(threads));
    }
}

BENCHMARK(BM_ThreadJumpPolynomial)->Unit(benchmark::kMillisecond);

// 128^3 nodes over [0, 1]^3 of the unstructured volumes' value x y + z / 2.
const orvi::StructuredVolumeObject& grid128()
{
    static const auto volume = [] {
        const unsigned int n = 128;
        std::vector<float> values;
        for (unsigned int k = 0; k < n; ++k)
            for (unsigned int j = 0; j < n; ++j)
                for (unsigned int i = 0; i < n; ++i) {
                    const float x = float(i) / (n - 1), y = float(j) / (n - 1),
                                z = float(k) / (n - 1);
                    values.push_back(x * y + z / 2);
                }
        orvi::AnyValueArray array;
        std::memcpy(array.allocate<float>(values.size()), values.data(),
                    values.size() * sizeof(float));
        auto v = std::make_unique<orvi::StructuredVolumeObject>(
            orvi::Vector3<unsigned int>(n, n, n), 1, array);
        v->updateMinMaxCoords();
        return v;
    }();
    return *volume;
}

// The numbers a run drew: the position of the stream's next number after it.
template <typename F>
std::size_t drawsOf(F&& run)
{
    zp_random.seed(1);
    run();
    double next = 0.0;
    zp_random.get(next);
    zp_random.seed(1);
    std::size_t draws = 0;
    for (double d = 0.0; zp_random.get(d) && d != next;)
        ++draws;
    return draws;
}

// Argument: method (0 Metropolis, 1 rejection, 2 uniform); one thread.
void BM_GridSampling(benchmark::State& state)
{
    const int method = static_cast<int>(state.range(0));
    const orvi::StructuredVolumeObject& v = grid128();
    zp_random.init();
    zp_random.seed(1);
    orvi::Camera camera(true);
    const orvi::TransferFunction tf = transferFunction();
    std::size_t particles = 0, made = 0;
    const orvi::SamplerSettings settings = settingsOf(method, 0.5f);
    auto run = [&] { made = orvi::MakeSampler(settings, &camera, &v, tf)->nvertices(); };
    for (auto _ : state) {
        run();
        particles += made;
    }
    state.SetItemsProcessed(static_cast<int64_t>(particles));
    state.counters["particles"] = benchmark::Counter(double(made));
    if (method == 1) {
        // One draw for each cell's count, four for each trial.
        const double cells = 127.0 * 127.0 * 127.0;
        const double trials = (double(drawsOf(run)) - cells) / 4.0;
        state.counters["trials_per_particle"] = benchmark::Counter(trials / double(made));
    }
}

// The floor of one grid particle: a random point of a cube, attached, its
// value and gradient.
void BM_GridParticleFloor(benchmark::State& state)
{
    const orvi::StructuredVolumeObject& v = grid128();
    zp_random.init();
    zp_random.seed(1);
    orvi::TrilinearInterpolator ip(&v);
    const std::size_t n = 1 << 20;
    for (auto _ : state)
        for (std::size_t k = 0; k < n; ++k) {
            const float c = float(k % 127);
            const orvi::Vector3<float> p =
                orvi::CellByCellParticleGenerator::RandomSamplingInCube(
                    orvi::Vector3<float>(c, float((k / 127) % 127), float((k / 16129) % 127)));
            ip.attachPoint(p);
            benchmark::DoNotOptimize(ip.scalar<float>());
            benchmark::DoNotOptimize(ip.gradient<float>());
        }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}

BENCHMARK(BM_GridSampling)->Arg(0)->Arg(1)->Arg(2)->ArgName("method")
    ->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_GridParticleFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThreadStreamSetUp)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpacityMapCreate)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (argc == 8 && std::strcmp(argv[1], "--solo") == 0)
        return soloProcess(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]),
                           std::atoi(argv[5]), std::atoi(argv[6]), std::atoi(argv[7]));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
