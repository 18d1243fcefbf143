// What each particle carries besides its position: the colour of the value
// at its own point, the normal of the right component with each method's
// sign, and, for the Metropolis walk, the colour and normal of the point it
// repeats.
#include "tests/mapper/SamplingTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace samplingtest;

// A trilinear field: exact in hexahedra, with a gradient that varies.
double product(double x, double y, double z) { return x * y * z; }

TEST(ParticleShading, NormalsFollowEachMethodsSign)
{
    auto cam = camera();
    const Threads one(1);
    // Increasing along +x: Metropolis and uniform normals point down the
    // gradient, rejection normals up it.
    auto volume = tetrahedra<float>(Grid{3, 0, 1}, [](double x, double, double) { return x; });
    for (Method method : allMethods) {
        SamplerArgs args;
        args.camera = cam.get();
        args.tf = constantOpacity(0.3f);
        seedStream(2);
        const Sampled s = quietSample(method, volume.get(), args);
        ASSERT_GT(s->nvertices(), 100u);
        const float sign = method == Method::Rejection ? 1.0f : -1.0f;
        for (std::size_t i = 0; i < s->nnormals(); ++i) {
            const V3 n = s->normal(i);
            ASSERT_NEAR(n[0], sign, 1e-4f) << name(method) << ", particle " << i;
            ASSERT_NEAR(n[1], 0.0f, 1e-4f);
            ASSERT_NEAR(n[2], 0.0f, 1e-4f);
        }
    }
}

TEST(ParticleShading, ColourAndNormalBelongToTheParticlesOwnPoint)
{
    auto cam = camera();
    const Threads one(1);
    auto volume = hexahedra<float>(Grid{3, 0, 1}, product);
    // Opacity rising with the value makes the walk reject trials.
    SamplerArgs args;
    args.camera = cam.get();
    args.tf = rampOpacity(0.4f);
    const orvi::ColorMap& colors = args.tf.colorMap();
    for (Method method : allMethods) {
        seedStream(12);
        const Sampled s = quietSample(method, volume.get(), args);
        ASSERT_GT(s->nvertices(), 500u) << name(method);
        std::size_t repeats = 0;
        for (std::size_t i = 0; i < s->nvertices(); ++i) {
            const V3 p = s->coord(i);
            const orvi::RGBColor want = colors.at(float(product(p[0], p[1], p[2])));
            const orvi::RGBColor got = s->color(i);
            ASSERT_LE(std::abs(int(got.r()) - int(want.r())), 1) << name(method) << " " << i;
            ASSERT_LE(std::abs(int(got.g()) - int(want.g())), 1) << name(method) << " " << i;
            ASSERT_LE(std::abs(int(got.b()) - int(want.b())), 1) << name(method) << " " << i;
            const float sign = method == Method::Rejection ? 1.0f : -1.0f;
            const V3 gradient(p[1] * p[2], p[0] * p[2], p[0] * p[1]);
            ASSERT_NEAR((s->normal(i) - gradient * sign).length(), 0.0, 1e-4)
                << name(method) << " " << i;
            if (i > 0 && (s->coord(i) - s->coord(i - 1)).length() == 0.0)
                ++repeats;
        }
        if (method == Method::Metropolis)
            EXPECT_GT(repeats, 10u) << "the walk should keep some points";
        else
            EXPECT_EQ(repeats, 0u) << name(method);
    }
}

TEST(ParticleShading, NormalsComeFromTheNormalIngredient)
{
    auto cam = camera();
    const Threads one(1);
    // Component 1 is twice component 0.
    auto volume = hexahedra<float>(Grid{3, 0, 1}, product, 2);
    for (Method method : {Method::Metropolis, Method::Uniform}) {
        SamplerArgs args;
        args.camera = cam.get();
        args.tf = rampOpacity(0.3f);
        seedStream(14);
        const Sampled first = quietSample(method, volume.get(), args);
        args.gradientComponent = 1;
        seedStream(14);
        const Sampled second = quietSample(method, volume.get(), args);
        // The same particles and colours (counts and colours come from
        // component 0), normals twice as long.
        ASSERT_EQ(first->nvertices(), second->nvertices()) << name(method);
        ASSERT_GT(first->nvertices(), 100u);
        for (std::size_t i = 0; i < first->nvertices(); ++i) {
            ASSERT_EQ((first->coord(i) - second->coord(i)).length(), 0.0) << name(method);
            ASSERT_EQ(first->color(i).r(), second->color(i).r()) << name(method);
            ASSERT_NEAR((second->normal(i) - first->normal(i) * 2.0f).length(), 0.0, 1e-4)
                << name(method);
        }
    }
}

TEST(ParticleShading, SurfaceNormalsAreTheNegatedFaceNormal)
{
    auto cam = camera();
    // The plane z = x / 2, nodes counter-clockwise from above: the face
    // normal (node 1 - node 0) x (node 2 - node 0) points along (-1/2, 0, 1).
    const Grid grid{4, 0, 1};
    auto volume = triangles<float>(grid, [](double x, double, double) { return x; });
    for (Method method : {Method::Metropolis, Method::Uniform}) {
        SamplerArgs args;
        args.camera = cam.get();
        args.tf = constantOpacity(0.3f);
        seedStream(3);
        const Sampled s = quietSample(method, volume.get(), args);
        ASSERT_GT(s->nvertices(), 50u);
        const float h2 = grid.h() * grid.h();
        for (std::size_t i = 0; i < s->nnormals(); ++i) {
            const V3 n = s->normal(i);
            ASSERT_NEAR(n[0], 0.5f * h2, 1e-6f) << name(method);
            ASSERT_NEAR(n[1], 0.0f, 1e-6f);
            ASSERT_NEAR(n[2], -h2, 1e-6f);
        }
    }
}

} // namespace
