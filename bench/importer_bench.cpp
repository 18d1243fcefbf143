// Loading one sub-volume of 2^21 nodes and 2^21 tetrahedra (64 MiB of
// connections, coordinates and values) from grouped and from time-step
// files, against one fread of the same number of bytes into a fresh and
// into a warm buffer. The data set is written once into a temporary
// directory and read from the page cache, so the figures compare the
// loaders' own overhead (checks, seeks, allocation) with the plain copy.
#include "lib/importer/GSubvolumeObjectUnstructuredVolume.h"
#include "lib/importer/GTimestepObjectUnstructuredVolume.h"

#include "bench/SingleFread.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const std::int32_t NodeCount = 1 << 21;
const std::int32_t CellCount = 1 << 21;
const std::int32_t NodesPerCell = 4;
const std::int32_t Veclen = 1;

struct Dataset {
    std::string dir;
    std::string grouped;
    std::string timestep;
    std::uint64_t bytes;

    Dataset()
    {
        char pattern[] = "/tmp/importer_benchXXXXXX";
        dir = ::mkdtemp(pattern) ? pattern : "/tmp";
        grouped = dir + "/grouped";
        timestep = dir + "/timestep";
        std::vector<std::int32_t> connections(std::size_t(CellCount) * NodesPerCell);
        for (std::size_t i = 0; i < connections.size(); ++i)
            connections[i] = std::int32_t((i * 7919) % NodeCount);
        std::vector<float> coords(std::size_t(NodeCount) * 3);
        for (std::size_t i = 0; i < coords.size(); ++i)
            coords[i] = float(i) * 0.25f;
        std::vector<float> values(std::size_t(NodeCount) * Veclen, 1.5f);
        bytes = 4 * (connections.size() + coords.size() + values.size());

        for (const std::string& prefix : {grouped, timestep}) {
            const std::int32_t file_type = prefix == grouped ? 1 : 2;
            const std::int32_t header[9] = {NodeCount, CellCount, 4, file_type, 1, Veclen, 0, 0, 1};
            const float boxes[12] = {0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1, 1};
            const float range[2] = {1.5f, 1.5f};
            std::FILE* index = std::fopen((prefix + ".pfi").c_str(), "wb");
            std::fwrite(header, 4, 9, index);
            std::fwrite(boxes, 4, 6, index);
            std::fwrite(&NodeCount, 4, 1, index);
            std::fwrite(&CellCount, 4, 1, index);
            std::fwrite(boxes + 6, 4, 6, index);
            std::fwrite(range, 4, 2, index);
            std::fclose(index);
        }
        std::FILE* file = std::fopen((grouped + "_0000001_0000001.dat").c_str(), "wb");
        const std::int32_t range[2] = {0, 0};
        std::fwrite(range, 4, 2, file);
        std::fwrite(connections.data(), 4, connections.size(), file);
        std::fwrite(coords.data(), 4, coords.size(), file);
        std::fwrite(values.data(), 4, values.size(), file);
        std::fclose(file);
        write(timestep + "_connect.dat", connections.data(), connections.size());
        write(timestep + "_coord.dat", coords.data(), coords.size());
        write(timestep + "_00000_value.dat", values.data(), values.size());
    }
    ~Dataset() { std::filesystem::remove_all(dir); }

    static void write(const std::string& name, const void* data, std::size_t words)
    {
        std::FILE* file = std::fopen(name.c_str(), "wb");
        std::fwrite(data, 4, words, file);
        std::fclose(file);
    }
};

const Dataset& dataset()
{
    static const Dataset data;
    return data;
}

template <typename Loader>
void loadSubvolume(benchmark::State& state, const std::string& prefix)
{
    const Dataset& data = dataset();
    for (auto _ : state) {
        Loader loader(prefix, 0, 0);
        if (loader.isFailure()) {
            state.SkipWithError("load failed");
            break;
        }
        benchmark::DoNotOptimize(loader.values().pointer());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(data.bytes));
    state.counters["nodes"] = NodeCount;
}

void BM_GroupedSubvolume(benchmark::State& state)
{
    loadSubvolume<orvi::GSubvolumeObjectUnstructuredVolume>(state, dataset().grouped);
}
BENCHMARK(BM_GroupedSubvolume)->Unit(benchmark::kMillisecond);

void BM_TimestepSubvolume(benchmark::State& state)
{
    loadSubvolume<orvi::GTimestepObjectUnstructuredVolume>(state, dataset().timestep);
}
BENCHMARK(BM_TimestepSubvolume)->Unit(benchmark::kMillisecond);

// The same bytes from the grouped file with one fread into a fresh buffer.
void BM_SingleFread(benchmark::State& state)
{
    const Dataset& data = dataset();
    const std::string name = data.grouped + "_0000001_0000001.dat";
    for (auto _ : state) {
        if (!benchsupport::singleFread(name, 8, data.bytes)) {
            state.SkipWithError("short read");
            break;
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(data.bytes));
}
BENCHMARK(BM_SingleFread)->Unit(benchmark::kMillisecond);

// The same read into one buffer allocated and touched before the loop: the
// copy from the page cache alone, without page faults of fresh memory.
void BM_SingleFreadWarmBuffer(benchmark::State& state)
{
    const Dataset& data = dataset();
    const std::string name = data.grouped + "_0000001_0000001.dat";
    std::vector<char> buffer(data.bytes);
    for (auto _ : state) {
        std::FILE* file = std::fopen(name.c_str(), "rb");
        std::fseek(file, 8, SEEK_SET);
        const std::size_t read = std::fread(buffer.data(), 1, data.bytes, file);
        std::fclose(file);
        if (read != data.bytes) {
            state.SkipWithError("short read");
            break;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(data.bytes));
}
BENCHMARK(BM_SingleFreadWarmBuffer)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
