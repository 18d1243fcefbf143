#include "lib/orviml/XMLDocument.h"

#include "lib/core/Message.h"
#include "lib/orviml/XMLNode.h"

#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

namespace orvi {

XMLDocument::XMLDocument() = default;

XMLDocument::XMLDocument(const std::string& filename)
{
    read(filename);
}

const char* XMLDocument::className() const
{
    return "orvi::XMLDocument";
}

bool XMLDocument::read(const std::string& filename)
{
    m_filename = filename;
    // As TiXmlDocument::LoadFile does, but into a buffer of our own: TinyXML
    // steps over the terminating zero when the text ends inside a multi-byte
    // UTF-8 sequence (up to three bytes), so four zeros follow the content.
    SetValue(filename);
    Clear();
    location.Clear();
    ClearError();
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, Closer> file(std::fopen(filename.c_str(), "rb"));
    if (!file) {
        SetError(TIXML_ERROR_OPENING_FILE, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
        return false;
    }
    off_t length = -1;
    if (::fseeko(file.get(), 0, SEEK_END) == 0)
        length = ::ftello(file.get());
    if (length < 0 || ::fseeko(file.get(), 0, SEEK_SET) != 0) {
        SetError(TIXML_ERROR_OPENING_FILE, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
        return false;
    }
    if (length == 0) {
        SetError(TIXML_ERROR_DOCUMENT_EMPTY, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
        return false;
    }
    constexpr size_t kTerminators = 4;
    const size_t size = static_cast<size_t>(length);
    std::vector<char> text;
    try {
        text.assign(size + kTerminators, '\0');
    } catch (const std::bad_alloc&) {
        SetError(TIXML_ERROR, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
        return false;
    }
    if (std::fread(text.data(), 1, size, file.get()) != size) {
        SetError(TIXML_ERROR_OPENING_FILE, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
        return false;
    }
    file.reset();

    // Line ends become single line feeds (CR LF and a lone CR alike), as
    // LoadFile makes them.
    size_t out = 0;
    for (size_t in = 0; in < size; ++in) {
        if (text[in] == '\r') {
            text[out++] = '\n';
            if (in + 1 < size && text[in + 1] == '\n')
                ++in;
        } else {
            text[out++] = text[in];
        }
    }
    std::fill(text.begin() + static_cast<std::ptrdiff_t>(out), text.end(), '\0');
    Parse(text.data(), nullptr, TIXML_DEFAULT_ENCODING);
    return !Error();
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
