// The 14-byte file header of a Windows bitmap (BMP) file, and the abstract
// base of the bitmap's two headers.
#pragma once

#include <cstdint>
#include <fstream>
#include <ostream>

namespace orvi {
namespace bmp {

namespace detail {

// Fields move in host order; the stream state is the caller's to examine.
template <typename T>
void readField(std::ifstream& stream, T& field)
{
    stream.read(reinterpret_cast<char*>(&field), sizeof(T));
}

template <typename T>
void writeField(std::ofstream& stream, const T& field)
{
    stream.write(reinterpret_cast<const char*>(&field), sizeof(T));
}

} // namespace detail

/// A bitmap header record; swap_bytes turns its fields to the other byte order.
class HeaderBase {
public:
    virtual ~HeaderBase();
    virtual void swap_bytes() = 0;
};

/// Magic "BM", file size, two reserved words and the offset of the pixel
/// data, each moved in host order (the file's on the little-endian hosts).
class FileHeader : public HeaderBase {
public:
    /// All fields 0.
    FileHeader();
    /// Reads the header at the stream's position.
    explicit FileHeader(std::ifstream& stream);
    ~FileHeader() override;

    /// Reads 14 bytes; the stream state is left for the caller to examine.
    void read(std::ifstream& stream);
    /// Writes the 14 bytes.
    void write(std::ofstream& stream) const;
    /// The two magic bytes are 'B' and 'M'.
    bool isBM() const;
    /// Reverses size, the reserved words and offset; the magic stays.
    void swap_bytes() override;

    std::uint16_t type() const { return m_type; }
    std::uint32_t size() const { return m_size; }
    std::uint16_t reserved1() const { return m_reserved1; }
    std::uint16_t reserved2() const { return m_reserved2; }
    std::uint32_t offset() const { return m_offset; }

    void setType(std::uint16_t type) { m_type = type; }
    void setSize(std::uint32_t size) { m_size = size; }
    void setOffset(std::uint32_t offset) { m_offset = offset; }

private:
    std::uint16_t m_type;
    std::uint32_t m_size;
    std::uint16_t m_reserved1;
    std::uint16_t m_reserved2;
    std::uint32_t m_offset;
};

/// "BITMAP FILE HEADER:" and one labelled line per field.
std::ostream& operator<<(std::ostream& os, const FileHeader& header);

} // namespace bmp
} // namespace orvi
