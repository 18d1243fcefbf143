/*
 * Checks how an opacity map turns control points into a lookup table and reads it back. The path
 * is a constructor with resolution and range, addPoint, create, then operator[] for a raw entry or
 * at() for a value interpolated between entries. Floats are compared with EXPECT_EQ, so a change
 * in the order or rounding of the arithmetic shows up here. Tables are counted, shared arrays, and
 * the last test follows the count to see when a map gets a buffer of its own.
 */
#include "lib/object/OpacityMap.h"

#include "lib/core/ValueArray.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using orvi::OpacityMap;
using orvi::ValueArray;

std::vector<OpacityMap::Point> points(const OpacityMap& map)
{
    return std::vector<OpacityMap::Point>(map.points().begin(), map.points().end());
}

// (0.3 0.8) and (0.7 0.2) over [0, 1] with 11 entries.
OpacityMap peakMap()
{
    OpacityMap map(11, 0.0f, 1.0f);
    // The larger value goes in first, so the ascending list expected later also proves the
    // sorting. Entries lie 0.1 apart, which puts entries 3 and 7 on the points.
    map.addPoint(0.7f, 0.2f);
    map.addPoint(0.3f, 0.8f);
    map.create();
    return map;
}

TEST(OpacityMap, DefaultsAndClampedPoints)
{
    OpacityMap map;
    EXPECT_STREQ(map.className(), "orvi::OpacityMap");
    EXPECT_EQ(map.resolution(), 256u);
    EXPECT_FALSE(map.hasRange());
    EXPECT_EQ(map.table().size(), 0u);
    EXPECT_EQ(map.at(0.5f), 0.0f);
    EXPECT_EQ(map[0], 0.0f);

    struct Case { float given, stored; };
    const Case cases[] = {
        {-0.5f, 0.0f}, {0.0f, 0.0f}, {0.25f, 0.25f}, {0.99999994f, 0.99999994f},
        {1.0f, 1.0f}, {7.0f, 1.0f}, {std::numeric_limits<float>::quiet_NaN(), 1.0f},
        {-std::numeric_limits<float>::infinity(), 0.0f},
    };
    // Equal values are kept as separate points, in insertion order, so the stored list can be
    // walked in step with the cases. A NaN opacity has to come out as 1.
    for (const Case& c : cases)
        map.addPoint(2.0f, c.given);
    size_t k = 0;
    for (const OpacityMap::Point& point : map.points())
        EXPECT_EQ(point.second, cases[k++].stored) << "opacity " << cases[k - 1].given;

    map.addPoint(2.0000008f, 0.5f);
    map.addPoint(3.0f, 0.5f);
    map.removePoint(2.0f);
    // removePoint takes out all points close to the value: the eight at 2 and the one less than
    // 1e-6 above it are gone, while 3 stays.
    ASSERT_EQ(map.points().size(), 1u);
    EXPECT_EQ(map.points().front().first, 3.0f);
}

// Expected values from tests/object/gen_map_cases.py.
TEST(OpacityMap, DefaultTableIsTheLinearRamp)
{
    OpacityMap map;
    map.create();
    ASSERT_EQ(map.table().size(), 256u);
    struct Entry { size_t i; float opacity; };
    // Entry i is i / 255 up to rounding. Entry 51 is 0.200000018 and not the float nearest 0.2, so
    // the values pin down how the ramp is computed.
    const Entry entries[] = {
        {0, 0.0f}, {1, 0.00392156886f}, {51, 0.200000018f}, {127, 0.498039246f},
        {128, 0.501960814f}, {200, 0.784313798f}, {254, 0.996078491f}, {255, 1.0f},
    };
    for (const Entry& e : entries)
        EXPECT_EQ(map[e.i], e.opacity) << "entry " << e.i;

    // At resolution 1 the divisor resolution - 1 would be 0; the single entry must be 0, the start
    // of the ramp.
    for (size_t resolution : {1, 2, 3}) {
        OpacityMap small(resolution);
        small.create();
        ASSERT_EQ(small.table().size(), resolution);
        EXPECT_EQ(small[0], 0.0f) << resolution;
        EXPECT_EQ(small[resolution - 1], resolution == 1 ? 0.0f : 1.0f) << resolution;
    }
}

