/*
 * Converts the description of node values between XML attributes and typed members with a flag for
 * each. Reading accepts an element that lacks any of them, but writing demands the component
 * count. A tag filled by read can therefore be refused by write until setVeclen is called.
 */
#include "lib/orviml/ValueTag.h"

#include "lib/core/Message.h"
#include "lib/orviml/NumberText.h"
#include "lib/orviml/XMLElement.h"

namespace orvi {
namespace orviml {

ValueTag::ValueTag()
    : TagBase("Value"),
      m_has_label(false),
      m_has_veclen(false),
      m_has_min_value(false),
      m_has_max_value(false),
      m_veclen(0),
      m_min_value(0.0),
      m_max_value(0.0)
{
}

void ValueTag::setLabel(const std::string& label)
{
    m_label = label;
    m_has_label = true;
}

void ValueTag::setVeclen(std::uint64_t veclen)
{
    m_veclen = veclen;
    m_has_veclen = true;
}

void ValueTag::setMinValue(double value)
{
    m_min_value = value;
    m_has_min_value = true;
}

void ValueTag::setMaxValue(double value)
{
    m_max_value = value;
    m_has_max_value = true;
}

bool ValueTag::read(const TiXmlNode* parent)
{
    const TiXmlElement* element = findElement(parent);
    if (!element)
        return false;
    if (ReadAttribute(element, "label", &m_label))
        m_has_label = true;
    // The label is taken before this point and the range after it, so a bad count fails the read
    // with a new label but the old minimum and maximum.
    if (!readCount(element, "veclen", &m_has_veclen, &m_veclen))
        return false;
    std::string text;
    if (ReadAttribute(element, "min_value", &text)) {
        // The range stays in double precision; minimum and maximum are independent, and their
        // order is not checked.
        m_min_value = ParseReal(text);
        m_has_min_value = true;
    }
    if (ReadAttribute(element, "max_value", &text)) {
        m_max_value = ParseReal(text);
        m_has_max_value = true;
    }
    return true;
}

bool ValueTag::write(TiXmlNode* parent)
{
    // Only the flag matters here: a count of 0 given through setVeclen is written as "0".
    if (!m_has_veclen) {
        ORVI_ERROR("'veclen' is not specified in <%s>.", m_name.c_str());
        return false;
    }
    XMLElement element(m_name);
    if (m_has_label)
        element.setAttribute("label", m_label);
    element.setAttribute("veclen", std::to_string(m_veclen));
    if (m_has_min_value)
        element.setAttribute("min_value", RealText(m_min_value));
    if (m_has_max_value)
        element.setAttribute("max_value", RealText(m_max_value));
    return appendElement(parent, element) != nullptr;
}

} // namespace orviml
} // namespace orvi
