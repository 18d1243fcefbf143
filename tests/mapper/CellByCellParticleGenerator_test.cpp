// The density model of the fixed view, the opacity-to-density rule and its
// table, the particle count of a cell, the density-table index and the total
// cell volume.
#include "tests/mapper/SamplingTestSupport.h"

#include "lib/object/PointObject.h"
#include "lib/object/StructuredVolumeObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

namespace {

using namespace samplingtest;
namespace gen = orvi::CellByCellParticleGenerator;

// An object whose object and external boxes are the cube of edge `edge`
// with its lowest corner at `corner`.
orvi::PointObject cube(float corner, float edge)
{
    orvi::PointObject object;
    // An edge of 0 makes both corners coincide, which is how the refusal test below builds its box
    // of no extent.
    const V3 lo(corner), hi(corner + edge);
    object.setMinMaxObjectCoords(lo, hi);
    object.setMinMaxExternalCoords(lo, hi);
    return object;
}

TEST(DensityModel, SubpixelLengthOfTheFixedView)
{
    // At the object centre the view shows 2 tan(22.5°) × 12 / (6 / L) per
    // window width: e = 4 L / (2.4142134 W level).
    struct Case {
        const char* name;
        std::size_t width;
        float corner, edge;
        std::size_t level;
    };
    const Case cases[] = {
        {"512 pixels, edge 6, level 1", 512, -3.0f, 6.0f, 1},
        {"level 2", 512, -3.0f, 6.0f, 2},
        {"level 4", 512, -3.0f, 6.0f, 4},
        {"256 pixels", 256, -3.0f, 6.0f, 1},
        {"edge 1 away from the origin", 512, 10.0f, 1.0f, 1},
        {"edge 1000", 1024, -500.0f, 1000.0f, 3},
    };
    for (const Case& c : cases) {
        auto cam = camera(c.width, c.width);
        const orvi::PointObject object = cube(c.corner, c.edge);
        gen::DensityModel m;
        ASSERT_TRUE(gen::CalculateDensityModel(*cam, object, c.level, 0.5f, m)) << c.name;
        // For the first row this is 4 × 6 / (2.4142134 × 512 × 1), about 0.0194163. The sum is
        // done in double, and the tolerance is relative because the edges run from 1 to 1000.
        const double expected = 4.0 * c.edge / (2.4142134 * c.width * c.level);
        EXPECT_NEAR(m.subpixel_length, expected, 2e-6 * expected) << c.name;
        const float e = m.subpixel_length;
        // The three derived fields are compared for equality, so these expressions must keep the
        // float types and grouping used by the model: (0.5f * e) * e and 0.5f * (e * e) can differ
        // in the last bit. The 0.5f is the sampling step passed in above, so the sampling volume
        // is step × e × e.
        EXPECT_EQ(m.sampling_volume_inverse, 1.0f / ((0.5f * e) * e)) << c.name;
        EXPECT_EQ(m.max_opacity, 1.0f - std::exp(-0.5f / e)) << c.name;
        EXPECT_EQ(m.max_density, m.sampling_volume_inverse * 3.912024f) << c.name;
    }

    auto cam = camera(512, 512);
    gen::DensityModel one, two;
    ASSERT_TRUE(gen::CalculateDensityModel(*cam, cube(-3, 6), 1, 0.1f, one));
    ASSERT_TRUE(gen::CalculateDensityModel(*cam, cube(-3, 6), 2, 0.1f, two));
    EXPECT_NEAR(one.subpixel_length, 0.0194163f, 1e-7f);
    // Doubling the level halves the subpixel length. That length enters the sampling volume
    // squared, so the inverse volume below grows by a factor of 4.
    EXPECT_NEAR(two.subpixel_length, one.subpixel_length / 2, 1e-9f);
    EXPECT_NEAR(two.sampling_volume_inverse / one.sampling_volume_inverse, 4.0, 1e-5);
}

// A level of 0 is accepted, not refused. It divides the length by zero, and the infinity carries
// through: the inverse volume 1 / inf is 0, the maximum opacity is 1 - exp(-0) = 0, and the
// maximum density is 0 as well.
TEST(DensityModel, LevelZeroGivesNoDensity)
{
    auto cam = camera(512, 512);
    gen::DensityModel m;
    ASSERT_TRUE(gen::CalculateDensityModel(*cam, cube(-3, 6), 0, 0.1f, m));
    EXPECT_TRUE(std::isinf(m.subpixel_length));
    EXPECT_EQ(m.sampling_volume_inverse, 0.0f);
    EXPECT_EQ(m.max_opacity, 0.0f);
    EXPECT_EQ(m.max_density, 0.0f);
    // Opacity 1 is the delicate one: the plain formula would multiply log(0) = -inf by 0 and give
    // NaN, so the cap has to decide the result here.
    for (float o : {0.0f, 0.5f, 1.0f})
        EXPECT_EQ(gen::CalculateDensity(o, m.sampling_volume_inverse, m.max_opacity,
                                        m.max_density),
                  0.0f);
}

TEST(DensityModel, RefusesSetUpsWithoutFiniteDensities)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::size_t width, height;
        float edge, step;
        const char* message;
    };
    // Each row spoils one input and leaves the others usable, so the message shows which check
    // refused it. The NaN row stops before the printed value, whose spelling varies between
    // platforms.
    const Case cases[] = {
        {"no columns", 0, 512, 6, 0.1f, "Invalid camera window size 0 x 512."},
        {"no rows", 512, 0, 6, 0.1f, "Invalid camera window size 512 x 0."},
        {"step 0", 512, 512, 6, 0.0f, "Invalid sampling step 0."},
        {"negative step", 512, 512, 6, -1.0f, "Invalid sampling step -1."},
        {"NaN step", 512, 512, 6, nan, "Invalid sampling step"},
        {"infinite step", 512, 512, 6, inf, "Invalid sampling step inf."},
        {"box of no extent", 512, 512, 0, 0.1f, "The object's box has no extent."},
    };
    for (const Case& c : cases) {
        auto cam = camera(c.width, c.height);
        gen::DensityModel m;
        // A marker value: a refused call must return false and leave the caller's length as it
        // was, which the last check of the loop confirms.
        m.subpixel_length = 42.0f;
        // GoogleTest allows one stderr capture at a time, so each round must end its capture with
        // GetCapturedStderr before the next one begins.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(gen::CalculateDensityModel(*cam, cube(1, c.edge), 1, c.step, m)) << c.name;
        EXPECT_NE(testing::internal::GetCapturedStderr().find(c.message), std::string::npos)
            << c.name;
        EXPECT_EQ(m.subpixel_length, 42.0f) << c.name;
    }
}

