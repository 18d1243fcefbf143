/*
 * Checks the transfer function, which pairs a colour map with an opacity map, and the file record
 * that loads both. Points are added to the maps and create turns them into tables; setRange
 * changes the range alone, while adjustRange also moves the points to the same relative place in
 * the new range. The tables are shared between copies until create builds new ones, which the
 * tests follow by comparing buffer pointers. The range is read from the colour map and the
 * resolution from the opacity map, so several tests give the two maps different settings. The
 * later tests cover ranges taken from volumes, including ones too wide for float.
 */
#include "lib/object/TransferFunction.h"

#include "lib/core/RGBColor.h"
#include "lib/core/ValueArray.h"
#include "lib/object/ColorMap.h"
#include "lib/object/OpacityMap.h"
#include "lib/object/TransferFunctionFile.h"
#include "lib/object/UnstructuredVolumeObject.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using orvi::ColorMap;
using orvi::OpacityMap;
using orvi::RGBColor;
using orvi::TransferFunction;
using orvi::TransferFunctionFile;
using orvi::UnstructuredVolumeObject;
using orvi::ValueArray;

const RGBColor kBlack(0, 0, 0);
const RGBColor kRed(255, 0, 0);
const RGBColor kGreen(0, 255, 0);
const RGBColor kBlue(0, 0, 255);

::testing::AssertionResult sameColor(const RGBColor& actual, const RGBColor& expected)
{
    // Returning an AssertionResult puts both colours into the failure message. The channels are
    // cast to int, since bytes would be printed as characters.
    if (actual == expected)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "(" << int(actual.r()) << ", " << int(actual.g()) << ", " << int(actual.b())
           << ") instead of (" << int(expected.r()) << ", " << int(expected.g()) << ", "
           << int(expected.b()) << ")";
}

// Gives the positions of the colour points in list order and leaves out the colours. The result
// has the same type as that of opacityPointValues, so the two lists can be compared directly.
std::vector<float> colorPointValues(const TransferFunction& tf)
{
    std::vector<float> values;
    for (const ColorMap::Point& point : tf.colorMap().points())
        values.push_back(point.first);
    return values;
}

std::vector<float> opacityPointValues(const TransferFunction& tf)
{
    std::vector<float> values;
    for (const OpacityMap::Point& point : tf.opacityMap().points())
        values.push_back(point.first);
    return values;
}

// Maps over [0, 1] with points at 0.25 and 1 and tables built from them.
TransferFunction quarterAndOne()
{
    // Neither map gets a point at 0, so create has to add one there: the maps come back with three
    // points, not two. Entries are 0.1 apart, so no entry falls exactly on 0.25.
    ColorMap color_map(11, 0.0f, 1.0f);
    color_map.addPoint(0.25f, kRed);
    color_map.addPoint(1.0f, kBlue);
    color_map.create();
    OpacityMap opacity_map(11, 0.0f, 1.0f);
    opacity_map.addPoint(0.25f, 0.5f);
    opacity_map.addPoint(1.0f, 0.9f);
    opacity_map.create();
    return TransferFunction(color_map, opacity_map);
}

// A volume that holds only a value range (or none).
UnstructuredVolumeObject rangeVolume(bool has_range, double min, double max)
{
    UnstructuredVolumeObject volume;
    // Without a range the two numbers are ignored, and the volume reports that it has no minimum
    // and maximum.
    if (has_range)
        volume.setMinMaxValues(min, max);
    return volume;
}

