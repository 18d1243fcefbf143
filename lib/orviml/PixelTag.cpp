/*
 * Carries one text value, the pixel type, between an XML element and memory. A flag beside the
 * text separates a type never given from an empty one.
 */
#include "lib/orviml/PixelTag.h"

#include "lib/core/Message.h"
#include "lib/orviml/XMLElement.h"

namespace orvi {
namespace orviml {

PixelTag::PixelTag() : TagBase("Pixel"), m_has_type(false)
{
}

void PixelTag::setType(const std::string& type)
{
    m_type = type;
    m_has_type = true;
}

bool PixelTag::read(const TiXmlNode* parent)
{
    const TiXmlElement* element = findElement(parent);
    if (!element)
        return false;
    // An absent or empty attribute still lets the read succeed and leaves an earlier type and flag
    // in place.
    if (ReadAttribute(element, "type", &m_type))
        m_has_type = true;
    return true;
}

bool PixelTag::write(TiXmlNode* parent)
{
    if (!m_has_type) {
        ORVI_ERROR("'type' is not specified in <%s>.", m_name.c_str());
        return false;
    }
    XMLElement element(m_name);
    element.setAttribute("type", m_type);
    return appendElement(parent, element) != nullptr;
}

} // namespace orviml
} // namespace orvi
