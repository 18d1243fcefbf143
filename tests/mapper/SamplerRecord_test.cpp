// One-thread output of every sampler, pinned byte for byte: each row is the
// particle count, a digest of the coordinate, colour and normal bytes and the
// stream's next number after the run, for one method, cell type and value
// path on a fixed fixture and seed. The table was printed by the generator
// below (SamplerRecord.DISABLED_Print) and pasted here; run it with
//   test_mapper --gtest_also_run_disabled_tests --gtest_filter=SamplerRecord.DISABLED_Print
// to print today's rows. A change of any row is a change of what the samplers
// produce for one thread.
#include "tests/mapper/SamplingTestSupport.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace samplingtest;


enum class Path { Synthesized, Batch, Float, Double };

const char* pathName(Path p)
{
    switch (p) {
    case Path::Synthesized:
        return "synthesized";
    case Path::Batch:
        return "batch";
    case Path::Float:
        return "float";
    default:
        return "double";
    }
}

struct Row {
    const char* method;
    const char* cells;
    const char* path;
    std::size_t particles;
    std::uint64_t digest;
    std::uint64_t next; // bits of the stream's next number
};

// 1728 hexahedra (a 12^3 grid) and 3072 tetrahedra (an 8^3 grid cut in six),
// values x y + z / 2 over [0, 1]^3, opacity rising to 0.5 over [0, 1.5].
std::unique_ptr<UnstructuredVolumeObject> fixture(bool hexes, Path path)
{
    if (path == Path::Double)
        return hexes ? hexahedra<double>(Grid{12, 0, 1}, recordField)
                     : tetrahedra<double>(Grid{8, 0, 1}, recordField);
    return hexes ? hexahedra<float>(Grid{12, 0, 1}, recordField)
                 : tetrahedra<float>(Grid{8, 0, 1}, recordField);
}

// Samples one case with one thread from seed 5 and fills its row.
Row record(Method method, bool hexes, Path path)
{
    const Threads one(1);
    auto cam = camera(96, 96);
    auto volume = fixture(hexes, path);
    SamplerArgs args;
    args.camera = cam.get();
    args.samplingStep = 0.02f;
    args.tf = rampOpacity(0.5f, 0.0f, 1.5f);
    std::unique_ptr<TransferFunctionSynthesizer> synth;
    if (path == Path::Synthesized || path == Path::Batch) {
        synth = plainSynthesizer(args.tf);
        args.synthesizer = synth.get();
        args.batchMode = path == Path::Batch;
    }
    seedStream(5);
    const Sampled s = quietSample(method, volume.get(), args);
    EXPECT_TRUE(s.mapper->isSuccess()) << name(method);
    const std::uint64_t bits = nextDrawBits();
    return {name(method), hexes ? "hexahedra" : "tetrahedra", pathName(path), s->nvertices(),
            particleDigest(*s), bits};
}

const Path allPaths[] = {Path::Synthesized, Path::Batch, Path::Float, Path::Double};

// clang-format off
const Row expected[] = {
#include "tests/mapper/SamplerRecord.inc"
};
// clang-format on

TEST(SamplerRecord, OneThreadOutputIsUnchanged)
{
    std::size_t k = 0;
    for (Method method : allMethods)
        for (bool hexes : {false, true})
            for (Path path : allPaths) {
                ASSERT_LT(k, std::size(expected));
                const Row got = record(method, hexes, path);
                const Row& want = expected[k++];
                const std::string label =
                    std::string(got.method) + ", " + got.cells + ", " + got.path;
                EXPECT_STREQ(want.method, got.method) << label;
                EXPECT_STREQ(want.cells, got.cells) << label;
                EXPECT_STREQ(want.path, got.path) << label;
                EXPECT_EQ(want.particles, got.particles) << label;
                EXPECT_EQ(want.digest, got.digest) << label;
                EXPECT_EQ(want.next, got.next) << label;
            }
    EXPECT_EQ(k, std::size(expected));
}

// The generator of the table above.
TEST(SamplerRecord, DISABLED_Print)
{
    for (Method method : allMethods)
        for (bool hexes : {false, true})
            for (Path path : allPaths) {
                const Row r = record(method, hexes, path);
                std::printf("{\"%s\", \"%s\", \"%s\", %zu, 0x%016" PRIx64 "ull, 0x%016" PRIx64
                            "ull},\n",
                            r.method, r.cells, r.path, r.particles, r.digest, r.next);
            }
}

} // namespace