TEST(OpacityMap, PointsAreSortedExtendedAndInterpolated)
{
    const OpacityMap map = peakMap();
    EXPECT_EQ(points(map), (std::vector<OpacityMap::Point>{
                               {0.0f, 0.0f}, {0.3f, 0.8f}, {0.7f, 0.2f}, {1.0f, 1.0f}}));
    // Entry 1 is 0.8 * 0.1 / 0.3 = 0.267, entry 4 is 0.8 - 0.6 / 4 = 0.65, and entry 8 is 0.2 +
    // 0.8 / 3 = 0.467.
    const float expected[11] = {0.0f,        0.266666681f, 0.533333361f, 0.800000012f,
                                0.649999976f, 0.5f,         0.349999964f, 0.200000003f,
                                0.466666877f, 0.733333588f, 1.0f};
    ASSERT_EQ(map.table().size(), 11u);
    for (size_t i = 0; i < 11; ++i)
        EXPECT_EQ(map[i], expected[i]) << "entry " << i;

    // Points at both ends: nothing added; the list is sorted stably.
    OpacityMap exact(3, 0.0f, 2.0f);
    exact.addPoint(2.0f, 0.5f);
    exact.addPoint(0.0f, 0.25f);
    exact.addPoint(0.0f, 0.75f);
    exact.create();
    EXPECT_EQ(points(exact), (std::vector<OpacityMap::Point>{
                                 {0.0f, 0.25f}, {0.0f, 0.75f}, {2.0f, 0.5f}}));
    // Entry 0 takes the earlier point at 0; entry 1 lies halfway from 0.75 to 0.5.
    EXPECT_EQ(exact[0], 0.25f);
    EXPECT_EQ(exact[1], 0.625f); // from the later of the equal points
    EXPECT_EQ(exact[2], 0.5f);

    // Resolution 1 with points: the opacity at the working minimum.
    OpacityMap one(1, 0.0f, 1.0f);
    one.addPoint(0.0f, 0.4f);
    one.create();
    ASSERT_EQ(one.table().size(), 1u);
    EXPECT_EQ(one[0], 0.4f);
    EXPECT_EQ(one.at(0.5f), 0.4f);
}

// Expected values from tests/object/gen_map_cases.py. The last four are values
// where rounding the first product before the sum would change the result.
TEST(OpacityMap, LookupInterpolatesBetweenEntries)
{
    const OpacityMap map = peakMap();
    struct Case { float x, opacity; };
    // For x = 0.05, t is 0.05 * 10 = 0.5, halfway between entries 0 and 0.2667, hence 0.1333.
    const Case cases[] = {
        {0.00100000005f, 0.0026666671f}, {0.0500000007f, 0.13333334f},
        {0.25f, 0.666666687f},           {0.300000012f, 0.800000012f},
        {0.5f, 0.5f},                    {0.660000026f, 0.259999931f},
        {0.999000013f, 0.997333288f},
        {0.100050025f, 0.266800076f},    {0.100550272f, 0.268134058f},
        {0.101550773f, 0.270802081f},    {0.102551274f, 0.273470074f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(map.at(c.x), c.opacity) << "x " << c.x;

    EXPECT_EQ(map.at(-1.0f), 0.0f);
    EXPECT_EQ(map.at(1.0f), 1.0f);
    // NaN has no place in the range and must never become an index; it gives the last entry.
    EXPECT_EQ(map.at(std::numeric_limits<float>::quiet_NaN()), 1.0f);

    // t rounds up to the last entry just below the maximum.
    OpacityMap ramp(256, -1.0f, 1.0f);
    ramp.create();
    // In float, x - min rounds to 2 here, so t is 255 although x is below the maximum. There is no
    // entry 256 to interpolate towards.
    EXPECT_EQ(ramp.at(std::nextafter(1.0f, 0.0f)), 1.0f);

    // Without a range: entry 0 up to 0, the last entry above.
    OpacityMap unranged;
    unranged.create();
    EXPECT_EQ(unranged.at(0.0f), 0.0f);
    EXPECT_EQ(unranged.at(0.001f), 1.0f);
}

TEST(OpacityMap, EmptyShortAndSharedTables)
{
    OpacityMap none(0, 0.0f, 1.0f);
    none.create();
    EXPECT_EQ(none.table().size(), 0u);
    EXPECT_EQ(none.at(0.5f), 0.0f);

    OpacityMap raised(4, 0.0f, 1.0f);
    raised.create();
    // setResolution does not rebuild: the table keeps 4 entries while lookups scale by 299.
    // Position 0.9 then falls near entry 269, outside the table, and gives 0.
    raised.setResolution(300);
    EXPECT_EQ(raised.at(0.9f), 0.0f);
    EXPECT_EQ(raised[3], 1.0f);
    EXPECT_EQ(raised[4], 0.0f);

    const ValueArray<float> table(std::vector<float>{0.5f, 0.25f, 1.0f});
    const OpacityMap shared(table, 0.0f, 2.0f);
    EXPECT_EQ(shared.resolution(), 3u);
    EXPECT_EQ(shared.table().pointer(), table.pointer());
    // t is 0.5 / 2 * 2 = 0.5, halfway between 0.5 and 0.25.
    EXPECT_EQ(shared.at(0.5f), 0.375f);

    OpacityMap copy(shared);
    // The three holders are the local array, shared and copy; create on the copy gives one share
    // back.
    EXPECT_EQ(table.counter()->value(), 3u);
    copy.create(); // the ramp, in a buffer of its own
    EXPECT_EQ(table.counter()->value(), 2u);
    EXPECT_EQ(shared[0], 0.5f);
    EXPECT_EQ(copy[0], 0.0f);

    OpacityMap assigned;
    assigned.addPoint(0.5f, 0.5f);
    assigned = shared;
    // Assignment replaces the point list as well, here with an empty one.
    EXPECT_TRUE(assigned.points().empty());
    EXPECT_EQ(assigned.table().pointer(), table.pointer());
    EXPECT_EQ(assigned.maxValue(), 2.0f);
    EXPECT_EQ(OpacityMap(table).resolution(), 3u);
    EXPECT_FALSE(OpacityMap(table).hasRange());
}

} // namespace
