// The "UnstructuredVolumeObject" element of a volume document, with the cell
// type word in "cell_type".
#pragma once

#include "lib/orviml/TagBase.h"

#include <string>

namespace orvi {
namespace orviml {

class UnstructuredVolumeObjectTag : public TagBase {
public:
    UnstructuredVolumeObjectTag();

    bool hasCellType() const { return m_has_cell_type; }
    const std::string& cellType() const { return m_cell_type; }
    void setCellType(const std::string& cellType);

    bool read(const TiXmlNode* parent) override;
    /// False, with "'cell_type' is not specified in <%s>.", without a cell
    /// type (one set to the empty text is written as given).
    bool write(TiXmlNode* parent) override;

private:
    bool m_has_cell_type;
    std::string m_cell_type;
};

} // namespace orviml
} // namespace orvi
