// The filter's STL and AVS UCD text readers. A binary STL of 4 M facets
// read into the model's coordinates, against one fread of the file in the
// same run (and with the triangle model built after it); an ASCII STL and
// a multi-step .inp file of about 100 MB each, in MB/s of the text read,
// the .inp reading at 1 and 8 threads against one fread of its bytes, and
// the scan for the step lines that precedes a text conversion.
// The files are written once into a temporary directory and read from the
// page cache. Pin it to idle cores, e.g. with OMP_PLACES=cores
// OMP_PROC_BIND=close taskset -c 7-14 stl_inp_bench --benchmark_filter=UcdInp
// --benchmark_repetitions=5.
#include "bench/SingleFread.h"

#include "filter/filter_distribute.h"
#include "filter/filter_mesh.h"
#include "filter/filter_model.h"
#include "filter/filter_param.h"
#include "filter/readers/filter_io_stl.h"
#include "filter/readers/filter_ucdinp.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

const uint32_t BinaryFacets = 4u << 20;
const int AsciiFacets = 400000;
const int InpSide = 100;

struct Dataset {
    std::string dir;
    std::uint64_t binary_bytes = 0;
    std::uint64_t ascii_bytes = 0;
    std::uint64_t inp_bytes = 0;

    Dataset()
    {
        char pattern[] = "/tmp/stl_inp_benchXXXXXX";
        dir = ::mkdtemp(pattern) ? pattern : "/tmp";
        ::setenv("FILTER_LOGFILE", (dir + "/log").c_str(), 1);
        ::setenv("FILTER_ERRFILE", (dir + "/err").c_str(), 1);

        std::FILE* out = std::fopen((dir + "/surface.stl").c_str(), "wb");
        char header[80] = "benchmark surface";
        std::fwrite(header, 1, 80, out);
        std::fwrite(&BinaryFacets, 4, 1, out);
        for (uint32_t f = 0; f < BinaryFacets; ++f) {
            float facet[12] = {0, 0, 1};
            for (int k = 3; k < 12; ++k)
                facet[k] = float(f % 1000) + 0.125f * float(k);
            const uint16_t attribute = 0;
            std::fwrite(facet, 4, 12, out);
            std::fwrite(&attribute, 2, 1, out);
        }
        std::fclose(out);

        out = std::fopen((dir + "/surface_ascii.stl").c_str(), "w");
        std::fprintf(out, "solid bench\n");
        for (int f = 0; f < AsciiFacets; ++f) {
            std::fprintf(out, "  facet normal 0.000000e+00 0.000000e+00 1.000000e+00\n"
                              "    outer loop\n");
            for (int v = 0; v < 3; ++v)
                std::fprintf(out, "      vertex %e %e %e\n", f * 0.001 + v, f * 0.002, v * 0.5);
            std::fprintf(out, "    endloop\n  endfacet\n");
        }
        std::fprintf(out, "endsolid bench\n");
        std::fclose(out);

        // A lattice of hexahedra, one step, one node and one cell component.
        out = std::fopen((dir + "/model.inp").c_str(), "w");
        const int s = InpSide, n = s * s * s, c = (s - 1) * (s - 1) * (s - 1);
        std::fprintf(out, "1\ndata\nstep1\n%d %d\n", n, c);
        for (int i = 0; i < n; ++i)
            std::fprintf(out, "%d %.6f %.6f %.6f\n", i + 1, (i % s) * 0.01,
                         (i / s % s) * 0.01, (i / (s * s)) * 0.01);
        int id = 0;
        for (int z = 0; z < s - 1; ++z)
            for (int y = 0; y < s - 1; ++y)
                for (int x = 0; x < s - 1; ++x) {
                    const int f = z * s * s + y * s + x + 1, d = s * s;
                    std::fprintf(out, "%d 1 hex %d %d %d %d %d %d %d %d\n", ++id, f, f + 1,
                                 f + s + 1, f + s, f + d, f + d + 1, f + d + s + 1, f + d + s);
                }
        std::fprintf(out, "1 1\n1 1\npressure, Pa\n");
        for (int i = 0; i < n; ++i)
            std::fprintf(out, "%d %.6e\n", i + 1, i * 0.5);
        std::fprintf(out, "1 1\nstress, Pa\n");
        for (int e = 0; e < c; ++e)
            std::fprintf(out, "%d %.6e\n", e + 1, e * 0.25);
        std::fclose(out);

        binary_bytes = std::filesystem::file_size(dir + "/surface.stl");
        ascii_bytes = std::filesystem::file_size(dir + "/surface_ascii.stl");
        inp_bytes = std::filesystem::file_size(dir + "/model.inp");
    }
    ~Dataset() { std::filesystem::remove_all(dir); }
};

const Dataset& dataset()
{
    static const Dataset data;
    return data;
}

