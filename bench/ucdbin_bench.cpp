// The filter's AVS UCD binary reader on a model of 160^3 nodes and 159^3
// hexahedra with one node component of three kinds, in Fortran's record
// form: the geometry pass over the first step's file, then the values of
// step 0 (the same file, read full) and of step 1 (a short file), against
// one fread of each of those three files in the same run. The files are
// written once into a temporary directory and read from the page cache.
#include "bench/SingleFread.h"

#include "filter/filter_mesh.h"
#include "filter/filter_model.h"
#include "filter/filter_param.h"
#include "filter/readers/filter_ucdbin.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const int Side = 160;
const int Kinds = 3;

/// Sequential records with 4-byte length markers around each.
class MarkedWriter {
public:
    explicit MarkedWriter(const std::string& path) : m_file(std::fopen(path.c_str(), "wb")) {}
    ~MarkedWriter() { std::fclose(m_file); }
    void record(const void* data, std::int32_t bytes)
    {
        std::fwrite(&bytes, 4, 1, m_file);
        std::fwrite(data, 1, size_t(bytes), m_file);
        std::fwrite(&bytes, 4, 1, m_file);
        m_written += std::uint64_t(bytes) + 8;
    }
    std::uint64_t written() const { return m_written; }
    template <typename T>
    void value(T v) { record(&v, sizeof v); }
    template <typename T>
    void array(const std::vector<T>& v) { record(v.data(), std::int32_t(v.size() * sizeof(T))); }

private:
    std::FILE* m_file;
    std::uint64_t m_written = 0;
};

struct Dataset {
    std::string dir;
    std::string files[2];
    std::uint64_t sizes[2] = {0, 0};
    /// Bytes of the first file's element records and of its value records,
    /// which the geometry pass and the step pass pass over.
    std::uint64_t element_bytes = 0;
    std::uint64_t value_bytes = 0;

    Dataset()
    {
        char pattern[] = "/tmp/ucdbin_benchXXXXXX";
        dir = ::mkdtemp(pattern) ? pattern : "/tmp";
        ::setenv("FILTER_LOGFILE", (dir + "/log").c_str(), 1);
        ::setenv("FILTER_ERRFILE", (dir + "/err").c_str(), 1);
        const std::int32_t n = Side * Side * Side;
        const std::int32_t e = (Side - 1) * (Side - 1) * (Side - 1);
        for (int step = 0; step < 2; ++step) {
            files[step] = dir + "/bench0000" + std::to_string(step) + ".ucd";
            MarkedWriter out(files[step]);
            char keyword[7], title[70];
            std::memcpy(keyword, "AVS UCD", 7);
            std::memset(title, ' ', sizeof title);
            out.record(keyword, 7);
            out.value(1.0f);
            out.record(title, 70);
            out.value(std::int32_t(step));
            out.value(float(step));
            if (step == 0) {
                out.value(n);
                out.value(std::int32_t(1));
                for (std::int32_t i = 0; i < n; ++i) {
                    const std::int32_t id = i + 1;
                    const float xyz[3] = {float(i % Side), float(i / Side % Side),
                                          float(i / (Side * Side))};
                    unsigned char node[16];
                    std::memcpy(node, &id, 4);
                    std::memcpy(node + 4, xyz, 12);
                    out.record(node, 16);
                }
                out.value(e);
                const std::uint64_t elements_start = out.written();
                std::vector<std::int32_t> ids(static_cast<size_t>(e));
                std::vector<std::int32_t> materials(static_cast<size_t>(e), 1);
                for (std::int32_t k = 0; k < e; ++k)
                    ids[size_t(k)] = k + 1;
                out.array(ids);
                out.array(materials);
                out.array(std::vector<unsigned char>(size_t(e), 7));
                std::vector<std::int32_t> connections;
                connections.reserve(size_t(e) * 8);
                const std::int32_t s = Side, d = Side * Side;
                for (int z = 0; z < Side - 1; ++z)
                    for (int y = 0; y < Side - 1; ++y)
                        for (int x = 0; x < Side - 1; ++x) {
                            const std::int32_t f = z * d + y * s + x + 1;
                            for (std::int32_t c : {f, f + 1, f + s + 1, f + s, f + d, f + d + 1,
                                                   f + d + s + 1, f + d + s})
                                connections.push_back(c);
                        }
                out.array(connections);
                element_bytes = out.written() - elements_start;
            }
            out.value(std::int32_t(1));
            out.value(std::int32_t(1));
            char header[44] = {};
            std::memcpy(header, "velocity        m/s             ", 32);
            const std::int32_t veclen = Kinds;
            std::memcpy(header + 32, &veclen, 4);
            out.record(header, 44);
            const std::uint64_t values_start = out.written();
            for (std::int32_t i = 0; i < n; ++i) {
                const float v[Kinds] = {float(i), float(step), 0.5f};
                out.record(v, sizeof v);
            }
            if (step == 0)
                value_bytes = out.written() - values_start;
            out.value(std::int32_t(0));
        }
        for (int step = 0; step < 2; ++step)
            sizes[step] = std::filesystem::file_size(files[step]);
    }
    ~Dataset() { std::filesystem::remove_all(dir); }

