// The "OpacityMapValue" element: one opacity control point, a scalar "s"
// and an opacity "a"; both are required.
#pragma once

#include "lib/orviml/TagBase.h"

namespace orvi {
namespace orviml {

class OpacityMapValueTag : public TagBase {
public:
    /// Scalar and opacity 0.
    OpacityMapValueTag();

    float scalar() const { return m_scalar; }
    float opacity() const { return m_opacity; }
    void setScalar(float scalar);
    void setOpacity(float opacity);

    /// Finds the first OpacityMapValue child, then reads it as read(element).
    bool read(const TiXmlNode* parent) override;
    /// Reads one OpacityMapValue element the caller has found. Each read
    /// starts from scalar and opacity 0, so a failed read never leaves the
    /// previous element's point in the tag. A missing or empty attribute fails
    /// with "'s' is not specified in <%s>." (or 'a'); the opacity is not
    /// clamped.
    bool read(const TiXmlElement* element);
    /// Writes "s" and "a", always.
    bool write(TiXmlNode* parent) override;

private:
    float m_scalar;
    float m_opacity;
};

} // namespace orviml
} // namespace orvi
