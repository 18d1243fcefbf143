// An XML document over TinyXML that remembers the name of the file it was
// read from; external data files are found relative to that name.
#pragma once

#include <tinyxml.h>

#include <string>

namespace orvi {

class XMLDocument : public TiXmlDocument {
public:
    /// Empty document, empty file name.
    XMLDocument();
    /// Stores the name and loads the file; the load's result is not kept
    /// (ask Error() or read the file again with read()).
    explicit XMLDocument(const std::string& filename);

    virtual const char* className() const;

    /// Stores the name, then loads and parses the file as TinyXML's LoadFile
    /// does (line ends made line feeds), from a buffer of its own that ends in
    /// four zero bytes, so that a text cut inside a multi-byte character
    /// cannot lead the parser past it. False when the file cannot be opened,
    /// read or parsed (ErrorDesc() tells why); the name stays stored either
    /// way.
    bool read(const std::string& filename);
    /// Prints the document into the file, checking every write and the close.
    /// False, with a report, when the file cannot be created or written whole.
    /// The stored file name is not changed.
    bool write(const std::string& filename);

    /// The name given to the constructor or the last read().
    const std::string& filename() const { return m_filename; }

    /// Parses `text` into the document; returns what TiXmlDocument::Parse
    /// returns (null on error). The file name is not touched.
    const char* parse(const char* text);
    /// The whole document on standard output.
    void print();

    /// Appends a copy of `node` as the last top-level node; returns the copy,
    /// or null when it was not inserted.
    TiXmlNode* insert(const TiXmlNode& node);

    /// The first top-level node (declarations and comments included) whose
    /// value is exactly `name`; null when none is or the document is empty.
    static TiXmlNode* FindNode(const XMLDocument* document, const std::string& name);

private:
    std::string m_filename;
};

} // namespace orvi
