// The filter's AVS field readers on an irregular grid of 256^3 nodes: the
// header, the coordinates from three strided files (each coordinate every
// second float32 after an 8-byte lead) and two steps of two float32
// variables, against one fread of the same files in the same run. The files
// are written once into a temporary directory and read from the page cache.
#include "bench/SingleFread.h"

#include "filter/filter_mesh.h"
#include "filter/filter_model.h"
#include "filter/filter_param.h"
#include "filter/readers/filter_avsfld.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The header text in Dataset spells out 256 and two steps as literals, so a change here or to
// Steps must be made there too.
const int Side = 256;
const int Steps = 2;

struct Dataset {
    std::string dir;
    // Data files in the order written, with sizes[i] belonging to files[i]. The small header file
    // is not listed, so bytes leaves it out.
    std::vector<std::string> files;
    std::vector<std::uint64_t> sizes;
    std::uint64_t bytes = 0;

    Dataset()
    {
        char pattern[] = "/tmp/fld_benchXXXXXX";
        dir = ::mkdtemp(pattern) ? pattern : "/tmp";
        ::setenv("FILTER_LOGFILE", (dir + "/log").c_str(), 1);
        ::setenv("FILTER_ERRFILE", (dir + "/err").c_str(), 1);
        // 256^3 = 16,777,216 nodes.
        const std::size_t n = std::size_t(Side) * Side * Side;
        std::string header = "nstep=2\nndim=3\ndim1=256\ndim2=256\ndim3=256\nnspace=3\nveclen=2\n"
                             "data=float\nfield=irregular\n";
        // Coordinate and filler alternate, which is the stride=2 of the header; the filler -1
        // never occurs as a coordinate.
        std::vector<float> pairs(2 * n);
        for (int c = 0; c < 3; ++c) {
            for (std::size_t i = 0; i < n; ++i) {
                // Node number to lattice indices, x fastest: i = 257 gives 1, 1, 0.
                const std::size_t ijk[3] = {i % Side, i / Side % Side, i / (std::size_t(Side) * Side)};
                // Spacing 0.5 plus a small offset that makes the grid irregular: for i = 257 and c
                // = 0, 0.5 + 0.005 = 0.505.
                pairs[2 * i] = float(ijk[c]) * 0.5f + 0.001f * float(i % 7);
                pairs[2 * i + 1] = -1.0f;
            }
            const std::string name = "c" + std::to_string(c + 1) + ".bin";
            // The lead is eight characters long and must match the skip=8 written below.
            write(name, "lead8by!", pairs.data(), pairs.size());
            header += "coord " + std::to_string(c + 1) + " file=" + name +
                      " filetype=binary skip=8 stride=2\n";
        }
        // Both variables of a step lie one after the other in one file. The second begins after n
        // floats, at byte 67,108,864, which the header gives as its skip.
        std::vector<float> values(2 * n);
        for (int s = 0; s < Steps; ++s) {
            for (std::size_t i = 0; i < 2 * n; ++i)
                values[i] = float(i % 1000) + float(s);
            const std::string name = "v" + std::to_string(s) + ".bin";
            write(name, "", values.data(), values.size());
            header += "variable 1 file=" + name + " filetype=binary skip=0\n";
            header += "variable 2 file=" + name + " filetype=binary skip=" + std::to_string(4 * n) +
                      "\n";
            // Closes the block of this step; the header holds one block per step.
            header += "EOT\n";
        }
        std::FILE* f = std::fopen((dir + "/grid.fld").c_str(), "w");
        std::fputs(header.c_str(), f);
        std::fclose(f);
    }
    ~Dataset() { std::filesystem::remove_all(dir); }

    // Needs dir to be set. Writes the lead, then the floats, and adds the file to the lists that
    // BM_SingleFread goes through.
    void write(const std::string& name, const char* lead, const float* data, std::size_t count)
    {
        const std::string path = dir + "/" + name;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(lead, 1, std::strlen(lead), f);
        std::fwrite(data, sizeof(float), count, f);
        std::fclose(f);
        files.push_back(path);
        // Taken after fclose(), when the buffered bytes have reached the file.
        sizes.push_back(std::filesystem::file_size(path));
        bytes += sizes.back();
    }
};

const Dataset& dataset()
{
    // Built on the first call, which both benchmarks make before their timed loops.
    static const Dataset data;
    return data;
}

/// The arrays the driver allocates before the readers fill them.
void allocateModel()
{
    // Relies on m_nnodes and m_nkinds, so it must run after read_fld_file().
    m_nsteps = Steps;
    m_coords = static_cast<float*>(std::malloc(sizeof(float) * std::size_t(3 * m_nnodes)));
    // Room for one step, while the minima and maxima below have an entry per step and variable.
    m_values = static_cast<float*>(std::malloc(sizeof(float) * std::size_t(m_nnodes * m_nkinds)));
    m_value_min = static_cast<float*>(std::calloc(std::size_t(Steps * m_nkinds), sizeof(float)));
    m_value_max = static_cast<float*>(std::calloc(std::size_t(Steps * m_nkinds), sizeof(float)));
    m_value_fp = static_cast<FILE**>(std::calloc(std::size_t(m_nkinds), sizeof(FILE*)));
}

void BM_FldIrregularCoordinatesAndTwoSteps(benchmark::State& state)
{
    const Dataset& data = dataset();
    for (auto _ : state) {
        // The reset is inside the timed loop, so every pass begins with a clean global state and
        // pays for its own allocations.
        initialize_memory();
        initialize_value();
        set_default_param();
        std::snprintf(Fparam.in_dir, sizeof Fparam.in_dir, "%s", data.dir.c_str());
        std::snprintf(Fparam.field_file, sizeof Fparam.field_file, "grid.fld");
        Fparam.struct_grid = 1;
        // The last step's index, not a count: 1 for two steps.
        Fparam.end_step = Steps - 1;
        if (read_fld_file() != 0) {
            state.SkipWithError("header failed");
            break;
        }
        allocateModel();
        // Set back to -1, which is no valid step index, because the previous pass ended on step 1.
        pre_step = -1;
        if (read_coord_1(0) != 0) {
            state.SkipWithError("coordinates failed");
            break;
        }
        // Steps are read in ascending order; a failure in step 0 skips step 1.
        if (read_variables_3(0) != 0 || read_variables_3(1) != 0) {
            state.SkipWithError("values failed");
            break;
        }
        benchmark::DoNotOptimize(m_coords);
        benchmark::DoNotOptimize(m_values);
        // Removes the log of this pass, so it does not grow over the iterations.
        std::remove((data.dir + "/log.0000").c_str());
    }
    // Clears what the last pass left, also when the loop ended early on an error.
    initialize_memory();
    initialize_value();
    free_fld_table();
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(data.bytes));
    state.counters["nodes"] = double(Side) * Side * Side;
}
// Wall-clock time is used here and in BM_SingleFread, so the two rates can be compared directly.
BENCHMARK(BM_FldIrregularCoordinatesAndTwoSteps)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The same files, each with one fread into a fresh buffer.
void BM_SingleFread(benchmark::State& state)
{
    const Dataset& data = dataset();
    for (auto _ : state) {
        for (std::size_t f = 0; f < data.files.size(); ++f) {
            if (!benchsupport::singleFread(data.files[f], 0, data.sizes[f])) {
                state.SkipWithError("short read");
                // Returns instead of breaking, since a break would leave the inner loop alone.
                return;
            }
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(data.bytes));
}
BENCHMARK(BM_SingleFread)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

} // namespace

BENCHMARK_MAIN();
