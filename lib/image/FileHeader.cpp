/*
 * Moves the 14-byte bitmap file header between a stream and memory, tests its magic and prints it.
 * Reading and writing pass through the same five fields in the same order, and neither changes
 * byte order: swap_bytes is a separate step for the caller.
 */
#include "lib/image/FileHeader.h"

#include "lib/core/ByteOrder.h"

namespace orvi {
namespace bmp {

HeaderBase::~HeaderBase() = default;

FileHeader::FileHeader() : m_type(0), m_size(0), m_reserved1(0), m_reserved2(0), m_offset(0) {}

FileHeader::FileHeader(std::ifstream& stream) : FileHeader()
{
    read(stream);
}

FileHeader::~FileHeader() = default;

void FileHeader::read(std::ifstream& stream)
{
    // Fields are read one by one because compilers normally pad between the 16-bit magic and the
    // 32-bit size, so the object in memory does not match the file's 14 bytes.
    detail::readField(stream, m_type);
    detail::readField(stream, m_size);
    detail::readField(stream, m_reserved1);
    detail::readField(stream, m_reserved2);
    detail::readField(stream, m_offset);
}

void FileHeader::write(std::ofstream& stream) const
{
    detail::writeField(stream, m_type);
    detail::writeField(stream, m_size);
    detail::writeField(stream, m_reserved1);
    detail::writeField(stream, m_reserved2);
    detail::writeField(stream, m_offset);
}

bool FileHeader::isBM() const
{
    const unsigned char* magic = reinterpret_cast<const unsigned char*>(&m_type);
    return magic[0] == 'B' && magic[1] == 'M';
}

void FileHeader::swap_bytes()
{
    // The magic is left out because isBM compares its bytes as stored; swapped, "BM" would become
    // "MB".
    m_size = byteSwapped(m_size);
    m_reserved1 = byteSwapped(m_reserved1);
    m_reserved2 = byteSwapped(m_reserved2);
    m_offset = byteSwapped(m_offset);
}

std::ostream& operator<<(std::ostream& os, const FileHeader& header)
{
    const std::uint16_t type = header.type();
    const char* magic = reinterpret_cast<const char*>(&type);
    return os << "BITMAP FILE HEADER:" << '\n'
              << "\tmagic number : " << magic[0] << magic[1] << '\n'
              << "\tsize         : " << header.size() << '\n'
              << "\treserved 1   : " << header.reserved1() << '\n'
              << "\treserved 2   : " << header.reserved2() << '\n'
              << "\toffset       : " << header.offset();
}

} // namespace bmp
} // namespace orvi
