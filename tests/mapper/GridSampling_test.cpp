// The three samplers on structured grids, one thread, fixed seeds: the count
// rule and the draws it takes, particles inside their cells in cell order
// with the colour and normal of their point, the distribution inside a cell,
// the density lookups at and beyond the range, and refused input.
#include "tests/mapper/SamplingTestSupport.h"

#include "lib/mapper/TrilinearInterpolator.h"
#include "lib/object/StructuredVolumeObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace samplingtest;
using orvi::StructuredVolumeObject;
using R3 = orvi::Vector3<unsigned int>;
namespace gen = orvi::CellByCellParticleGenerator;

// Evaluates the field at the integer node coordinates with x running fastest, the order in which
// cellOf also numbers the cells. Nodes are one unit apart, so each cell has volume 1 and a density
// is directly the expected number of particles in it.
template <typename T>
std::unique_ptr<StructuredVolumeObject> grid(const R3& r, const Field& f, std::size_t extra = 0)
{
    std::vector<T> values;
    for (unsigned int k = 0; k < r[2]; ++k)
        for (unsigned int j = 0; j < r[1]; ++j)
            for (unsigned int i = 0; i < r[0]; ++i)
                values.push_back(static_cast<T>(f(i, j, k)));
    values.resize(values.size() + extra, T());
    orvi::AnyValueArray array;
    if (!values.empty())
        std::memcpy(array.allocate<T>(values.size()), values.data(), values.size() * sizeof(T));
    else
        array.allocate<T>(0);
    auto volume = std::make_unique<StructuredVolumeObject>(r, 1, array);
    volume->updateMinMaxCoords();
    return volume;
}

// The grid's cell of a particle, cells numbered x fastest.
std::size_t cellOf(const V3& p, const R3& r)
{
    // Truncating a coordinate gives the cell index, except on the grid's upper face: with 9 nodes,
    // x = 8.0 truncates to 8, but the last cell is 7. The subtraction is unsigned, so the grid
    // needs at least two nodes along each axis.
    std::size_t c[3];
    for (int a = 0; a < 3; ++a) {
        const std::size_t i = static_cast<std::size_t>(p[a]);
        c[a] = i > r[a] - 2 ? r[a] - 2 : i;
    }
    return c[0] + (r[0] - 1) * (c[1] + (r[1] - 1) * c[2]);
}

// The sampling step of 0.5 must agree with the step passed to model() in these tests. Otherwise
// the densities computed for the expectations would not be those the samplers use.
SamplerArgs gridArgs(const orvi::Camera& cam, const orvi::TransferFunction& tf)
{
    SamplerArgs args;
    args.camera = &cam;
    args.samplingStep = 0.5f;
    args.tf = tf;
    return args;
}

// An opacity whose density on this grid is `density` for every entry.
orvi::TransferFunction constantDensity(const orvi::Camera& cam, const VolumeObjectBase& volume,
                                       double density, float lo, float hi)
{
    // Runs the density model backwards, from the wanted density to an opacity. The result depends
    // on the camera and the volume, so it holds only for a sampling run with the same two.
    const gen::DensityModel m = model(cam, volume, 1, 0.5f);
    return constantOpacity(opacityFor(density, m), lo, hi);
}

