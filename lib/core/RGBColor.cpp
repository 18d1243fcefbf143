#include "lib/core/RGBColor.h"

#include "lib/core/HSVColor.h"
#include "lib/core/RGBAColor.h"

#include <climits>
#include <cmath>

namespace orvi {

namespace {

// Truncates toward zero like a cast to int, but gives INT_MIN or INT_MAX
// beyond the int range and 0 for NaN instead of undefined behaviour, so
// that unclamped HSV input cannot make the conversion misbehave.
int truncated(float x)
{
    if (std::isnan(x))
        return 0;
    if (x >= 2147483648.0f)
        return INT_MAX;
    if (x < -2147483648.0f)
        return INT_MIN;
    return static_cast<int>(x);
}

// A channel in [0, 1] as a byte, rounded half up: 255 c + 0.5 in one
// rounding, truncated; the int is kept modulo 256.
unsigned char channelByte(float c)
{
    return static_cast<unsigned char>(truncated(std::fma(255.0f, c, 0.5f)));
}

} // namespace

RGBColor::RGBColor() : m_red(0), m_green(0), m_blue(0) {}

RGBColor::RGBColor(unsigned char r, unsigned char g, unsigned char b)
    : m_red(r), m_green(g), m_blue(b)
{
}

RGBColor::RGBColor(const unsigned char* rgb) : m_red(rgb[0]), m_green(rgb[1]), m_blue(rgb[2]) {}

RGBColor::RGBColor(const HSVColor& hsv) : m_red(0), m_green(0), m_blue(0)
{
    *this = hsv;
}

RGBColor& RGBColor::operator=(const HSVColor& hsv)
{
    const float s = hsv.saturation();
    const float v = hsv.value();

    // Grey: the channels are truncated, not rounded.
    if (std::fabs(static_cast<double>(s)) < 1e-6) {
        const unsigned char grey = static_cast<unsigned char>(truncated(v * 255.0f));
        set(grey, grey, grey);
        return *this;
    }

    const float hue = hsv.hue() < 1.0f ? hsv.hue() : hsv.hue() - 1.0f;
    const float x = hue * 6.0f;
    const int i = truncated(x);
    const float f = x - std::trunc(x);

    const float p = std::fma(-v, s, v);
    const float q = std::fma(-f, s * v, v);
    const float t = std::fma(s, std::fma(v, f, -v), v);

    float r, g, b;
    switch (i) {
    case 0: r = v; g = t; b = p; break;
    case 1: r = q; g = v; b = p; break;
    case 2: r = p; g = v; b = t; break;
    case 3: r = p; g = q; b = v; break;
    case 4: r = t; g = p; b = v; break;
    default: r = v; g = p; b = q; break;
    }
    set(channelByte(r), channelByte(g), channelByte(b));
    return *this;
}

RGBColor& RGBColor::operator=(const RGBAColor& rgba)
{
    set(rgba.r(), rgba.g(), rgba.b());
    return *this;
}

RGBColor& RGBColor::operator+=(const RGBColor& other)
{
    m_red = static_cast<unsigned char>(m_red + other.m_red);
    m_green = static_cast<unsigned char>(m_green + other.m_green);
    m_blue = static_cast<unsigned char>(m_blue + other.m_blue);
    return *this;
}

RGBColor& RGBColor::operator-=(const RGBColor& other)
{
    m_red = static_cast<unsigned char>(m_red - other.m_red);
    m_green = static_cast<unsigned char>(m_green - other.m_green);
    m_blue = static_cast<unsigned char>(m_blue - other.m_blue);
    return *this;
}

void RGBColor::set(unsigned char r, unsigned char g, unsigned char b)
{
    m_red = r;
    m_green = g;
    m_blue = b;
}

bool operator==(const RGBColor& a, const RGBColor& b)
{
    return a.r() == b.r() && a.g() == b.g() && a.b() == b.b();
}

} // namespace orvi
