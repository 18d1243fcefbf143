// The rejection sampler's density lookups, its count rule and the limit on
// the trials of a cell.
#include "tests/mapper/SamplingTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using namespace samplingtest;
namespace gen = orvi::CellByCellParticleGenerator;

// One tetrahedron with the given node values, in a box of edge 1.
std::unique_ptr<UnstructuredVolumeObject> oneTetrahedron(const std::vector<float>& values)
{
    return makeVolume<float>(VolumeObjectBase::Tetrahedra,
                             {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}, {0, 1, 2, 3}, values);
}

// An opacity table over [0, 255] whose entry i is `opacity(i)`.
orvi::TransferFunction table(const std::function<float(std::size_t)>& opacity,
                             std::size_t resolution = 256)
{
    orvi::TransferFunction tf(resolution);
    std::vector<float> entries(resolution);
    for (std::size_t i = 0; i < resolution; ++i)
        entries[i] = opacity(i);
    tf.setOpacityMap(orvi::OpacityMap(orvi::ValueArray<float>(entries)));
    tf.setRange(0.0f, float(resolution - 1));
    return tf;
}

// A rejection sampler that has built its density map for `tf`, and that map.
struct Lookups {
    std::unique_ptr<orvi::Camera> cam = camera();
    std::unique_ptr<UnstructuredVolumeObject> volume = oneTetrahedron({0, 0, 0, 0});
    std::unique_ptr<orvi::CellByCellRejectionSampling> sampler;
    orvi::ValueArray<float> map;

    explicit Lookups(const orvi::TransferFunction& tf)
    {
        seedStream(1);
        testing::internal::CaptureStdout();
        sampler = std::make_unique<orvi::CellByCellRejectionSampling>(
            cam.get(), volume.get(), 1, 0.05f, tf, nullptr, CrapRegion(), 1.0f, 0.0f);
        testing::internal::GetCapturedStdout();
        map = gen::CalculateDensityMap(cam.get(), volume.get(), 1, 0.05f, tf.opacityMap());
    }
};

float rising(std::size_t i) { return 0.001f * float(i % 7) + 0.0001f * float(i); }

TEST(RejectionLookups, DensityIsInterpolatedBetweenEntries)
{
    const Lookups l(table(rising));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto& m = l.map;
    struct Case {
        const char* name;
        float value, density;
    };
    const Case cases[] = {
        {"the minimum", 0.0f, m[0]},
        {"an entry", 17.0f, m[17]},
        {"between entries 3 and 4", 3.5f, m[3] + 0.5f * (m[4] - m[3])},
        {"in the last interval", 254.75f, m[254] + 0.75f * (m[255] - m[254])},
        {"the maximum", 255.0f, m[255]},
        {"between the last entry and the next", 255.5f, m[255]},
        {"far above", 1e6f, m[255]},
        {"NaN", nan, 0.0f},
        // Below the minimum the first segment continues.
        {"below the minimum", -2.0f, m[0] - 2.0f * (m[1] - m[0])},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(l.sampler->calculate_density(c.value), c.density) << c.name;
}

TEST(RejectionLookups, MaximumDensityBoundsTheInterval)
{
    const Lookups l(table(rising));
    const auto& m = l.map;
    // Both ends inside [3, 4): entry 4 takes part although it lies above.
    EXPECT_FLOAT_EQ(l.sampler->calculate_maximum_density(3.2f, 3.5f),
                    std::max(m[4], l.sampler->calculate_density(3.5f)));
    // Entries 11 to 20 and the interpolated ends.
    float inner = 0;
    for (std::size_t k = 11; k <= 20; ++k)
        inner = std::max(inner, m[k]);
    EXPECT_FLOAT_EQ(l.sampler->calculate_maximum_density(10.5f, 20.5f),
                    std::max({inner, l.sampler->calculate_density(10.5f),
                              l.sampler->calculate_density(20.5f)}));
    // Ends beyond the table are held to its last entry.
    float all = 0;
    for (std::size_t k = 0; k < 256; ++k)
        all = std::max(all, m[k]);
    EXPECT_FLOAT_EQ(l.sampler->calculate_maximum_density(-50.0f, 1e9f),
                    std::max(all, l.sampler->calculate_density(-50.0f)));
    for (float lo = 0; lo < 250; lo += 3.7f) {
        const float bound = l.sampler->calculate_maximum_density(lo, lo + 5.3f);
        for (float v = lo; v <= lo + 5.3f; v += 0.1f)
            ASSERT_GE(bound, l.sampler->calculate_density(v)) << lo << " " << v;
    }

    testing::internal::CaptureStderr();
    EXPECT_EQ(l.sampler->calculate_maximum_density(2.0f, 1.0f), 0.0f);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "undefined use of calculate_maximum_density."),
              std::string::npos);
}

TEST(RejectionLookups, NumberOfParticlesDrawsOnce)
{
    const Lookups l(table(rising));
    for (int seed = 1; seed <= 20; ++seed) {
        seedStream(seed);
        const float r = float(nextDraw() - 1.0);
        const double after = nextDraw();
        seedStream(seed);
        EXPECT_EQ(l.sampler->calculate_number_of_particles(0.0f, 5.0f), 0u);
        seedStream(seed);
        EXPECT_EQ(l.sampler->calculate_number_of_particles(0.3f, 1.0f), r < 0.3f ? 1u : 0u);
        EXPECT_EQ(nextDraw(), after);
    }
}

TEST(RejectionSampling, ACellWhoseTrialsFailStopsAtItsLimit)
{
    // Node values 0, 0, 0, 255: the bound is the density of the last entry,
    // every point below it has a density millions of times smaller, so no
    // trial of the cell is ever kept within its limit.
    const float low = 1e-6f;
    const orvi::TransferFunction tf = table([&](std::size_t i) { return i == 255 ? 0.9f : low; });
    auto cam = camera();
    auto volume = oneTetrahedron({0, 0, 0, 255});
    const gen::DensityModel m = model(*cam, *volume, 1, 0.05f);
    const float density =
        gen::CalculateDensity(low, m.sampling_volume_inverse, m.max_opacity, m.max_density);
    // The factor that makes volume × factor × density 3.
    const float volume_of_cell = 0.166666f;
    const float factor = 3.0f / (volume_of_cell * density);
    const float expected = volume_of_cell * factor * density;

    seedStream(40);
    const float r = float(nextDraw() - 1.0);
    const std::size_t n = std::size_t(expected) + (expected - std::floor(expected) > r ? 1 : 0);
    ASSERT_GE(n, 2u);
    seedStream(40);
    testing::internal::CaptureStdout();
    const orvi::CellByCellRejectionSampling s(cam.get(), volume.get(), 1, 0.05f, tf, nullptr,
                                              CrapRegion(), factor, 0.0f);
    testing::internal::GetCapturedStdout();
    const double next = nextDraw();
    EXPECT_LT(s.nvertices(), n);
    EXPECT_TRUE(s.isSuccess());
    // The count draw, then three draws for the point and one for the test
    // per trial, for the cell's whole allowance of trials.
    seedStream(40);
    const std::size_t draws = 1 + 4 * n * orvi::CellByCellRejectionSampling::MaxTrialsPerParticle;
    for (std::size_t k = 0; k < draws; ++k)
        nextDraw();
    EXPECT_EQ(nextDraw(), next);
}

} // namespace
