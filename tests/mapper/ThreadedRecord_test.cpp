// Output of the parallel samplers at 1, 2, 4 and 8 threads, pinned byte for
// byte: each row is the particle count, a digest of the coordinate, colour
// and normal bytes, a digest of the histograms and the recorded variable
// ranges, and the stream's next number after the run, for one method, cell
// type, path and thread count on a fixed fixture and seed. Each thread count
// has its own particles; a change of any row is a change of what the
// samplers produce for that count. The table was printed by the generator
// below (ThreadedRecord.DISABLED_Print) and pasted here; run it with
//   test_mapper --gtest_also_run_disabled_tests --gtest_filter=ThreadedRecord.DISABLED_Print
#include "tests/mapper/SamplingTestSupport.h"

#include "lib/mapper/ParallelCellLoop.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace samplingtest;


// Synthesized: one transfer function over component 0. Batch: the same in
// batch mode. Float: no synthesizer. Two: two transfer functions over two
// equations, both sides bound, with the synthesis t1 + t2. Dense: as
// synthesized with four times the particles, so that a thread's particles
// fill more than one segment. Skewed: as synthesized on a finer grid whose
// cell volumes, given ahead, are 0 but in every eighth chunk, so that list
// 0 holds all the particles and the other threads take it over.
enum class Path { Synthesized, Batch, Float, Two, Dense, Skewed };

const char* pathName(Path p)
{
    switch (p) {
    case Path::Synthesized:
        return "synthesized";
    case Path::Batch:
        return "batch";
    case Path::Float:
        return "float";
    case Path::Two:
        return "two";
    case Path::Dense:
        return "dense";
    default:
        return "skewed";
    }
}

struct Row {
    const char* method;
    const char* cells;
    const char* path;
    int threads;
    std::size_t particles;
    std::uint64_t digest;
    std::uint64_t tables; // histograms and variable ranges
    std::uint64_t next;   // bits of the stream's next number
};

std::unique_ptr<TransferFunctionSynthesizer> twoFunctions(const orvi::TransferFunction& tf)
{
    return synthesizer({{"t1", tf, "e1", "e1"}, {"t2", synthtest::rampFunction(0.0f, 2.0f), "e2", "q1"}},
                       {{"e1", "q1"}, {"e2", "q1*X+Y"}}, "t1+t2", 1);
}

void addTables(Digest& digest, const orvi::ValueArray<orvi::FrequencyTable>& tables)
{
    for (std::size_t k = 0; k < tables.size(); ++k) {
        const auto& bins = tables[k].bin();
        if (bins.size())
            digest.add(bins.pointer(), bins.byteSize());
    }
}

// Samples one case with `threads` threads from seed 5 and fills its row.
Row record(Method method, bool hexes, Path path, int threads)
{
    const Threads team(threads);
    auto cam = camera(96, 96);
    const bool skewed = path == Path::Skewed;
    auto volume = hexes ? hexahedra<float>(Grid{skewed ? 24u : 12u, 0, 1}, recordField)
                        : tetrahedra<float>(Grid{skewed ? 12u : 8u, 0, 1}, recordField);
    SamplerArgs args;
    args.camera = cam.get();
    args.samplingStep = 0.02f;
    args.tf = rampOpacity(0.5f, 0.0f, 1.5f);
    orvi::ValueArray<float> volumes;
    if (skewed) {
        volumes = orvi::CellByCellParticleGenerator::CalculateCellVolumes(volume.get());
        const std::size_t chunk = orvi::ParallelCellLoop::ChunkCells;
        for (std::size_t c = 0; c < volumes.size(); ++c)
            volumes[c] = (c / chunk) % 8 == 0 ? 8.0f * volumes[c] : 0.0f;
        args.cell_volumes = &volumes;
    }
    std::unique_ptr<TransferFunctionSynthesizer> synth;
    if (path == Path::Two)
        synth = twoFunctions(args.tf);
    else if (path != Path::Float)
        synth = plainSynthesizer(args.tf);
    args.synthesizer = synth.get();
    args.batchMode = path == Path::Batch;
    if (path == Path::Dense)
        args.particleDensity = 4.0f;
    seedStream(5);
    const Sampled s = quietSample(method, volume.get(), args);
    EXPECT_TRUE(s.mapper->isSuccess()) << name(method);
    Digest tables;
    addTables(tables, s->getColorHistogram());
    addTables(tables, s->getOpacityHistogram());
    if (synth) {
        std::vector<char> packed(synth->variableRange().byteSize());
        synth->variableRange().pack(packed.data());
        tables.add(packed.data(), packed.size());
    }
    const std::uint64_t bits = nextDrawBits();
    return {name(method), hexes ? "hexahedra" : "tetrahedra", pathName(path), threads,
            s->nvertices(), particleDigest(*s), tables.value, bits};
}

const Path allPaths[] = {Path::Synthesized, Path::Batch, Path::Float, Path::Two, Path::Dense,
                         Path::Skewed};
const int allThreads[] = {1, 2, 4, 8};

// clang-format off
const Row expected[] = {
#include "tests/mapper/ThreadedRecord.inc"
};
// clang-format on

TEST(ThreadedRecord, OutputOfEveryThreadCountIsUnchanged)
{
    std::size_t k = 0;
    for (Method method : allMethods)
        for (bool hexes : {false, true})
            for (Path path : allPaths)
                for (int threads : allThreads) {
                    ASSERT_LT(k, std::size(expected));
                    const Row got = record(method, hexes, path, threads);
                    const Row& want = expected[k++];
                    const std::string label = std::string(got.method) + ", " + got.cells + ", " +
                                              got.path + ", " + std::to_string(threads) +
                                              " threads";
                    EXPECT_STREQ(want.method, got.method) << label;
                    EXPECT_STREQ(want.cells, got.cells) << label;
                    EXPECT_STREQ(want.path, got.path) << label;
                    EXPECT_EQ(want.threads, got.threads) << label;
                    EXPECT_EQ(want.particles, got.particles) << label;
                    EXPECT_EQ(want.digest, got.digest) << label;
                    EXPECT_EQ(want.tables, got.tables) << label;
                    EXPECT_EQ(want.next, got.next) << label;
                }
    EXPECT_EQ(k, std::size(expected));
}

// The generator of the table above.
TEST(ThreadedRecord, DISABLED_Print)
{
    for (Method method : allMethods)
        for (bool hexes : {false, true})
            for (Path path : allPaths)
                for (int threads : allThreads) {
                    const Row r = record(method, hexes, path, threads);
                    std::printf("{\"%s\", \"%s\", \"%s\", %d, %zu, 0x%016" PRIx64
                                "ull, 0x%016" PRIx64 "ull, 0x%016" PRIx64 "ull},\n",
                                r.method, r.cells, r.path, r.threads, r.particles, r.digest,
                                r.tables, r.next);
                }
}

} // namespace
