// A colour as three bytes: red, green and blue, each 0 to 255.
#pragma once

namespace orvi {

class HSVColor;
class RGBAColor;

class RGBColor {
public:
    /// Black.
    RGBColor();
    RGBColor(unsigned char r, unsigned char g, unsigned char b);
    /// The three bytes at rgb[0], rgb[1] and rgb[2].
    explicit RGBColor(const unsigned char* rgb);
    RGBColor(const RGBColor& other) = default;
    /// Converted from HSV; hue 1 and above wraps once, out-of-range values are
    /// not clamped (each channel is kept modulo 256).
    RGBColor(const HSVColor& hsv);

    RGBColor& operator=(const RGBColor& other) = default;
    RGBColor& operator=(const HSVColor& hsv);
    /// Copies the three bytes; the opacity is dropped.
    RGBColor& operator=(const RGBAColor& rgba);

    /// Per channel, modulo 256: 200 + 100 gives 44.
    RGBColor& operator+=(const RGBColor& other);
    RGBColor& operator-=(const RGBColor& other);

    void set(unsigned char r, unsigned char g, unsigned char b);

    unsigned char r() const { return m_red; }
    unsigned char g() const { return m_green; }
    unsigned char b() const { return m_blue; }
    unsigned char red() const { return m_red; }
    unsigned char green() const { return m_green; }
    unsigned char blue() const { return m_blue; }

private:
    unsigned char m_red;
    unsigned char m_green;
    unsigned char m_blue;
};

/// True when all three channels are equal.
bool operator==(const RGBColor& a, const RGBColor& b);

} // namespace orvi
