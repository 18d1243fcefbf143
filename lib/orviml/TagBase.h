// The base of every ORVIML element class: the element name, the element the
// tag last found or appended, and the shared steps of reading an element from
// under a parent node and appending one to a parent node.
#pragma once

#include <tinyxml.h>

#include <cstdint>
#include <string>

namespace orvi {
namespace orviml {

class TagBase {
public:
    /// A tag for elements named `name`; no node yet.
    explicit TagBase(const std::string& name);
    virtual ~TagBase();

    /// Finds the first element child of `parent` with the tag's name and takes
    /// its attributes; false, with "Cannot find <%s>.", when there is none.
    virtual bool read(const TiXmlNode* parent) = 0;
    /// Appends the tag's element as the last child of `parent`; false, with
    /// "Cannot insert <%s>.", when TinyXML does not insert it.
    virtual bool write(TiXmlNode* parent) = 0;

    const std::string& name() const { return m_name; }
    /// The element the last read found or the last write appended; null
    /// before either and after a read that found nothing. It belongs to the
    /// document and lives as long as it.
    TiXmlNode* node() { return m_node; }
    const TiXmlNode* node() const { return m_node; }

    /// True when `parent` has an element child with the tag's name; the
    /// recorded node is not changed.
    bool isExisted(const TiXmlNode* parent) const;

protected:
    /// Records the first element child of `parent` with the tag's name as the
    /// node and returns it; null, with "Cannot find <%s>.", when none is.
    /// Comments and texts are passed over even when their content equals the
    /// name, so only an element ever reaches an attribute read.
    TiXmlElement* findElement(const TiXmlNode* parent);
    /// Appends a copy of `element` as the last child of `parent` and records
    /// the copy as the node; null, with "Cannot insert <%s>.", when it was not
    /// inserted.
    TiXmlNode* appendElement(TiXmlNode* parent, const TiXmlElement& element);

    /// The attribute's text in `value` when it is given and not empty; false
    /// (`value` untouched) otherwise.
    static bool ReadAttribute(const TiXmlElement* element, const std::string& name,
                              std::string* value);
    /// A count attribute (ParseCount): a non-empty text sets `count` and
    /// `has`. False, with "Invalid '%s' value '%s' in <%s>.", when the number
    /// is negative or beyond the format's 32-bit range; both stay untouched.
    bool readCount(const TiXmlElement* element, const std::string& name, bool* has,
                   std::uint64_t* count) const;

    std::string m_name;
    TiXmlNode* m_node;
};

} // namespace orviml
} // namespace orvi
