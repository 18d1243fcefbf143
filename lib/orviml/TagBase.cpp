/*
 * Supplies the steps from which the tag classes build their read and write. A read calls
 * findElement first and then hands the element to ReadAttribute or readCount; a write fills a
 * local element and passes it to appendElement. Both paths record their result in m_node, which
 * isExisted leaves alone.
 */
#include "lib/orviml/TagBase.h"

#include "lib/core/Message.h"
#include "lib/orviml/NumberText.h"
#include "lib/orviml/XMLElement.h"
#include "lib/orviml/XMLNode.h"

namespace orvi {
namespace orviml {

TagBase::TagBase(const std::string& name) : m_name(name), m_node(nullptr)
{
}

TagBase::~TagBase() = default;

bool TagBase::isExisted(const TiXmlNode* parent) const
{
    return XMLNode::FindChildElement(parent, m_name) != nullptr;
}

TiXmlElement* TagBase::findElement(const TiXmlNode* parent)
{
    TiXmlElement* element = XMLNode::FindChildElement(parent, m_name);
    // Recorded before the null test, so a failed search also drops the node of an earlier read or
    // write.
    m_node = element;
    if (!element)
        ORVI_ERROR("Cannot find <%s>.", m_name.c_str());
    return element;
}

TiXmlNode* TagBase::appendElement(TiXmlNode* parent, const TiXmlElement& element)
{
    // InsertEndChild stores a clone, so the caller's element may be a local that dies after the
    // call.
    m_node = parent->InsertEndChild(element);
    if (!m_node)
        ORVI_ERROR("Cannot insert <%s>.", m_name.c_str());
    return m_node;
}

bool TagBase::ReadAttribute(const TiXmlElement* element, const std::string& name,
                            std::string* value)
{
    std::string text = XMLElement::AttributeValue(element, name);
    if (text.empty())
        return false;
    *value = std::move(text);
    return true;
}

bool TagBase::readCount(const TiXmlElement* element, const std::string& name, bool* has,
                        std::uint64_t* count) const
{
    std::string text;
    // A missing count is no error: the result is true and has keeps its value, so callers must
    // look at the flag.
    if (!ReadAttribute(element, name, &text))
        return true;
    if (!ParseCount(text, count)) {
        ORVI_ERROR("Invalid '%s' value '%s' in <%s>.", name.c_str(), text.c_str(),
                   m_name.c_str());
        return false;
    }
    *has = true;
    return true;
}

} // namespace orviml
} // namespace orvi
