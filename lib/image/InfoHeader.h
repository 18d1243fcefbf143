// The 40-byte information header of a Windows bitmap (BMP) file.
#pragma once

#include "lib/image/FileHeader.h"

#include <cstdint>
#include <fstream>
#include <ostream>

namespace orvi {
namespace bmp {

/// Sizes, planes, bits per pixel, compression and colour counts, each moved
/// in host order. Larger headers of newer bitmaps are read in their first
/// 40 bytes only.
class InfoHeader : public HeaderBase {
public:
    /// All fields 0.
    InfoHeader();
    /// Reads the header at the stream's position.
    explicit InfoHeader(std::ifstream& stream);
    ~InfoHeader() override;

    /// Reads 40 bytes, whatever the size field says; the stream state is
    /// left for the caller to examine.
    void read(std::ifstream& stream);
    /// Writes the 40 bytes.
    void write(std::ofstream& stream) const;
    /// Reverses every field.
    void swap_bytes() override;

    std::uint32_t size() const { return m_size; }
    std::uint32_t width() const { return m_width; }
    std::uint32_t height() const { return m_height; }
    std::uint16_t nplanes() const { return m_nplanes; }
    std::uint16_t bpp() const { return m_bpp; }
    std::uint32_t compression() const { return m_compression; }
    std::uint32_t bitmapsize() const { return m_bitmapsize; }
    std::uint32_t hresolution() const { return m_hresolution; }
    std::uint32_t vresolution() const { return m_vresolution; }
    std::uint32_t colsused() const { return m_colsused; }
    std::uint32_t colsimportant() const { return m_colsimportant; }

    /// The fields a 24-bit uncompressed bitmap of this size is written with.
    void setImage(std::uint32_t width, std::uint32_t height, std::uint32_t bitmapsize);

private:
    std::uint32_t m_size;
    std::uint32_t m_width;
    std::uint32_t m_height;
    std::uint16_t m_nplanes;
    std::uint16_t m_bpp;
    std::uint32_t m_compression;
    std::uint32_t m_bitmapsize;
    std::uint32_t m_hresolution;
    std::uint32_t m_vresolution;
    std::uint32_t m_colsused;
    std::uint32_t m_colsimportant;
};

/// "BITMAP INFO HEADER:" and one labelled line per field.
std::ostream& operator<<(std::ostream& os, const InfoHeader& header);

} // namespace bmp
} // namespace orvi
