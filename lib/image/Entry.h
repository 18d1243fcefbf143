// One 12-byte entry of a TIFF image file directory with its values, and the
// names and sizes of the TIFF value types.
#pragma once

#include "lib/object/AnyValueArray.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <ostream>
#include <string>

namespace orvi {
namespace tiff {

/// The number of value type codes, 0 (no type) to 12 (Double).
constexpr size_t ValueTypeCount = 13;
/// "NoType", "Byte", "Ascii", ..., "Double", by type code.
extern const std::string ValueTypeName[ValueTypeCount];
/// Bytes per value by type code; 0 for code 0.
extern const unsigned int ValueTypeSize[ValueTypeCount];

/// Values are held as the element type of their code (Rational and
/// SRational as doubles holding the file's 8 bytes unchanged) and copied
/// byte for byte from the file. Copies share the values; two entries are
/// equal when their tags are.
class Entry {
public:
    /// The search key of a directory lookup: the tag, type and count 0, no values.
    explicit Entry(unsigned short tag = 0);
    /// Tag, type and count 0, then read (the result is not kept).
    explicit Entry(std::ifstream& stream);

    /// Reads the 12 bytes at the stream's position and the entry's values,
    /// inline or from their offset, then stands after the 12 bytes. False
    /// when the 12 bytes or the values are short (the stream then fails), or
    /// after a report when the type is refused or the values cannot be
    /// allocated. Values that would lie beyond the end of the file are
    /// reported, never allocated, and fail the stream.
    bool read(std::ifstream& stream);
    /// A fresh block for `count` values of the type code; null after a
    /// report for codes 0 and above 12 (values unchanged) or when the block
    /// cannot be allocated.
    void* allocate_values(size_t count, size_t type);

    unsigned short tag() const { return m_tag; }
    unsigned short type() const { return m_type; }
    unsigned int count() const { return m_count; }
    AnyValueArray values() const { return m_entry_values; }
    /// The type's name; "Unknown" for codes above 12.
    std::string typeName() const;
    /// The tag's description from the tag dictionary.
    std::string tagDescription() const;

    /// Value i (below values().size()) as an unsigned number: the whole
    /// value for 1, 2 and 4 bytes, the first four bytes of an 8-byte one.
    std::uint32_t unsignedValue(size_t i) const;
    /// Value i as an unsigned 16-bit number: its first two bytes, or its
    /// one byte zero-extended.
    std::uint16_t unsignedShort(size_t i) const;

private:
    std::uint16_t m_tag;
    std::uint16_t m_type;
    std::uint32_t m_count;
    AnyValueArray m_entry_values;
};

bool operator==(const Entry& a, const Entry& b);

/// "Tag:   ", "Type:  ", "Count: " and "Value: " lines; Ascii values as
/// their characters, others as unsigned numbers each followed by a blank.
std::ostream& operator<<(std::ostream& os, const Entry& entry);

} // namespace tiff
} // namespace orvi
