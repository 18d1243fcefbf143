/*
 * Decodes one 12-byte TIFF directory entry and fetches the values it describes. read splits the
 * record into tag, type, count and a last field holding either the values or their file offset,
 * then fills an array from allocate_values with the bytes as the file has them. Byte order is
 * applied later, when unsignedValue or unsignedShort picks out an element as little-endian. After
 * a successful read the stream stands just behind the record, so entries can be read one after
 * another.
 */
#include "lib/image/Entry.h"

#include "lib/core/Message.h"
#include "lib/image/ImageFileChecks.h"
#include "lib/image/TIFFHeader.h"
#include "lib/image/TagDictionary.h"

#include <cstring>

namespace orvi {
namespace tiff {

// Indexed by the type code found in the file, as is the size table, so the order of both is fixed.
const std::string ValueTypeName[ValueTypeCount] = {
    "NoType", "Byte",   "Ascii",  "Short",     "Long",  "Rational", "SByte",
    "Undefined", "SShort", "SLong", "SRational", "Float", "Double"};

// Bytes per value. These must match the element sizes in allocate_values, because read puts count
// times this many bytes into that array.
const unsigned int ValueTypeSize[ValueTypeCount] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};

namespace {

const TagDictionary& TagDatabase()
{
    // Built when a description is first asked for, then shared by all entries.
    static const TagDictionary dictionary;
    return dictionary;
}

} // namespace

Entry::Entry(unsigned short tag) : m_tag(tag), m_type(0), m_count(0), m_entry_values() {}

Entry::Entry(std::ifstream& stream) : Entry()
{
    read(stream);
}

bool Entry::read(std::ifstream& stream)
{
    unsigned char bytes[12];
    stream.read(reinterpret_cast<char*>(bytes), sizeof(bytes));
    if (stream.gcount() != static_cast<std::streamsize>(sizeof(bytes)))
        return false;
    m_tag = static_cast<std::uint16_t>(littleEndian(bytes, 2));
    m_type = static_cast<std::uint16_t>(littleEndian(bytes + 2, 2));
    m_count = littleEndian(bytes + 4, 4);
    const std::uint32_t offset = littleEndian(bytes + 8, 4);

    const size_t size = m_type < ValueTypeCount ? ValueTypeSize[m_type] : 0;
    // Two shorts take 4 bytes and fit in the last field; three take 6 and lie at the offset. The
    // test below compares the offset with the file size first, so its subtraction cannot wrap.
    const size_t n = static_cast<size_t>(m_count) * size;
    // Values stored elsewhere must lie in the file before they are allocated.
    const bool outside = size > 0 && n > 4 && (offset > image_file::fileSize(stream) ||
                                               n > image_file::fileSize(stream) - offset);
    void* values = nullptr;
    if (outside)
        m_entry_values = AnyValueArray();
    else
        values = allocate_values(m_count, m_type);
    // Type 0 or a code above 12 also ends here, but with the stream still good, so a caller can go
    // on to the next entry.
    if (!values) {
        ORVI_ERROR("Cannot read entry; tag:%d, type:%d, count:%d.", m_tag, m_type,
                   static_cast<int>(m_count));
        // Values beyond the file end the directory as a short read would.
        if (outside)
            stream.setstate(std::ios::failbit);
        return false;
    }
    // Inline values start at the first byte of the field: a single short lies in bytes 8 and 9 of
    // the record.
    if (n <= 4) {
        std::memcpy(values, bytes + 8, n);
        return true;
    }
    const std::streampos here = stream.tellg();
    stream.seekg(offset, std::ios::beg);
    stream.read(static_cast<char*>(values), static_cast<std::streamsize>(n));
    // A partly filled array is dropped. The stream stays failed and is not moved back to the
    // directory.
    if (static_cast<size_t>(stream.gcount()) != n) {
        m_entry_values = AnyValueArray();
        return false;
    }
    stream.seekg(here);
    return true;
}

void* Entry::allocate_values(size_t count, size_t type)
{
    switch (type) {
    case 1: return m_entry_values.allocate<unsigned char>(count);
    case 2: return m_entry_values.allocate<char>(count);
    case 3: return m_entry_values.allocate<unsigned short>(count);
    case 4: return m_entry_values.allocate<unsigned int>(count);
    // A rational is a pair of 32-bit numbers. The double merely provides 8 bytes for them and does
    // not hold their quotient; type 10 works the same way.
    case 5: return m_entry_values.allocate<double>(count);
    case 6: return m_entry_values.allocate<char>(count);
    case 7: return m_entry_values.allocate<char>(count);
    case 8: return m_entry_values.allocate<short>(count);
    case 9: return m_entry_values.allocate<int>(count);
    case 10: return m_entry_values.allocate<double>(count);
    case 11: return m_entry_values.allocate<float>(count);
    case 12: return m_entry_values.allocate<double>(count);
    default:
        ORVI_ERROR("Unknown entry value type.");
        return nullptr;
    }
}

std::string Entry::typeName() const
{
    return m_type < ValueTypeCount ? ValueTypeName[m_type] : "Unknown";
}

std::string Entry::tagDescription() const
{
    return TagDatabase().find(m_tag).name();
}

std::uint32_t Entry::unsignedValue(size_t i) const
{
    // The index is not checked and must be below the count. At most four bytes are decoded, so a
    // rational yields its numerator, and a float its bit pattern. Signs are not extended: an SByte
    // of -1 gives 255.
    const unsigned int size = m_type < ValueTypeCount ? ValueTypeSize[m_type] : 0;
    const unsigned char* bytes = static_cast<const unsigned char*>(m_entry_values.pointer()) + i * size;
    return littleEndian(bytes, size < 4 ? size : 4);
}

std::uint16_t Entry::unsignedShort(size_t i) const
{
    // Elements are still stepped by their full size, but only the low two bytes are kept: a Long
    // of 70000 gives 4464.
    const unsigned int size = m_type < ValueTypeCount ? ValueTypeSize[m_type] : 0;
    const unsigned char* bytes = static_cast<const unsigned char*>(m_entry_values.pointer()) + i * size;
    return static_cast<std::uint16_t>(littleEndian(bytes, size < 2 ? size : 2));
}

bool operator==(const Entry& a, const Entry& b)
{
    // Values, type and count are ignored, so an entry built from a tag alone equals one read from
    // a file with that tag.
    return a.tag() == b.tag();
}

std::ostream& operator<<(std::ostream& os, const Entry& entry)
{
    os << "Tag:   " << entry.tagDescription() << '\n'
       << "Type:  " << entry.typeName() << '\n'
       << "Count: " << entry.count() << '\n'
       << "Value: ";
    const AnyValueArray values = entry.values();
    // Text is written by length, so a terminating zero stored in the file is written too.
    if (entry.type() == 2) {
        os.write(static_cast<const char*>(values.pointer()), static_cast<std::streamsize>(values.size()));
        return os;
    }
    for (size_t i = 0; i < values.size(); ++i)
        os << entry.unsignedValue(i) << ' ';
    return os;
}

} // namespace tiff
} // namespace orvi
