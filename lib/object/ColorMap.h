// Lookup table of colours over a scalar range: `resolution` entries of three
// bytes, built from control points by piecewise-linear interpolation or as
// the default blue-to-red hue ramp, or shared from a ready-made table.
#pragma once

#include "lib/core/RGBColor.h"
#include "lib/core/ValueArray.h"

#include <cstddef>
#include <list>
#include <utility>

namespace orvi {

/// Copies share the table until one of them calls create. Only create and
/// the table constructors give a map entries.
class ColorMap {
public:
    /// A control point: a value and its colour.
    using Point = std::pair<float, RGBColor>;
    using Points = std::list<Point>;

    /// Resolution 256, no range, no points, no table.
    ColorMap();
    explicit ColorMap(size_t resolution);
    ColorMap(size_t resolution, float min, float max);
    /// Shares `table` (red, green, blue per entry); resolution = size / 3.
    explicit ColorMap(const ValueArray<unsigned char>& table);
    ColorMap(const ValueArray<unsigned char>& table, float min, float max);
    /// Copies resolution, range and points; shares the table.
    ColorMap(const ColorMap& other) = default;

    virtual const char* className() const;
    virtual ~ColorMap();

    /// Copies resolution, range and points and shares other's table.
    ColorMap& operator=(const ColorMap& other) = default;

    float minValue() const { return m_min_value; }
    float maxValue() const { return m_max_value; }
    size_t resolution() const { return m_resolution; }
    const Points& points() const { return m_points; }
    const ValueArray<unsigned char>& table() const { return m_table; }
    /// True when the range ends differ by 1e-6 or more.
    bool hasRange() const;

    void setRange(float min, float max);
    /// Takes effect at the next create.
    void setResolution(size_t resolution);

    /// Appends a point; nothing is sorted, clamped or merged.
    void addPoint(float value, const RGBColor& color);
    /// Removes every point within 1e-6 of `value`.
    void removePoint(float value);

    /// Builds a new table of `resolution` entries (the old one is released,
    /// never written): the hue ramp when there are no points, else the
    /// interpolation of the points sorted by value over the range (or over
    /// 0 to resolution - 1 without a range), with black and white end points
    /// added to the list where the points do not reach the ends. A
    /// resolution of 1 gives the ramp's first entry (blue) or the colour at
    /// the working minimum.
    void create();

    /// Entry i; black when i is not below the number of entries in the table.
    RGBColor operator[](size_t i) const;
    /// The colour at x: entry 0 at or below the minimum, the last entry at or
    /// above the maximum (or for a NaN), else the interpolation of the two
    /// entries around x. Black when the table holds fewer than resolution()
    /// entries (an empty map, or a resolution set after create).
    RGBColor at(float x) const;

private:
    size_t m_resolution;
    float m_min_value;
    float m_max_value;
    Points m_points;
    ValueArray<unsigned char> m_table;
};

} // namespace orvi
