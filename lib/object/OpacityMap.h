// Lookup table of opacities over a scalar range: `resolution` floats, built
// from control points by piecewise-linear interpolation or as the default
// 0-to-1 ramp, or shared from a ready-made table.
#pragma once

#include "lib/core/ValueArray.h"

#include <cstddef>
#include <list>
#include <utility>

namespace orvi {

/// Copies share the table until one of them calls create. Only create and
/// the table constructors give a map entries.
class OpacityMap {
public:
    /// A control point: a value and its opacity.
    using Point = std::pair<float, float>;
    using Points = std::list<Point>;

    /// Resolution 256, no range, no points, no table.
    OpacityMap();
    explicit OpacityMap(size_t resolution);
    OpacityMap(size_t resolution, float min, float max);
    /// Shares `table` (one opacity per entry); resolution = its size.
    explicit OpacityMap(const ValueArray<float>& table);
    OpacityMap(const ValueArray<float>& table, float min, float max);
    /// Copies resolution, range and points; shares the table.
    OpacityMap(const OpacityMap& other) = default;

    virtual const char* className() const;
    virtual ~OpacityMap();

    /// Copies resolution, range and points and shares other's table.
    OpacityMap& operator=(const OpacityMap& other) = default;

    float minValue() const { return m_min_value; }
    float maxValue() const { return m_max_value; }
    size_t resolution() const { return m_resolution; }
    const Points& points() const { return m_points; }
    const ValueArray<float>& table() const { return m_table; }
    /// True when the range ends differ by 1e-6 or more.
    bool hasRange() const;

    void setRange(float min, float max);
    /// Takes effect at the next create.
    void setResolution(size_t resolution);

    /// Appends a point, the opacity clamped: 0 and below give 0, 1 and above
    /// (or a NaN) give 1.
    void addPoint(float value, float opacity);
    /// Removes every point within 1e-6 of `value`.
    void removePoint(float value);

    /// Builds a new table of `resolution` entries (the old one is released,
    /// never written): the 0-to-1 ramp when there are no points, else the
    /// interpolation of the points sorted by value over the range (or over
    /// 0 to resolution - 1 without a range), with end points of opacity 0 and
    /// 1 added to the list where the points do not reach the ends. A
    /// resolution of 1 gives the ramp's first entry (0) or the opacity at the
    /// working minimum.
    void create();

    /// Entry i; 0 when i is not below the number of entries in the table.
    float operator[](size_t i) const;
    /// The opacity at x: entry 0 at or below the minimum, the last entry at or
    /// above the maximum (or for a NaN), else the interpolation of the two
    /// entries around x. 0 when the table holds fewer than resolution()
    /// entries (an empty map, or a resolution set after create).
    float at(float x) const;

private:
    size_t m_resolution;
    float m_min_value;
    float m_max_value;
    Points m_points;
    ValueArray<float> m_table;
};

} // namespace orvi
