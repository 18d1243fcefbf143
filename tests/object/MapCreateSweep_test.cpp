// The colour and opacity maps' create walks the sorted control points once;
// its tables must equal, byte for byte, those of the scan over every point
// for every entry that it replaces. The scan is kept here as the reference.
#include "lib/object/ColorMap.h"
#include "lib/object/OpacityMap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <list>
#include <string>
#include <vector>

namespace {

using orvi::ColorMap;
using orvi::OpacityMap;
using orvi::RGBColor;

// The difference is rounded to float before it is widened, and the bound is strict. NaN is near
// nothing, and neither are two equal infinities, since their difference is NaN.
bool near6(float a, float b)
{
    return std::fabs(static_cast<double>(a - b)) < 1e-6;
}

// Converting a float outside the range of int is undefined, so such values give 0; the negated
// test catches NaN as well. Other values lose their fraction and then wrap modulo 256. In the
// descending case the last entry, at x near 0, extrapolates green to 250 * 1 / 0.75 = 333.3, which
// becomes 333 - 256 = 77.
unsigned char truncated(float value)
{
    if (!(value > -2147483648.0f && value < 2147483648.0f))
        return 0;
    return static_cast<unsigned char>(static_cast<int>(value));
}

// The former create's interpolation over the points: for each entry, the
// scan from the first point.
template <typename Point, typename Value, typename Exact, typename Between>
std::vector<Value> scanTable(std::size_t resolution, bool ranged, float min_value,
                             float max_value, std::list<Point> points, Value start, Value low,
                             Value high, Exact&& exact, Between&& between)
{
    // Needs a resolution of at least 1, or this wraps around, and at least one point, since front
    // and back are read below.
    const std::size_t last = resolution - 1;
    const float min = ranged ? min_value : 0.0f;
    const float max = ranged ? max_value : static_cast<float>(last);
    // The list sort is stable, so points at equal positions keep the order they were added in and
    // the first of them wins. The list is a by-value copy, which leaves the map's own points
    // alone.
    points.sort([](const Point& a, const Point& b) { return a.first < b.first; });
    if (min < points.front().first)
        points.emplace_front(min, low);
    if (points.back().first < max)
        points.emplace_back(max, high);
    std::vector<Value> table;
    // A single entry has no step, and the guard avoids dividing by zero.
    const float step = last > 0 ? (max - min) / static_cast<float>(last) : 0.0f;
    float x = min;
    // x is accumulated, not computed as min + i * step. The two round differently, and a last-bit
    // difference in x can change a table byte.
    for (std::size_t i = 0; i < resolution; ++i, x += step) {
        // These starting values matter when the first point already lies above x, as happens near
        // the end of a descending range; otherwise a point at or below x replaces them.
        float left_value = min;
        Value left = start;
        Value value = start;
        bool found = false;
        for (const Point& point : points) {
            // Tested before the interpolation, so an entry just below a point takes that point's
            // value unchanged. A NaN point fails this test and the next one, and so becomes the
            // left neighbour.
            if (near6(point.first, x)) {
                value = exact(point);
                found = true;
                break;
            }
            if (point.first > x) {
                value = between(x, left_value, left, point);
                found = true;
                break;
            }
            left_value = point.first;
            left = point.second;
        }
        // Reached when x has passed every point, for example through rounding built up in the
        // steps. In the case beyond float, max - min overflows to infinity, so every entry after
        // the first has x infinite and takes the end value here. In the descending case the last
        // point is not at max, and the entry keeps the start value.
        if (!found && near6(points.back().first, max))
            value = points.back().second;
        table.push_back(value);
    }
    return table;
}

// Supplies the colour map's rules: black before the first point, white at an added maximum, and
// bytes cut off instead of rounded.
std::vector<RGBColor> referenceColors(const ColorMap& map)
{
    return scanTable<ColorMap::Point, RGBColor>(
        map.resolution(), map.hasRange(), map.minValue(), map.maxValue(),
        std::list<ColorMap::Point>(map.points().begin(), map.points().end()), RGBColor(0, 0, 0),
        RGBColor(0, 0, 0), RGBColor(255, 255, 255),
        [](const ColorMap::Point& p) { return p.second; },
        [](float x, float left_value, const RGBColor& left, const ColorMap::Point& p) {
            const float offset = x - left_value;
            const float span = p.first - left_value;
            const unsigned char l[3] = {left.r(), left.g(), left.b()};
            const unsigned char r[3] = {p.second.r(), p.second.g(), p.second.b()};
            unsigned char c[3];
            for (int k = 0; k < 3; ++k) {
                const float difference = static_cast<float>(int(r[k]) - int(l[k]));
                // The product is formed before the division, as the order affects the last bits.
                // In the case without a range, x = 4 lies between (7, 250, 0) at 3 and (47, 220,
                // 77) at 12: 7 + 40 / 9 gives 11, 250 - 30 / 9 gives 246 and 77 / 9 gives 8.
                c[k] = truncated(static_cast<float>(l[k]) + (offset * difference) / span);
            }
            return RGBColor(c[0], c[1], c[2]);
        });
}

// The same scan with opacity 0 at an added minimum and 1 at an added maximum, and no conversion to
// bytes. Without a range, x = 13 lies between 0.25 at 12 and 1 at 15, so it gives 0.25 + 0.75 / 3
// = 0.5.
std::vector<float> referenceOpacities(const OpacityMap& map)
{
    return scanTable<OpacityMap::Point, float>(
        map.resolution(), map.hasRange(), map.minValue(), map.maxValue(),
        std::list<OpacityMap::Point>(map.points().begin(), map.points().end()), 0.0f, 0.0f, 1.0f,
        [](const OpacityMap::Point& p) { return p.second; },
        [](float x, float left_value, float left, const OpacityMap::Point& p) {
            return left + ((x - left_value) * (p.second - left)) / (p.first - left_value);
        });
}

struct Case {
    const char* name;
    std::size_t resolution;
    float min, max;
    std::vector<float> points; // values; colours and opacities follow the index
};

const float nan = std::numeric_limits<float>::quiet_NaN();
// With a left neighbour at minus infinity, offset and span are both infinite and their quotient is
// NaN: colour bytes become 0, opacities stay NaN. With a right neighbour at infinity the added
// term is 0, so the left value holds.
const float inf = std::numeric_limits<float>::infinity();

// Spreads n points evenly from lo to hi but returns them shuffled, so that create has to sort
// them. 97 shares no factor with 256 or 1000, so each position occurs once; for 256, k = 3 gives
// 291 % 256 = 35. n must be at least 2 because of the division by n - 1.
std::vector<float> scattered(std::size_t n, float lo, float hi)
{
    std::vector<float> v;
    for (std::size_t k = 0; k < n; ++k)
        v.push_back(lo + (hi - lo) * float((k * 97) % n) / float(n - 1));
    return v;
}

const Case cases[] = {
    {"one point inside", 256, 0.0f, 1.0f, {0.4f}},
    {"one point at the minimum", 256, 0.0f, 1.0f, {0.0f}},
    {"points at both ends", 256, 0.0f, 1.0f, {1.0f, 0.0f}},
    {"points at both ends and inside", 101, -2.0f, 3.0f, {3.0f, 0.5f, -2.0f, 1.25f}},
    {"repeated positions", 256, 0.0f, 1.0f, {0.5f, 0.5f, 0.25f, 0.5f, 0.25f}},
    {"points closer than 1e-6", 1000, 0.0f, 1.0f, {0.5f, 0.5000003f, 0.4999997f, 0.7f}},
    {"points on the entries", 11, 0.0f, 1.0f, {0.1f, 0.2f, 0.3f, 0.6f, 0.9f}},
    {"points outside the range", 64, 0.0f, 1.0f, {-1.0f, 2.0f, 0.5f}},
    {"resolution 1", 1, 0.0f, 1.0f, {0.3f, 0.8f}},
    {"resolution 1 at the point", 1, 0.5f, 1.0f, {0.5f}},
    {"resolution 2", 2, 0.0f, 1.0f, {0.3f}},
    {"no range", 16, 0.0f, 0.0f, {3.0f, 12.0f}},
    {"descending range", 64, 1.0f, 0.0f, {0.25f, 0.75f}},
    {"infinite point values", 32, 0.0f, 1.0f, {-inf, 0.5f, inf}},
    {"a NaN point", 32, 0.0f, 1.0f, {0.7f, nan, 0.2f}},
    {"range beyond float", 32, -3e38f, 3e38f, {0.0f, 1e38f}},
    {"65,536 entries from 256 points", 65536, 0.0f, 1.0f, scattered(256, 0.0f, 1.0f)},
    {"dense points", 300, 0.0f, 1.0f, scattered(1000, 0.1f, 0.9f)},
};

TEST(MapCreateSweep, ColorTablesEqualTheScanOverEveryPoint)
{
    for (const Case& c : cases) {
        ColorMap map(c.resolution, c.min, c.max);
        for (std::size_t k = 0; k < c.points.size(); ++k)
            map.addPoint(c.points[k], RGBColor(static_cast<unsigned char>(40 * k + 7),
                                               static_cast<unsigned char>(250 - 30 * k),
                                               static_cast<unsigned char>(k * 77)));
        // Taken before create, which adds end points to the map's own list.
        const std::vector<RGBColor> expected = referenceColors(map);
        map.create();
        // The sizes are compared first because map[i] gives black past the end of the table, which
        // could pass for a real black entry.
        ASSERT_EQ(map.table().size(), 3 * expected.size()) << c.name;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const RGBColor got = map[i];
            ASSERT_TRUE(got == expected[i])
                << c.name << ", entry " << i << ": (" << int(got.r()) << ", " << int(got.g())
                << ", " << int(got.b()) << ") instead of (" << int(expected[i].r()) << ", "
                << int(expected[i].g()) << ", " << int(expected[i].b()) << ")";
        }
    }
}

// Opacities cycle through 0, 0.25, 0.5, 0.75 and 1 by point index.
TEST(MapCreateSweep, OpacityTablesEqualTheScanOverEveryPoint)
{
    for (const Case& c : cases) {
        OpacityMap map(c.resolution, c.min, c.max);
        for (std::size_t k = 0; k < c.points.size(); ++k)
            map.addPoint(c.points[k], float(k % 5) / 4.0f);
        const std::vector<float> expected = referenceOpacities(map);
        map.create();
        ASSERT_EQ(map.table().size(), expected.size()) << c.name;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const float got = map[i];
            // Compares the bits, since NaN never equals itself and the infinite points do produce
            // NaN entries; it also tells 0 from -0.
            ASSERT_EQ(std::memcmp(&got, &expected[i], sizeof got), 0)
                << c.name << ", entry " << i << ": " << got << " instead of " << expected[i];
        }
    }
}

} // namespace
