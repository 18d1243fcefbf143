/*
 * Converts one opacity control point between its two attributes and two floats, with a
 * parent-based read that passes the element it finds to the element-based one.
 */
#include "lib/orviml/OpacityMapValueTag.h"

#include "lib/core/Message.h"
#include "lib/orviml/NumberText.h"
#include "lib/orviml/XMLElement.h"

#include <string>

namespace orvi {
namespace orviml {

OpacityMapValueTag::OpacityMapValueTag()
    : TagBase("OpacityMapValue"), m_scalar(0.0f), m_opacity(0.0f)
{
}

void OpacityMapValueTag::setScalar(float scalar)
{
    m_scalar = scalar;
}

void OpacityMapValueTag::setOpacity(float opacity)
{
    m_opacity = opacity;
}

bool OpacityMapValueTag::read(const TiXmlNode* parent)
{
    const TiXmlElement* element = findElement(parent);
    if (!element)
        return false;
    // The pointer's type selects the overload below; passed as a TiXmlNode, it would call this
    // method again and search inside the element.
    return read(element);
}

bool OpacityMapValueTag::read(const TiXmlElement* element)
{
    m_scalar = 0.0f;
    m_opacity = 0.0f;

    std::string text;
    if (!ReadAttribute(element, "s", &text)) {
        ORVI_ERROR("'s' is not specified in <%s>.", m_name.c_str());
        return false;
    }
    m_scalar = ToFloat(ParseReal(text));
    // The scalar is already set here: s="0.5" without "a" fails with 0.5 and opacity 0 in the tag,
    // so use the values only after a true result.
    if (!ReadAttribute(element, "a", &text)) {
        ORVI_ERROR("'a' is not specified in <%s>.", m_name.c_str());
        return false;
    }
    m_opacity = ToFloat(ParseReal(text));
    return true;
}

bool OpacityMapValueTag::write(TiXmlNode* parent)
{
    XMLElement element(m_name);
    element.setAttribute("s", RealText(m_scalar));
    element.setAttribute("a", RealText(m_opacity));
    return appendElement(parent, element) != nullptr;
}

} // namespace orviml
} // namespace orvi
