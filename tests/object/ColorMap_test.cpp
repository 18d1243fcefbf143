#include "lib/object/ColorMap.h"

#include "lib/core/RGBColor.h"
#include "lib/core/ValueArray.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using orvi::ColorMap;
using orvi::RGBColor;
using orvi::ValueArray;

const RGBColor kBlack(0, 0, 0);
const RGBColor kWhite(255, 255, 255);
const RGBColor kRed(255, 0, 0);
const RGBColor kGreen(0, 255, 0);
const RGBColor kBlue(0, 0, 255);

::testing::AssertionResult sameColor(const RGBColor& actual, const RGBColor& expected)
{
    if (actual == expected)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "(" << int(actual.r()) << ", " << int(actual.g()) << ", " << int(actual.b())
           << ") instead of (" << int(expected.r()) << ", " << int(expected.g()) << ", "
           << int(expected.b()) << ")";
}

std::vector<float> pointValues(const ColorMap& map)
{
    std::vector<float> values;
    for (const ColorMap::Point& point : map.points())
        values.push_back(point.first);
    return values;
}

// (0.3 red) and (0.7 blue) over [0, 1] with 11 entries.
ColorMap redBlueMap()
{
    ColorMap map(11, 0.0f, 1.0f);
    map.addPoint(0.7f, kBlue);
    map.addPoint(0.3f, kRed);
    map.create();
    return map;
}

TEST(ColorMap, DefaultsAndNoTableBeforeCreate)
{
    const ColorMap map;
    EXPECT_STREQ(map.className(), "orvi::ColorMap");
    EXPECT_EQ(map.resolution(), 256u);
    EXPECT_EQ(map.minValue(), 0.0f);
    EXPECT_EQ(map.maxValue(), 0.0f);
    EXPECT_FALSE(map.hasRange());
    EXPECT_TRUE(map.points().empty());
    EXPECT_EQ(map.table().size(), 0u);
    // No table: black, never a read past the empty table.
    EXPECT_TRUE(sameColor(map.at(-1.0f), kBlack));
    EXPECT_TRUE(sameColor(map.at(0.5f), kBlack));
    EXPECT_TRUE(sameColor(map[0], kBlack));

    EXPECT_TRUE(ColorMap(64, 1.0f, 1.0000009f).points().empty());
    EXPECT_FALSE(ColorMap(64, 1.0f, 1.0000009f).hasRange());
    EXPECT_TRUE(ColorMap(64, 1.0f, 1.000002f).hasRange());
    EXPECT_TRUE(ColorMap(64, 2.0f, 1.0f).hasRange());
}

// Expected entries from tests/object/gen_map_cases.py: an exact float model
// of the ramp and of the HSV conversion, checked against colorsys.
TEST(ColorMap, DefaultTableIsTheHueRamp)
{
    ColorMap map;
    map.create();
    ASSERT_EQ(map.table().size(), 3u * 256);
    struct Entry { size_t i; RGBColor rgb; };
    const Entry entries[] = {
        {0, {0, 0, 255}},     {1, {0, 4, 255}},     {21, {0, 84, 255}},
        {42, {0, 168, 255}},  {64, {0, 255, 254}},  {85, {0, 255, 170}},
        {100, {0, 255, 110}}, {128, {2, 255, 0}},   {150, {90, 255, 0}},
        {170, {170, 255, 0}}, {191, {254, 255, 0}}, {212, {255, 172, 0}},
        {233, {255, 88, 0}},  {254, {255, 4, 0}},   {255, {255, 0, 0}},
    };
    for (const Entry& e : entries)
        EXPECT_TRUE(sameColor(map[e.i], e.rgb)) << "entry " << e.i;

    // The range plays no part in the ramp.
    ColorMap ranged(256, -5.0f, 5.0f);
    ranged.create();
    EXPECT_EQ(std::vector<unsigned char>(ranged.table().begin(), ranged.table().end()),
              std::vector<unsigned char>(map.table().begin(), map.table().end()));

    struct Small { size_t resolution; std::vector<RGBColor> entries; };
    const Small smalls[] = {
        {1, {kBlue}}, {2, {kBlue, kRed}}, {3, {kBlue, kGreen, kRed}},
    };
    for (const Small& s : smalls) {
        ColorMap small(s.resolution);
        small.create();
        ASSERT_EQ(small.table().size(), 3 * s.resolution);
        for (size_t i = 0; i < s.resolution; ++i)
            EXPECT_TRUE(sameColor(small[i], s.entries[i])) << s.resolution << " entry " << i;
    }
}

