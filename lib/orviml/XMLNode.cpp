/*
 * Searches the direct children of a node in document order and gives checked views of a node as an
 * element or text. The functions are static and keep no state, so they work on any TinyXML node.
 */
#include "lib/orviml/XMLNode.h"

namespace orvi {

XMLNode::XMLNode() : TiXmlNode(TiXmlNode::TINYXML_UNKNOWN)
{
}

const char* XMLNode::className() const
{
    return "orvi::XMLNode";
}

TiXmlNode* XMLNode::FindChildNode(const TiXmlNode* parent, const std::string& name)
{
    for (const TiXmlNode* child = parent->FirstChild(); child; child = child->NextSibling()) {
        // The node type is not tested, so a comment with the same content wins if it comes before
        // the element.
        if (child->ValueStr() == name)
            return const_cast<TiXmlNode*>(child);
    }
    return nullptr;
}

TiXmlElement* XMLNode::FindChildElement(const TiXmlNode* parent, const std::string& name)
{
    for (const TiXmlNode* child = parent->FirstChild(); child; child = child->NextSibling()) {
        // The const_cast lets a search from a const parent return a node the caller can modify.
        if (child->Type() == TiXmlNode::TINYXML_ELEMENT && child->ValueStr() == name)
            return const_cast<TiXmlElement*>(child->ToElement());
    }
    return nullptr;
}

TiXmlElement* XMLNode::ToElement(const TiXmlNode* node)
{
    if (node->Type() != TiXmlNode::TINYXML_ELEMENT)
        return nullptr;
    return const_cast<TiXmlElement*>(node->ToElement());
}

TiXmlText* XMLNode::ToText(const TiXmlNode* node)
{
    if (node->Type() != TiXmlNode::TINYXML_ELEMENT)
        return nullptr;
    // For <a>hi<b/></a> this yields the text "hi"; for <a><b/>hi</a> the first child is an element
    // and the result is null.
    const TiXmlNode* child = node->FirstChild();
    if (!child || child->Type() != TiXmlNode::TINYXML_TEXT)
        return nullptr;
    return const_cast<TiXmlText*>(child->ToText());
}

} // namespace orvi