void resetModel()
{
    if (m_ucd_ascii_fp)
        std::fclose(m_ucd_ascii_fp);
    m_ucd_ascii_fp = nullptr;
    initialize_memory();
    initialize_value();
    std::memset(m_types, 0, sizeof m_types);
    set_default_param();
    m_elementsize = ucd_elementsize;
    std::snprintf(Fparam.in_dir, sizeof Fparam.in_dir, "%s", dataset().dir.c_str());
}

void readStl(benchmark::State& state, const char* name, bool binary, bool setup,
             std::uint64_t bytes)
{
    for (auto _ : state) {
        resetModel();
        std::snprintf(Fparam.geom_file, sizeof Fparam.geom_file, "%s", name);
        if ((binary ? stl_bin_read_geom() : stl_ascii_read_geom()) != 0 ||
            (setup && setup_stl_geom() != 0)) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(m_coords);
    }
    resetModel();
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}

void BM_StlBinaryRead(benchmark::State& state)
{
    readStl(state, "surface.stl", true, false, dataset().binary_bytes);
}
BENCHMARK(BM_StlBinaryRead)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_StlBinaryReadAndModel(benchmark::State& state)
{
    readStl(state, "surface.stl", true, true, dataset().binary_bytes);
}
BENCHMARK(BM_StlBinaryReadAndModel)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// The binary STL's bytes with one fread into a fresh buffer.
void BM_SingleFread(benchmark::State& state)
{
    const Dataset& data = dataset();
    for (auto _ : state) {
        if (!benchsupport::singleFread(data.dir + "/surface.stl", 0, data.binary_bytes)) {
            state.SkipWithError("short read");
            break;
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(data.binary_bytes));
}
BENCHMARK(BM_SingleFread)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_StlAsciiRead(benchmark::State& state)
{
    // Two passes over the text.
    readStl(state, "surface_ascii.stl", false, false, 2 * dataset().ascii_bytes);
}
BENCHMARK(BM_StlAsciiRead)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// The driver's calls for one step: the geometry with the component tables,
// then the step's data block after passing its geometry block again; the
// text is read about twice. The argument is the thread count.
void BM_UcdInpGeometryAndStep(benchmark::State& state)
{
    const int saved = omp_get_max_threads();
    omp_set_num_threads(int(state.range(0)));
    for (auto _ : state) {
        resetModel();
        std::snprintf(Fparam.ucd_inp, sizeof Fparam.ucd_inp, "model.inp");
        Fparam.start_step = Fparam.end_step = 1;
        if (read_inp_file() != 0 || skip_ucd_ascii(1) != 0 || read_ucd_ascii_geom() != 0 ||
            read_ucd_ascii_value(-1) != 0) {
            state.SkipWithError("geometry failed");
            break;
        }
        std::rewind(m_ucd_ascii_fp);
        m_nsteps = 1;
        m_values = static_cast<float*>(std::malloc(sizeof(float) * size_t(m_nnodes * m_nkinds)));
        m_value_min = static_cast<float*>(std::calloc(size_t(m_nkinds), sizeof(float)));
        m_value_max = static_cast<float*>(std::calloc(size_t(m_nkinds), sizeof(float)));
        m_elem_in_node = static_cast<int*>(std::calloc(size_t(m_nnodes), sizeof(int)));
        m_elem_in_node_addr = static_cast<int*>(std::calloc(size_t(m_nnodes), sizeof(int)));
        if (set_element_in_node() != 0 || skip_ucd_ascii(1) != 0 || skip_ucd_ascii_geom() != 0 ||
            read_ucd_ascii_value(1) != 0) {
            state.SkipWithError("step failed");
            break;
        }
        benchmark::DoNotOptimize(m_values);
    }
    resetModel();
    omp_set_num_threads(saved);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(2 * dataset().inp_bytes));
}
BENCHMARK(BM_UcdInpGeometryAndStep)
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2);

// The floor of the .inp reading: its bytes with one fread, counted twice
// as the reading counts them (BM_UcdInpGeometryAndStep over this time is
// the reading's ratio to the floor of reading the file once).
void BM_UcdInpSingleFread(benchmark::State& state)
{
    const Dataset& data = dataset();
    for (auto _ : state) {
        if (!benchsupport::singleFread(data.dir + "/model.inp", 0, data.inp_bytes)) {
            state.SkipWithError("short read");
            break;
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(2 * data.inp_bytes));
}
BENCHMARK(BM_UcdInpSingleFread)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// The scan a conversion makes before it writes: the lines of the steps it
// converts. Step 2 is asked for and the file holds one step: the scan
// reads all of it, as it does for a last step that ends the file.
void BM_UcdInpStepScan(benchmark::State& state)
{
    for (auto _ : state) {
        resetModel();
        std::snprintf(Fparam.ucd_inp, sizeof Fparam.ucd_inp, "model.inp");
        if (check_ucd_ascii_steps(1, 2) == 0) {
            state.SkipWithError("the scan found a second step");
            break;
        }
    }
    resetModel();
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(dataset().inp_bytes));
}
BENCHMARK(BM_UcdInpStepScan)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

} // namespace

BENCHMARK_MAIN();
