/*
 * Moves one array's values between memory and a DataArray element of an XML tree, as element text
 * or through an external data file. Reading finds the element, copies its attributes into the
 * fields and then picks the road: a non-empty file name means a data file, an empty one element
 * text. Writing picks by the file flag instead, so file and format must be in place before write
 * is called. Reading and writing exist in two forms, for an array that carries its own element
 * type and for a T fixed by the caller; the DataArray functions convert the numbers.
 */
#include "lib/orviml/DataArrayTag.h"

#include "lib/core/File.h"
#include "lib/core/Message.h"
#include "lib/core/Tokenizer.h"
#include "lib/core/ValueTypes.h"
#include "lib/object/AnyValueArray.h"
#include "lib/orviml/ArrayCounts.h"
#include "lib/orviml/DataArray.h"
#include "lib/orviml/XMLDocument.h"
#include "lib/orviml/XMLElement.h"
#include "lib/orviml/XMLNode.h"

namespace orvi {
namespace orviml {

namespace {

// Calls f(TypeTag<U>{}) for the stored type U that a "type" word names, in
// the order of the type table; false for any other word.
template <typename F>
bool visitStoredType(const std::string& type, F&& f)
{
    // The result says only that the word was known. Whatever f returns is dropped, so callers
    // carry the outcome of the read out through a captured flag. An empty word, "long" and "ulong"
    // match no branch and end as unknown.
    if (type == "char")
        f(TypeTag<char>{});
    else if (type == "unsigned char" || type == "uchar")
        f(TypeTag<unsigned char>{});
    else if (type == "short")
        f(TypeTag<short>{});
    else if (type == "unsigned short" || type == "ushort")
        f(TypeTag<unsigned short>{});
    else if (type == "int")
        f(TypeTag<int>{});
    else if (type == "unsigned int" || type == "uint")
        f(TypeTag<unsigned int>{});
    else if (type == "float")
        f(TypeTag<float>{});
    else if (type == "double")
        f(TypeTag<double>{});
    else
        return false;
    return true;
}

} // namespace

DataArrayTag::DataArrayTag()
    : TagBase("DataArray"), m_has_type(false), m_has_file(false), m_has_format(false)
{
}

void DataArrayTag::setFile(const std::string& file)
{
    m_file = file;
    m_has_file = true;
}

void DataArrayTag::setFormat(const std::string& format)
{
    m_format = format;
    m_has_format = true;
}

bool DataArrayTag::read(const TiXmlNode*)
{
    return true;
}

bool DataArrayTag::write(TiXmlNode*)
{
    return true;
}

void DataArrayTag::read_attribute()
{
    // Needs the node that findElement recorded; without an element, fields and flags stay as they
    // were. The flags are only raised here, never lowered, so one that a setter raised earlier
    // remains set.
    const TiXmlElement* element = m_node ? XMLNode::ToElement(m_node) : nullptr;
    if (!element)
        return;
    if (ReadAttribute(element, "type", &m_type))
        m_has_type = true;
    if (ReadAttribute(element, "file", &m_file))
        m_has_file = true;
    if (ReadAttribute(element, "format", &m_format))
        m_has_format = true;
}

bool DataArrayTag::externalPath(std::string* path) const
{
    const TiXmlDocument* holder = m_node->GetDocument();
    // The cast gives null both when the node belongs to no document and when its document is of
    // another class, so one check covers both. m_node itself is used unchecked and must have been
    // found before.
    const XMLDocument* document = dynamic_cast<const XMLDocument*>(holder);
    if (!document) {
        ORVI_ERROR("Cannot find the document of <%s>.", m_name.c_str());
        return false;
    }
    // An unresolved directory must not turn the path into one below "/".
    const std::string directory = File(document->filename()).pathName(true);
    if (directory.empty()) {
        ORVI_ERROR("Cannot resolve the directory of '%s'.", document->filename().c_str());
        return false;
    }
    *path = directory + File::Separator() + m_file;
    return true;
}

template <typename T>
bool DataArrayTag::read(const TiXmlNode* parent, size_t n, ValueArray<T>* array)
{
    if (!findElement(parent))
        return false;
    read_attribute();
    return read_data(n, array);
}

template <typename T>
bool DataArrayTag::read_data(size_t n, ValueArray<T>* array)
{
    if (m_file.empty()) {
        const TiXmlText* text = XMLNode::ToText(m_node);
        if (!text) {
            ORVI_ERROR("No value in <%s>.", m_name.c_str());
            return false;
        }
        Tokenizer tokenizer(text->ValueStr(), kTypedDelimiters);
        // The count check has to come first: ReadInternalData takes n as given and allocates for
        // it. With n = 4, the text "5 7" passes as a short text and gives 5, 7, 7, 7.
        if (!CheckTextCount(m_name.c_str(), text->ValueStr(), kTypedDelimiters, n) ||
            !DataArray::ReadInternalData(array, n, tokenizer)) {
            ORVI_ERROR("Cannot read the data array in <%s>.", m_name.c_str());
            return false;
        }
        return true;
    }

    if (m_format.empty()) {
        ORVI_ERROR("'format' is not specified in <%s>.", m_name.c_str());
        return false;
    }
    std::string path;
    bool read = false;
    // If the path cannot be built, read stays false and the type is not examined, so control falls
    // to the general report below.
    if (externalPath(&path)) {
        const bool known = visitStoredType(m_type, [&](auto stored) {
            using U = typename decltype(stored)::Type;
            // U is how the file stores a value and T how the array keeps it: with type "uchar" and
            // T = float, a binary file needs n bytes, not 4n, and the byte 200 becomes 200.0.
            read = DataArray::ReadExternalData<T, U>(array, n, path, m_format);
        });
        if (!known) {
            ORVI_ERROR("'type' is not specified or unknown data type in <%s>.", m_name.c_str());
            return false;
        }
    }
    if (!read) {
        ORVI_ERROR("Cannot read the data array in <%s>.", m_name.c_str());
        return false;
    }
    return true;
}

TiXmlNode* DataArrayTag::insert(TiXmlNode* parent, const TiXmlElement& element) const
{
    // TinyXML inserts a copy that the tree owns. Children must therefore be added through the
    // returned pointer; adding them to `element` afterwards would not reach the tree.
    TiXmlNode* inserted = parent->InsertEndChild(element);
    if (!inserted)
        ORVI_ERROR("Cannot insert <%s>.", m_name.c_str());
    return inserted;
}

bool DataArrayTag::read(const TiXmlNode* parent, size_t n, AnyValueArray* array)
{
    if (!findElement(parent))
        return false;
    read_attribute();
    return read_data(n, array);
}

bool DataArrayTag::read_data(size_t n, AnyValueArray* array)
{
    bool read = false;
    // Starts true so that a path failure, which skips the type lookup, is not reported as an
    // unknown type.
    bool known = true;
    if (!m_file.empty()) {
        if (m_format.empty()) {
            ORVI_ERROR("'format' is not specified in <%s>.", m_name.c_str());
            return false;
        }
        std::string path;
        if (externalPath(&path)) {
            known = visitStoredType(m_type, [&](auto stored) {
                using T = typename decltype(stored)::Type;
                read = DataArray::ReadExternalData<T>(array, n, path, m_format);
            });
        }
    } else {
        const TiXmlText* text = XMLNode::ToText(m_node);
        if (!text) {
            ORVI_ERROR("No value in <%s>.", m_name.c_str());
            return false;
        }
        // Commas and tabs separate values here but not on the typed road: "1,2,3" is three tokens
        // for this tokenizer and a single one for the other.
        Tokenizer tokenizer(text->ValueStr(), kStoredTypeDelimiters);
        known = visitStoredType(m_type, [&](auto stored) {
            using T = typename decltype(stored)::Type;
            read = CheckTextCount(m_name.c_str(), text->ValueStr(), kStoredTypeDelimiters, n) &&
                   DataArray::ReadInternalData<T>(array, n, tokenizer);
        });
    }
    if (!known) {
        ORVI_ERROR("'type' is not specified or unknown data type in <%s>.", m_name.c_str());
        return false;
    }
    if (!read) {
        ORVI_ERROR("Cannot read the data array in <%s>.", m_name.c_str());
        return false;
    }
    return true;
}

bool DataArrayTag::write(TiXmlNode* parent, const AnyValueArray& array, std::string pathname)
{
    if (array.size() == 0)
        return true;

    XMLElement element(m_name);
    element.setAttribute("type", DataArray::GetDataType(array));
    if (m_has_file) {
        // Checked before the insertion, so a missing format leaves `parent` unchanged.
        if (!m_has_format) {
            ORVI_ERROR("'format' is not spcified in <%s>.", m_name.c_str());
            return false;
        }
        element.setAttribute("file", m_file);
        element.setAttribute("format", m_format);
        if (!insert(parent, element))
            return false;
        // The element is already in the tree at this point and stays there if writing the data
        // file fails. Reading looks for the file beside the document, so `pathname` must be the
        // directory the document is saved in.
        return DataArray::WriteExternalData(array, pathname + File::Separator() + m_file,
                                            m_format);
    }

    std::string text;
    // The text is built before anything is inserted, so a string or untyped array fails with
    // `parent` unchanged. Each value is followed by a blank, so 1, 2, 3 becomes "1 2 3 ", which
    // both reading roads can split.
    const bool numeric = visitValueType(array, [&](auto tag) {
        using T = typename decltype(tag)::Type;
        DataArray::AppendText(&text, static_cast<const T*>(array.pointer()), array.size(), " ");
    });
    if (!numeric) {
        ORVI_ERROR("Unsupported data type '%s'.", DataArray::GetDataType(array).c_str());
        return false;
    }
    TiXmlNode* inserted = insert(parent, element);
    return inserted && inserted->InsertEndChild(TiXmlText(text)) != nullptr;
}

template <typename T>
bool DataArrayTag::write(TiXmlNode* parent, const ValueArray<T>& array, std::string pathname)
{
    if (array.size() == 0)
        return true;

    XMLElement element(m_name);
    element.setAttribute("type", DataArray::TypeWord<T>());
    if (m_has_file) {
        if (!m_has_format) {
            ORVI_ERROR("'format' is not spcified in <%s>.", m_name.c_str());
            return false;
        }
        element.setAttribute("file", m_file);
        element.setAttribute("format", m_format);
        if (!insert(parent, element))
            return false;
        return DataArray::WriteExternalData(array, pathname + File::Separator() + m_file,
                                            m_format);
    }

    std::string text;
    // Floating values keep 6 significant digits, so 0.123456789 is stored as 0.123457; only a
    // binary data file preserves the exact bits.
    DataArray::AppendText(&text, array.pointer(), array.size(), " ");
    TiXmlNode* inserted = insert(parent, element);
    return inserted && inserted->InsertEndChild(TiXmlText(text)) != nullptr;
}

#define ORVI_INSTANTIATE(T)                                                                \
    template bool DataArrayTag::read<T>(const TiXmlNode*, size_t, ValueArray<T>*);         \
    template bool DataArrayTag::write<T>(TiXmlNode*, const ValueArray<T>&, std::string);   \
    template bool DataArrayTag::read_data<T>(size_t, ValueArray<T>*);
// The member templates are defined in this source file, so other sources can link only against the
// types listed here. A new T needs an entry here and in the header's matching extern list.
ORVI_INSTANTIATE(float)
ORVI_INSTANTIATE(unsigned int)
ORVI_INSTANTIATE(unsigned char)
#undef ORVI_INSTANTIATE

} // namespace orviml
} // namespace orvi
