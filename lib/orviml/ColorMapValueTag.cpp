/*
 * Converts one colour control point between its members and the attributes of an element. Reading
 * from a parent finds the element and leaves the parsing to the overload that takes an element, so
 * both ways follow the same rules.
 */
#include "lib/orviml/ColorMapValueTag.h"

#include "lib/core/Message.h"
#include "lib/orviml/NumberText.h"
#include "lib/orviml/XMLElement.h"

#include <string>

namespace orvi {
namespace orviml {

ColorMapValueTag::ColorMapValueTag() : TagBase("ColorMapValue"), m_scalar(0.0f)
{
}

void ColorMapValueTag::setScalar(float scalar)
{
    m_scalar = scalar;
}

void ColorMapValueTag::setColor(RGBColor color)
{
    m_color = color;
}

bool ColorMapValueTag::read(const TiXmlNode* parent)
{
    const TiXmlElement* element = findElement(parent);
    if (!element)
        return false;
    // The pointer type selects the TiXmlElement overload.
    return read(element);
}

bool ColorMapValueTag::read(const TiXmlElement* element)
{
    m_scalar = 0.0f;
    m_color = RGBColor();

    std::string text;
    if (!ReadAttribute(element, "s", &text)) {
        ORVI_ERROR("'s' is not specified in <%s>.", m_name.c_str());
        return false;
    }
    m_scalar = ToFloat(ParseReal(text));

    // The three texts are fetched before any is converted, so the colour is never set in part. If
    // "g" is missing, the colour stays black although the scalar has already been taken over.
    std::string channels[3];
    const char* const names[3] = {"r", "g", "b"};
    for (int i = 0; i < 3; ++i) {
        if (!ReadAttribute(element, names[i], &channels[i])) {
            ORVI_ERROR("'%s' is not specified in <%s>.", names[i], m_name.c_str());
            return false;
        }
    }
    m_color = RGBColor(LowByte(ParseInteger(channels[0])), LowByte(ParseInteger(channels[1])),
                       LowByte(ParseInteger(channels[2])));
    return true;
}

bool ColorMapValueTag::write(TiXmlNode* parent)
{
    XMLElement element(m_name);
    element.setAttribute("s", RealText(m_scalar));
    // std::to_string writes a channel as a decimal number, never as a character.
    element.setAttribute("r", std::to_string(m_color.r()));
    element.setAttribute("g", std::to_string(m_color.g()));
    element.setAttribute("b", std::to_string(m_color.b()));
    return appendElement(parent, element) != nullptr;
}

} // namespace orviml
} // namespace orvi
