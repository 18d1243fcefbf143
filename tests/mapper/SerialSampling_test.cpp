// The one-thread paths of the value types other than float: they sample
// exactly as the float path does on one thread (for values that convert to
// float exactly), read only component 0, the density map and the colour map,
// and refuse what they cannot sample.
#include "tests/mapper/SamplingTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace {

using namespace samplingtest;

// Whole values from 0 to 100, exact in every value type.
double percent(double x, double y, double z)
{
    return std::round(100 * x * (0.5 + y / 2) * (1 - z / 2));
}

using OtherTypes = ::testing::Types<char, unsigned char, short, unsigned short, int,
                                    unsigned int, long, unsigned long, double>;
template <typename T>
class SerialSampling : public ::testing::Test {};
TYPED_TEST_SUITE(SerialSampling, OtherTypes);

TYPED_TEST(SerialSampling, SamplesAsTheFloatPathDoes)
{
    using T = TypeParam;
    auto cam = camera();
    const Threads one(1);
    const Grid grid{3, 0, 1};
    auto reference = hexahedra<float>(grid, percent);
    auto typed = hexahedra<T>(grid, percent);
    SamplerArgs args;
    args.camera = cam.get();
    args.tf = rampOpacity(0.4f, 0.0f, 100.0f);
    for (Method method : allMethods) {
        seedStream(30);
        const Sampled want = quietSample(method, reference.get(), args);
        ASSERT_GT(want->nvertices(), 200u) << name(method);
        seedStream(30);
        testing::internal::CaptureStderr();
        const Sampled got = quietSample(method, typed.get(), args);
        const std::string err = testing::internal::GetCapturedStderr();
        if (method == Method::Rejection &&
            (std::is_same_v<T, long> || std::is_same_v<T, unsigned long>)) {
            EXPECT_NE(err.find(std::string("Unsupported data type '") +
                               typed->values().typeInfo()->typeName() + "'."),
                      std::string::npos)
                << err;
            EXPECT_FALSE(got.mapper->isSuccess());
            EXPECT_EQ(got->nvertices(), 0u);
            continue;
        }
        EXPECT_TRUE(err.empty()) << err;
        EXPECT_TRUE(got.mapper->isSuccess()) << name(method);
        EXPECT_TRUE(sameParticles(*got, *want)) << name(method);
    }
}

TEST(SerialSampling, IgnoresCropFactorAndOtherComponents)
{
    auto cam = camera();
    const Grid grid{3, 0, 1};
    auto single = hexahedra<short>(grid, percent);
    auto doubled = hexahedra<short>(grid, percent, 2);
    SamplerArgs args;
    args.camera = cam.get();
    args.tf = rampOpacity(0.4f, 0.0f, 100.0f);
    for (Method method : allMethods) {
        seedStream(31);
        const Sampled want = quietSample(method, single.get(), args);
        ASSERT_GT(want->nvertices(), 100u);
        SamplerArgs other = args;
        other.crop.set_enable(1);
        other.crop.set(5, 5, 5, 6, 6, 6);
        other.particleDensity = 3.0f;
        other.gradientComponent = 1;
        seedStream(31);
        EXPECT_TRUE(sameParticles(*quietSample(method, single.get(), other), *want))
            << name(method);
        // A second component changes nothing either; the uniform sampler
        // alone reads the value range, which the magnitudes of two
        // components change.
        if (method == Method::Uniform)
            continue;
        seedStream(31);
        EXPECT_TRUE(sameParticles(*quietSample(method, doubled.get(), other), *want))
            << name(method);
    }
}

TEST(SerialSampling, BuildsItsDensityMapBesideASynthesizer)
{
    // The synthesizer serves single-precision values only; the other types
    // still need the density map, which is built for them.
    auto cam = camera();
    auto volume = hexahedra<unsigned short>(Grid{3, 0, 1}, percent);
    SamplerArgs args;
    args.camera = cam.get();
    args.tf = rampOpacity(0.4f, 0.0f, 100.0f);
    for (Method method : allMethods) {
        seedStream(33);
        const Sampled want = quietSample(method, volume.get(), args);
        auto synth = plainSynthesizer(constantOpacity(0.9f));
        SamplerArgs with = args;
        with.synthesizer = synth.get();
        seedStream(33);
        testing::internal::CaptureStderr();
        const Sampled got = quietSample(method, volume.get(), with);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << name(method);
        EXPECT_TRUE(got.mapper->isSuccess()) << name(method);
        ASSERT_GT(want->nvertices(), 100u);
        EXPECT_TRUE(sameParticles(*got, *want)) << name(method);
    }
}

TEST(SerialSampling, CellTypesWithoutASerialPath)
{
    auto cam = camera();
    auto surface = triangles<int>(Grid{3, 0, 1}, percent);
    SamplerArgs args;
    args.camera = cam.get();
    args.tf = rampOpacity(0.4f, 0.0f, 100.0f);
    for (Method method : allMethods) {
        seedStream(32);
        testing::internal::CaptureStderr();
        const Sampled s = quietSample(method, surface.get(), args);
        const std::string err = testing::internal::GetCapturedStderr();
        if (method == Method::Uniform) {
            // Only the uniform path samples surfaces.
            EXPECT_TRUE(s.mapper->isSuccess());
            EXPECT_GT(s->nvertices(), 10u);
        } else {
            EXPECT_NE(err.find("Unsupported cell type."), std::string::npos) << name(method);
            EXPECT_FALSE(s.mapper->isSuccess());
            EXPECT_EQ(s->nvertices(), 0u);
        }
    }
}

} // namespace
