#include "lib/orviml/XMLDocument.h"

#include "lib/core/Message.h"
#include "lib/orviml/XMLNode.h"

#include <cstdio>

namespace orvi {

XMLDocument::XMLDocument() = default;

XMLDocument::XMLDocument(const std::string& filename) : m_filename(filename)
{
    LoadFile(filename);
}

const char* XMLDocument::className() const
{
    return "orvi::XMLDocument";
}

bool XMLDocument::read(const std::string& filename)
{
    m_filename = filename;
    return LoadFile(filename);
}

bool XMLDocument::write(const std::string& filename)
{
    std::FILE* file = std::fopen(filename.c_str(), "w");
    if (!file) {
        ORVI_ERROR("Cannot open file '%s'.", filename.c_str());
        return false;
    }
    // TinyXML checks the stream's error flag before the buffered text has
    // reached the file; flush and close are checked here as well.
    bool written = SaveFile(file);
    written = std::fflush(file) == 0 && written && !std::ferror(file);
    written = std::fclose(file) == 0 && written;
    if (!written) {
        ORVI_ERROR("Cannot write '%s'.", filename.c_str());
        return false;
    }
    return true;
}

const char* XMLDocument::parse(const char* text)
{
    return Parse(text);
}

void XMLDocument::print()
{
    Print(stdout, 0);
}

TiXmlNode* XMLDocument::insert(const TiXmlNode& node)
{
    return InsertEndChild(node);
}

TiXmlNode* XMLDocument::FindNode(const XMLDocument* document, const std::string& name)
{
    return XMLNode::FindChildNode(document, name);
}

} // namespace orvi
