// An XML element over TinyXML, with the attribute read that every ORVIML tag
// uses: an absent attribute and an empty one both read as "".
#pragma once

#include <tinyxml.h>

#include <string>

namespace orvi {

class XMLElement : public TiXmlElement {
public:
    /// A free element with that tag name and no attributes.
    explicit XMLElement(const std::string& name);

    virtual const char* className() const;

    /// Appends a copy of `node` as the last child; returns the copy, or null
    /// when it was not inserted.
    TiXmlNode* insert(const TiXmlNode& node);

    void setAttribute(const std::string& name, const std::string& value);
    /// The value in TinyXML's decimal form.
    void setAttribute(const std::string& name, int value);

    /// A copy of the attribute's value; "" when the element has no such
    /// attribute. `element` must not be null.
    static std::string AttributeValue(const TiXmlElement* element, const std::string& name);
};

} // namespace orvi
