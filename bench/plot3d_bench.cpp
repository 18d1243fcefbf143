// The filter's PLOT3D reader on two blocks of 200 x 200 x 100 points (8 M
// points) in double precision with Fortran record markers: the whole grid
// read and boxed, the solution and function files of one step indexed, and
// every block's step values read into the node values as the conversion
// does, against one fread of the three files in the same run. The files are
// written once into a temporary directory and read from the page cache.
#include "bench/SingleFread.h"

#include "filter/filter_mesh.h"
#include "filter/filter_param.h"
#include "filter_io_plot3d/filter_io_plot3d.h"
#include "filter_io_plot3d/filter_io_plot3d_config.h"
#include "filter_io_plot3d/filter_io_plot3d_dataSetG.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const int Dims[2][3] = {{200, 200, 100}, {200, 200, 100}};
const int FunctionVars = 2;

/// Sequential records with 4-byte length markers around each.
class MarkedWriter {
public:
    explicit MarkedWriter(const std::string& path) : m_file(std::fopen(path.c_str(), "wb")) {}
    ~MarkedWriter() { std::fclose(m_file); }
    /// One record made of `parts` pieces written one after the other.
    void record(const std::vector<std::pair<const void*, size_t>>& parts)
    {
        size_t bytes = 0;
        for (const auto& p : parts)
            bytes += p.second;
        const std::int32_t mark = std::int32_t(bytes);
        std::fwrite(&mark, 4, 1, m_file);
        for (const auto& p : parts)
            std::fwrite(p.first, 1, p.second, m_file);
        std::fwrite(&mark, 4, 1, m_file);
    }

private:
    std::FILE* m_file;
};

struct Dataset {
    std::string dir;
    std::string files[3];
    std::uint64_t sizes[3] = {0, 0, 0};

    Dataset()
    {
        char pattern[] = "/tmp/plot3d_benchXXXXXX";
        dir = ::mkdtemp(pattern) ? pattern : "/tmp";
        ::setenv("FILTER_LOGFILE", (dir + "/log").c_str(), 1);
        ::setenv("FILTER_ERRFILE", (dir + "/err").c_str(), 1);
        files[0] = dir + "/bench.xyz";
        files[1] = dir + "/bench.q";
        files[2] = dir + "/bench.f";
        const std::int32_t blocks = 2;
        std::vector<std::int32_t> dims, fdims;
        for (const auto& d : Dims) {
            dims.insert(dims.end(), d, d + 3);
            fdims.insert(fdims.end(), d, d + 3);
            fdims.push_back(FunctionVars);
        }
        MarkedWriter grid(files[0]), sol(files[1]), fun(files[2]);
        for (MarkedWriter* w : {&grid, &sol, &fun})
            w->record({{&blocks, 4}});
        grid.record({{dims.data(), 4 * dims.size()}});
        sol.record({{dims.data(), 4 * dims.size()}});
        fun.record({{fdims.data(), 4 * fdims.size()}});
        for (const auto& d : Dims) {
            const size_t n = size_t(d[0]) * d[1] * d[2];
            std::vector<double> a(n), b(n), c(n);
            for (size_t p = 0; p < n; p++) {
                a[p] = double(p % size_t(d[0]));
                b[p] = double(p / size_t(d[0]) % size_t(d[1]));
                c[p] = double(p / (size_t(d[0]) * d[1]));
            }
            const size_t bytes = 8 * n;
            grid.record({{a.data(), bytes}, {b.data(), bytes}, {c.data(), bytes}});
            const double header[4] = {0.5, 1.5, 1000.0, 0.0};
            sol.record({{header, sizeof header}});
            sol.record({{a.data(), bytes}, {b.data(), bytes}, {c.data(), bytes}, {a.data(), bytes},
                        {b.data(), bytes}});
            fun.record({{c.data(), bytes}, {a.data(), bytes}});
        }
    }
    ~Dataset() { std::filesystem::remove_all(dir); }

    void measure()
    {
        for (int i = 0; i < 3; i++)
            sizes[i] = std::filesystem::file_size(files[i]);
    }
    std::uint64_t bytes() const { return sizes[0] + sizes[1] + sizes[2]; }
};

Dataset& dataset()
{
    static Dataset data;
    data.measure();
    return data;
}

void configure(const Dataset& data)
{
    const std::string cfg = data.dir + "/bench.cfg";
    std::FILE* f = std::fopen(cfg.c_str(), "w");
    for (const char* section : {"coordinate", "solution", "function"}) {
        const char* suffix = section[0] == 'c' ? "xyz" : section[0] == 's' ? "q" : "f";
        std::fprintf(f, "%s_file_prefix=bench\n%s_file_suffix=%s\n%s_read_mode=binary\n", section,
                     section, suffix, section);
    }
    std::fclose(f);
    std::memset(&Fparam, 0, sizeof Fparam);
    std::snprintf(Fparam.in_dir, sizeof Fparam.in_dir, "%s", data.dir.c_str());
    std::snprintf(Fparam.plot3d_config_file, sizeof Fparam.plot3d_config_file, "bench.cfg");
    Fparam.blocksize = 1024000;
}

void BM_Plot3dGridAndOneStep(benchmark::State& state)
{
    Dataset& data = dataset();
    configure(data);
    // The node values and ranges are the driver's arrays, allocated once per
    // block by the conversion: here once for the run.
    const int kinds = 5 + FunctionVars;
    const size_t points = size_t(Dims[0][0]) * Dims[0][1] * Dims[0][2];
    std::vector<float> values(points * kinds);
    std::vector<float> lo(kinds), hi(kinds);
    m_nkinds = kinds;
    m_value_min = lo.data();
    m_value_max = hi.data();
    for (auto _ : state) {
        read_plot3d_config();
        plot3d_readGridCoordinateFile();
        for (int b = 0; b < data_set->blocks; b++) {
            plot3d_dataSet_readStepData(data_set, values.data(), 0, b);
            benchmark::DoNotOptimize(values.data());
        }
        plot3d_dataSet_deallocate(data_set);
        data_set = nullptr;
        std::remove((data.dir + "/log.0000").c_str());
    }
    m_value_min = m_value_max = nullptr;
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(data.bytes()));
    state.counters["points"] = 2.0 * 200 * 200 * 100;
}
BENCHMARK(BM_Plot3dGridAndOneStep)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// As many bytes with one fread per file into a fresh buffer.
void BM_SingleFread(benchmark::State& state)
{
    const Dataset& data = dataset();
    for (auto _ : state) {
        for (int i = 0; i < 3; i++) {
            if (!benchsupport::singleFread(data.files[i], 0, data.sizes[i])) {
                state.SkipWithError("short read");
                return;
            }
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(data.bytes()));
}
BENCHMARK(BM_SingleFread)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace

BENCHMARK_MAIN();