TEST(TransferFunction, ResolutionConstructorBuildsTheDefaultTables)
{
    const TransferFunction tf(256);
    EXPECT_STREQ(tf.className(), "orvi::TransferFunction");
    EXPECT_EQ(tf.resolution(), 256u);
    EXPECT_EQ(tf.colorMap().resolution(), 256u);
    // Colours are stored as three bytes per entry, opacities as one float per entry.
    ASSERT_EQ(tf.colorMap().table().size(), 3u * 256);
    ASSERT_EQ(tf.opacityMap().table().size(), 256u);
    // Without points the colours run from blue to red and the opacities from 0 to 1. The point
    // lists stay empty, since the default tables do not come from points.
    EXPECT_TRUE(sameColor(tf.colorMap()[0], kBlue));
    EXPECT_TRUE(sameColor(tf.colorMap()[255], kRed));
    EXPECT_EQ(tf.opacityMap()[0], 0.0f);
    EXPECT_EQ(tf.opacityMap()[255], 1.0f);
    EXPECT_FALSE(tf.hasRange());
    // An unset range reads as 0..0.
    EXPECT_EQ(tf.minValue(), 0.0f);
    EXPECT_EQ(tf.maxValue(), 0.0f);
    EXPECT_TRUE(tf.colorMap().points().empty());
    EXPECT_TRUE(tf.opacityMap().points().empty());
}

TEST(TransferFunction, ConstructorsFromMapsCopyThemAndHasRangeNeedsBoth)
{
    // The two maps differ in range and in resolution, so each value read back below tells which
    // map it came from.
    ColorMap color_map(128, 1.0f, 2.0f);
    color_map.addPoint(1.5f, kGreen);
    color_map.create();
    OpacityMap opacity_map(64, 3.0f, 4.0f);
    opacity_map.addPoint(3.5f, 0.25f);
    opacity_map.create();

    const TransferFunction from_color(color_map);
    EXPECT_EQ(from_color.colorMap().table().pointer(), color_map.table().pointer());
    // The map was given 1.5 alone; create added the points at both ends of the range, and the
    // constructor took over the completed list.
    EXPECT_EQ(colorPointValues(from_color), (std::vector<float>{1.0f, 1.5f, 2.0f}));
    EXPECT_EQ(from_color.minValue(), 1.0f);
    EXPECT_EQ(from_color.maxValue(), 2.0f);
    // The opacity map was not given, yet it gets the colour map's resolution. Its table and points
    // stay empty until create is called, and it has no range, which is why the whole function has
    // none either.
    EXPECT_EQ(from_color.resolution(), 128u);
    EXPECT_EQ(from_color.opacityMap().table().size(), 0u);
    EXPECT_TRUE(from_color.opacityMap().points().empty());
    EXPECT_TRUE(from_color.colorMap().hasRange());
    EXPECT_FALSE(from_color.hasRange());

    const TransferFunction from_opacity(opacity_map);
    EXPECT_EQ(from_opacity.opacityMap().table().pointer(), opacity_map.table().pointer());
    EXPECT_EQ(from_opacity.resolution(), 64u);
    // The same holds the other way round: the colour map takes the resolution 64 and has no table
    // yet.
    EXPECT_EQ(from_opacity.colorMap().resolution(), 64u);
    EXPECT_EQ(from_opacity.colorMap().table().size(), 0u);
    EXPECT_FALSE(from_opacity.hasRange());

    const TransferFunction both(color_map, opacity_map);
    EXPECT_TRUE(both.hasRange());
    // The range is the colour map's, the resolution the opacity map's.
    EXPECT_EQ(both.minValue(), 1.0f);
    EXPECT_EQ(both.maxValue(), 2.0f);
    EXPECT_EQ(both.resolution(), 64u);

    const TransferFunction copy(both);
    EXPECT_EQ(copy.colorMap().table().pointer(), color_map.table().pointer());
    EXPECT_EQ(copy.opacityMap().table().pointer(), opacity_map.table().pointer());
    EXPECT_EQ(opacityPointValues(copy), opacityPointValues(both));
}

