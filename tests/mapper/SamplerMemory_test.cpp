// A sampler asked for more particles than memory holds fails that volume
// alone: no particles, not successful, a report, and the next run as sound
// as before. Each case runs in a child process of its own under a lowered
// address-space limit, where an allocation failure inside the threads would
// otherwise end the whole process.
#include "tests/mapper/SamplingTestSupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace samplingtest;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// The process's address space now, in bytes.
size_t addressSpace()
{
    unsigned long pages = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm) {
        if (std::fscanf(statm, "%lu", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    return static_cast<size_t>(pages) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

void setSoftLimit(rlim_t bytes)
{
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_AS, &limit);
}

enum class Path { Synthesized, Plain, Serial };

struct Case {
    Path path;
    int threads;
    const char* name;
};

// In the child: a run at density 1, the same run at a density whose
// particles need some hundred gigabytes under a limit of 64 MiB above the
// process's size, then the first run again with the limit lifted. Exits 0
// when the huge run failed cleanly and the last run equals the first.
void runInChild(Method method, const Case& c)
{
    const Threads team(c.threads);
    const auto cam = camera(32, 32);
    const Grid g{6, 0.0f, 1.0f};
    std::unique_ptr<VolumeObjectBase> volume;
    if (c.path == Path::Serial)
        volume = hexahedra<double>(g, [](double x, double y, double z) { return x * y + z / 2; });
    else
        volume = tetrahedra<float>(g, [](double x, double y, double z) { return x * y + z / 2; });
    SamplerArgs args;
    args.camera = cam.get();
    args.samplingStep = 0.05f;
    args.tf = rampOpacity(0.5f, 0.0f, 1.5f);
    const auto synthesizer = plainSynthesizer(args.tf);
    if (c.path == Path::Synthesized)
        args.synthesizer = synthesizer.get();

    seedStream(5);
    const Sampled first = quietSample(method, volume.get(), args);
    const size_t n = first->nvertices();
    if (!first.mapper->isSuccess() || n == 0) {
        std::fprintf(stderr, "the first run gave %zu particles\n", n);
        std::exit(2);
    }

    // Some 4e9 particles of 27 bytes each: the density grows with the
    // square of the subpixel level.
    const size_t level = args.subpixelLevel;
    args.subpixelLevel = level * static_cast<size_t>(std::sqrt(4e9 / static_cast<double>(n)));
    setSoftLimit(static_cast<rlim_t>(addressSpace() + (size_t(64) << 20)));
    const Sampled huge = quietSample(method, volume.get(), args);
    setSoftLimit(RLIM_INFINITY);
    const auto* sampler = dynamic_cast<const orvi::CellByCellSamplerBase*>(huge.points);
    if (huge.mapper->isSuccess() || !sampler || !sampler->outOfMemory() ||
        huge->nvertices() != 0 || huge->coords().size() != 0) {
        std::fprintf(stderr, "the huge run gave %zu particles\n", huge->nvertices());
        std::exit(3);
    }

    args.subpixelLevel = level;
    seedStream(5);
    const Sampled again = quietSample(method, volume.get(), args);
    const auto* resampler = dynamic_cast<const orvi::CellByCellSamplerBase*>(again.points);
    if (!again.mapper->isSuccess() || resampler->outOfMemory() ||
        !sameParticles(*first, *again)) {
        std::fprintf(stderr, "the run after the failure differs from the first\n");
        std::exit(4);
    }
    std::exit(0);
}

TEST(SamplerMemory, AHugeCountFailsTheVolumeAloneAndLeavesTheSamplersSound)
{
    if (kAddressSanitizer)
        GTEST_SKIP() << "the address sanitizer reserves more address space than any limit";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Case cases[] = {
        {Path::Synthesized, 4, "synthesizer, 4 threads"},
        {Path::Synthesized, 1, "synthesizer, 1 thread"},
        {Path::Plain, 3, "density map, 3 threads"},
        {Path::Serial, 1, "double values"},
    };
    for (const Case& c : cases)
        for (Method method : allMethods) {
            SCOPED_TRACE(std::string(name(method)) + ", " + c.name);
            EXPECT_EXIT(runInChild(method, c), testing::ExitedWithCode(0),
                        "Cannot allocate memory for the particles; "
                        "orvi::CellByCell[A-Za-z]+Sampling gives none \\(cells: [0-9]+\\)");
        }
}

} // namespace
