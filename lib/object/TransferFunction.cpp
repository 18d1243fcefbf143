#include "lib/object/TransferFunction.h"

#include "lib/object/VolumeObjectBase.h"

#include <cfloat>
#include <cmath>

namespace orvi {

namespace {

/// A double range end as float. Ends beyond the float range are held at
/// -FLT_MAX and FLT_MAX: infinite ends would make every lookup's index
/// (x - min) / (max - min) not a number.
float narrowedRangeEnd(double value)
{
    if (value < -static_cast<double>(FLT_MAX))
        return -FLT_MAX;
    if (value > static_cast<double>(FLT_MAX))
        return FLT_MAX;
    return static_cast<float>(value);
}

/// `value` moved from [a, b] to [min, max]: min + (max - min)((v - a) / (b - a))
/// in float, the last product and sum fused. When a span overflows float
/// (ranges near the float limits) the float form would collapse every point
/// onto one end or give NaN, so the move is made in double instead.
float movedValue(float value, float a, float b, float min, float max)
{
    const float old_span = b - a;
    const float new_span = max - min;
    if (std::isinf(old_span) || std::isinf(new_span)) {
        const double ratio = (static_cast<double>(value) - a) / (static_cast<double>(b) - a);
        return narrowedRangeEnd(min + (static_cast<double>(max) - min) * ratio);
    }
    return std::fma(new_span, (value - a) / old_span, min);
}

} // namespace

TransferFunction::TransferFunction(size_t resolution)
    : m_color_map(resolution), m_opacity_map(resolution)
{
    m_color_map.create();
    m_opacity_map.create();
}

TransferFunction::TransferFunction(const ColorMap& color_map)
    : m_color_map(color_map), m_opacity_map(color_map.resolution())
{
}

TransferFunction::TransferFunction(const OpacityMap& opacity_map)
    : m_color_map(opacity_map.resolution()), m_opacity_map(opacity_map)
{
}

TransferFunction::TransferFunction(const ColorMap& color_map, const OpacityMap& opacity_map)
    : m_color_map(color_map), m_opacity_map(opacity_map)
{
}

TransferFunction::TransferFunction(const TransferFunction& other)
    : m_color_map(other.m_color_map), m_opacity_map(other.m_opacity_map)
{
}

const char* TransferFunction::className() const
{
    return "orvi::TransferFunction";
}

// The opacity map, declared last, is destroyed first.
TransferFunction::~TransferFunction() = default;

TransferFunction& TransferFunction::operator=(const TransferFunction& other)
{
    m_color_map = other.m_color_map;
    m_opacity_map = other.m_opacity_map;
    return *this;
}

void TransferFunction::setColorMap(const ColorMap& color_map)
{
    m_color_map = color_map;
}

void TransferFunction::setOpacityMap(const OpacityMap& opacity_map)
{
    m_opacity_map = opacity_map;
}

void TransferFunction::setRange(float min, float max)
{
    m_color_map.setRange(min, max);
    m_opacity_map.setRange(min, max);
}

void TransferFunction::setRange(const VolumeObjectBase* volume)
{
    if (!volume)
        return;
    if (!volume->hasMinMaxValues()) {
        setRange(0.0f, 0.0f);
        return;
    }
    setRange(narrowedRangeEnd(volume->minValue()), narrowedRangeEnd(volume->maxValue()));
}

void TransferFunction::adjustRange(float min, float max)
{
    if (m_color_map.hasRange() && m_opacity_map.hasRange()) {
        // The colour map's range is the old range of both maps.
        const float a = m_color_map.minValue();
        const float b = m_color_map.maxValue();

        // Rebuild each point list in order; the new map shares the old table
        // and keeps the resolution, so nothing but the points changes here.
        ColorMap color_map(m_color_map.table(), a, b);
        color_map.setResolution(m_color_map.resolution());
        for (const ColorMap::Point& point : m_color_map.points())
            color_map.addPoint(movedValue(point.first, a, b, min, max), point.second);
        m_color_map = color_map;

        // The stored opacities are already clamped, so addPoint keeps them.
        OpacityMap opacity_map(m_opacity_map.table(), a, b);
        opacity_map.setResolution(m_opacity_map.resolution());
        for (const OpacityMap::Point& point : m_opacity_map.points())
            opacity_map.addPoint(movedValue(point.first, a, b, min, max), point.second);
        m_opacity_map = opacity_map;
    }
    setRange(min, max);
}

void TransferFunction::adjustRange(const VolumeObjectBase* volume)
{
    if (!volume)
        return;
    // Moving the points into the empty range (0, 0) would put them all at 0.
    if (!volume->hasMinMaxValues()) {
        setRange(0.0f, 0.0f);
        return;
    }
    adjustRange(narrowedRangeEnd(volume->minValue()), narrowedRangeEnd(volume->maxValue()));
}

bool TransferFunction::hasRange() const
{
    return m_color_map.hasRange() && m_opacity_map.hasRange();
}

void TransferFunction::create(size_t resolution)
{
    m_opacity_map.setResolution(resolution);
    m_opacity_map.create();
    m_color_map.setResolution(resolution);
    m_color_map.create();
}

} // namespace orvi