TEST(TransferFunction, SettersShareTablesUntilCreate)
{
    TransferFunction tf(256);
    // These addresses are kept for comparison and not read through: equal means the buffer is
    // still shared, different means a new one was built.
    const float* opacities = tf.opacityMap().table().pointer();
    const unsigned char* colors = tf.colorMap().table().pointer();

    // The range goes to both maps, and the tables stay where they are, since an entry stands for a
    // relative position in the range and not for a fixed value.
    tf.setRange(10.0f, 20.0f);
    EXPECT_TRUE(tf.hasRange());
    EXPECT_EQ(tf.minValue(), 10.0f);
    EXPECT_EQ(tf.maxValue(), 20.0f);
    EXPECT_EQ(tf.opacityMap().minValue(), 10.0f);
    EXPECT_EQ(tf.opacityMap().maxValue(), 20.0f);
    EXPECT_EQ(tf.opacityMap().table().pointer(), opacities);
    EXPECT_EQ(tf.colorMap().table().pointer(), colors);

    TransferFunction other(8);
    // The assignment drops the 8-entry tables and shares those of tf.
    other = tf;
    EXPECT_EQ(other.opacityMap().table().pointer(), opacities);
    EXPECT_EQ(other.colorMap().table().pointer(), colors);
    EXPECT_EQ(other.minValue(), 10.0f);
    // Although the resolution stays at 256, create builds in new buffers. Writing into the old
    // ones would change tf as well, which the checks on tf below rule out.
    other.create(256);
    EXPECT_NE(other.opacityMap().table().pointer(), opacities);
    EXPECT_NE(other.colorMap().table().pointer(), colors);
    EXPECT_EQ(tf.opacityMap().table().pointer(), opacities);
    EXPECT_EQ(tf.opacityMap()[255], 1.0f);

    tf.setOpacityMap(OpacityMap(128));
    EXPECT_EQ(tf.resolution(), 128u);
    EXPECT_EQ(tf.colorMap().resolution(), 256u);
    // The new opacity map has no range. The colour map still has 10..20, but both are needed for
    // hasRange.
    EXPECT_FALSE(tf.hasRange());
    tf.setColorMap(ColorMap(32, -1.0f, 1.0f));
    EXPECT_EQ(tf.minValue(), -1.0f);
    EXPECT_EQ(tf.colorMap().resolution(), 32u);
}

TEST(TransferFunction, CreateRebuildsBothMapsFromTheirPoints)
{
    TransferFunction tf = quarterAndOne();
    // The 11-entry tables are rebuilt with 5 entries from the stored points, not resampled from
    // the old tables.
    tf.create(5);
    ColorMap color_reference(5, 0.0f, 1.0f);
    color_reference.addPoint(0.25f, kRed);
    color_reference.addPoint(1.0f, kBlue);
    color_reference.create();
    OpacityMap opacity_reference(5, 0.0f, 1.0f);
    opacity_reference.addPoint(0.25f, 0.5f);
    opacity_reference.addPoint(1.0f, 0.9f);
    opacity_reference.create();

    EXPECT_EQ(tf.resolution(), 5u);
    ASSERT_EQ(tf.colorMap().table().size(), 15u);
    ASSERT_EQ(tf.opacityMap().table().size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_TRUE(sameColor(tf.colorMap()[i], color_reference[i])) << "entry " << i;
        EXPECT_EQ(tf.opacityMap()[i], opacity_reference[i]) << "entry " << i;
    }
    // Five entries over [0, 1] are 0.25 apart, so entry 1 lies exactly on the first point given.
    EXPECT_TRUE(sameColor(tf.colorMap()[1], kRed));
    EXPECT_EQ(tf.opacityMap()[1], 0.5f);
}

