/*
 * Moves the transfer-function attributes between an XML element and typed members, each paired
 * with a flag that tells a given value from the initial one. Numbers are converted from text on
 * reading and back to text on writing. No attribute is required in either direction, so callers
 * consult the flags before relying on a value.
 */
#include "lib/orviml/TransferFunctionTag.h"

#include "lib/orviml/NumberText.h"
#include "lib/orviml/XMLElement.h"

namespace orvi {
namespace orviml {

TransferFunctionTag::TransferFunctionTag()
    : TagBase("TransferFunction"),
      m_has_file(false),
      m_has_resolution(false),
      m_resolution(0),
      m_has_min_value(false),
      m_min_value(0.0f),
      m_has_max_value(false),
      m_max_value(0.0f)
{
}

void TransferFunctionTag::setFile(const std::string& file)
{
    m_file = file;
    m_has_file = true;
}

void TransferFunctionTag::setResolution(size_t resolution)
{
    m_resolution = resolution;
    m_has_resolution = true;
}

void TransferFunctionTag::setMinValue(float value)
{
    m_min_value = value;
    m_has_min_value = true;
}

void TransferFunctionTag::setMaxValue(float value)
{
    m_max_value = value;
    m_has_max_value = true;
}

bool TransferFunctionTag::read(const TiXmlNode* parent)
{
    const TiXmlElement* element = findElement(parent);
    if (!element)
        return false;
    std::uint64_t resolution = 0;
    // A refused resolution ends the read here, before the range and the file name are looked at;
    // m_node already points to the element by then.
    if (!readCount(element, "resolution", &m_has_resolution, &resolution))
        return false;
    if (m_has_resolution)
        m_resolution = static_cast<size_t>(resolution);
    std::string text;
    if (ReadAttribute(element, "min_value", &text)) {
        // The number is parsed first and then narrowed by ToFloat, because the range is held in
        // single precision here, unlike the double range of ValueTag.
        m_min_value = ToFloat(ParseReal(text));
        m_has_min_value = true;
    }
    if (ReadAttribute(element, "max_value", &text)) {
        m_max_value = ToFloat(ParseReal(text));
        m_has_max_value = true;
    }
    if (ReadAttribute(element, "file", &m_file))
        m_has_file = true;
    return true;
}

bool TransferFunctionTag::write(TiXmlNode* parent)
{
    // With no flag set, a bare element without attributes is appended and the write still
    // succeeds.
    XMLElement element(m_name);
    if (m_has_resolution)
        element.setAttribute("resolution", std::to_string(m_resolution));
    if (m_has_min_value)
        element.setAttribute("min_value", RealText(m_min_value));
    if (m_has_max_value)
        element.setAttribute("max_value", RealText(m_max_value));
    if (m_has_file)
        element.setAttribute("file", m_file);
    return appendElement(parent, element) != nullptr;
}

} // namespace orviml
} // namespace orvi
