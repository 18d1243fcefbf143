// A colour as hue (a fraction of the full circle: 0 red, 1/3 green, 2/3
// blue), saturation and value, each a float normally in 0 to 1.
#pragma once

namespace orvi {

class RGBColor;

class HSVColor {
public:
    /// Stores the values as given, without clamping.
    HSVColor(float h, float s, float v);
    HSVColor(const HSVColor& other) = default;
    /// Converted from RGB; hue in 0 to 1.
    HSVColor(const RGBColor& rgb);

    // No virtual destructor: the class is a value type, never deleted
    // through a base pointer.
    virtual const char* className() const;

    HSVColor& operator=(const HSVColor& other) = default;
    HSVColor& operator=(const RGBColor& rgb);

    /// Per component, without wrapping or clamping.
    HSVColor& operator+=(const HSVColor& other);
    HSVColor& operator-=(const HSVColor& other);

    /// Stores the values as given, without clamping.
    void set(float h, float s, float v);

    float h() const { return m_hue; }
    float s() const { return m_saturation; }
    float v() const { return m_value; }
    float hue() const { return m_hue; }
    float saturation() const { return m_saturation; }
    float value() const { return m_value; }
    float intensity() const { return m_value; }

private:
    float m_hue;
    float m_saturation;
    float m_value;
};

} // namespace orvi