TEST(TransferFunction, AdjustRangeMovesThePointsAndKeepsTheTables)
{
    TransferFunction tf = quarterAndOne();
    const unsigned char* colors = tf.colorMap().table().pointer();
    const float* opacities = tf.opacityMap().table().pointer();
    // Remembers an entry that lies between two points, to show later that the colours in the table
    // did not change.
    const RGBColor entry_3 = tf.colorMap()[3];

    tf.adjustRange(0.0f, 100.0f);
    EXPECT_EQ(tf.minValue(), 0.0f);
    EXPECT_EQ(tf.maxValue(), 100.0f);
    EXPECT_EQ(tf.opacityMap().minValue(), 0.0f);
    EXPECT_EQ(tf.opacityMap().maxValue(), 100.0f);
    // create added the black / opacity-0 point at 0; it stays at 0.
    EXPECT_EQ(colorPointValues(tf), (std::vector<float>{0.0f, 25.0f, 100.0f}));
    EXPECT_EQ(opacityPointValues(tf), (std::vector<float>{0.0f, 25.0f, 100.0f}));
    // Colours and opacities stay attached to their points while the positions move.
    const std::vector<RGBColor> colors_after = {kBlack, kRed, kBlue};
    size_t k = 0;
    for (const ColorMap::Point& point : tf.colorMap().points())
        EXPECT_TRUE(sameColor(point.second, colors_after[k++]));
    const std::vector<float> opacities_after = {0.0f, 0.5f, 0.9f};
    k = 0;
    for (const OpacityMap::Point& point : tf.opacityMap().points())
        EXPECT_EQ(point.second, opacities_after[k++]);

    EXPECT_EQ(tf.colorMap().table().pointer(), colors);
    EXPECT_EQ(tf.opacityMap().table().pointer(), opacities);
    EXPECT_EQ(tf.colorMap().resolution(), 11u);
    EXPECT_EQ(tf.resolution(), 11u);
    EXPECT_TRUE(sameColor(tf.colorMap()[3], entry_3));
}

// Expected values from tests/object/gen_transfer_function_cases.py; the last
// four points move to a different float without the fused multiply-add.
TEST(TransferFunction, AdjustRangeArithmeticIsExact)
{
    struct Case { float value; float moved; };
    // A point moves to (value - min) / (max - min) * (new max - new min) + new min. For 0.2 that
    // is 1.7 / 4.75 * -17.4 + 10.1 = 3.8726. The point at 5 lies outside the old range and is
    // carried on beyond the new one, to -13.71, not clamped. The new range runs downwards, which
    // the formula has to allow.
    const Case cases[] = {
        {-1.5f, 10.1000004f},
        {0.200000003f, 3.87263131f},
        {3.25f, -7.30000114f},
        {5.0f, -13.7105284f},
        {-1.3888278f, 9.69275951f},
        {-1.36317265f, 9.59878063f},
        {-1.35462093f, 9.56745434f},
        {-1.34606922f, 9.53612804f},
    };
    ColorMap color_map(4, -1.5f, 3.25f);
    OpacityMap opacity_map(4, -1.5f, 3.25f);
    // The points are in no sorted order and create is not called, so result i still belongs to
    // case i when the lists are read back.
    for (const Case& c : cases) {
        color_map.addPoint(c.value, kGreen);
        opacity_map.addPoint(c.value, 0.5f);
    }
    TransferFunction tf(color_map, opacity_map);
    tf.adjustRange(10.1f, -7.3f);
    const std::vector<float> colors = colorPointValues(tf);
    const std::vector<float> opacities = opacityPointValues(tf);
    // Nothing may be added or merged, or the loop would compare points with the wrong cases.
    ASSERT_EQ(colors.size(), std::size(cases));
    for (size_t i = 0; i < colors.size(); ++i) {
        EXPECT_EQ(colors[i], cases[i].moved) << "point " << cases[i].value;
        EXPECT_EQ(opacities[i], cases[i].moved) << "point " << cases[i].value;
    }
}

TEST(TransferFunction, AdjustRangeWithoutARangeOnlySetsIt)
{
    ColorMap color_map(8, 0.0f, 1.0f); // only the colour map has a range
    color_map.addPoint(0.5f, kRed);
    OpacityMap opacity_map(8);
    opacity_map.addPoint(0.5f, 0.5f);
    TransferFunction tf(color_map, opacity_map);
    // There is no old range common to both maps to measure from. So even the colour point, whose
    // own map has a range, stays at 0.5 and does not move to 50, while both maps still receive
    // 0..100.
    tf.adjustRange(0.0f, 100.0f);
    EXPECT_EQ(colorPointValues(tf), std::vector<float>{0.5f});
    EXPECT_EQ(opacityPointValues(tf), std::vector<float>{0.5f});
    EXPECT_TRUE(tf.hasRange());
    EXPECT_EQ(tf.opacityMap().maxValue(), 100.0f);
}

