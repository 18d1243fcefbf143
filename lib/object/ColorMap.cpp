#include "lib/object/ColorMap.h"

#include "lib/core/HSVColor.h"
#include "lib/core/Message.h"
#include "lib/object/ControlPointSweep.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace orvi {

namespace {

/// `value` truncated to an int and stored as a byte (modulo 256); 0 for a
/// value that is not a number or lies beyond the int range.
unsigned char truncatedByte(float value)
{
    if (!(value > -2147483648.0f && value < 2147483648.0f))
        return 0;
    return static_cast<unsigned char>(static_cast<int>(value));
}

} // namespace

ColorMap::ColorMap() : ColorMap(256) {}

ColorMap::ColorMap(size_t resolution) : ColorMap(resolution, 0.0f, 0.0f) {}

ColorMap::ColorMap(size_t resolution, float min, float max)
    : m_resolution(resolution), m_min_value(min), m_max_value(max)
{
}

ColorMap::ColorMap(const ValueArray<unsigned char>& table) : ColorMap(table, 0.0f, 0.0f) {}

ColorMap::ColorMap(const ValueArray<unsigned char>& table, float min, float max)
    : m_resolution(table.size() / 3), m_min_value(min), m_max_value(max), m_table(table)
{
}

const char* ColorMap::className() const
{
    return "orvi::ColorMap";
}

ColorMap::~ColorMap() = default;

bool ColorMap::hasRange() const
{
    return !(std::fabs(static_cast<double>(m_max_value - m_min_value)) < 1e-6);
}

void ColorMap::setRange(float min, float max)
{
    m_min_value = min;
    m_max_value = max;
}

void ColorMap::setResolution(size_t resolution)
{
    m_resolution = resolution;
}

void ColorMap::addPoint(float value, const RGBColor& color)
{
    m_points.emplace_back(value, color);
}

void ColorMap::removePoint(float value)
{
    m_points.remove_if(
        [value](const Point& point) { return detail::nearlyEqual(point.first, value); });
}

void ColorMap::create()
{
    const size_t resolution = m_resolution;
    if (resolution == 0 || resolution > SIZE_MAX / 3) {
        if (resolution != 0)
            ORVI_ERROR("Cannot allocate memory for %zu colour map entries.", resolution);
        m_table = ValueArray<unsigned char>();
        return;
    }
    const size_t last = resolution - 1;
    const bool ranged = hasRange();
    const float min = ranged ? m_min_value : 0.0f;
    const float max = ranged ? m_max_value : static_cast<float>(last);

    // A new buffer: the old one may be shared with copies of this map.
    unsigned char* table = m_table.allocate(3 * resolution);

    if (m_points.empty()) {
        // Hue 240 degrees (blue) at entry 0 down to 0 (red) at the last.
        const float step = last > 0 ? 240.0f / static_cast<float>(last) : 0.0f;
        for (size_t i = 0; i < resolution; ++i) {
            const float hue = std::fma(-static_cast<float>(i), step, 240.0f) / 360.0f;
            const RGBColor color(HSVColor(hue, 1.0f, 1.0f));
            table[3 * i] = color.r();
            table[3 * i + 1] = color.g();
            table[3 * i + 2] = color.b();
        }
        return;
    }

    m_points.sort([](const Point& a, const Point& b) { return a.first < b.first; });
    if (min < m_points.front().first)
        m_points.emplace_front(min, RGBColor(0, 0, 0));
    if (m_points.back().first < max)
        m_points.emplace_back(max, RGBColor(255, 255, 255));

    // One walk over the sorted points: each entry takes the first point
    // within 1e-6 of it or above it, interpolated from the point before (or
    // from black at the working minimum).
    const std::vector<Point> points(m_points.begin(), m_points.end());
    const bool ordered = detail::orderedValues(points);
    const RGBColor black(0, 0, 0);
    const float step = last > 0 ? (max - min) / static_cast<float>(last) : 0.0f;
    float x = min;
    size_t k = 0;
    for (size_t i = 0; i < resolution; ++i, x += step) {
        k = ordered ? detail::decidingPoint(points, x, k) : detail::scannedPoint(points, x);
        RGBColor color(0, 0, 0);
        if (k < points.size()) {
            const Point& point = points[k];
            if (detail::nearlyEqual(point.first, x)) {
                color = point.second;
            } else {
                // left + ((x - left value)(right - left)) / (right value - left value)
                const float left_value = k > 0 ? points[k - 1].first : min;
                const RGBColor left_color = k > 0 ? points[k - 1].second : black;
                const float offset = x - left_value;
                const float span = point.first - left_value;
                const unsigned char l[3] = {left_color.r(), left_color.g(), left_color.b()};
                const unsigned char r[3] = {point.second.r(), point.second.g(), point.second.b()};
                unsigned char c[3];
                for (int j = 0; j < 3; ++j) {
                    const float difference = static_cast<float>(int(r[j]) - int(l[j]));
                    c[j] = truncatedByte(static_cast<float>(l[j]) +
                                         (offset * difference) / span);
                }
                color.set(c[0], c[1], c[2]);
            }
        } else if (detail::nearlyEqual(points.back().first, max)) {
            color = points.back().second;
        }
        table[3 * i] = color.r();
        table[3 * i + 1] = color.g();
        table[3 * i + 2] = color.b();
    }
}

RGBColor ColorMap::operator[](size_t i) const
{
    if (i >= m_table.size() / 3)
        return RGBColor(0, 0, 0);
    return RGBColor(m_table.pointer() + 3 * i);
}

RGBColor ColorMap::at(float x) const
{
    if (m_resolution == 0 || m_table.size() / 3 < m_resolution)
        return RGBColor(0, 0, 0);
    const size_t last = m_resolution - 1;
    if (x <= m_min_value)
        return (*this)[0];
    if (x >= m_max_value || std::isnan(x))
        return (*this)[last];

    const float t = ((x - m_min_value) / (m_max_value - m_min_value)) * static_cast<float>(last);
    // t at (or rounded up to) the last entry, a resolution of 1, or a range
    // too wide for float (t not a number): the last entry.
    if (!(t < static_cast<float>(last)))
        return (*this)[last];
    const size_t i = static_cast<size_t>(t);
    if (i >= last)
        return (*this)[last];

    // c0 + (t - i)(c1 - c0), written as (c1 - c0) t + c0 (i + 1) - c1 i.
    const unsigned char* c0 = m_table.pointer() + 3 * i;
    const unsigned char* c1 = c0 + 3;
    unsigned char c[3];
    for (int k = 0; k < 3; ++k) {
        const float value =
            std::fma(static_cast<float>(int(c1[k]) - int(c0[k])), t,
                     static_cast<float>(static_cast<size_t>(c0[k]) * (i + 1))) -
            static_cast<float>(static_cast<size_t>(c1[k]) * i);
        c[k] = truncatedByte(value);
    }
    return RGBColor(c[0], c[1], c[2]);
}

} // namespace orvi