TEST(ColorMap, PointsAreSortedExtendedAndInterpolated)
{
    const ColorMap map = redBlueMap();
    EXPECT_EQ(pointValues(map), (std::vector<float>{0.0f, 0.3f, 0.7f, 1.0f}));
    EXPECT_TRUE(sameColor(map.points().front().second, kBlack));
    EXPECT_TRUE(sameColor(map.points().back().second, kWhite));

    // From tests/object/gen_map_cases.py. Entry 5 is halfway from red to
    // blue, entry 9 two thirds of the way from blue to white.
    const RGBColor expected[11] = {
        {0, 0, 0},     {85, 0, 0},   {170, 0, 0},     {255, 0, 0},     {191, 0, 63},
        {127, 0, 127}, {63, 0, 191}, {0, 0, 255},     {85, 85, 255},   {170, 170, 255},
        {255, 255, 255},
    };
    ASSERT_EQ(map.table().size(), 33u);
    for (size_t i = 0; i < 11; ++i)
        EXPECT_TRUE(sameColor(map[i], expected[i])) << "entry " << i;

    // A second create sees the end points as ordinary points.
    ColorMap again = map;
    again.create();
    EXPECT_EQ(pointValues(again), pointValues(map));
    for (size_t i = 0; i < 11; ++i)
        EXPECT_TRUE(sameColor(again[i], expected[i])) << "entry " << i;
}

TEST(ColorMap, PointCases)
{
    // Points at both ends: nothing added.
    ColorMap exact(3, 0.0f, 2.0f);
    exact.addPoint(2.0f, kGreen);
    exact.addPoint(0.0f, kRed);
    exact.create();
    EXPECT_EQ(pointValues(exact), (std::vector<float>{0.0f, 2.0f}));
    EXPECT_TRUE(sameColor(exact[0], kRed));
    EXPECT_TRUE(sameColor(exact[1], RGBColor(127, 127, 0)));
    EXPECT_TRUE(sameColor(exact[2], kGreen));

    // Equal values: the first added wins at that value.
    ColorMap twins(3, 0.0f, 2.0f);
    twins.addPoint(1.0f, kRed);
    twins.addPoint(1.0f, kBlue);
    twins.create();
    EXPECT_EQ(pointValues(twins), (std::vector<float>{0.0f, 1.0f, 1.0f, 2.0f}));
    EXPECT_TRUE(sameColor(twins[1], kRed));
    EXPECT_TRUE(sameColor(twins.points().begin()->second, kBlack));
    EXPECT_TRUE(sameColor(std::next(twins.points().begin())->second, kRed));

    // A point outside the range still anchors the interpolation: the
    // interpolation runs from (-1 white) to (1 black), and no black point
    // is added at the minimum.
    ColorMap outside(3, 0.0f, 1.0f);
    outside.addPoint(-1.0f, kWhite);
    outside.addPoint(1.0f, kBlack);
    outside.create();
    EXPECT_EQ(pointValues(outside), (std::vector<float>{-1.0f, 1.0f}));
    EXPECT_TRUE(sameColor(outside[0], RGBColor(127, 127, 127)));
    EXPECT_TRUE(sameColor(outside[2], kBlack));

    // The last point short of the maximum gets a white end; without a range
    // the working range is 0 to resolution - 1 (here 0 to 4).
    ColorMap unranged(5);
    unranged.addPoint(0.0f, kRed);
    unranged.addPoint(2.0f, kRed);
    unranged.create();
    EXPECT_EQ(pointValues(unranged), (std::vector<float>{0.0f, 2.0f, 4.0f}));
    EXPECT_EQ(unranged.minValue(), 0.0f); // the stored range is untouched
    EXPECT_TRUE(sameColor(unranged[1], kRed));
    EXPECT_TRUE(sameColor(unranged[3], RGBColor(255, 127, 127)));
    EXPECT_TRUE(sameColor(unranged[4], kWhite));

    // All points below the range: the entries run from the last of them
    // (2 green) to the white end point at the maximum.
    ColorMap below(2, 5.0f, 6.0f);
    below.addPoint(1.0f, kRed);
    below.addPoint(2.0f, kGreen);
    below.create();
    EXPECT_EQ(pointValues(below), (std::vector<float>{1.0f, 2.0f, 6.0f}));
    EXPECT_TRUE(sameColor(below[0], RGBColor(191, 255, 191)));
    EXPECT_TRUE(sameColor(below[1], kWhite));
}

