#include "lib/object/OpacityMap.h"

#include "lib/core/Math.h"
#include "lib/object/ControlPointSweep.h"

#include <cmath>
#include <vector>

namespace orvi {

OpacityMap::OpacityMap() : OpacityMap(256) {}

OpacityMap::OpacityMap(size_t resolution) : OpacityMap(resolution, 0.0f, 0.0f) {}

OpacityMap::OpacityMap(size_t resolution, float min, float max)
    : m_resolution(resolution), m_min_value(min), m_max_value(max)
{
}

OpacityMap::OpacityMap(const ValueArray<float>& table) : OpacityMap(table, 0.0f, 0.0f) {}

OpacityMap::OpacityMap(const ValueArray<float>& table, float min, float max)
    : m_resolution(table.size()), m_min_value(min), m_max_value(max), m_table(table)
{
}

const char* OpacityMap::className() const
{
    return "orvi::OpacityMap";
}

OpacityMap::~OpacityMap() = default;

bool OpacityMap::hasRange() const
{
    return !(std::fabs(static_cast<double>(m_max_value - m_min_value)) < 1e-6);
}

void OpacityMap::setRange(float min, float max)
{
    m_min_value = min;
    m_max_value = max;
}

void OpacityMap::setResolution(size_t resolution)
{
    m_resolution = resolution;
}

void OpacityMap::addPoint(float value, float opacity)
{
    // Clamp tests the lower bound first, so a NaN fails both tests and gives 1.
    m_points.emplace_back(value, Math::Clamp(opacity, 0.0f, 1.0f));
}

void OpacityMap::removePoint(float value)
{
    m_points.remove_if(
        [value](const Point& point) { return detail::nearlyEqual(point.first, value); });
}

void OpacityMap::create()
{
    const size_t resolution = m_resolution;
    if (resolution == 0) {
        m_table = ValueArray<float>();
        return;
    }
    const size_t last = resolution - 1;
    const bool ranged = hasRange();
    const float min = ranged ? m_min_value : 0.0f;
    const float max = ranged ? m_max_value : static_cast<float>(last);

    // A new buffer: the old one may be shared with copies of this map.
    float* table = m_table.allocate(resolution);

    if (m_points.empty()) {
        const float step = last > 0 ? 1.0f / static_cast<float>(last) : 0.0f;
        for (size_t i = 0; i < resolution; ++i)
            table[i] = step * static_cast<float>(i);
        return;
    }

    m_points.sort([](const Point& a, const Point& b) { return a.first < b.first; });
    if (min < m_points.front().first)
        m_points.emplace_front(min, 0.0f);
    if (m_points.back().first < max)
        m_points.emplace_back(max, 1.0f);

    // One walk over the sorted points: each entry takes the first point
    // within 1e-6 of it or above it, interpolated from the point before (or
    // from 0 at the working minimum).
    const std::vector<Point> points(m_points.begin(), m_points.end());
    const bool ordered = detail::orderedValues(points);
    const float step = last > 0 ? (max - min) / static_cast<float>(last) : 0.0f;
    float x = min;
    size_t k = 0;
    for (size_t i = 0; i < resolution; ++i, x += step) {
        k = ordered ? detail::decidingPoint(points, x, k) : detail::scannedPoint(points, x);
        float opacity = 0.0f;
        if (k < points.size()) {
            const Point& point = points[k];
            if (detail::nearlyEqual(point.first, x)) {
                opacity = point.second;
            } else {
                const float left_value = k > 0 ? points[k - 1].first : min;
                const float left_opacity = k > 0 ? points[k - 1].second : 0.0f;
                opacity = left_opacity + ((x - left_value) * (point.second - left_opacity)) /
                                             (point.first - left_value);
            }
        } else if (detail::nearlyEqual(points.back().first, max)) {
            opacity = points.back().second;
        }
        table[i] = opacity;
    }
}

float OpacityMap::operator[](size_t i) const
{
    if (i >= m_table.size())
        return 0.0f;
    return m_table[i];
}

float OpacityMap::at(float x) const
{
    if (m_resolution == 0 || m_table.size() < m_resolution)
        return 0.0f;
    const size_t last = m_resolution - 1;
    if (x <= m_min_value)
        return m_table[0];
    if (x >= m_max_value || std::isnan(x))
        return m_table[last];

    const float t = ((x - m_min_value) / (m_max_value - m_min_value)) * static_cast<float>(last);
    // t at (or rounded up to) the last entry, a resolution of 1, or a range
    // too wide for float (t not a number): the last entry.
    if (!(t < static_cast<float>(last)))
        return m_table[last];
    const size_t i = static_cast<size_t>(t);
    if (i >= last)
        return m_table[last];

    // o0 (i + 1 - t) + o1 (t - i), the first product fused with the sum.
    const float o0 = m_table[i];
    const float o1 = m_table[i + 1];
    return std::fma(o0, static_cast<float>(i + 1) - t, o1 * (t - static_cast<float>(i)));
}

} // namespace orvi
