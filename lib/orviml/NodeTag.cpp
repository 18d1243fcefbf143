/*
 * Reads and writes the <Node> element, keeping its count beside a flag that tells a missing count
 * from a count of 0.
 */
#include "lib/orviml/NodeTag.h"

#include "lib/orviml/XMLElement.h"

#include <string>

namespace orvi {
namespace orviml {

NodeTag::NodeTag() : TagBase("Node"), m_has_nnodes(false), m_nnodes(0)
{
}

void NodeTag::setNNodes(std::uint64_t nnodes)
{
    m_nnodes = nnodes;
    m_has_nnodes = true;
}

bool NodeTag::read(const TiXmlNode* parent)
{
    const TiXmlElement* element = findElement(parent);
    if (!element)
        return false;
    return readCount(element, "nnodes", &m_has_nnodes, &m_nnodes);
}

bool NodeTag::write(TiXmlNode* parent)
{
    XMLElement element(m_name);
    // Without this test an unset count would be written as "0" and read back as a given one.
    if (m_has_nnodes)
        element.setAttribute("nnodes", std::to_string(m_nnodes));
    return appendElement(parent, element) != nullptr;
}

} // namespace orviml
} // namespace orvi
