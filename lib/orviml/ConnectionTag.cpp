/*
 * Finds or appends the bare element that encloses the cell connections; success means just that
 * the element is there.
 */
#include "lib/orviml/ConnectionTag.h"

#include "lib/orviml/XMLElement.h"

namespace orvi {
namespace orviml {

ConnectionTag::ConnectionTag() : TagBase("Connection")
{
}

bool ConnectionTag::read(const TiXmlNode* parent)
{
    return findElement(parent) != nullptr;
}

bool ConnectionTag::write(TiXmlNode* parent)
{
    return appendElement(parent, XMLElement(m_name)) != nullptr;
}

} // namespace orviml
} // namespace orvi
