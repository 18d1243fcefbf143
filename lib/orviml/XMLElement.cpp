/*
 * Wraps TinyXML's element for building and reading tags. Setting an attribute that already exists
 * replaces its value.
 */
#include "lib/orviml/XMLElement.h"

namespace orvi {

XMLElement::XMLElement(const std::string& name) : TiXmlElement(name)
{
}

const char* XMLElement::className() const
{
    return "orvi::XMLElement";
}

TiXmlNode* XMLElement::insert(const TiXmlNode& node)
{
    return InsertEndChild(node);
}

void XMLElement::setAttribute(const std::string& name, const std::string& value)
{
    SetAttribute(name, value);
}

void XMLElement::setAttribute(const std::string& name, int value)
{
    SetAttribute(name, value);
}

std::string XMLElement::AttributeValue(const TiXmlElement* element, const std::string& name)
{
    // Attribute returns a pointer into the element or null; returning a copy keeps the text valid
    // after the element changes.
    const std::string* value = element->Attribute(name);
    return value ? *value : std::string();
}

} // namespace orvi
