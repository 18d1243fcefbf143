// The lookups of the XML layer: direct children by exact name, and the
// element and text views of a node. Never instantiated.
#pragma once

#include <tinyxml.h>

#include <string>

namespace orvi {

class XMLNode : public TiXmlNode {
public:
    virtual const char* className() const;

    /// The first direct child of `parent` whose value (an element's tag name,
    /// a comment's or a text's content) is exactly `name`; null when none is.
    /// Grandchildren are not searched. `parent` must not be null.
    static TiXmlNode* FindChildNode(const TiXmlNode* parent, const std::string& name);
    /// As FindChildNode, but only elements count: a comment or text whose
    /// content equals `name` is passed over. `parent` must not be null.
    static TiXmlElement* FindChildElement(const TiXmlNode* parent, const std::string& name);
    /// The node as an element; null when it is not one. `node` must not be null.
    static TiXmlElement* ToElement(const TiXmlNode* node);
    /// The node's first child when the node is an element and that child is a
    /// text node; null otherwise (only the first child is looked at).
    static TiXmlText* ToText(const TiXmlNode* node);

    // The member casts of TinyXML stay visible beside the static ones.
    using TiXmlNode::ToElement;
    using TiXmlNode::ToText;

protected:
    XMLNode();
};

} // namespace orvi