TEST(CalculateDensity, RisesWithOpacityUpToTheCap)
{
    // With these numbers the cap is 3912.024. Opacity 0.5 gives about 693.1 and 0.97 about 3506.6,
    // both under it, while 0.99 would give about 4605 and is held at the cap.
    const float svi = 1000.0f, max_density = svi * 3.912024f;
    struct Case {
        const char* name;
        float opacity, max_opacity, density;
    };
    // Reaching the maximum opacity selects the maximum density outright: at 0.9 the logarithm
    // alone would give about 2302.6, yet 3912.024 is expected. NaN must come out as 0, so that it
    // cannot spread into later sums.
    const Case cases[] = {
        {"transparent", 0.0f, 0.9f, 0.0f},
        {"below the maximum", 0.5f, 0.9f, -(std::log(1.0f - 0.5f) * svi)},
        {"at the maximum", 0.9f, 0.9f, max_density},
        {"above the maximum", 0.95f, 0.9f, max_density},
        {"NaN", std::numeric_limits<float>::quiet_NaN(), 0.9f, 0.0f},
        // A maximum opacity of 1: -log(0.01) exceeds -log(0.02), so the cap
        // holds 0.99 at the maximum density, which 1 also gets.
        {"0.97 under a maximum of 1", 0.97f, 1.0f, -(std::log(1.0f - 0.97f) * svi)},
        {"0.99 under a maximum of 1", 0.99f, 1.0f, max_density},
        {"1 under a maximum of 1", 1.0f, 1.0f, max_density},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gen::CalculateDensity(c.opacity, svi, c.max_opacity, max_density), c.density)
            << c.name;

    // Walks the opacities from 0 to 1 in steps of 0.001 under a maximum of 1. The comparison
    // allows equal neighbours because the density stays flat at the cap from about 0.98 on.
    float previous = 0.0f;
    for (int i = 0; i <= 1000; ++i) {
        const float d = gen::CalculateDensity(i / 1000.0f, svi, 1.0f, max_density);
        EXPECT_GE(d, previous) << "opacity " << i / 1000.0f;
        previous = d;
    }
}

