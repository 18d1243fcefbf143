// The "Connection" element, the container of a volume's cell connections; it has no attributes, only the
// DataArray child.
#pragma once

#include "lib/orviml/TagBase.h"

namespace orvi {
namespace orviml {

class ConnectionTag : public TagBase {
public:
    ConnectionTag();

    bool read(const TiXmlNode* parent) override;
    bool write(TiXmlNode* parent) override;
};

} // namespace orviml
} // namespace orvi
