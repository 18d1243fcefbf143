/*
 * Finds or appends a bare container element and reports just success; the caller then reaches the
 * element through node() to handle its children.
 */
#include "lib/orviml/OpacityMapTag.h"

#include "lib/orviml/XMLElement.h"

namespace orvi {
namespace orviml {

OpacityMapTag::OpacityMapTag() : TagBase("OpacityMap")
{
}

bool OpacityMapTag::read(const TiXmlNode* parent)
{
    return findElement(parent) != nullptr;
}

bool OpacityMapTag::write(TiXmlNode* parent)
{
    return appendElement(parent, XMLElement(m_name)) != nullptr;
}

} // namespace orviml
} // namespace orvi