// A density of 2.3 in cells of volume 1 means two particles for certain and a third with
// probability 0.3. The test checks the counts per cell, the cell order and then the exact number
// of random draws.
TEST(GridSampling, CountRuleAndDrawsOnAConstantGrid)
{
    auto cam = camera();
    const Threads one(1);
    const R3 r(9, 8, 7);
    const std::size_t cells = 8 * 7 * 6;
    auto volume = grid<float>(r, [](double, double, double) { return 0.5; });
    // With every entry the same density the rejection trials are all kept
    // and a Metropolis walk never draws for its acceptance.
    for (Method method : allMethods) {
        const SamplerArgs args = gridArgs(*cam, constantDensity(*cam, *volume, 2.3, 0.0f, 1.0f));
        seedStream(13);
        const Sampled s = quietSample(method, volume.get(), args);
        ASSERT_TRUE(s.mapper->isSuccess()) << name(method);
        // The next value of the stream marks how far the sampler has advanced it. It is taken
        // before anything else can draw, and compared with a replay below.
        const double next = nextDraw();

        std::vector<std::size_t> per_cell(cells, 0);
        std::size_t previous = 0;
        for (std::size_t i = 0; i < s->nvertices(); ++i) {
            const V3 p = s->coord(i);
            const std::size_t c = cellOf(p, r);
            ASSERT_GE(c, previous) << name(method) << ": cells out of order";
            previous = c;
            ++per_cell[c];
        }
        std::size_t above = 0, with_particles = 0;
        for (std::size_t n : per_cell) {
            EXPECT_TRUE(n == 2 || n == 3) << name(method) << ": " << n;
            above += n == 3;
            with_particles += n > 0;
        }
        // About 30 % of the cells get the third particle.
        const double share = double(above) / cells;
        // The tolerance is five standard deviations of a binomial share: sqrt(0.21 / 336) is
        // 0.025, so the share may lie about 0.125 from 0.3.
        EXPECT_NEAR(share, 0.3, 5 * std::sqrt(0.3 * 0.7 / cells)) << name(method);

        const std::size_t P = s->nvertices();
        // Each cell takes one draw for its count and each particle three for its position.
        // Rejection adds one test per particle, and Metropolis one more point of three draws per
        // cell that has particles. A cell with two particles thus costs 7 draws with uniform, 9
        // with rejection and 10 with Metropolis.
        std::size_t draws = cells + 3 * P;
        if (method == Method::Rejection)
            draws = cells + 4 * P;
        else if (method == Method::Metropolis)
            draws = cells + 3 * (P + with_particles);
        // Replays the stream from the same seed and skips the predicted draws. If the sampler took
        // one more or one fewer, the next values differ.
        seedStream(13);
        for (std::size_t k = 0; k < draws; ++k)
            nextDraw();
        EXPECT_EQ(nextDraw(), next) << name(method);
    }
}

TEST(GridSampling, ParticlesCarryTheColourAndNormalOfTheirPoint)
{
    auto cam = camera();
    const Threads one(1);
    const R3 r(6, 5, 4);
    // The largest node value is 5 + 0.2 * 4 * 3 = 7.4, so the values stay within the table's range
    // of 0 to 8.
    auto volume = grid<float>(r, [](double x, double y, double z) { return x + 0.2 * y * z; });
    orvi::TransferFunction tf = rampOpacity(0.6f, 0.0f, 8.0f);
    auto synth = plainSynthesizer(tf);
    for (Method method : allMethods) {
        SamplerArgs args = gridArgs(*cam, tf);
        seedStream(3);
        const Sampled s = quietSample(method, volume.get(), args);
        ASSERT_TRUE(s.mapper->isSuccess()) << name(method);
        ASSERT_GT(s->nvertices(), 100u) << name(method);
        orvi::TrilinearInterpolator ip(volume.get());
        // The colours come from the mapper's transfer function rather than from tf, because a
        // sampler can read the tables over another range than the one it was given.
        const orvi::ColorMap& colors = s.mapper->transferFunction().colorMap();
        for (std::size_t i = 0; i < s->nvertices(); ++i) {
            const V3 p = s->coord(i);
            ip.attachPoint(p);
            const orvi::RGBColor c = colors.at(ip.scalar<float>());
            // Colour and normal are compared exactly. That holds only while the sampler
            // interpolates at the stored float position, with the same arithmetic as this
            // interpolator.
            ASSERT_TRUE(s->color(i) == c) << name(method) << ", particle " << i;
            const V3 g = ip.gradient<float>();
            const V3 n = s->normal(i);
            ASSERT_TRUE(n[0] == g[0] && n[1] == g[1] && n[2] == g[2]) << name(method);
            // Values grow along +x: inside the grid the normals point toward
            // -x (outside neighbours count 0, so its faces point outward).
            if (ip.cellIndex()[0] >= 1 && ip.cellIndex()[0] + 3 <= r[0]) {
                // Six nodes along x make cells 0 to 4, and the condition leaves 1 to 3. All nodes
                // of those cells have both x neighbours inside the grid, so the zeros assumed
                // outside do not reach their gradients.
                ASSERT_LT(n[0], 0.0f) << name(method) << ", particle " << i;
            }
        }

        // A synthesizer is not consulted on a grid.
        args.synthesizer = synth.get();
        // Reseeding makes the two runs comparable: with equal draws, any use of the synthesizer
        // would show as a different particle.
        seedStream(3);
        const Sampled with = quietSample(method, volume.get(), args);
        EXPECT_TRUE(sameParticles(*s, *with)) << name(method);
    }
}