// Spans near the float limits overflow to infinity: the points still land
// where they belong, finite, instead of collapsing or becoming NaN.
TEST(TransferFunction, AdjustRangeNearTheFloatLimits)
{
    struct Case {
        const char* name;
        float from_min, from_max, to_min, to_max;
        std::vector<float> points, moved;
    };
    // FLT_MAX - (-FLT_MAX) is infinite in float, so dividing by the span directly would lose the
    // positions. FLT_MAX / 2 lies 1.5 / 2 = 0.75 of the way through the widest range and has to
    // arrive at 75. The other way, 0.5 has to arrive at 0, and the ends exactly at the limits.
    const Case cases[] = {
        {"out of the widest range", -FLT_MAX, FLT_MAX, 0.0f, 100.0f,
         {-FLT_MAX, 0.0f, FLT_MAX / 2, FLT_MAX}, {0.0f, 50.0f, 75.0f, 100.0f}},
        {"into the widest range", 0.0f, 1.0f, -FLT_MAX, FLT_MAX,
         {0.0f, 0.5f, 1.0f}, {-FLT_MAX, 0.0f, FLT_MAX}},
    };
    for (const Case& c : cases) {
        ColorMap color_map(4, c.from_min, c.from_max);
        OpacityMap opacity_map(4, c.from_min, c.from_max);
        for (float value : c.points) {
            color_map.addPoint(value, kRed);
            opacity_map.addPoint(value, 1.0f);
        }
        TransferFunction tf(color_map, opacity_map);
        tf.adjustRange(c.to_min, c.to_max);
        EXPECT_EQ(colorPointValues(tf), c.moved) << c.name;
        EXPECT_EQ(opacityPointValues(tf), c.moved) << c.name;
    }
}

TEST(TransferFunction, RangeFromAVolume)
{
    struct Case {
        const char* name;
        bool has_range;
        double min, max;
        float expected_min, expected_max;
        bool expected_has_range;
    };
    const double huge = 1e300;
    const double inf = std::numeric_limits<double>::infinity();
    // The volume holds doubles and the maps hold floats, so ends beyond the float limits, such as
    // 1e300 or infinity, are held at FLT_MAX or its negative. If both ends land on the same limit
    // the width is 0 and the function has no range.
    const Case cases[] = {
        {"ordinary", true, -2.5, 7.0, -2.5f, 7.0f, true},
        {"narrowed to float", true, 0.1, 1.0 / 3, 0.1f, 1.0f / 3, true},
        {"beyond float", true, -huge, huge, -FLT_MAX, FLT_MAX, true},
        {"infinite", true, -inf, inf, -FLT_MAX, FLT_MAX, true},
        // Infinite ends would differ by NaN and count as a range.
        {"one huge end", true, huge, huge, FLT_MAX, FLT_MAX, false},
        {"no range", false, 0.0, 0.0, 0.0f, 0.0f, false},
    };
    for (const Case& c : cases) {
        const UnstructuredVolumeObject volume = rangeVolume(c.has_range, c.min, c.max);
        TransferFunction tf(256);
        // Set beforehand to show that the volume's values replace an older range, even when the
        // volume has none and the result is 0..0.
        tf.setRange(1.0f, 2.0f);
        tf.setRange(&volume);
        EXPECT_EQ(tf.minValue(), c.expected_min) << c.name;
        EXPECT_EQ(tf.maxValue(), c.expected_max) << c.name;
        EXPECT_EQ(tf.opacityMap().minValue(), c.expected_min) << c.name;
        EXPECT_EQ(tf.opacityMap().maxValue(), c.expected_max) << c.name;
        EXPECT_EQ(tf.hasRange(), c.expected_has_range) << c.name;
        EXPECT_EQ(volume.hasMinMaxValues(), c.has_range) << c.name; // not computed
        // Within the widest range the span overflows float, and a lookup must still not turn into
        // NaN.
        EXPECT_FALSE(std::isnan(tf.opacityMap().at(3.0f))) << c.name;
        if (c.expected_has_range) {
            // The extreme inputs must reach the first and the last entry, in narrow ranges as well
            // as in the widest one.
            EXPECT_EQ(tf.opacityMap().at(-FLT_MAX), 0.0f) << c.name;
            EXPECT_EQ(tf.opacityMap().at(FLT_MAX), 1.0f) << c.name;
        }
    }

    TransferFunction tf(256);
    tf.setRange(1.0f, 2.0f);
    // A null volume leaves the function as it was: after both calls the range is still 1..2.
    tf.setRange(static_cast<const orvi::VolumeObjectBase*>(nullptr));
    tf.adjustRange(static_cast<const orvi::VolumeObjectBase*>(nullptr));
    EXPECT_EQ(tf.minValue(), 1.0f);
    EXPECT_EQ(tf.maxValue(), 2.0f);
}

