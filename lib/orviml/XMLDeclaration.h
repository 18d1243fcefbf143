// An XML declaration (<?xml version=... ?>) over TinyXML.
#pragma once

#include <tinyxml.h>

#include <string>

namespace orvi {

class XMLDeclaration : public TiXmlDeclaration {
public:
    /// Version, encoding and standalone all empty.
    XMLDeclaration();
    XMLDeclaration(const std::string& version, const std::string& encoding,
                   const std::string& standalone);

    virtual const char* className() const;
};

} // namespace orvi
