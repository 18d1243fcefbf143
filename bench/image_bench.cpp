// Reading and writing a 4096 x 4096 colour image (48 MiB of pixels) as BMP,
// PPM and TIFF, against one fread and one fwrite of the same number of
// bytes. The files lie in a temporary directory and are read from the page
// cache, so the figures compare the formats' own work (row swizzling and
// padding, header parsing, strip seeks) with the plain copy.
#include "lib/image/Bmp.h"
#include "lib/image/Ppm.h"
#include "lib/image/Tiff.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

const std::size_t Side = 4096;
// 3 * 4096 * 4096 = 50,331,648, which fits the 32-bit offsets and counts of the TIFF file.
const std::size_t Bytes = 3 * Side * Side;

// Appends the low byte first: 0x1234 becomes 34 12.
void put16(std::string& out, std::uint32_t v)
{
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>((v >> 8) & 0xff);
}

// The low half goes first, so the four bytes are little-endian too: 0x03000008 becomes 08 00 00
// 03.
void put32(std::string& out, std::uint32_t v)
{
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

struct Files {
    std::string dir;
    std::string bmp, ppm, tiff, raw, out;
    orvi::ValueArray<unsigned char> pixels;

    // The pixel array gets its full size here, before the body fills it and hands it to the
    // writers.
    Files() : pixels(Bytes)
    {
        char pattern[] = "/tmp/image_benchXXXXXX";
        dir = ::mkdtemp(pattern) ? pattern : "/tmp";
        bmp = dir + "/image.bmp";
        ppm = dir + "/image.ppm";
        tiff = dir + "/image.tif";
        raw = dir + "/image.raw";
        out = dir + "/out";
        // A fixed pattern that changes from byte to byte: i = 1 gives 989, stored as 221, and i =
        // 2 gives 1979, stored as 187.
        for (std::size_t i = 0; i < Bytes; ++i)
            pixels[i] = static_cast<unsigned char>((i * 7919) >> 3);
        // The BMP and PPM inputs of the read benchmarks come from the same classes that are
        // measured; the TIFF is put together by hand below.
        orvi::Bmp(Side, Side, pixels).write(bmp);
        orvi::Ppm(Side, Side, pixels).write(ppm);
        writeTiff();
        std::FILE* file = std::fopen(raw.c_str(), "wb");
        std::fwrite(pixels.pointer(), 1, Bytes, file);
        std::fclose(file);
    }
    ~Files() { std::filesystem::remove_all(dir); }

    // One strip of RGB samples after the header, then IFD 0.
    void writeTiff() const
    {
        // The mark for little-endian order, which put16() and put32() follow. The header is 8
        // bytes long, so the pixels start at byte 8 and the directory at 8 + Bytes.
        std::string head = "II";
        put16(head, 42);
        put32(head, static_cast<std::uint32_t>(8 + Bytes));
        std::string ifd;
        // Where the three sample sizes lie, right after the directory: its 2-byte entry count,
        // eight entries of 12 bytes and the 4-byte link. That is 102 bytes past the directory's
        // start, at 50,331,758.
        const std::uint32_t bits_at = static_cast<std::uint32_t>(8 + Bytes + 2 + 12 * 8 + 4);
        // Tag, field type, count and value, sorted by tag as TIFF requires. Three 16-bit sample
        // sizes need 6 bytes and do not fit the 4-byte value field, so tag 258 holds their offset.
        // Tag 273 points at the pixels at byte 8.
        const std::uint32_t entries[8][4] = {
            {256, 4, 1, Side}, {257, 4, 1, Side}, {258, 3, 3, bits_at}, {259, 3, 1, 1},
            {262, 3, 1, 2},    {273, 4, 1, 8},    {277, 3, 1, 3},       {279, 4, 1, Bytes}};
        // The entry count; it must agree with the table above and with the 12 * 8 in bits_at.
        put16(ifd, 8);
        for (const auto& e : entries) {
            put16(ifd, e[0]);
            put16(ifd, e[1]);
            put32(ifd, e[2]);
            put32(ifd, e[3]);
        }
        // A zero link ends the chain of directories. The three sample sizes must follow directly,
        // as bits_at points here.
        put32(ifd, 0);
        put16(ifd, 8);
        put16(ifd, 8);
        put16(ifd, 8);
        std::FILE* file = std::fopen(tiff.c_str(), "wb");
        // The order of the three writes is what makes the offsets computed above true.
        std::fwrite(head.data(), 1, head.size(), file);
        std::fwrite(pixels.pointer(), 1, Bytes, file);
        std::fwrite(ifd.data(), 1, ifd.size(), file);
        std::fclose(file);
    }
};

const Files& files()
{
    // Built on first use. The benchmarks call files() before their loops, so writing the inputs is
    // not timed.
    static const Files data;
    return data;
}

template <typename Reader>
void readImage(benchmark::State& state, const std::string& name)
{
    for (auto _ : state) {
        // The reader is built and destroyed in each iteration, so allocating and releasing its
        // pixels is part of the time.
        const Reader reader(name);
        if (reader.isFailure()) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(reader.width());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Bytes));
}