TEST(TransferFunction, AdjustRangeToAVolume)
{
    const UnstructuredVolumeObject wide = rangeVolume(true, -1e300, 1e300);
    TransferFunction tf = quarterAndOne();
    tf.adjustRange(&wide);
    EXPECT_EQ(tf.minValue(), -FLT_MAX);
    EXPECT_EQ(tf.maxValue(), FLT_MAX);
    // The points at 0, 0.25 and 1 move into -FLT_MAX..FLT_MAX. A quarter of the way is -FLT_MAX +
    // 0.25 * 2 * FLT_MAX = -FLT_MAX / 2.
    EXPECT_EQ(colorPointValues(tf), (std::vector<float>{-FLT_MAX, -FLT_MAX / 2, FLT_MAX}));
    EXPECT_EQ(opacityPointValues(tf), colorPointValues(tf));

    // No range to move into: the maps lose theirs, the points stay.
    const UnstructuredVolumeObject unset = rangeVolume(false, 0.0, 0.0);
    TransferFunction kept = quarterAndOne();
    kept.adjustRange(&unset);
    EXPECT_FALSE(kept.hasRange());
    EXPECT_EQ(kept.maxValue(), 0.0f);
    // The point at 0 is the one that create added in quarterAndOne; it is kept like the others.
    EXPECT_EQ(colorPointValues(kept), (std::vector<float>{0.0f, 0.25f, 1.0f}));
    EXPECT_EQ(opacityPointValues(kept), colorPointValues(kept));
}

TEST(TransferFunctionFile, PointsAreAppendedAndBuiltOverTheFileRange)
{
    TransferFunctionFile file;
    file.resolution = 11;
    file.min_value = 0.0f;
    file.max_value = 10.0f;
    // The colour points are out of order, and both opacities lie outside 0 to 1, so load is tested
    // with input that needs sorting and clamping.
    file.color_points = {{7.0f, kBlue}, {3.0f, kRed}};
    file.opacity_points = {{3.0f, 1.5f}, {7.0f, -0.5f}};

    ColorMap color_map(256, -1.0f, 1.0f);
    color_map.addPoint(5.0f, kGreen);
    OpacityMap opacity_map(256, -1.0f, 1.0f);
    // The file's settings replace the maps' own range and 256 entries, while the green point added
    // before stays and the file's points join it. The tables are then built, so no separate call
    // to create is needed.
    file.load(color_map, opacity_map);

    // References: the same points, in the same order, over the file's range.
    ColorMap color_reference(11, 0.0f, 10.0f);
    color_reference.addPoint(5.0f, kGreen);
    color_reference.addPoint(7.0f, kBlue);
    color_reference.addPoint(3.0f, kRed);
    color_reference.create();
    OpacityMap opacity_reference(11, 0.0f, 10.0f);
    // These are the file's opacities after clamping, 1.5 to 1 and -0.5 to 0.
    opacity_reference.addPoint(3.0f, 1.0f);
    opacity_reference.addPoint(7.0f, 0.0f);
    opacity_reference.create();

    EXPECT_EQ(color_map.minValue(), 0.0f);
    EXPECT_EQ(color_map.maxValue(), 10.0f);
    EXPECT_EQ(opacity_map.minValue(), 0.0f);
    EXPECT_EQ(opacity_map.maxValue(), 10.0f);
    EXPECT_EQ(color_map.resolution(), 11u);
    EXPECT_EQ(opacity_map.resolution(), 11u);
    ASSERT_EQ(color_map.table().size(), 33u);
    ASSERT_EQ(opacity_map.table().size(), 11u);
    // The reference went through create as well, so any points added at the ends of the range are
    // part of both counts.
    EXPECT_EQ(color_map.points().size(), color_reference.points().size());
    for (size_t i = 0; i < 11; ++i) {
        EXPECT_TRUE(sameColor(color_map[i], color_reference[i])) << "entry " << i;
        EXPECT_EQ(opacity_map[i], opacity_reference[i]) << "entry " << i;
    }
    // Eleven entries over 0..10 are 1 apart, so entry i stands for the value i: entry 5 is the
    // map's own point, and entries 3 and 7 are the file's.
    EXPECT_TRUE(sameColor(color_map[5], kGreen));
    EXPECT_EQ(opacity_map[3], 1.0f); // 1.5 clamped
    EXPECT_EQ(opacity_map[7], 0.0f); // -0.5 clamped
}