    /// Bytes the reader reads per run: the first file without its values,
    /// the first file without its elements, and the second file.
    std::uint64_t geometryBytes() const { return sizes[0] - value_bytes; }
    std::uint64_t firstStepBytes() const { return sizes[0] - element_bytes; }
    std::uint64_t bytes() const { return geometryBytes() + firstStepBytes() + sizes[1]; }
};

const Dataset& dataset()
{
    static const Dataset data;
    return data;
}

/// The value arrays the driver allocates between the geometry and the steps.
void allocateValues()
{
    m_nsteps = 2;
    m_values = static_cast<float*>(std::malloc(sizeof(float) * size_t(m_nnodes * m_nkinds)));
    m_value_min = static_cast<float*>(std::calloc(size_t(2 * m_nkinds), sizeof(float)));
    m_value_max = static_cast<float*>(std::calloc(size_t(2 * m_nkinds), sizeof(float)));
    mt_nullflag = static_cast<int*>(std::calloc(size_t(2 * m_nkinds), sizeof(int)));
    mt_nulldata = static_cast<float*>(std::calloc(size_t(2 * m_nkinds), sizeof(float)));
}

void BM_UcdBinGeometryAndTwoSteps(benchmark::State& state)
{
    const Dataset& data = dataset();
    for (auto _ : state) {
        initialize_memory();
        initialize_value();
        std::memset(m_types, 0, sizeof m_types);
        set_default_param();
        m_elementsize = ucd_elementsize;
        std::snprintf(Fparam.in_dir, sizeof Fparam.in_dir, "%s", data.dir.c_str());
        std::snprintf(Fparam.in_prefix, sizeof Fparam.in_prefix, "bench");
        std::snprintf(Fparam.in_suffix, sizeof Fparam.in_suffix, ".ucd");
        Fparam.end_step = 1;
        if (read_ucdbin_geom() != 0) {
            state.SkipWithError("geometry failed");
            break;
        }
        allocateValues();
        if (read_ucdbin_data(0) != 0 || read_ucdbin_data(1) != 0) {
            state.SkipWithError("step failed");
            break;
        }
        benchmark::DoNotOptimize(m_values);
        std::remove((data.dir + "/log.0000").c_str());
    }
    initialize_memory();
    initialize_value();
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(data.bytes()));
    state.counters["nodes"] = double(Side) * Side * Side;
}
BENCHMARK(BM_UcdBinGeometryAndTwoSteps)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// As many bytes with one fread per pass into a fresh buffer.
void BM_SingleFread(benchmark::State& state)
{
    const Dataset& data = dataset();
    for (auto _ : state) {
        if (!benchsupport::singleFread(data.files[0], 0, data.geometryBytes()) ||
            !benchsupport::singleFread(data.files[0], 0, data.firstStepBytes()) ||
            !benchsupport::singleFread(data.files[1], 0, data.sizes[1])) {
            state.SkipWithError("short read");
            break;
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(data.bytes()));
}
BENCHMARK(BM_SingleFread)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

} // namespace

BENCHMARK_MAIN();
