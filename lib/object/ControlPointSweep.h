// The walk of a colour or opacity map's create over its sorted control
// points: for each table position, the first point at or above it.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace orvi {
namespace detail {

/// Equality of control-point values: the float difference below 1e-6.
inline bool nearlyEqual(float a, float b)
{
    return std::fabs(static_cast<double>(a - b)) < 1e-6;
}

/// True when the point at `value` decides the entry at x: it lies within
/// 1e-6 of x or above it. Over points sorted by value this holds from some
/// index on, and that index never falls as x grows.
inline bool decides(float value, float x)
{
    return nearlyEqual(value, x) || value > x;
}

/// True when no point value is NaN, so that the sorted points are in order
/// and decides() holds from one index on.
template <typename Point>
bool orderedValues(const std::vector<Point>& points)
{
    for (const Point& point : points)
        if (std::isnan(point.first))
            return false;
    return true;
}

/// The first index of `points` (ordered values) whose point decides the
/// entry at x, or points.size() when none does, moved from `k`, the answer
/// for an earlier x: forward while x grows, backward while it falls, so a
/// monotone walk over the entries costs entries + points steps.
template <typename Point>
size_t decidingPoint(const std::vector<Point>& points, float x, size_t k)
{
    while (k < points.size() && !decides(points[k].first, x))
        ++k;
    while (k > 0 && decides(points[k - 1].first, x))
        --k;
    return k;
}

/// The same by the scan over every point from the first, for points in any
/// order: the first that decides x.
template <typename Point>
size_t scannedPoint(const std::vector<Point>& points, float x)
{
    size_t k = 0;
    while (k < points.size() && !decides(points[k].first, x))
        ++k;
    return k;
}

} // namespace detail
} // namespace orvi
