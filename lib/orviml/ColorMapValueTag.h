// The "ColorMapValue" element: one colour control point, a scalar "s" and
// the channels "r", "g", "b"; all four are required.
#pragma once

#include "lib/core/RGBColor.h"
#include "lib/orviml/TagBase.h"

namespace orvi {
namespace orviml {

class ColorMapValueTag : public TagBase {
public:
    /// Scalar 0, colour black.
    ColorMapValueTag();

    float scalar() const { return m_scalar; }
    RGBColor color() const { return m_color; }
    void setScalar(float scalar);
    void setColor(RGBColor color);

    /// Finds the first ColorMapValue child, then reads it as read(element).
    bool read(const TiXmlNode* parent) override;
    /// Reads one ColorMapValue element the caller has found. Each read starts
    /// from scalar 0 and black, so a failed read never leaves the previous
    /// element's point in the tag. A missing or empty attribute fails with
    /// "'s' is not specified in <%s>." (or 'r', 'g', 'b'); the channels keep
    /// their low 8 bits (300 gives 44, -1 gives 255).
    bool read(const TiXmlElement* element);
    /// Writes "s", "r", "g" and "b", always.
    bool write(TiXmlNode* parent) override;

private:
    float m_scalar;
    RGBColor m_color;
};

} // namespace orviml
} // namespace orvi