void BM_BmpRead(benchmark::State& state)
{
    readImage<orvi::Bmp>(state, files().bmp);
}
BENCHMARK(BM_BmpRead)->Unit(benchmark::kMillisecond);

void BM_PpmRead(benchmark::State& state)
{
    readImage<orvi::Ppm>(state, files().ppm);
}
BENCHMARK(BM_PpmRead)->Unit(benchmark::kMillisecond);

void BM_TiffRead(benchmark::State& state)
{
    readImage<orvi::Tiff>(state, files().tiff);
}
BENCHMARK(BM_TiffRead)->Unit(benchmark::kMillisecond);

template <typename Writer>
void writeImage(benchmark::State& state)
{
    const Files& data = files();
    for (auto _ : state) {
        // Constructing the writer is timed as well. The output path is the same in each iteration
        // and differs from the input files, so the read benchmarks are not disturbed.
        Writer writer(Side, Side, data.pixels);
        if (!writer.write(data.out)) {
            state.SkipWithError("write failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Bytes));
}

void BM_BmpWrite(benchmark::State& state)
{
    writeImage<orvi::Bmp>(state);
}
BENCHMARK(BM_BmpWrite)->Unit(benchmark::kMillisecond);

void BM_PpmWrite(benchmark::State& state)
{
    writeImage<orvi::Ppm>(state);
}
BENCHMARK(BM_PpmWrite)->Unit(benchmark::kMillisecond);

// The same bytes with one fread into a fresh, uninitialised buffer, as the
// readers' pixel arrays are.
void BM_SingleFread(benchmark::State& state)
{
    const Files& data = files();
    for (auto _ : state) {
        std::FILE* file = std::fopen(data.raw.c_str(), "rb");
        // Without an initialiser the bytes are not zeroed, which would otherwise add a pass over
        // 48 MiB.
        std::unique_ptr<unsigned char[]> buffer(new unsigned char[Bytes]);
        const std::size_t read = std::fread(buffer.get(), 1, Bytes, file);
        std::fclose(file);
        if (read != Bytes) {
            state.SkipWithError("short read");
            break;
        }
        benchmark::DoNotOptimize(buffer.get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Bytes));
}
BENCHMARK(BM_SingleFread)->Unit(benchmark::kMillisecond);

// The same bytes with one fwrite, replacing the file as the writers do.
void BM_SingleFwrite(benchmark::State& state)
{
    const Files& data = files();
    for (auto _ : state) {
        std::FILE* file = std::fopen(data.out.c_str(), "wb");
        const std::size_t written = std::fwrite(data.pixels.pointer(), 1, Bytes, file);
        // fclose() stands first in the condition, so the file is closed even after a short write;
        // its result also reveals a failure while flushing buffered bytes.
        if (std::fclose(file) != 0 || written != Bytes) {
            state.SkipWithError("short write");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Bytes));
}
BENCHMARK(BM_SingleFwrite)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
