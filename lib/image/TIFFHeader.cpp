/*
 * Reads the 8 bytes at the start of a TIFF file as magic, version and offset, then moves the
 * stream to that offset.
 */
#include "lib/image/TIFFHeader.h"

namespace orvi {
namespace tiff {

Header::Header() : m_magic(0), m_version(0), m_offset(0) {}

Header::Header(std::ifstream& stream) : Header()
{
    read(stream);
}

bool Header::read(std::ifstream& stream)
{
    // Clearing first lets the seek work on a stream that has already reached its end.
    stream.clear();
    stream.seekg(0, std::ios::beg);
    std::uint32_t value = 0;
    if (!readLittleEndian(stream, 2, value))
        return false;
    // A TIFF byte-order mark is the same letter twice, so its value does not depend on the order
    // in which it is read.
    m_magic = static_cast<std::uint16_t>(value);
    if (!readLittleEndian(stream, 2, value))
        return false;
    m_version = static_cast<std::uint16_t>(value);
    if (!readLittleEndian(stream, 4, value))
        return false;
    m_offset = value;
    stream.seekg(m_offset, std::ios::beg);
    return true;
}

std::ostream& operator<<(std::ostream& os, const Header& header)
{
    const char* order = header.magic() == Header::BigEndian      ? "Big endian"
                        : header.magic() == Header::LittleEndian ? "Little endian"
                                                                 : "Unknown";
    return os << "Magic number: " << header.magic() << " (" << order << ")\n"
              << "Version:      " << header.version() << '\n'
              << "Offset:       " << header.offset();
}

} // namespace tiff
} // namespace orvi
