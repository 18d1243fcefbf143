// The "OpacityMap" element: the container of a transfer function's opacity
// control points (OpacityMapValue) or of its opacity table (DataArray).
#pragma once

#include "lib/orviml/TagBase.h"

namespace orvi {
namespace orviml {

class OpacityMapTag : public TagBase {
public:
    OpacityMapTag();

    /// Only locates the element; its children are walked through node().
    bool read(const TiXmlNode* parent) override;
    /// Appends the empty element, to which the caller appends children.
    bool write(TiXmlNode* parent) override;
};

} // namespace orviml
} // namespace orvi
