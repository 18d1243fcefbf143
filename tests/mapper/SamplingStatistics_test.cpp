// What the three samplers share, checked statistically with fixed seeds: the
// number of particles follows volume × factor × density, particles are
// uniform where the density is, each lies in its own cell, the three methods
// agree in distribution, one thread reproduces a run and takes exactly the
// draws of its cells, and many threads sample safely.
#include "tests/mapper/SamplingTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <set>

namespace {

using namespace samplingtest;
namespace gen = orvi::CellByCellParticleGenerator;

// A constant opacity whose density gives about `particles` particles in a
// volume of total cell volume `total`.
struct ConstantField {
    SamplerArgs setup;
    double density = 0;
    double total = 0;

    ConstantField(const orvi::Camera& cam, const VolumeObjectBase& volume, double particles,
                  float factor)
    {
        setup.camera = &cam;
        setup.particleDensity = factor;
        const gen::DensityModel m = model(cam, volume, setup.subpixelLevel, setup.samplingStep);
        total = gen::CalculateTotalVolume(&volume);
        const float opacity = opacityFor(particles / total / factor, m);
        setup.tf = constantOpacity(opacity);
        density = gen::CalculateDensity(opacity, m.sampling_volume_inverse, m.max_opacity,
                                        m.max_density);
    }
};

TEST(SamplingStatistics, CountFollowsVolumeTimesFactorTimesDensity)
{
    auto cam = camera();
    const Grid grid{6, 0, 1};
    std::unique_ptr<UnstructuredVolumeObject> volumes[] = {hexahedra<float>(grid, constant),
                                                           tetrahedra<float>(grid, constant)};
    for (const auto& volume : volumes)
        for (float factor : {1.0f, 2.5f})
            for (Method method : allMethods) {
                const ConstantField field(*cam, *volume, 20000, factor);
                seedStream(7);
                const Sampled s = quietSample(method, volume.get(), field.setup);
                ASSERT_TRUE(s.mapper->isSuccess()) << name(method);
                // Each cell rounds its share up or down by one draw: the
                // variance is at most a quarter per cell.
                const double expected = field.total * factor * field.density;
                const double sigma = std::sqrt(volume->ncells() / 4.0);
                EXPECT_NEAR(double(s->nvertices()), expected, 5 * sigma + 1e-3 * expected)
                    << name(method) << ", factor " << factor << ", " << volume->ncells()
                    << " cells";
                EXPECT_EQ(s->ncolors(), s->nvertices());
                EXPECT_EQ(s->nnormals(), s->nvertices());
                ASSERT_EQ(s->nsizes(), 1u);
                EXPECT_EQ(s->size(0), 1.0f);
            }
}

TEST(SamplingStatistics, ConstantDensityIsUniformInSpace)
{
    auto cam = camera();
    const Grid grid{6, 0, 1};
    std::unique_ptr<UnstructuredVolumeObject> volumes[] = {hexahedra<float>(grid, constant),
                                                           tetrahedra<float>(grid, constant)};
    // 5 x 5 x 5 bins, across the cell faces; chi-square with 124 degrees of
    // freedom stays below 178 with probability 0.999.
    const int bins = 5;
    for (const auto& volume : volumes)
        for (Method method : allMethods) {
            const ConstantField field(*cam, *volume, 25000, 1.0f);
            seedStream(11);
            const Sampled s = quietSample(method, volume.get(), field.setup);
            std::vector<double> counts(bins * bins * bins, 0.0);
            for (std::size_t i = 0; i < s->nvertices(); ++i) {
                const V3 p = s->coord(i);
                int b[3];
                for (int a = 0; a < 3; ++a)
                    b[a] = std::min(bins - 1, std::max(0, int(p[a] * bins)));
                counts[b[0] + bins * (b[1] + bins * b[2])] += 1;
            }
            const double mean = double(s->nvertices()) / counts.size();
            double chi2 = 0;
            for (double c : counts)
                chi2 += (c - mean) * (c - mean) / mean;
            EXPECT_LT(chi2, 178.0) << name(method) << ", " << volume->ncells() << " cells";
        }
}

TEST(SamplingStatistics, EveryParticleLiesInItsOwnCell)
{
    auto cam = camera();
    const Threads one(1);
    const Grid grid{4, -2, 2};
    auto ramp = [](double x, double y, double z) { return (x + y + z + 6) / 12; };
    std::unique_ptr<UnstructuredVolumeObject> volumes[] = {
        hexahedra<float>(grid, ramp), tetrahedra<float>(grid, ramp),
        triangles<float>(Grid{8, -2, 2}, ramp)};
    for (const auto& volume : volumes)
        for (Method method : allMethods) {
            SamplerArgs setup;
            setup.camera = cam.get();
            setup.tf = rampOpacity(0.05f);
            seedStream(3);
            const Sampled s = quietSample(method, volume.get(), setup);
            ASSERT_GT(s->nvertices(), 500u) << name(method);
            const V3 lo = volume->minObjectCoord(), hi = volume->maxObjectCoord();
            for (std::size_t i = 0; i < s->nvertices(); ++i)
                for (int a = 0; a < 3; ++a) {
                    ASSERT_GE(s->coord(i)[a], lo[a]) << name(method);
                    ASSERT_LE(s->coord(i)[a], hi[a]) << name(method);
                }
            // One thread samples the cells in order, so each particle must
            // lie in a cell no earlier than the previous particle's.
            const std::vector<long> cells = cellsInOrder(*volume, *s);
            EXPECT_EQ(std::count(cells.begin(), cells.end(), -1L), 0)
                << name(method) << ", cell type " << volume->cellType();
            EXPECT_GT(std::set<long>(cells.begin(), cells.end()).size(), volume->ncells() / 2)
                << name(method);
        }
}

TEST(SamplingStatistics, MethodsAgreeOnAFieldWithAGradient)
{
    auto cam = camera(128, 128);
    // Cells small against the gradient: uniform sampling is flat inside each
    // cell, the other two follow the density there, and the difference must
    // stay well below what the test can see.
    auto volume = hexahedra<float>(Grid{12, 0, 1}, [](double x, double, double) { return x; });
    SamplerArgs setup;
    setup.camera = cam.get();
    setup.samplingStep = 0.2f;
    setup.tf = rampOpacity(0.5f);
    std::vector<double> xs[3];
    for (Method method : allMethods) {
        seedStream(5);
        const Sampled s = quietSample(method, volume.get(), setup);
        for (std::size_t i = 0; i < s->nvertices(); ++i)
            xs[int(method)].push_back(s->coord(i)[0]);
        ASSERT_GT(xs[int(method)].size(), 8000u) << name(method);
        // The density -log(1 - x / 2) puts the mean of x at 0.6853.
        const double mean =
            std::accumulate(xs[int(method)].begin(), xs[int(method)].end(), 0.0) /
            xs[int(method)].size();
        EXPECT_NEAR(mean, 0.6853, 0.01) << name(method);
    }
    for (int a = 0; a < 3; ++a)
        for (int b = a + 1; b < 3; ++b)
            EXPECT_LT(ksStatistic(xs[a], xs[b]), ksCritical(xs[a].size(), xs[b].size()))
                << name(allMethods[a]) << " and " << name(allMethods[b]);
}

TEST(SamplingStatistics, OneThreadReproducesARunDrawForDraw)
{
    auto cam = camera();
    const Threads one(1);
    const Grid grid{5, 0, 1};
    std::unique_ptr<UnstructuredVolumeObject> volumes[] = {
        hexahedra<float>(grid, constant), tetrahedra<float>(grid, constant),
        triangles<float>(Grid{10, 0, 1}, constant)};
    for (const auto& volume : volumes) {
        const bool surface = volume->cellType() == VolumeObjectBase::Triangle;
        const std::size_t per_point = surface ? 2 : 3;
        ConstantField field(*cam, *volume, 3000, 1.0f);
        // Cells whose node 0 lies at x above 0.7 are cropped: they draw nothing.
        field.setup.crop.set_enable(1);
        field.setup.crop.set(-1, -1, -1, 0.7f, 2, 2);
        std::size_t inside = 0;
        for (std::size_t c = 0; c < volume->ncells(); ++c) {
            const unsigned int node = volume->connections()[c * volume->cellType()];
            inside += volume->coords()[3 * node] <= 0.7f;
        }
        for (Method method : allMethods) {
            seedStream(21);
            const Sampled first = quietSample(method, volume.get(), field.setup);
            const double next = nextDraw();
            seedStream(21);
            const Sampled second = quietSample(method, volume.get(), field.setup);
            EXPECT_TRUE(sameParticles(*first, *second)) << name(method);

            // With a constant density every trial is kept without a draw of
            // its own (Metropolis) or with one (rejection); a Metropolis walk
            // first draws its start point.
            const std::size_t particles = first->nvertices();
            const std::vector<long> cells = cellsInOrder(*volume, *first);
            const std::size_t walks = std::set<long>(cells.begin(), cells.end()).size();
            std::size_t draws = inside;
            if (method == Method::Uniform)
                draws += per_point * particles;
            else if (method == Method::Rejection)
                draws += (per_point + 1) * particles;
            else
                draws += per_point * (particles + walks);
            seedStream(21);
            for (std::size_t k = 0; k < draws; ++k)
                nextDraw();
            EXPECT_EQ(nextDraw(), next) << name(method) << ", cell type " << volume->cellType();
        }
    }
}

TEST(SamplingStatistics, ManyThreadsSampleSafely)
{
    auto cam = camera();
    auto volume = tetrahedra<float>(Grid{6, 0, 1}, constant);
    for (int threads : {8, 15}) {
        const Threads team(threads);
        for (Method method : allMethods) {
            const ConstantField field(*cam, *volume, 20000, 1.0f);
            seedStream(9);
            const Sampled s = quietSample(method, volume.get(), field.setup);
            ASSERT_TRUE(s.mapper->isSuccess());
            const double expected = field.total * field.density;
            EXPECT_NEAR(double(s->nvertices()), expected,
                        5 * std::sqrt(volume->ncells() / 4.0) + 1e-3 * expected)
                << name(method) << ", " << threads << " threads";
            EXPECT_EQ(s->ncolors(), s->nvertices());
            EXPECT_EQ(s->nnormals(), s->nvertices());
            for (std::size_t i = 0; i < s->nvertices(); ++i)
                for (int a = 0; a < 3; ++a) {
                    ASSERT_GE(s->coord(i)[a], 0.0f);
                    ASSERT_LE(s->coord(i)[a], 1.0f);
                }
        }
    }
}

TEST(SamplingStatistics, SharedArraysKeepTheirHolders)
{
    // The arrays every thread reads are shared, never copied, inside the
    // parallel region: their holder counts come back unchanged.
    auto cam = camera();
    auto volume = hexahedra<float>(Grid{6, 0, 1}, constant);
    SamplerArgs setup;
    setup.camera = cam.get();
    setup.tf = constantOpacity(0.2f);
    const orvi::ReferenceCounter* counters[] = {
        volume->coords().counter(), volume->connections().counter(), volume->values().counter(),
        setup.tf.colorMap().table().counter(), setup.tf.opacityMap().table().counter()};
    std::vector<std::size_t> before;
    for (const auto* c : counters)
        before.push_back(c->value());
    const Threads team(8);
    for (Method method : allMethods) {
        seedStream(2);
        quietSample(method, volume.get(), setup);
        for (std::size_t k = 0; k < before.size(); ++k)
            EXPECT_EQ(counters[k]->value(), before[k]) << name(method) << ", array " << k;
    }
}

} // namespace
