/*
 * Adds a class name to TinyXML's comment node; construction is left to the base.
 */
#include "lib/orviml/XMLComment.h"

namespace orvi {

XMLComment::XMLComment() = default;

XMLComment::XMLComment(const char* comment) : TiXmlComment(comment)
{
}

const char* XMLComment::className() const
{
    return "orvi::XMLComment";
}

} // namespace orvi
