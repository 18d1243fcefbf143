/*
 * Carries a volume's cell count to and from an element attribute.
 */
#include "lib/orviml/CellTag.h"

#include "lib/orviml/XMLElement.h"

#include <string>

namespace orvi {
namespace orviml {

CellTag::CellTag() : TagBase("Cell"), m_has_ncells(false), m_ncells(0)
{
}

void CellTag::setNCells(std::uint64_t ncells)
{
    m_ncells = ncells;
    // The flag tells a count of 0, which is written, from no count at all, which is not.
    m_has_ncells = true;
}

bool CellTag::read(const TiXmlNode* parent)
{
    const TiXmlElement* element = findElement(parent);
    if (!element)
        return false;
    // An element that is found still fails when its count is refused.
    return readCount(element, "ncells", &m_has_ncells, &m_ncells);
}

bool CellTag::write(TiXmlNode* parent)
{
    XMLElement element(m_name);
    if (m_has_ncells)
        element.setAttribute("ncells", std::to_string(m_ncells));
    return appendElement(parent, element) != nullptr;
}

} // namespace orviml
} // namespace orvi
