/*
 * Moves the eleven fields of a bitmap's information header between a file stream and memory, one
 * field at a time. Reading and writing go through the same fields in the same order, nine of 4
 * bytes and two of 2, which makes 40. Byte swapping is a separate step that neither of them calls.
 * For a new bitmap, setImage fills the fields before the header is written.
 */
#include "lib/image/InfoHeader.h"

#include "lib/core/ByteOrder.h"

namespace orvi {
namespace bmp {

InfoHeader::InfoHeader()
    : m_size(0), m_width(0), m_height(0), m_nplanes(0), m_bpp(0), m_compression(0),
      m_bitmapsize(0), m_hresolution(0), m_vresolution(0), m_colsused(0), m_colsimportant(0)
{
}

// Delegating to the default constructor zeroes every field before the read starts.
InfoHeader::InfoHeader(std::ifstream& stream) : InfoHeader()
{
    read(stream);
}

InfoHeader::~InfoHeader() = default;

void InfoHeader::read(std::ifstream& stream)
{
    // The order of these calls is the file layout: each field takes its bytes where the one before
    // stopped.
    detail::readField(stream, m_size);
    detail::readField(stream, m_width);
    detail::readField(stream, m_height);
    detail::readField(stream, m_nplanes);
    detail::readField(stream, m_bpp);
    detail::readField(stream, m_compression);
    detail::readField(stream, m_bitmapsize);
    detail::readField(stream, m_hresolution);
    detail::readField(stream, m_vresolution);
    detail::readField(stream, m_colsused);
    detail::readField(stream, m_colsimportant);
}

void InfoHeader::write(std::ofstream& stream) const
{
    detail::writeField(stream, m_size);
    detail::writeField(stream, m_width);
    detail::writeField(stream, m_height);
    detail::writeField(stream, m_nplanes);
    detail::writeField(stream, m_bpp);
    detail::writeField(stream, m_compression);
    detail::writeField(stream, m_bitmapsize);
    detail::writeField(stream, m_hresolution);
    detail::writeField(stream, m_vresolution);
    detail::writeField(stream, m_colsused);
    detail::writeField(stream, m_colsimportant);
}

// A second call restores the values. The two 16-bit fields are reversed within their own 2 bytes,
// so a plane count of 1 becomes 256.
void InfoHeader::swap_bytes()
{
    m_size = byteSwapped(m_size);
    m_width = byteSwapped(m_width);
    m_height = byteSwapped(m_height);
    m_nplanes = byteSwapped(m_nplanes);
    m_bpp = byteSwapped(m_bpp);
    m_compression = byteSwapped(m_compression);
    m_bitmapsize = byteSwapped(m_bitmapsize);
    m_hresolution = byteSwapped(m_hresolution);
    m_vresolution = byteSwapped(m_vresolution);
    m_colsused = byteSwapped(m_colsused);
    m_colsimportant = byteSwapped(m_colsimportant);
}

// Starting from a zeroed header leaves compression, both resolutions and both colour counts at 0,
// whatever the object held before. The bitmap size is stored as passed, so the caller must include
// any row padding in it.
void InfoHeader::setImage(std::uint32_t width, std::uint32_t height, std::uint32_t bitmapsize)
{
    *this = InfoHeader();
    m_size = 40;
    m_width = width;
    m_height = height;
    m_nplanes = 1;
    m_bpp = 24;
    m_bitmapsize = bitmapsize;
}

std::ostream& operator<<(std::ostream& os, const InfoHeader& header)
{
    // No line end follows the last field; the caller adds one if needed.
    return os << "BITMAP INFO HEADER:" << '\n'
              << "\tstructure size             : " << header.size() << '\n'
              << "\timage width                : " << header.width() << '\n'
              << "\timage height               : " << header.height() << '\n'
              << "\tnumber of planes           : " << header.nplanes() << '\n'
              << "\tbits per pixel             : " << header.bpp() << '\n'
              << "\tcompression                : " << header.compression() << '\n'
              << "\tsize of bitmap             : " << header.bitmapsize() << '\n'
              << "\thorizontal resolution      : " << header.hresolution() << '\n'
              << "\tvertical resolution        : " << header.vresolution() << '\n'
              << "\tnumber of colors           : " << header.colsused() << '\n'
              << "\tnumber of important colors : " << header.colsimportant();
}

} // namespace bmp
} // namespace orvi
