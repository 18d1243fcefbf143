/*
 * Carries the cell type word between an XML element and memory without checking it against known
 * cell types. Reading tolerates a missing word, while writing insists on one.
 */
#include "lib/orviml/UnstructuredVolumeObjectTag.h"

#include "lib/core/Message.h"
#include "lib/orviml/XMLElement.h"

namespace orvi {
namespace orviml {

UnstructuredVolumeObjectTag::UnstructuredVolumeObjectTag()
    : TagBase("UnstructuredVolumeObject"), m_has_cell_type(false)
{
}

void UnstructuredVolumeObjectTag::setCellType(const std::string& cellType)
{
    m_cell_type = cellType;
    m_has_cell_type = true;
}

bool UnstructuredVolumeObjectTag::read(const TiXmlNode* parent)
{
    const TiXmlElement* element = findElement(parent);
    if (!element)
        return false;
    // An empty attribute counts as not given, so an empty cell type that was set and written does
    // not raise the flag when read into a new tag.
    if (ReadAttribute(element, "cell_type", &m_cell_type))
        m_has_cell_type = true;
    return true;
}

bool UnstructuredVolumeObjectTag::write(TiXmlNode* parent)
{
    // Tested before anything is built, so a refusal leaves both the parent and the recorded node
    // unchanged.
    if (!m_has_cell_type) {
        ORVI_ERROR("'cell_type' is not specified in <%s>.", m_name.c_str());
        return false;
    }
    XMLElement element(m_name);
    element.setAttribute("cell_type", m_cell_type);
    return appendElement(parent, element) != nullptr;
}

} // namespace orviml
} // namespace orvi