TEST(GridSampling, PositionsInsideACellFollowTheMethod)
{
    // One cell, values rising from 0 to 1 along x, the opacity rising with
    // the value: rejection's x follows the density, uniform's is flat and
    // fails the density's test.
    auto cam = camera(512, 512);
    const Threads one(1);
    auto volume = grid<float>(R3(2, 2, 2), [](double x, double, double) { return x; });
    const std::size_t R = 1024;
    const orvi::TransferFunction tf = rampOpacity(0.9f, 0.0f, 1.0f, R);
    const gen::DensityModel m = model(*cam, *volume, 1, 0.5f);
    const orvi::ValueArray<float> map = gen::CalculateDensityMap(m, tf.opacityMap());
    // The density's CDF along x from the table, by the midpoint rule.
    const int steps = 20000;
    // Running sum of the interpolated density over 20000 equal steps. The step width is left out,
    // since it cancels when a value is divided by the last entry.
    std::vector<double> cdf(steps + 1, 0.0);
    for (int k = 0; k < steps; ++k) {
        const double t = (k + 0.5) / steps * (R - 1);
        // Held to R - 2 so that entry i + 1 exists; the last step has t of about 1022.97 and uses
        // entries 1022 and 1023.
        const std::size_t i = std::min<std::size_t>(std::size_t(t), R - 2);
        cdf[k + 1] = cdf[k] + map[i] + (t - i) * (map[i + 1] - map[i]);
    }
    // Returns the Kolmogorov-Smirnov distance between the points' x coordinates and the density's
    // CDF, with the number of points. The cell spans 0 to 1 and its value equals x, so x indexes
    // the CDF directly, and x = 1 reaches the last entry.
    auto ks = [&](const orvi::PointObject& points) {
        std::vector<double> xs;
        for (std::size_t i = 0; i < points.nvertices(); ++i)
            xs.push_back(points.coord(i)[0]);
        std::sort(xs.begin(), xs.end());
        double d = 0.0;
        for (std::size_t i = 0; i < xs.size(); ++i) {
            const double F = cdf[std::min<std::size_t>(std::size_t(xs[i] * steps), steps)] /
                             cdf[steps];
            // The empirical CDF jumps from i / n to (i + 1) / n at each sorted point, so the
            // largest gap can be on either side of the jump.
            d = std::max({d, std::fabs(F - double(i) / xs.size()),
                          std::fabs(F - double(i + 1) / xs.size())});
        }
        return std::pair<double, std::size_t>(d, xs.size());
    };
    SamplerArgs args = gridArgs(*cam, tf);
    seedStream(17);
    const auto rejection = ks(*quietSample(Method::Rejection, volume.get(), args));
    seedStream(17);
    const auto uniform = ks(*quietSample(Method::Uniform, volume.get(), args));
    ASSERT_GT(rejection.second, 2000u);
    // 1.95 / sqrt(n) is the critical distance at a level of about 0.1 % for independent points,
    // roughly 0.044 at 2000 points. Uniform has to exceed its bound, which shows that the test can
    // tell the two distributions apart.
    EXPECT_LT(rejection.first, 1.95 / std::sqrt(double(rejection.second)));
    EXPECT_GT(uniform.first, 1.95 / std::sqrt(double(uniform.second)));

    // Uniform is flat along x; Metropolis follows the density once its
    // chain is thinned to every tenth point.
    seedStream(17);
    const Sampled flat = quietSample(Method::Uniform, volume.get(), args);
    std::vector<double> xs;
    for (std::size_t i = 0; i < flat->nvertices(); ++i)
        xs.push_back(flat->coord(i)[0]);
    std::sort(xs.begin(), xs.end());
    double d = 0.0;
    // For a flat distribution the expected CDF at x is x itself. Only the lower side of each jump
    // is compared, which changes the distance by at most 1 / n.
    for (std::size_t i = 0; i < xs.size(); ++i)
        d = std::max(d, std::fabs(xs[i] - double(i) / xs.size()));
    EXPECT_LT(d, 1.95 / std::sqrt(double(xs.size()))) << "uniform";

    seedStream(17);
    const Sampled chain = quietSample(Method::Metropolis, volume.get(), args);
    orvi::PointObject thinned;
    std::vector<float> every_tenth;
    // Successive points of a Metropolis chain are correlated, while the distance test assumes
    // independent ones. Taking every tenth weakens that link, and the result is held to a fixed
    // bound of 0.1.
    for (std::size_t i = 0; i < chain->nvertices(); i += 10)
        for (int a = 0; a < 3; ++a)
            every_tenth.push_back(chain->coord(i)[a]);
    thinned.setCoords(orvi::ValueArray<float>(every_tenth));
    const auto metropolis = ks(thinned);
    ASSERT_GT(metropolis.second, 200u);
    EXPECT_LT(metropolis.first, 0.1) << "metropolis, " << metropolis.second << " points";
}

