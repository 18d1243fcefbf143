// Sampling through the transfer-function synthesizer, as the particle server
// does: the density model it receives, the histograms of the transfer
// functions' variables, the ranges merged back from the threads' copies, and
// the colour, normal and bound of particles evaluated by the synthesizer.
#include "tests/mapper/SamplingTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numeric>

namespace {

using namespace samplingtest;
namespace gen = orvi::CellByCellParticleGenerator;

// The fields have simple closed forms, so a test can work out the expected value at a point or a
// cell centre: alongX gives averages and bins by hand, product gives a gradient that differs at
// every point.
double alongX(double x, double, double) { return x; }
double product(double x, double y, double z) { return x * y * z; }

// Adds up the bins, which gives how many values were recorded, wherever they fell. A table with no
// bins gives 0.
unsigned long total(const orvi::FrequencyTable& table)
{
    unsigned long sum = 0;
    for (unsigned long b = 0; b < table.nbins(); ++b)
        sum += table[b];
    return sum;
}

TEST(SynthesizedSampling, TheSynthesizerCarriesTheDensityModel)
{
    auto cam = camera();
    auto volume = hexahedra<float>(Grid{3, 0, 1}, constant);
    // The expected model comes from the camera and the volume alone, so one model serves all
    // methods. The three values are compared for exact equality below, so the sampler must reach
    // them by the same arithmetic.
    const gen::DensityModel m = model(*cam, *volume, 1, 0.05f);
    for (Method method : allMethods) {
        // A fresh synthesizer for each method, so that a model left in it by the previous method
        // cannot satisfy the checks.
        auto synth = plainSynthesizer(constantOpacity(0.2f));
        SamplerArgs args;
        args.camera = cam.get();
        // The mapper's own table is not read: it may have no entries.
        args.tf = orvi::TransferFunction(0);
        args.synthesizer = synth.get();
        seedStream(1);
        testing::internal::CaptureStderr();
        const Sampled s = quietSample(method, volume.get(), args);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << name(method);
        EXPECT_TRUE(s.mapper->isSuccess()) << name(method);
        EXPECT_GT(s->nvertices(), 100u) << name(method);
        EXPECT_EQ(synth->getMaxOpacity(), m.max_opacity);
        EXPECT_EQ(synth->getMaxDensity(), m.max_density);
        EXPECT_EQ(synth->getSamplingVolumeInverse(), m.sampling_volume_inverse);
    }
}

// With a constant opacity the density does not depend on the evaluated value, so from one seed on
// one thread both paths must consume the same random numbers and place the same points.
// Coordinates and normals are compared byte for byte; colours are not compared.
TEST(SynthesizedSampling, ConstantOpacityPlacesTheParticlesOfThePlainPath)
{
    auto cam = camera();
    const Threads one(1);
    auto volume = tetrahedra<float>(Grid{3, 0, 1}, alongX);
    const orvi::TransferFunction tf = constantOpacity(0.2f);
    for (Method method : allMethods) {
        SamplerArgs plain;
        plain.camera = cam.get();
        plain.tf = tf;
        seedStream(5);
        const Sampled want = quietSample(method, volume.get(), plain);
        auto synth = plainSynthesizer(tf);
        SamplerArgs synthesized = plain;
        synthesized.synthesizer = synth.get();
        seedStream(5);
        const Sampled got = quietSample(method, volume.get(), synthesized);
        ASSERT_GT(want->nvertices(), 100u);
        // This must stop the test before the comparisons below: they read as many bytes as the
        // plain result holds, and would run past the end of a shorter one.
        ASSERT_EQ(got->nvertices(), want->nvertices()) << name(method);
        EXPECT_EQ(std::memcmp(got->coords().pointer(), want->coords().pointer(),
                              want->coords().byteSize()),
                  0)
            << name(method);
        EXPECT_EQ(std::memcmp(got->normals().pointer(), want->normals().pointer(),
                              want->normals().byteSize()),
                  0)
            << name(method);
    }
}

// Each table holds one value per cell that passes the crop. The 4 x 4 x 4 grid has 16 cells in
// each column along x, so the three columns kept give 3 * 16 = 48 values.
TEST(SynthesizedSampling, HistogramsOfTheBoundVariables)
{
    auto cam = camera();
    // Cells in column i along x average (i + 1/2) / 4; the crop keeps the
    // three columns whose node 0 lies at x <= 0.6.
    auto volume = hexahedra<float>(Grid{4, 0, 1}, alongX);
    CrapRegion crop;
    crop.set_enable(1);
    // Only the upper x bound cuts anything. The column starting at x = 0.5 reaches to 0.75, past
    // the bound, but is kept whole because its node 0 is inside; the one starting at 0.75 is
    // dropped.
    crop.set(-1, -1, -1, 0.6f, 2, 2);
    const orvi::TransferFunction unit = rampOpacity(0.2f, 0.0f, 1.0f);
    const orvi::TransferFunction twice = rampOpacity(0.2f, 0.0f, 2.0f);
    // Each function has its own upper end, so the range of a table tells which function filled it.
    const orvi::TransferFunction fourfold = rampOpacity(0.2f, 0.0f, 4.0f);
    for (Method method : allMethods) {
        // s1 and t1 share slot 0, which takes the last of them in name order.
        auto synth = synthesizer({{"s1", fourfold, "e3", "e3"},
                                  {"t1", unit, "e1", "e1"},
                                  {"t3", twice, "e3", "e3"},
                                  {"t7", unit, "e1", "e1"},
                                  {"tx", unit, "e1", "e1"}},
                                 {{"e1", "q1"}, {"e3", "q1*2"}}, "t1*t3", 1);
        SamplerArgs args;
        args.camera = cam.get();
        args.synthesizer = synth.get();
        args.crop = crop;
        seedStream(2);
        const Sampled s = quietSample(method, volume.get(), args);
        ASSERT_TRUE(s.mapper->isSuccess());
        const auto& colors = s->getColorHistogram();
        const auto& opacities = s->getOpacityHistogram();
        ASSERT_EQ(colors.size(), 5u);
        ASSERT_EQ(opacities.size(), 5u);
        // The synthesis uses t1 and t3 alone, which fill slots 0 and 2. The other slots keep
        // tables without bins, and neither t7 nor tx leaves a table in them.
        for (std::size_t slot : {1u, 3u, 4u}) {
            EXPECT_EQ(colors[slot].nbins(), 0u) << name(method) << ", slot " << slot;
            EXPECT_EQ(opacities[slot].nbins(), 0u) << name(method) << ", slot " << slot;
        }
        for (const auto* tables : {&colors, &opacities}) {
            const orvi::FrequencyTable& t1 = (*tables)[0];
            const orvi::FrequencyTable& t3 = (*tables)[2];
            ASSERT_EQ(t1.nbins(), 256u) << name(method);
            ASSERT_EQ(t3.nbins(), 256u) << name(method);
            // This would be 4 if s1 had kept the slot it shares with t1.
            EXPECT_EQ(t1.maxRange(), 1.0);
            EXPECT_EQ(t3.maxRange(), 2.0);
            // One value per cell inside the crop, none for the others.
            EXPECT_EQ(total(t1), 48u) << name(method);
            EXPECT_EQ(total(t3), 48u) << name(method);
            // Rejection is held to the totals only: the bins below follow from cell averages,
            // while it evaluates node values.
            if (method == Method::Rejection)
                continue;
            // The cell averages 0.125, 0.375, 0.625 at bins 31, 95, 159.
            for (unsigned long bin : {31ul, 95ul, 159ul}) {
                // The bin is value / upper end * 255, cut to a whole number: 0.125 * 255 = 31.875
                // gives 31, 0.375 gives 95 and 0.625 gives 159.
                EXPECT_EQ(t1[bin], 16u) << name(method) << ", bin " << bin;
                // The variable of t3 is twice that of t1 and so is its range, so the same cells
                // land in the same bins: 0.25 / 2 * 255 is again 31.875.
                EXPECT_EQ(t3[bin], 16u) << name(method) << ", bin " << bin;
            }
        }
        // The ranges of the threads' copies are merged back: averaged cell
        // values, or for rejection the node values.
        const VariableRange& range = synth->variableRange();
        const bool nodes = method == Method::Rejection;
        // The kept columns have nodes from x = 0 to 0.75 and averages from 0.125 to 0.625. The
        // variable of t3 doubles these, hence 1.5 and 1.25 below.
        EXPECT_FLOAT_EQ(range.min("t1_var_o"), nodes ? 0.0f : 0.125f) << name(method);
        EXPECT_FLOAT_EQ(range.max("t1_var_o"), nodes ? 0.75f : 0.625f) << name(method);
        EXPECT_FLOAT_EQ(range.max("t3_var_c"), nodes ? 1.5f : 1.25f) << name(method);
    }
}

TEST(SynthesizedSampling, BatchModeRecordsNothing)
{
    auto cam = camera();
    auto volume = hexahedra<float>(Grid{3, 0, 1}, alongX);
    for (Method method : allMethods) {
        auto synth = plainSynthesizer(rampOpacity(0.2f));
        // Taken before sampling, because a run merges its ranges into this same synthesizer. An
        // unchanged packed size afterwards means that no variable was added.
        const uint64_t empty = synth->variableRange().byteSize();
        SamplerArgs args;
        args.camera = cam.get();
        args.synthesizer = synth.get();
        args.batchMode = true;
        seedStream(3);
        const Sampled s = quietSample(method, volume.get(), args);
        // Particles must still come out, or the empty tables below would prove nothing.
        EXPECT_GT(s->nvertices(), 100u) << name(method);
        EXPECT_EQ(synth->variableRange().byteSize(), empty) << name(method);
        // The five slots exist in batch mode too, but their tables have no bins.
        ASSERT_EQ(s->getColorHistogram().size(), 5u);
        for (std::size_t k = 0; k < 5; ++k) {
            EXPECT_EQ(s->getColorHistogram()[k].nbins(), 0u) << name(method);
            EXPECT_EQ(s->getOpacityHistogram()[k].nbins(), 0u) << name(method);
        }
    }
}

// The field xyz is linear in each coordinate, so interpolation in a box-shaped cell reproduces it
// up to rounding. Colour and normal can therefore be checked at each particle's own position
// against the formula.
TEST(SynthesizedSampling, ColourAndNormalOfEveryParticlesOwnPoint)
{
    auto cam = camera();
    const Threads one(1);
    // Component 1 is twice component 0. The synthesizer reads both, leaving
    // the cell bound to component 1; the normals must still come from the
    // component asked for.
    auto volume = hexahedra<float>(Grid{3, 0, 1}, product, 2);
    const orvi::TransferFunction tf = rampOpacity(0.4f);
    const orvi::ColorMap& colors = tf.colorMap();
    for (std::size_t ingredient : {0u, 1u}) {
        for (Method method : allMethods) {
            if (method == Method::Rejection && ingredient == 1)
                continue;
            // The second function makes the synthesizer read component 1, but both its equation
            // and its term in the synthesis are multiplied by 0. The expected colour is thus that
            // of t1 at component 0.
            auto synth = synthesizer({{"t1", tf, "e1", "e1"}, {"t2", tf, "e2", "e2"}},
                                     {{"e1", "q1"}, {"e2", "q2*0"}}, "t1+t2*0", 2);
            SamplerArgs args;
            args.camera = cam.get();
            args.synthesizer = synth.get();
            args.gradientComponent = ingredient;
            seedStream(12);
            const Sampled s = quietSample(method, volume.get(), args);
            ASSERT_GT(s->nvertices(), 500u) << name(method);
            std::size_t repeats = 0;
            // Rejection gives the gradient itself, the other methods its negative. Component 1 is
            // twice component 0, so its gradient is doubled: at (0.5, 0.5, 0.5) each normal
            // component is -0.25 for component 0 and -0.5 for component 1.
            const float sign = method == Method::Rejection ? 1.0f : -(1.0f + ingredient);
            for (std::size_t i = 0; i < s->nvertices(); ++i) {
                const V3 p = s->coord(i);
                const orvi::RGBColor want = colors.at(float(product(p[0], p[1], p[2])));
                const orvi::RGBColor got = s->color(i);
                // One level of difference per channel is allowed, since the interpolated value may
                // differ from the formula in its last digits and round the other way.
                ASSERT_LE(std::abs(int(got.r()) - int(want.r())), 1) << name(method) << " " << i;
                ASSERT_LE(std::abs(int(got.g()) - int(want.g())), 1) << name(method) << " " << i;
                ASSERT_LE(std::abs(int(got.b()) - int(want.b())), 1) << name(method) << " " << i;
                const V3 gradient(p[1] * p[2], p[0] * p[2], p[0] * p[1]);
                ASSERT_NEAR((s->normal(i) - gradient * sign).length(), 0.0, 1e-4)
                    << name(method) << " " << i;
                // Counts neighbours in the output that share one point. A Metropolis chain that
                // refuses a move stays where it is and yields its point again, so such pairs must
                // occur there.
                if (i > 0 && (s->coord(i) - s->coord(i - 1)).length() == 0.0)
                    ++repeats;
            }
            if (method == Method::Metropolis) {
                EXPECT_GT(repeats, 10u);
            }
        }
    }
}

TEST(SynthesizedSampling, RejectionFollowsTheDensityInsideEachCell)
{
    // The opacity rises with X alone (the synthesizer reads no component):
    // a cell's count comes from its node 0, its points are kept against the
    // largest cell density, so within each cell they gather towards +x.
    auto cam = camera();
    const Threads one(1);
    const Grid grid{4, 0, 1};
    // The values are the same everywhere, so any gathering of the points can come only from the X
    // in the equation.
    auto volume = hexahedra<float>(grid, constant);
    auto synth = synthesizer({{"t1", rampOpacity(0.3f), "e1", "e1"}}, {{"e1", "X"}}, "t1", 0);
    SamplerArgs args;
    args.camera = cam.get();
    args.synthesizer = synth.get();
    args.particleDensity = 4.0f;
    seedStream(13);
    const Sampled s = quietSample(Method::Rejection, volume.get(), args);
    // The mean of n even fractions strays by about 0.29 / sqrt(n), or 0.004 at 5000 particles, so
    // the bound of 0.515 stands well clear of 0.5.
    ASSERT_GT(s->nvertices(), 5000u);
    double fraction = 0;
    for (std::size_t i = 0; i < s->nvertices(); ++i) {
        // Position in units of the cell width, whose fractional part is the place within the cell:
        // x = 0.3 at width 0.25 gives 1.2, so 0.2.
        const double x = s->coord(i)[0] / grid.h();
        // Where the 0.53 comes from: in column i a density proportional to x has the mean fraction
        // (i / 2 + 1 / 3) / (i + 1 / 2), which is 0.556, 0.533 and 0.524 for i = 1, 2, 3. Weighted
        // by the density at node 0, that is by i, they average 0.532; column 0 has weight 0.
        fraction += x - std::floor(x);
    }
    // About 0.53 for a density proportional to x; 0.5 for flat cells.
    EXPECT_GT(fraction / s->nvertices(), 0.515);
}

// What is recorded per cell does not depend on random numbers, so bins and ranges must be equal
// for any team. The particles do depend on them, so their counts need only be close.
TEST(SynthesizedSampling, ThreadsGiveTheRangesAndHistogramsOfOneThread)
{
    auto cam = camera();
    auto volume = tetrahedra<float>(Grid{5, 0, 1}, product);
    const orvi::TransferFunction tf = rampOpacity(0.3f);
    for (Method method : allMethods) {
        std::vector<unsigned long> bins[3];
        float low[3], high[3];
        std::size_t counts[3];
        const int teams[] = {1, 8, 15};
        for (int k = 0; k < 3; ++k) {
            const Threads team(teams[k]);
            auto synth = plainSynthesizer(tf);
            // The reference count of the opacity table shared with the synthesizer. It is read
            // before and after the run: equal values show that the copies made for the threads
            // have let go of the table.
            const orvi::ReferenceCounter* table = synth->opacity_transfunc_map()
                                                      .at("t1")
                                                      .opacityMap()
                                                      .table()
                                                      .counter();
            const std::size_t holders = table->value();
            SamplerArgs args;
            args.camera = cam.get();
            args.synthesizer = synth.get();
            seedStream(4);
            const Sampled s = quietSample(method, volume.get(), args);
            EXPECT_EQ(table->value(), holders) << name(method) << ", " << teams[k] << " threads";
            const orvi::FrequencyTable& h = s->getOpacityHistogram()[0];
            for (unsigned long b = 0; b < h.nbins(); ++b)
                bins[k].push_back(h[b]);
            low[k] = synth->variableRange().min("t1_var_o");
            high[k] = synth->variableRange().max("t1_var_o");
            counts[k] = s->nvertices();
        }
        for (int k = 1; k < 3; ++k) {
            EXPECT_EQ(bins[k], bins[0]) << name(method) << ", " << teams[k] << " threads";
            EXPECT_EQ(low[k], low[0]) << name(method);
            EXPECT_EQ(high[k], high[0]) << name(method);
            // The first term is six standard deviations of a sum of independent roundings up or
            // down, one per cell, each with variance at most 1/4: for 400 cells, 6 * sqrt(100) =
            // 60. The second allows a further 1 percent of the one-thread count.
            EXPECT_NEAR(double(counts[k]), double(counts[0]),
                        6 * std::sqrt(volume->ncells() / 4.0) + 0.01 * counts[0])
                << name(method);
        }
        // Each cell is recorded exactly once. This also rules out tables that agree above only
        // because they are all empty.
        EXPECT_EQ(std::accumulate(bins[0].begin(), bins[0].end(), 0ul), volume->ncells());
    }
}

} // namespace
