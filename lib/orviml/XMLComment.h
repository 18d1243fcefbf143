// An XML comment over TinyXML.
#pragma once

#include <tinyxml.h>

namespace orvi {

class XMLComment : public TiXmlComment {
public:
    /// An empty comment.
    XMLComment();
    /// A comment holding `comment` unchanged (surrounding blanks kept).
    explicit XMLComment(const char* comment);

    virtual const char* className() const;
};

} // namespace orvi