TEST(GridSampling, RejectionTrialsRunOutWithOneWarning)
{
    // Only the entries around the cell centre's value 0.5 are opaque: hardly
    // a trial point of the cell falls there, and the trials run out.
    auto cam = camera(4, 4);
    const Threads one(1);
    const std::size_t R = std::size_t(1) << 20;
    orvi::TransferFunction tf(R);
    std::vector<float> table(R, 0.0f);
    // Entries 2^19 - 1 and 2^19 lie on either side of the value 0.5. Interpolation spreads their
    // opacity over three table intervals, about 3e-6 of the range, so a trial at a random x hits
    // it about three times in a million. The count is still high, because it is taken from the
    // cell's centre.
    table[R / 2 - 1] = table[R / 2] = 0.9f;
    tf.setOpacityMap(orvi::OpacityMap(orvi::ValueArray<float>(table)));
    tf.setRange(0.0f, 1.0f);
    auto cube = grid<float>(R3(2, 2, 2), [](double x, double, double) { return x; });
    auto hexes = hexahedra<float>(Grid{1, 0, 1}, [](double x, double, double) { return x; });
    for (const VolumeObjectBase* v : {static_cast<const VolumeObjectBase*>(cube.get()),
                                      static_cast<const VolumeObjectBase*>(hexes.get())}) {
        SamplerArgs args = gridArgs(*cam, tf);
        seedStream(5);
        testing::internal::CaptureStderr();
        const Sampled s = quietSample(Method::Rejection, v, args);
        const std::string err = testing::internal::GetCapturedStderr();
        // Running out of trials is no failure: the sampler keeps what it has and warns.
        EXPECT_TRUE(s.mapper->isSuccess());
        const std::string text = "trials per particle";
        EXPECT_NE(err.find(text), std::string::npos) << err;
        // Equal first and last positions mean a single occurrence. The check before it is needed,
        // since two failed searches would also compare equal.
        EXPECT_EQ(err.find(text), err.rfind(text)) << "one warning: " << err;
    }
}

TEST(GridSampling, DensityLookupsStayInsideTheTable)
{
    auto cam = camera();
    const Threads one(1);
    const R3 r(4, 4, 4);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float value;       // every node
        float lo, hi;      // the transfer function's range
        bool particles;    // the ramp's last entry (above) or none
    };
    // Opacity 0 at the table's first entry, rising to its last.
    const Case cases[] = {
        {"below the range: entry 0, never a negative density", -5.0f, 1.0f, 2.0f, false},
        {"above the range: the last entry", 9.0f, 1.0f, 2.0f, true},
        {"NaN: density 0", nan, 1.0f, 2.0f, false},
    };
    // Every node has the same value, so every interpolated point has it too, and the mere presence
    // of particles tells which end of the ramp was read. Continuing the first segment down to -5
    // would give a negative density, which must not reach the particle count.
    for (const Case& c : cases)
        for (Method method : allMethods) {
            auto volume = grid<float>(r, [&](double, double, double) { return c.value; });
            const SamplerArgs args = gridArgs(*cam, rampOpacity(0.3f, c.lo, c.hi));
            seedStream(2);
            const Sampled s = quietSample(method, volume.get(), args);
            EXPECT_TRUE(s.mapper->isSuccess()) << c.name << ", " << name(method);
            EXPECT_EQ(s->nvertices() > 0, c.particles) << c.name << ", " << name(method);
        }
}

