// What only the uniform sampler does: its constructor with a flag, and its
// reading of the transfer function over the volume's own value range.
#include "tests/mapper/SamplingTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace samplingtest;

TEST(UniformSampling, TheFlagOfItsOwnConstructorChangesNothing)
{
    auto cam = camera();
    const Threads one(1);
    auto volume = tetrahedra<float>(Grid{3, 0, 1}, [](double x, double y, double) { return x * y; });
    const orvi::TransferFunction tf = rampOpacity(0.3f);
    auto run = [&](auto make) {
        seedStream(17);
        testing::internal::CaptureStdout();
        auto s = make();
        testing::internal::GetCapturedStdout();
        return s;
    };
    using U = orvi::CellByCellUniformSampling;
    const auto with_true = run([&] {
        return std::make_unique<U>(cam.get(), volume.get(), 1, 0.05f, tf, nullptr, 0, CrapRegion(),
                                   true, 0.0f);
    });
    const auto with_false = run([&] {
        return std::make_unique<U>(cam.get(), volume.get(), 1, 0.05f, tf, nullptr, 0, CrapRegion(),
                                   false, 0.0f);
    });
    const auto plain = run([&] {
        return std::make_unique<U>(cam.get(), volume.get(), 1, 0.05f, tf, nullptr, 0, CrapRegion(),
                                   1.0f, false, 0.0f);
    });
    ASSERT_GT(plain->nvertices(), 100u);
    EXPECT_TRUE(sameParticles(*with_true, *plain));
    EXPECT_TRUE(sameParticles(*with_false, *plain));
}

TEST(UniformSampling, ReadsTheTablesOverTheVolumesRange)
{
    auto cam = camera();
    const Threads one(1);
    auto volume = hexahedra<float>(Grid{3, 0, 1}, [](double x, double, double) { return x; });
    SamplerArgs own, wide;
    own.camera = wide.camera = cam.get();
    own.tf = rampOpacity(0.3f, 0.0f, 1.0f);
    wide.tf = rampOpacity(0.3f, -5.0f, 20.0f);
    for (Method method : allMethods) {
        seedStream(18);
        const Sampled a = quietSample(method, volume.get(), own);
        seedStream(18);
        const Sampled b = quietSample(method, volume.get(), wide);
        ASSERT_GT(a->nvertices(), 100u);
        // Only the uniform sampler gives the transfer function the volume's
        // range; the others read it over its own.
        EXPECT_EQ(sameParticles(*a, *b), method == Method::Uniform) << name(method);
    }
}

} // namespace
