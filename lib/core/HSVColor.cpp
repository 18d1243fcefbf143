/*
 * Converts RGB colours to hue, saturation and value, with hue as a fraction of a full turn, and
 * offers plain arithmetic by component. The converting constructor goes through the assignment, so
 * both give the same result.
 */
#include "lib/core/HSVColor.h"

#include "lib/core/RGBColor.h"

#include <algorithm>
#include <cmath>

namespace orvi {

namespace {

bool nearlyEqual(float a, float b)
{
    return std::fabs(static_cast<double>(a) - static_cast<double>(b)) < 1e-6;
}

} // namespace

HSVColor::HSVColor(float h, float s, float v) : m_hue(h), m_saturation(s), m_value(v) {}

HSVColor::HSVColor(const RGBColor& rgb) : m_hue(0), m_saturation(0), m_value(0)
{
    *this = rgb;
}

const char* HSVColor::className() const
{
    return "orvi::HSVColor";
}

HSVColor& HSVColor::operator=(const RGBColor& rgb)
{
    const float r = rgb.r() / 255.0f;
    const float g = rgb.g() / 255.0f;
    const float b = rgb.b() / 255.0f;
    const float value = std::max({r, g, b});
    const float d = value - std::min({r, g, b});

    m_value = value;
    // Greys have no hue, and returning here also keeps the divisions by d and, for black, by value
    // away from zero.
    if (std::fabs(static_cast<double>(d)) < 1e-6) {
        m_hue = 0.0f;
        m_saturation = 0.0f;
        return *this;
    }
    m_saturation = d / value;

    // Each term runs from 1/2 for the largest channel to 2/3 for the smallest. Pure green has dr =
    // db = 2/3, so its hue is 1/3.
    const float dr = std::fma(0.5f, d, (value - r) / 6.0f) / d;
    const float dg = std::fma(0.5f, d, (value - g) / 6.0f) / d;
    const float db = std::fma(0.5f, d, (value - b) / 6.0f) / d;

    // Ties go to the first of red, green, blue.
    float hue = 0.0f;
    if (nearlyEqual(r, value))
        hue = db - dg;
    else if (nearlyEqual(g, value))
        hue = 0.33333334f + dr - db;
    else if (nearlyEqual(b, value))
        hue = 0.6666667f + dg - dr;

    // Reds leaning towards blue come out negative: (255, 0, 128) gives about -0.084, stored as
    // 0.916.
    if (hue < 0.0f)
        hue += 1.0f;
    if (hue > 1.0f)
        hue -= 1.0f;
    m_hue = hue;
    return *this;
}

HSVColor& HSVColor::operator+=(const HSVColor& other)
{
    // Sums are neither wrapped nor clamped, so components can leave 0..1.
    m_hue += other.m_hue;
    m_saturation += other.m_saturation;
    m_value += other.m_value;
    return *this;
}

HSVColor& HSVColor::operator-=(const HSVColor& other)
{
    m_hue -= other.m_hue;
    m_saturation -= other.m_saturation;
    m_value -= other.m_value;
    return *this;
}

void HSVColor::set(float h, float s, float v)
{
    m_hue = h;
    m_saturation = s;
    m_value = v;
}

} // namespace orvi