TEST(ColorMap, AddAndRemovePoints)
{
    ColorMap map;
    map.addPoint(5.0f, kRed);
    map.addPoint(-100.0f, RGBColor(1, 2, 3));
    map.addPoint(1.0f, kGreen);
    map.addPoint(1.0000005f, kBlue);
    map.addPoint(1.000002f, kWhite);
    EXPECT_EQ(pointValues(map), (std::vector<float>{5.0f, -100.0f, 1.0f, 1.0000005f, 1.000002f}));
    map.removePoint(1.0f);
    EXPECT_EQ(pointValues(map), (std::vector<float>{5.0f, -100.0f, 1.000002f}));
    map.removePoint(7.0f);
    EXPECT_EQ(map.points().size(), 3u);
}

// Expected colours from tests/object/gen_map_cases.py. The last four are
// values where rounding the product before the sum would change a byte.
TEST(ColorMap, LookupInterpolatesBetweenEntries)
{
    const ColorMap map = redBlueMap();
    struct Case { float x; RGBColor rgb; };
    const Case cases[] = {
        {0.00100000005f, {0, 0, 0}},   {0.0500000007f, {42, 0, 0}},
        {0.25f, {212, 0, 0}},          {0.300000012f, {255, 0, 0}},
        {0.5f, {127, 0, 127}},         {0.660000026f, {25, 0, 229}},
        {0.850000024f, {127, 127, 255}}, {0.999000013f, {254, 254, 255}},
        {0.999989986f, {254, 254, 255}},
        {0.134117633f, {113, 0, 0}},   {0.150588214f, {127, 0, 0}},
        {0.183529392f, {155, 0, 0}},   {0.623809516f, {47, 0, 206}},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(sameColor(map.at(c.x), c.rgb)) << "x " << c.x;

    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(sameColor(map.at(0.0f), kBlack));
    EXPECT_TRUE(sameColor(map.at(-3.0f), kBlack));
    EXPECT_TRUE(sameColor(map.at(1.0f), kWhite));
    EXPECT_TRUE(sameColor(map.at(7.0f), kWhite));
    EXPECT_TRUE(sameColor(map.at(nan), kWhite));
    EXPECT_TRUE(sameColor(map.at(std::nextafter(1.0f, 0.0f)), kWhite));

    // Over [-1, 1] the value just below 1 is 2 from the minimum in float, so
    // t rounds up to the last entry: that entry, no read past the table.
    ColorMap ramp(256, -1.0f, 1.0f);
    ramp.create();
    EXPECT_TRUE(sameColor(ramp.at(std::nextafter(1.0f, 0.0f)), kRed));
}

TEST(ColorMap, LookupWithoutRangeOrWithFewEntries)
{
    ColorMap ramp;
    ramp.create();
    EXPECT_TRUE(sameColor(ramp.at(0.0f), kBlue));
    EXPECT_TRUE(sameColor(ramp.at(-1.0f), kBlue));
    EXPECT_TRUE(sameColor(ramp.at(1e-30f), kRed));

    // One entry: defined, and every lookup gives it.
    ColorMap one(1, 0.0f, 1.0f);
    one.create();
    for (float x : {-1.0f, 0.0f, 0.5f, 1.0f, 2.0f})
        EXPECT_TRUE(sameColor(one.at(x), kBlue)) << x;
    ColorMap onePoint(1, 0.0f, 1.0f);
    onePoint.addPoint(0.0f, kGreen);
    onePoint.create();
    EXPECT_TRUE(sameColor(onePoint[0], kGreen));
    EXPECT_TRUE(sameColor(onePoint.at(0.5f), kGreen));

    // Resolution 0: an empty table and black lookups.
    ColorMap none(0, 0.0f, 1.0f);
    none.addPoint(0.5f, kRed);
    none.create();
    EXPECT_EQ(none.table().size(), 0u);
    EXPECT_TRUE(sameColor(none.at(0.5f), kBlack));

    // A resolution raised after create: the table is short, lookups black.
    ColorMap raised(4, 0.0f, 1.0f);
    raised.create();
    raised.setResolution(300);
    EXPECT_EQ(raised.table().size(), 12u);
    EXPECT_TRUE(sameColor(raised.at(0.9f), kBlack));
    EXPECT_TRUE(sameColor(raised.at(2.0f), kBlack));
    EXPECT_TRUE(sameColor(raised[3], kRed));
    EXPECT_TRUE(sameColor(raised[4], kBlack));
}

TEST(ColorMap, CopiesShareTheTableUntilCreate)
{
    ColorMap map = redBlueMap();
    ColorMap copy(map);
    EXPECT_EQ(copy.table().pointer(), map.table().pointer());
    EXPECT_EQ(map.table().counter()->value(), 2u);
    EXPECT_EQ(pointValues(copy), pointValues(map));
    EXPECT_EQ(copy.resolution(), 11u);
    EXPECT_EQ(copy.maxValue(), 1.0f);

    copy.setResolution(3);
    copy.create();
    EXPECT_NE(copy.table().pointer(), map.table().pointer());
    EXPECT_EQ(map.table().counter()->value(), 1u);
    EXPECT_TRUE(sameColor(map[5], RGBColor(127, 0, 127)));

    ColorMap assigned(7);
    assigned.addPoint(0.5f, kGreen);
    assigned.addPoint(0.6f, kGreen);
    assigned.addPoint(0.7f, kGreen);
    assigned.addPoint(0.8f, kGreen);
    assigned.addPoint(0.9f, kGreen);
    assigned = map;
    EXPECT_EQ(assigned.table().pointer(), map.table().pointer());
    EXPECT_EQ(pointValues(assigned), pointValues(map));
    EXPECT_EQ(assigned.resolution(), 11u);
    EXPECT_TRUE(assigned.hasRange());
    assigned = assigned;
    EXPECT_EQ(map.table().counter()->value(), 2u);
    EXPECT_EQ(pointValues(assigned).size(), 4u);
}

TEST(ColorMap, TableConstructorsShareTheTable)
{
    const unsigned char bytes[] = {10, 20, 30, 40, 50, 60, 70};
    const ValueArray<unsigned char> table(bytes, 7);
    const ColorMap map(table);
    EXPECT_EQ(map.resolution(), 2u);
    EXPECT_FALSE(map.hasRange());
    EXPECT_TRUE(map.points().empty());
    EXPECT_EQ(map.table().pointer(), table.pointer());
    EXPECT_TRUE(sameColor(map[1], RGBColor(40, 50, 60)));
    EXPECT_TRUE(sameColor(map[2], kBlack));

    const ColorMap ranged(table, 0.0f, 2.0f);
    EXPECT_EQ(table.counter()->value(), 3u);
    EXPECT_EQ(ranged.maxValue(), 2.0f);
    EXPECT_TRUE(sameColor(ranged.at(1.0f), RGBColor(25, 35, 45)));
}

} // namespace
