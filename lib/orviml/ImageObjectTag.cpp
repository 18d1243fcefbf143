/*
 * Carries the width and height of an ImageObject element between an XML tree and two counts, each
 * paired with a flag, so that a size set to 0 is still written while one never given is left out.
 */
#include "lib/orviml/ImageObjectTag.h"

#include "lib/orviml/XMLElement.h"

#include <string>

namespace orvi {
namespace orviml {

ImageObjectTag::ImageObjectTag()
    : TagBase("ImageObject"), m_has_width(false), m_width(0), m_has_height(false), m_height(0)
{
}

void ImageObjectTag::setWidth(size_t width)
{
    m_width = width;
    m_has_width = true;
}

void ImageObjectTag::setHeight(size_t height)
{
    m_height = height;
    m_has_height = true;
}

bool ImageObjectTag::read(const TiXmlNode* parent)
{
    const TiXmlElement* element = findElement(parent);
    if (!element)
        return false;
    // A failure on the width ends the read at once, leaving the height and its flag untouched.
    return readCount(element, "width", &m_has_width, &m_width) &&
           readCount(element, "height", &m_has_height, &m_height);
}

bool ImageObjectTag::write(TiXmlNode* parent)
{
    XMLElement element(m_name);
    if (m_has_width)
        element.setAttribute("width", std::to_string(m_width));
    if (m_has_height)
        element.setAttribute("height", std::to_string(m_height));
    return appendElement(parent, element) != nullptr;
}

} // namespace orviml
} // namespace orvi
