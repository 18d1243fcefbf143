// An RGB colour with an opacity.
#pragma once

#include "lib/core/RGBColor.h"

namespace orvi {

class RGBAColor : public RGBColor {
public:
    /// Black with the given opacity.
    explicit RGBAColor(float alpha);
    RGBAColor(unsigned char r, unsigned char g, unsigned char b, float alpha);
    /// The three bytes at rgb[0], rgb[1] and rgb[2], and the opacity.
    RGBAColor(const unsigned char* rgb, float alpha);
    RGBAColor(const RGBColor& rgb, float alpha);
    RGBAColor(const RGBAColor& other) = default;

    RGBAColor& operator=(const RGBAColor& other) = default;
    /// Copies the colour; the opacity becomes 1.
    RGBAColor& operator=(const RGBColor& rgb);

    float a() const { return m_alpha; }
    float alpha() const { return m_alpha; }
    float opacity() const { return m_alpha; }

private:
    float m_alpha;
};

} // namespace orvi
