// The 8-byte header of a TIFF file: byte-order mark, version and the offset
// of the first image file directory, every field read little-endian.
#pragma once

#include <cstdint>
#include <fstream>
#include <ostream>

namespace orvi {
namespace tiff {

/// The magic and the version are kept, not checked: a big-endian ("MM")
/// header is read in the little-endian order like any other.
class Header {
public:
    /// All fields 0.
    Header();
    /// All fields 0, then read (the result is not kept).
    explicit Header(std::ifstream& stream);

    /// Reads the header from the start of the file and goes to IFD 0; false
    /// when the file is shorter than 8 bytes.
    bool read(std::ifstream& stream);

    std::uint16_t magic() const { return m_magic; }
    std::uint16_t version() const { return m_version; }
    std::uint32_t offset() const { return m_offset; }

    static constexpr std::uint16_t LittleEndian = 18761;
    static constexpr std::uint16_t BigEndian = 19789;

private:
    std::uint16_t m_magic;
    std::uint16_t m_version;
    std::uint32_t m_offset;
};

/// Three lines: the magic with its byte order, the version and the offset.
std::ostream& operator<<(std::ostream& os, const Header& header);

/// The little-endian number in the first `size` (1, 2 or 4) bytes.
inline std::uint32_t littleEndian(const unsigned char* bytes, unsigned int size)
{
    std::uint32_t value = 0;
    for (unsigned int i = size; i-- > 0;)
        value = (value << 8) | bytes[i];
    return value;
}

/// Reads `size` (2 or 4) bytes as a little-endian number; false when fewer
/// were read.
inline bool readLittleEndian(std::ifstream& stream, unsigned int size, std::uint32_t& value)
{
    unsigned char bytes[4] = {0, 0, 0, 0};
    stream.read(reinterpret_cast<char*>(bytes), size);
    if (stream.gcount() != static_cast<std::streamsize>(size))
        return false;
    value = littleEndian(bytes, size);
    return true;
}

} // namespace tiff
} // namespace orvi