TEST(CalculateDensityMap, OneDensityPerOpacityEntry)
{
    gen::DensityModel m;
    m.sampling_volume_inverse = 50.0f;
    m.max_opacity = 0.8f;
    m.max_density = 50.0f * 3.912024f;
    const std::vector<float> opacities = {0.0f, 0.25f, 0.5f, 0.8f, 1.0f};
    // The braces matter: with parentheses this line would declare a function taking a parameter
    // named opacities.
    const orvi::OpacityMap map{orvi::ValueArray<float>(opacities)};
    const orvi::ValueArray<float> densities = gen::CalculateDensityMap(m, map);
    ASSERT_EQ(densities.size(), opacities.size());
    // The last two opacities, 0.8 and 1, are at and above the maximum, so both entries hold the
    // maximum density.
    for (std::size_t i = 0; i < opacities.size(); ++i)
        EXPECT_EQ(densities[i], gen::CalculateDensity(opacities[i], 50.0f, 0.8f, m.max_density));
    EXPECT_EQ(gen::CalculateDensityMap(m, orvi::OpacityMap(0)).size(), 0u);
}

// The fraction of the expected count decides by chance whether one more particle is added. For
// 2.25 the result is 3 when 0.25 exceeds the draw less 1, and 2 otherwise.
TEST(NumberOfParticles, WholePartPlusOneByOneDraw)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float expected;
        std::size_t whole;
        // True where the count has a fraction that may add a particle. It is false for the whole,
        // negative, NaN, overflowing and infinite rows, whose results must not depend on the draw.
        bool fraction_can_add;
    };
    const Case cases[] = {
        {"2.25", 2.25f, 2, true},      {"whole 2", 2.0f, 2, false},
        {"0", 0.0f, 0, false},         {"0.3", 0.3f, 0, true},
        {"negative", -3.5f, 0, false}, {"NaN", nan, 0, false},
        {"beyond size_t", 1e30f, SIZE_MAX, false},
        {"infinite", std::numeric_limits<float>::infinity(), 0, false},
    };
    for (const Case& c : cases) {
        bool added = false, kept = false;
        for (int seed = 1; seed <= 40; ++seed) {
            // Reads the first two draws of the seed, then seeds again so that the call sees the
            // first one. If the next draw after the call equals the second, exactly one was used,
            // even for input such as NaN or infinity; the stream thus advances equally for every
            // cell.
            seedStream(seed);
            const float r = static_cast<float>(nextDraw() - 1.0);
            const double after = nextDraw();
            seedStream(seed);
            bool refused = false;
            const std::size_t n = gen::NumberOfParticles(c.expected, &refused);
            EXPECT_EQ(nextDraw(), after) << c.name << ": exactly one draw";
            // Only infinity sets the refused flag. NaN and negative values quietly give 0, and
            // 1e30 is clamped to SIZE_MAX.
            EXPECT_EQ(refused, std::isinf(c.expected)) << c.name;
            const float fraction = c.expected - static_cast<float>(c.whole);
            // The flag is tested first because the fraction computed for 1e30 or infinity is huge
            // and would always exceed r; for SIZE_MAX, adding 1 would then wrap to 0.
            const std::size_t want = c.fraction_can_add && fraction > r ? c.whole + 1 : c.whole;
            EXPECT_EQ(n, want) << c.name << ", draw " << r;
            (n == c.whole ? kept : added) = true;
        }
        // Over the 40 seeds every row must yield its whole part at least once, and the rows with a
        // fraction must also yield one more at least once.
        EXPECT_TRUE(kept) << c.name;
        EXPECT_EQ(added, c.fraction_can_add) << c.name;
    }
}

