/*
 * Adds a floating-point alpha to the RGBColor base and stores it as passed, without a range check.
 */
#include "lib/core/RGBAColor.h"

namespace orvi {

RGBAColor::RGBAColor(float alpha) : RGBColor(), m_alpha(alpha) {}

RGBAColor::RGBAColor(unsigned char r, unsigned char g, unsigned char b, float alpha)
    : RGBColor(r, g, b), m_alpha(alpha)
{
}

RGBAColor::RGBAColor(const unsigned char* rgb, float alpha) : RGBColor(rgb), m_alpha(alpha) {}

RGBAColor::RGBAColor(const RGBColor& rgb, float alpha) : RGBColor(rgb), m_alpha(alpha) {}

RGBAColor& RGBAColor::operator=(const RGBColor& rgb)
{
    RGBColor::operator=(rgb);
    // A plain colour brings no alpha, so the previous one is replaced by 1.
    m_alpha = 1.0f;
    return *this;
}

} // namespace orvi