TEST(GridSampling, GridsWithoutCellsAndRefusedInput)
{
    auto cam = camera();
    const Threads one(1);
    // One node along z: no cells, no particles, no draws.
    auto flat = grid<float>(R3(5, 5, 1), [](double x, double, double) { return x; });
    for (Method method : allMethods) {
        seedStream(6);
        const Sampled s = quietSample(method, flat.get(), gridArgs(*cam, rampOpacity(0.5f)));
        EXPECT_TRUE(s.mapper->isSuccess()) << name(method);
        EXPECT_EQ(s->nvertices(), 0u);
        // The size array keeps its single entry even when there are no particles.
        EXPECT_EQ(s->sizes().size(), 1u);
        const double next = nextDraw();
        seedStream(6);
        // The first value after reseeding equals the one drawn after the run, so sampling took
        // nothing from the stream.
        EXPECT_EQ(next, nextDraw()) << name(method);
    }

    auto good = grid<float>(R3(4, 4, 4), [](double x, double, double) { return x; });
    auto zero = grid<float>(R3(4, 4, 4), [](double x, double, double) { return x; });
    // Changing the resolution afterwards leaves the 64 stored values in place, which is how these
    // volumes come to contradict their own data.
    zero->setResolution(R3(4, 0, 4));
    auto short_values = grid<float>(R3(4, 4, 4), [](double x, double, double) { return x; });
    short_values->setResolution(R3(4, 4, 5));
    auto huge = grid<float>(R3(4, 4, 4), [](double x, double, double) { return x; });
    // 65536 * 65536 is 2^32, which wraps to 0 in 32-bit arithmetic, so the node count has to be
    // formed in a wider type. The expected text names this limit, though the grid also has too few
    // values and no cells along z.
    huge->setResolution(R3(65536, 65536, 1));
    struct Refusal {
        const char* name;
        const StructuredVolumeObject* volume;
        const char* text;
    };
    const Refusal refusals[] = {
        {"zero resolution", zero.get(), "The grid's resolution 4 x 0 x 4 has no nodes."},
        {"fewer values than nodes", short_values.get(), "The grid's 64 values do not cover its 80 nodes."},
        {"2^32 nodes", huge.get(), "fewer than 2^32 can be sampled"},
    };
    for (Method method : allMethods)
        for (const Refusal& c : refusals) {
            // Each refusal starts from a successful run, and the same mapper is then executed
            // again. Only so can the test see that a refused volume also clears the particles of
            // the run before.
            Sampled s = quietSample(method, good.get(), gridArgs(*cam, rampOpacity(0.5f)));
            ASSERT_GT(s->nvertices(), 0u);
            testing::internal::CaptureStderr();
            s.mapper->exec(c.volume);
            const std::string err = testing::internal::GetCapturedStderr();
            EXPECT_NE(err.find(c.text), std::string::npos) << c.name << ": " << err;
            EXPECT_FALSE(s.mapper->isSuccess()) << c.name;
            EXPECT_EQ(s->nvertices(), 0u) << c.name << ": an earlier run's particles stay";
        }

    // Value types a method does not take.
    auto longs = grid<long>(R3(3, 3, 3), [](double x, double, double) { return x; });
    auto ints = grid<int>(R3(3, 3, 3), [](double x, double, double) { return x; });
    const struct {
        Method method;
        const StructuredVolumeObject* volume;
        const char* text;
    } types[] = {
        {Method::Metropolis, longs.get(), "Unsupported data type 'long'."},
        {Method::Uniform, longs.get(), "Unsupported data type 'long'."},
        {Method::Rejection, ints.get(), "Unsupported data type 'int'."},
    };
    // The accepted types differ by method: long is refused by Metropolis and uniform, int by
    // rejection. Here the refusal comes on the first run, and the sampler must still be there to
    // report failure with no particles.
    for (const auto& c : types) {
        testing::internal::CaptureStderr();
        const Sampled s = quietSample(c.method, c.volume, gridArgs(*cam, rampOpacity(0.5f)));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.text), std::string::npos) << name(c.method) << ": " << err;
        EXPECT_FALSE(s.mapper->isSuccess()) << name(c.method);
        EXPECT_EQ(s->nvertices(), 0u);
    }
}

} // namespace
