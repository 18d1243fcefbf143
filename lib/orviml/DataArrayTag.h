// The "DataArray" element that carries every array of an ORVIML document:
// its "type", "file" and "format" attributes, and the reading and writing of
// its values as element text or in an external data file.
#pragma once

#include "lib/core/ValueArray.h"
#include "lib/orviml/TagBase.h"

#include <cstddef>
#include <string>

namespace orvi {

class AnyValueArray;

namespace orviml {

class DataArrayTag : public TagBase {
public:
    /// Name "DataArray"; no attribute given.
    DataArrayTag();

    bool hasType() const { return m_has_type; }
    const std::string& type() const { return m_type; }
    bool hasFile() const { return m_has_file; }
    const std::string& file() const { return m_file; }
    bool hasFormat() const { return m_has_format; }
    const std::string& format() const { return m_format; }
    /// Sets the value and its flag (also for an empty value). There is no
    /// setter for the type: write takes it from the array.
    void setFile(const std::string& file);
    void setFormat(const std::string& format);

    /// Reads the first DataArray child of `parent` into `array`, which then
    /// holds n values of the element type that "type" names ("type" is
    /// required). Element text is split at blanks, commas, tabs and line
    /// ends; a text of fewer values repeats its last one, for at most
    /// kMaxRepeatedValues values (ArrayCounts.h; a larger n is refused before
    /// anything is allocated unless the text holds it). An external file is
    /// found relative to the directory of the document that holds the
    /// element and must hold n values. Every failure is reported; after one
    /// that follows the allocation the array's contents are unspecified.
    bool read(const TiXmlNode* parent, size_t n, AnyValueArray* array);
    /// Appends a DataArray element for `array` to `parent`, typed by the
    /// array's element type, as the typed write below does.
    bool write(TiXmlNode* parent, const AnyValueArray& array, std::string pathname);

    /// Reads the first DataArray child of `parent` into `array`, converting
    /// every stored value to T; afterwards the array holds exactly n values.
    /// Element text is split at blanks and line ends and needs no "type"; it
    /// stands for more values than it holds as above. An external file is
    /// found relative to the directory of the document that holds the
    /// element and read as the stored "type" says. Every failure is
    /// reported; after one that follows the allocation the array's contents
    /// are unspecified.
    template <typename T>
    bool read(const TiXmlNode* parent, size_t n, ValueArray<T>* array);
    /// Appends a DataArray element for `array` to `parent`: with a file set,
    /// "type", "file" and "format", and the data file written into the
    /// directory `pathname`; otherwise "type" and the values as element text.
    /// An empty array appends nothing and succeeds. The appended element is
    /// not recorded as the tag's node.
    template <typename T>
    bool write(TiXmlNode* parent, const ValueArray<T>& array, std::string pathname);

    /// The element is handled only through the overloads above: these do
    /// nothing and return true.
    bool read(const TiXmlNode* parent) override;
    bool write(TiXmlNode* parent) override;

    /// Takes "type", "file" and "format" of the recorded node; a non-empty
    /// value sets its flag.
    void read_attribute();
    /// The data step of read, on the node read found.
    bool read_data(size_t n, AnyValueArray* array);
    template <typename T>
    bool read_data(size_t n, ValueArray<T>* array);

private:
    // The external file's path: the absolute directory of the document that
    // holds the node, "/" and the file attribute. False, with a report, when
    // that directory cannot be resolved; nothing is opened then.
    bool externalPath(std::string* path) const;
    // Appends a copy of `element` to `parent`, unrecorded; null, with
    // "Cannot insert <%s>.", when it was not inserted.
    TiXmlNode* insert(TiXmlNode* parent, const TiXmlElement& element) const;

    bool m_has_type;
    std::string m_type;
    bool m_has_file;
    std::string m_file;
    bool m_has_format;
    std::string m_format;
};

#define ORVI_DATAARRAYTAG_DECLARE(T)                                                       \
    extern template bool DataArrayTag::read<T>(const TiXmlNode*, size_t, ValueArray<T>*);  \
    extern template bool DataArrayTag::write<T>(TiXmlNode*, const ValueArray<T>&,          \
                                                std::string);                              \
    extern template bool DataArrayTag::read_data<T>(size_t, ValueArray<T>*);
ORVI_DATAARRAYTAG_DECLARE(float)
ORVI_DATAARRAYTAG_DECLARE(unsigned int)
ORVI_DATAARRAYTAG_DECLARE(unsigned char)
#undef ORVI_DATAARRAYTAG_DECLARE

} // namespace orviml
} // namespace orvi