TEST(TransferFunctionFile, TablesAreSharedAndKeepTheRange)
{
    // Twelve bytes are four colours of three channels, which matches the four opacities and the
    // resolution below.
    const std::vector<unsigned char> bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const std::vector<float> values = {0.0f, 0.25f, 0.5f, 1.0f};
    TransferFunctionFile file;
    file.resolution = 4;
    file.min_value = 0.0f;
    file.max_value = 10.0f;
    file.colors = ValueArray<unsigned char>(bytes);
    file.opacities = ValueArray<float>(values);

    ColorMap color_map(256, -1.0f, 1.0f);
    color_map.addPoint(0.5f, kGreen);
    OpacityMap opacity_map(256);
    opacity_map.addPoint(0.5f, 0.5f);
    file.load(color_map, opacity_map);

    // A file that carries finished tables hands them over by sharing, so the maps and the file use
    // the same buffers afterwards.
    EXPECT_EQ(color_map.table().pointer(), file.colors.pointer());
    EXPECT_EQ(opacity_map.table().pointer(), file.opacities.pointer());
    EXPECT_EQ(color_map.resolution(), 4u);
    EXPECT_EQ(opacity_map.resolution(), 4u);
    // The points added before the load are dropped; the tables were not built from them, and a
    // later create would otherwise use them.
    EXPECT_TRUE(color_map.points().empty());
    EXPECT_TRUE(opacity_map.points().empty());
    EXPECT_EQ(color_map.minValue(), 0.0f);
    EXPECT_EQ(color_map.maxValue(), 10.0f);
    EXPECT_EQ(opacity_map.minValue(), 0.0f);
    EXPECT_EQ(opacity_map.maxValue(), 10.0f);
    // Entry 3 starts at byte 3 * 3 = 9, which holds 10.
    EXPECT_TRUE(sameColor(color_map[3], RGBColor(10, 11, 12)));
    EXPECT_EQ(opacity_map.at(10.0f), 1.0f);

    // A file range narrower than 1e-6 leaves the maps' own ranges.
    file.min_value = 5.0f;
    // This is one float step above 5, about 4.8e-7. The ends are different numbers, yet too close
    // together to count as a range.
    file.max_value = 5.0000005f;
    ColorMap kept_color(256, -1.0f, 1.0f);
    OpacityMap kept_opacity(256, 2.0f, 3.0f);
    file.load(kept_color, kept_opacity);
    EXPECT_EQ(kept_color.minValue(), -1.0f);
    EXPECT_EQ(kept_color.maxValue(), 1.0f);
    EXPECT_EQ(kept_opacity.minValue(), 2.0f);
    EXPECT_EQ(kept_opacity.maxValue(), 3.0f);
}

} // namespace
