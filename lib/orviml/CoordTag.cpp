/*
 * Finds or appends the bare element that encloses the node coordinates, without looking at its
 * children.
 */
#include "lib/orviml/CoordTag.h"

#include "lib/orviml/XMLElement.h"

namespace orvi {
namespace orviml {

CoordTag::CoordTag() : TagBase("Coord")
{
}

bool CoordTag::read(const TiXmlNode* parent)
{
    return findElement(parent) != nullptr;
}

bool CoordTag::write(TiXmlNode* parent)
{
    return appendElement(parent, XMLElement(m_name)) != nullptr;
}

} // namespace orviml
} // namespace orvi
