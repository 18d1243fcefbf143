// The per-job generator's mapper: the sampler of the request's settings, or
// the test-volume mapper when they ask for it.
#include "lib/core/Camera.h"
#include "lib/core/ZEPRA_Random.h"
#include "lib/diagnostics/TestVolume.h"
#include "lib/mapper/CellByCellSamplerBase.h"
#include "lib/mapper/SamplerSettings.h"
#include "lib/object/AnyValueArray.h"
#include "lib/object/UnstructuredVolumeObject.h"
#include "server/Argument.h"
#include "server/PointObjectGenerator.h"
#include "server/RequestSettings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// The settings of dravo_server without options.
RequestSettings plainSettings()
{
    // Static, so the record and its argument strings outlive the returned settings however those
    // keep them. Each call still returns a separate settings object that a test can change.
    static char name[] = "dravo_server";
    static char* argv[] = {name, nullptr};
    static const Argument record(1, argv);
    return RequestSettings(record, record.samplingMethod);
}

// One tetrahedron with the node values `values`.
template <typename T>
std::unique_ptr<orvi::UnstructuredVolumeObject> tetrahedron(const T (&values)[4])
{
    // Three corners on the axes and the fourth at the origin.
    const float xyz[] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    const unsigned int connections[] = {0, 1, 2, 3};
    orvi::AnyValueArray array;
    // allocate<T> fixes the element type of the untyped array, so int and float nodes take the
    // same path. `values` is a reference to an array, so sizeof covers all four elements and not a
    // pointer.
    std::memcpy(array.allocate<T>(4), values, sizeof values);
    return std::make_unique<orvi::UnstructuredVolumeObject>(
        orvi::VolumeObjectBase::Tetrahedra, 4, 1, 1, orvi::ValueArray<float>(xyz, 12),
        orvi::ValueArray<unsigned int>(connections, 4), array);
}

TEST(PointObjectGenerator, TestVolumeOptionRunsTheTestVolumeMapper)
{
    RequestSettings settings = plainSettings();
    settings.testVolume = true;
    // Asks for an ordinary sampler as well, to show that the test-volume option wins over the
    // sampling method.
    settings.samplingMethod = orvi::SamplingMethod::Metropolis;
    const int node_values[] = {10, 20, 30, 40};
    const auto volume = tetrahedron(node_values);

    // The random generator is global, so it is initialised and seeded here to keep the result
    // independent of tests that ran earlier.
    zp_random.init();
    zp_random.seed(1);
    const orvi::Camera camera(true);
    orvi::PointObjectGenerator generator;
    std::unique_ptr<orvi::PointObject> result(
        generator.sampling(settings, camera, volume.get(), 1, 100.0f));
    ASSERT_NE(result, nullptr);
    // The generator returns the mapper itself through its point object base, so the cast can
    // recover it and ask for its success flag.
    const auto* mapper = dynamic_cast<const orvi::TestVolume*>(result.get());
    ASSERT_NE(mapper, nullptr);
    EXPECT_TRUE(mapper->isSuccess());
    EXPECT_STREQ(result->className(), "orvi::TestVolume");
    EXPECT_GT(result->coords().size(), 0u);
    EXPECT_EQ(result->colors().size(), result->coords().size());
}

// The sampler of the settings' method, at the level and step the generator
// is given (not the settings' own), with the settings' other values.
TEST(PointObjectGenerator, SamplesWithTheRequestsSettings)
{
    RequestSettings request = plainSettings();
    // Level 7 and step 9 are decoys: the call below passes level 1 and step 0.25, and using the
    // settings' own values would change the particles. The density has no such argument and must
    // come from the settings.
    request.subpixelLevel = 7;
    request.samplingStep = 9.0f;
    request.particleDensity = 0.5f;
    const float node_values[] = {0.1f, 0.4f, 0.7f, 1.0f};
    const auto volume = tetrahedron(node_values);
    const orvi::Camera camera(true);

    using orvi::SamplingMethod;
    struct Case {
        SamplingMethod method;
        const char* line;
        const char* sampler;
    };
    const Case cases[] = {
        {SamplingMethod::Uniform, "\nCPU - Uniform sampling\n", "orvi::CellByCellUniformSampling"},
        {SamplingMethod::Rejection, "\nCPU - Rejection sampling\n",
         "orvi::CellByCellRejectionSampling"},
        {SamplingMethod::Metropolis, "\nCPU - Metropolis sampling\n",
         "orvi::CellByCellMetropolisSampling"},
    };
    for (const Case& c : cases) {
        request.samplingMethod = c.method;
        const char letter = orvi::SamplingLetter(c.method);
        orvi::PointObjectGenerator generator;
        // GoogleTest allows one stdout capture at a time, so each one is closed before the next
        // starts and before an assertion can leave the test.
        testing::internal::CaptureStdout();
        zp_random.init();
        zp_random.seed(2);
        std::unique_ptr<orvi::PointObject> result(
            generator.sampling(request, camera, volume.get(), 1, 0.25f));
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_NE(result, nullptr);
        // Searching backwards from position 0 can match only at the start, so the method's line
        // has to be the first output.
        EXPECT_EQ(out.rfind(c.line, 0), 0u) << out;
        EXPECT_STREQ(result->className(), c.sampler);

        // Builds the reference directly with MakeSampler, putting in the level and step that the
        // generator was given.
        orvi::SamplerSettings settings = request.samplerSettings();
        settings.subpixelLevel = 1;
        settings.samplingStep = 0.25f;
        testing::internal::CaptureStdout();
        zp_random.init();
        // The same seed as before the generator's run: both samplers must draw the same random
        // sequence for their coordinates to match byte for byte.
        zp_random.seed(2);
        const std::unique_ptr<orvi::CellByCellSamplerBase> expected =
            orvi::MakeSampler(settings, &camera, volume.get(), request.transferFunction);
        testing::internal::GetCapturedStdout();
        // Without this check two empty results would compare as equal and the test would prove
        // nothing.
        ASSERT_GT(expected->nvertices(), 0u) << letter;
        ASSERT_EQ(result->nvertices(), expected->nvertices()) << letter;
        EXPECT_EQ(std::memcmp(result->coords().pointer(), expected->coords().pointer(),
                              expected->coords().byteSize()),
                  0)
            << letter;
    }
}

} // namespace