TEST(DensityMapIndex, StaysInsideTheTable)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const gen::DensityMapIndex index(10.0f, 20.0f, 11);
    struct Case {
        float value;
        std::size_t entry;
    };
    // The 11 entries put one step per unit of value, and positions are cut down, not rounded:
    // 14.99 lies at 4.99 and gets entry 4. Values outside the range, infinities included, go to
    // the nearer end.
    const Case cases[] = {{10.0f, 0}, {14.99f, 4}, {15.0f, 5}, {19.99f, 9}, {20.0f, 10},
                          {25.0f, 10}, {1e30f, 10}, {inf, 10}, {5.0f, 0}, {-inf, 0},
                          {nan, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(index(c.value), c.entry) << c.value;

    // An empty range: above and below go to the ends, the range's own value
    // (whose position is not a number) to entry 0.
    const gen::DensityMapIndex flat(3.0f, 3.0f, 256);
    EXPECT_EQ(flat(3.0f), 0u);
    EXPECT_EQ(flat(4.0f), 255u);
    EXPECT_EQ(flat(2.0f), 0u);
    const gen::DensityMapIndex single(0.0f, 1.0f, 1);
    EXPECT_EQ(single(0.7f), 0u);
}

TEST(CalculateTotalVolume, SumsTheCellVolumes)
{
    // A corner tetrahedron of volume 1/6. The expected figure is the float 0.166666f widened to
    // double, matched exactly, so 1.0 / 6.0 would not pass.
    auto tet = makeVolume<float>(VolumeObjectBase::Tetrahedra,
                                 {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}, {0, 1, 2, 3},
                                 {0, 0, 0, 0});
    EXPECT_EQ(gen::CalculateTotalVolume(tet.get()), static_cast<double>(0.166666f));

    auto empty = makeVolume<float>(VolumeObjectBase::Tetrahedra, {}, {}, {});
    EXPECT_EQ(gen::CalculateTotalVolume(empty.get()), 0.0);

    // 32 triangles over [0, 2]^2 tilted by z = x / 2: area 4 × sqrt(1.25).
    auto surface = triangles<double>(Grid{4, 0, 2}, constant);
    // A triangle counts with its area. The slope of 1/2 stretches the 2 × 2 square by sqrt(1 +
    // 0.25), giving about 4.472.
    EXPECT_NEAR(gen::CalculateTotalVolume(surface.get()), 4.0 * std::sqrt(1.25), 1e-5);

    // The same sum on one thread and on eight.
    auto hexes = hexahedra<short>(Grid{10, -1, 2}, constant);
    double one = 0, eight = 0;
    {
        Threads threads(1);
        one = gen::CalculateTotalVolume(hexes.get());
    }
    {
        Threads threads(8);
        eight = gen::CalculateTotalVolume(hexes.get());
    }
    // The grid spans -1 to 2 on each axis, hence 3 × 3 × 3 = 27. The looser bound leaves room for
    // float rounding in the cell volumes; the comparison between thread counts below is much
    // tighter.
    EXPECT_NEAR(one, 27.0, 1e-4);
    EXPECT_NEAR(eight, one, 1e-9);
}

TEST(CalculateCellVolumes, GivesEachCellsVolumeInCellOrder)
{
    // Cells of differing sizes: hexahedra over a grid stretched along x.
    auto hexes = hexahedra<double>(Grid{5, 0, 1}, constant);
    orvi::ValueArray<float> coords(hexes->coords().size());
    // Coordinates are stored as x, y, z triples, so k % 3 == 0 picks the x values. Squaring 0,
    // 0.2, 0.4 and so on gives layers 0.04, 0.12, 0.20, 0.28 and 0.36 wide. The order of the nodes
    // is kept because x is never negative, and a volume stored under a cell of another layer would
    // show.
    for (std::size_t k = 0; k < coords.size(); ++k)
        coords[k] = k % 3 == 0 ? hexes->coords()[k] * hexes->coords()[k] : hexes->coords()[k];
    hexes->setCoords(coords);
    // CreateCell hands over ownership, so the pointer is taken into a unique_ptr at once.
    const std::unique_ptr<orvi::CellBase<double>> cell(gen::CreateCell<double>(hexes.get()));
    for (int threads : {1, 8}) {
        Threads team(threads);
        const orvi::ValueArray<float> volumes = gen::CalculateCellVolumes(hexes.get());
        ASSERT_EQ(volumes.size(), hexes->ncells());
        double sum = 0.0;
        for (unsigned int c = 0; c < hexes->ncells(); ++c) {
            ASSERT_TRUE(cell->bindCell(c, 0));
            EXPECT_EQ(volumes[c], cell->volume()) << "cell " << c;
            sum += volumes[c];
        }
        // Equality is required on eight threads too: the total must match the volumes added in
        // double, in cell order, whatever the team size.
        EXPECT_EQ(gen::SumVolumes(volumes), sum);
        EXPECT_EQ(gen::CalculateTotalVolume(hexes.get()), sum);
    }
    // A null volume is valid input and gives an empty array, as does a volume without cells.
    EXPECT_EQ(gen::CalculateCellVolumes(nullptr).size(), 0u);
    auto empty = makeVolume<float>(VolumeObjectBase::Tetrahedra, {}, {}, {});
    EXPECT_EQ(gen::CalculateCellVolumes(empty.get()).size(), 0u);
}

TEST(CalculateTotalVolume, StructuredGridsCountTheirCells)
{
    // The grid gets an empty value array, so the total has to come from the resolution alone: 3 ×
    // 4 × 5 nodes make 2 × 3 × 4 = 24 cells, each of volume 1.
    orvi::AnyValueArray none;
    struct Case {
        unsigned int x, y, z;
        double cells;
    };
    // A resolution below 2 has no cells; the count does not wrap at 2^32.
    const Case cases[] = {{2, 2, 2, 1.0},   {3, 4, 5, 24.0},
                          {0, 2, 2, 0.0},   {1, 7, 7, 0.0},
                          {7, 7, 0, 0.0},   {65537, 65537, 2, 4294967296.0}};
    for (const Case& c : cases) {
        const orvi::StructuredVolumeObject grid(orvi::Vector3<unsigned int>(c.x, c.y, c.z), 1,
                                                none);
        EXPECT_EQ(gen::CalculateTotalVolume(&grid), c.cells) << c.x << " " << c.y << " " << c.z;
    }
}

TEST(CalculateTotalVolume, RefusesCellsWithoutAClass)
{
    for (auto type : {VolumeObjectBase::Point, VolumeObjectBase::UnknownCellType,
                      static_cast<VolumeObjectBase::CellType>(7)}) {
        auto volume = makeVolume<float>(VolumeObjectBase::Tetrahedra,
                                        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}},
                                        {0, 1, 2, 3}, {0, 0, 0, 0});
        // The volume is built as a sound tetrahedron and only its type is changed, so the type
        // alone causes the refusal.
        volume->setCellType(type);
        testing::internal::CaptureStderr();
        EXPECT_EQ(gen::CalculateTotalVolume(volume.get()), 0.0) << type;
        EXPECT_NE(testing::internal::GetCapturedStderr().find("Unsupported cell type."),
                  std::string::npos)
            << type;
    }
    // Connections that do not cover the cells are refused, not read past.
    auto short_connections = makeVolume<float>(VolumeObjectBase::Tetrahedra,
                                               {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}},
                                               {0, 1, 2, 3}, {0, 0, 0, 0});
    // Two tetrahedra need 8 connections and the array holds 4. The total must be 0, not the
    // partial sum of the first cell.
    short_connections->setNCells(2);
    testing::internal::CaptureStderr();
    EXPECT_EQ(gen::CalculateTotalVolume(short_connections.get()), 0.0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("fewer than its 2 cells"),
              std::string::npos);
}

} // namespace
