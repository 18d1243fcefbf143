/*
 * Finds or appends a bare element through TagBase and returns whether that worked; the class adds
 * no data of its own.
 */
#include "lib/orviml/ColorMapTag.h"

#include "lib/orviml/XMLElement.h"

namespace orvi {
namespace orviml {

ColorMapTag::ColorMapTag() : TagBase("ColorMap")
{
}

bool ColorMapTag::read(const TiXmlNode* parent)
{
    return findElement(parent) != nullptr;
}

bool ColorMapTag::write(TiXmlNode* parent)
{
    return appendElement(parent, XMLElement(m_name)) != nullptr;
}

} // namespace orviml
} // namespace orvi
