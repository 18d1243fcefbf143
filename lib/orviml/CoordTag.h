// The "Coord" element, the container of a volume's node coordinates; it has no attributes, only the
// DataArray child.
#pragma once

#include "lib/orviml/TagBase.h"

namespace orvi {
namespace orviml {

class CoordTag : public TagBase {
public:
    CoordTag();

    bool read(const TiXmlNode* parent) override;
    bool write(TiXmlNode* parent) override;
};

} // namespace orviml
} // namespace orvi
