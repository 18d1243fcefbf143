// The "ColorMap" element: the container of a transfer function's colour
// control points (ColorMapValue) or of its colour table (DataArray).
#pragma once

#include "lib/orviml/TagBase.h"

namespace orvi {
namespace orviml {

class ColorMapTag : public TagBase {
public:
    ColorMapTag();

    /// Only locates the element; its children are walked through node().
    bool read(const TiXmlNode* parent) override;
    /// Appends the empty element, to which the caller appends children.
    bool write(TiXmlNode* parent) override;
};

} // namespace orviml
} // namespace orvi
