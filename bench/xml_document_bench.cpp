// Reading an ORVIML volume document of 2^18 nodes with its arrays as element
// text (about 8 MB): orvi::XMLDocument::read, which loads the file into a
// buffer of its own, against TinyXML's own LoadFile of the same file and
// against one fread of its bytes. The file is written once and read from the
// page cache, so the figures compare the parse and the loading overhead.
#include "lib/orviml/XMLDocument.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

// 2^18 is 262144 nodes; with one value and three coordinates each, the document holds 1048576
// numbers as text.
const int NodeCount = 1 << 18;

// The constructor builds the whole document in memory and writes it with one fwrite. `bytes` is
// the count that call reported and stays 0 when the file cannot be opened.
struct Document {
    std::string dir;
    std::string path;
    std::uint64_t bytes = 0;

    Document()
    {
        char pattern[] = "/tmp/xml_document_benchXXXXXX";
        dir = ::mkdtemp(pattern) ? pattern : "/tmp";
        path = dir + "/volume.orviml";
        std::string text = "<?xml version=\"1.0\" ?>\n<ORVIML version=\"0.1\">\n"
                           "<Object type=\"UnstructuredVolumeObject\">\n"
                           "<UnstructuredVolumeObject cell_type=\"tetrahedra\">\n<Node nnodes=\"" +
                           std::to_string(NodeCount) +
                           "\">\n<Value veclen=\"1\"><DataArray type=\"float\">";
        // std::to_string prints six decimals and substr keeps the first 8 characters, so each
        // value takes 9 bytes with its blank: i = 1 gives 0.125000, i = 262143 gives 32767.87 out
        // of 32767.875000.
        for (int i = 0; i < NodeCount; ++i)
            text += std::to_string(0.125 * i).substr(0, 8) + " ";
        text += "</DataArray></Value>\n<Coord><DataArray type=\"float\">";
        // The coordinates repeat every 1000 numbers, so i = 1001 gives 1.25 again.
        for (int i = 0; i < 3 * NodeCount; ++i)
            text += std::to_string(i % 1000) + ".25 ";
        text += "</DataArray></Coord>\n</Node>\n</UnstructuredVolumeObject>\n</Object>\n"
                "</ORVIML>\n";
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file) {
            bytes = std::fwrite(text.data(), 1, text.size(), file);
            std::fclose(file);
        }
    }
    ~Document() { std::filesystem::remove_all(dir); }
};

const Document& document()
{
    // Built on the first call and shared by the later ones, so the file is written once however
    // often the library reruns a benchmark function.
    static const Document instance;
    return instance;
}

void BM_XMLDocumentRead(benchmark::State& state)
{
    // Fetched before the loop, which keeps the writing of the file out of the measured time.
    const Document& data = document();
    for (auto _ : state) {
        // The document lives for one pass, so the time includes destroying its tree as well as
        // building it.
        orvi::XMLDocument xml;
        if (!xml.read(data.path)) {
            // SkipWithError does not leave the loop by itself; the break does.
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(xml.FirstChild());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(data.bytes));
}
BENCHMARK(BM_XMLDocumentRead)->Unit(benchmark::kMillisecond);

void BM_TinyXMLLoadFile(benchmark::State& state)
{
    const Document& data = document();
    for (auto _ : state) {
        TiXmlDocument xml;
        if (!xml.LoadFile(data.path)) {
            state.SkipWithError("load failed");
            break;
        }
        benchmark::DoNotOptimize(xml.FirstChild());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(data.bytes));
}
BENCHMARK(BM_TinyXMLLoadFile)->Unit(benchmark::kMillisecond);

void BM_Fread(benchmark::State& state)
{
    const Document& data = document();
    for (auto _ : state) {
        std::FILE* file = std::fopen(data.path.c_str(), "rb");
        // Allocated anew in each pass, so the cost of a fresh buffer is part of the baseline.
        std::unique_ptr<char[]> buffer(new char[data.bytes + 4]);
        // A failed open counts as 0 bytes read and so ends in the same error as a short read of a
        // non-empty file.
        const std::size_t read = file ? std::fread(buffer.get(), 1, data.bytes, file) : 0;
        if (file)
            std::fclose(file);
        if (read != data.bytes) {
            state.SkipWithError("short read");
            break;
        }
        benchmark::DoNotOptimize(buffer.get());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(data.bytes));
}
BENCHMARK(BM_Fread)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
