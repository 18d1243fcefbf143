/*
 * Moves 24-bit pixels between a bitmap file and a packed array in memory, reversing the row order
 * and swapping red and blue on the way. Reading checks depth, orientation and length before it
 * allocates, then decodes blocks of rows into a local array that replaces the stored image once
 * all rows have arrived. Writing checks the size first, since set_header narrows it to 32 bits,
 * and then emits both headers and the rows. Both directions record the filename at the start and
 * clear the success flag on failure.
 */
#include "lib/image/Bmp.h"

#include "lib/core/File.h"
#include "lib/core/Message.h"
#include "lib/image/ImageFileChecks.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace orvi {

namespace {

// The 14-byte file header plus the 40-byte info header; written files start their pixels at this
// offset.
const size_t HeadersSize = 54;
/// About the bytes moved per read or write call.
const size_t BlockBytes = size_t(1) << 20;

/// One row of `width` pixels from r, g, b order to b, g, r or back.
void swapRedAndBlue(const unsigned char* in, unsigned char* out, size_t width)
{
    // The two rows must not overlap, because out[0] is written before in[0] is read.
    for (size_t p = 0; p < width; ++p, in += 3, out += 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
    }
}

} // namespace

Bmp::Bmp() : m_file_header(), m_info_header(), m_width(0), m_height(0), m_bpp(0), m_data() {}

Bmp::Bmp(size_t width, size_t height, const ValueArray<unsigned char>& pixels)
    : m_file_header(), m_info_header(), m_width(width), m_height(height), m_bpp(24), m_data(pixels)
{
    set_header();
}

Bmp::Bmp(const std::string& filename) : Bmp()
{
    // Delegating to Bmp() has already set zero sizes and no pixels, which a failed read leaves in
    // place.
    m_is_success = read(filename);
}

const char* Bmp::className() const
{
    return "orvi::Bmp";
}

Bmp::~Bmp() = default;

bool Bmp::read(const std::string& filename)
{
    m_filename = filename;
    // Cleared first so that each early return below leaves the flag false.
    m_is_success = false;
    std::ifstream stream(filename, std::ios::binary);
    if (!stream.is_open()) {
        ORVI_ERROR("Cannot open %s.", filename.c_str());
        return false;
    }
    m_file_header.read(stream);
    m_info_header.read(stream);
    if (!stream) {
        ORVI_ERROR("Cannot read the headers of %s.", filename.c_str());
        return false;
    }
    if (!isSupported())
        return false;
    // A negative height marks rows stored top-down.
    if (static_cast<std::int32_t>(m_info_header.height()) < 0) {
        ORVI_ERROR("Top-down bitmap %s is not supported.", filename.c_str());
        return false;
    }
    const size_t width = m_info_header.width();
    const size_t height = m_info_header.height();
    const size_t row_bytes = 3 * width;
    // 3 * width + width is a multiple of 4, so width % 4 is exactly the padding: 5 pixels give 15
    // + 1 = 16 bytes, 6 give 18 + 2 = 20.
    const size_t stride = row_bytes + width % 4;
    // Every row but the last must be whole with its padding, the last
    // without it, before anything is allocated.
    const size_t available = image_file::bytesAfter(stream, m_file_header.offset());
    size_t padded_rows = 0;
    // Height 0 is accepted first because height - 1 would wrap. The last row is compared by
    // subtraction, which cannot overflow. For 5 x 2 pixels the first row needs 16 bytes and the
    // last 15, 31 in all.
    const bool fits = height == 0 || (image_file::multiply(stride, height - 1, padded_rows) &&
                                      padded_rows <= available && row_bytes <= available - padded_rows);
    if (!fits) {
        ORVI_ERROR("Pixel data of %s are shorter than %zu x %zu pixels.", filename.c_str(), width,
                   height);
        return false;
    }
    skip_header_and_pallete(stream);

    // Rows are read a block at a time; the file's last row may lack its padding.
    ValueArray<unsigned char> pixels(row_bytes * height);
    // A zero width or height gives no blocks and keeps a zero stride out of the division. A row
    // longer than BlockBytes still gets a block of its own. At 1000 pixels the stride is 3000, so
    // a block holds 349 rows.
    const size_t block_rows = width > 0 && height > 0 ? std::max<size_t>(1, BlockBytes / stride) : 0;
    std::vector<unsigned char> block(std::min(block_rows, height) * stride);
    for (size_t r = 0; block_rows > 0 && r < height; r += block_rows) {
        const size_t rows = std::min(block_rows, height - r);
        const size_t wanted = (rows - 1) * stride + row_bytes;
        stream.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(wanted));
        if (static_cast<size_t>(stream.gcount()) != wanted) {
            ORVI_ERROR("Pixel data of %s are shorter than %zu x %zu pixels.", filename.c_str(),
                       width, height);
            return false;
        }
        // The block was read without its last row's padding; unless that is skipped, the next
        // block would start up to three bytes early.
        if (r + rows < height)
            stream.ignore(static_cast<std::streamsize>(stride - row_bytes));
        // File row r + i lands in memory row height - 1 - r - i: with 3 rows, the first one read
        // fills row 2.
        for (size_t i = 0; i < rows; ++i)
            swapRedAndBlue(block.data() + i * stride,
                           pixels.pointer() + (height - 1 - r - i) * row_bytes, width);
    }
    m_width = width;
    m_height = height;
    m_bpp = 24;
    m_data = pixels;
    m_is_success = true;
    return true;
}

bool Bmp::write(const std::string& filename)
{
    m_filename = filename;
    // The file size field holds the headers and every padded row.
    const size_t limit = std::numeric_limits<std::uint32_t>::max();
    size_t bitmap = 0;
    const size_t stride = 3 * m_width + m_width % 4;
    // The signed limit keeps the height from looking negative, which read takes as top-down.
    // Comparing with limit - HeadersSize ensures that adding the headers in set_header cannot
    // wrap. All this precedes the opening, because trunc would empty an existing file.
    if (m_width > static_cast<size_t>(std::numeric_limits<std::int32_t>::max()) ||
        m_height > static_cast<size_t>(std::numeric_limits<std::int32_t>::max()) ||
        !image_file::multiply(stride, m_height, bitmap) || bitmap > limit - HeadersSize) {
        ORVI_ERROR("Image size %zu x %zu does not fit a bitmap file.", m_width, m_height);
        m_is_success = false;
        return false;
    }
    std::ofstream stream(filename, std::ios::binary | std::ios::trunc);
    if (!stream.is_open()) {
        ORVI_ERROR("Cannot open %s.", filename.c_str());
        m_is_success = false;
        return false;
    }
    // Rebuilt here because headers left by read describe the file they came from, whose pixel
    // offset may differ from 54.
    set_header();
    m_file_header.write(stream);
    m_info_header.write(stream);

    // Rows are written a block at a time, bottom row first, padding zero.
    const size_t row_bytes = 3 * m_width;
    const size_t block_rows = m_height > 0 ? std::max<size_t>(1, BlockBytes / std::max<size_t>(stride, 1)) : 0;
    // Zeroed once: swapRedAndBlue writes just the 3 * width pixel bytes of a row, so the padding
    // stays zero when the block is reused.
    std::vector<unsigned char> block(std::min(block_rows, m_height) * stride, 0);
    for (size_t r = 0; block_rows > 0 && r < m_height && stream; r += block_rows) {
        const size_t rows = std::min(block_rows, m_height - r);
        for (size_t i = 0; i < rows; ++i)
            swapRedAndBlue(m_data.pointer() + (m_height - 1 - r - i) * row_bytes,
                           block.data() + i * stride, m_width);
        stream.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(rows * stride));
    }
    // Closing flushes buffered bytes, so the test after it also catches a failure, such as a full
    // disk, that no earlier write showed.
    stream.close();
    if (stream.fail()) {
        ORVI_ERROR("Cannot write %s.", filename.c_str());
        m_is_success = false;
        return false;
    }
    return true;
}

bool Bmp::isSupported() const
{
    if (m_info_header.bpp() != 24) {
        ORVI_ERROR("Color bitmap is only supported.");
        return false;
    }
    return true;
}

void Bmp::set_header()
{
    // The padded row length times the height, modulo 2^32. write rules out a wrap beforehand, but
    // the constructor calls this for whatever size it is given.
    const std::uint32_t bitmap =
        static_cast<std::uint32_t>(3 * m_width * m_height + (m_width % 4) * m_height);
    m_file_header = bmp::FileHeader();
    m_file_header.setType(static_cast<std::uint16_t>('B' | ('M' << 8)));
    m_file_header.setSize(static_cast<std::uint32_t>(HeadersSize) + bitmap);
    m_file_header.setOffset(static_cast<std::uint32_t>(HeadersSize));
    m_info_header.setImage(static_cast<std::uint32_t>(m_width), static_cast<std::uint32_t>(m_height),
                           bitmap);
}

void Bmp::skip_header_and_pallete(std::ifstream& stream) const
{
    // seekg does nothing while the fail flag is set, so old flags go first. The absolute offset
    // then passes over any palette or gap behind the headers.
    stream.clear();
    stream.seekg(m_file_header.offset(), std::ios::beg);
}

bool Bmp::CheckFileExtension(const std::string& filename)
{
    const std::string extension = File(filename).extension();
    return extension == "bmp" || extension == "BMP";
}

bool CheckFileFormat(const std::string& filename)
{
    std::ifstream stream(filename, std::ios::binary);
    if (!stream.is_open()) {
        ORVI_ERROR("Cannot open %s.", filename.c_str());
        return false;
    }
    // Looks at the signature alone, so a bitmap of an unsupported depth also gives true.
    return bmp::FileHeader(stream).isBM();
}

std::ostream& operator<<(std::ostream& os, const Bmp& bmp)
{
    return os << bmp.fileHeader() << '\n' << bmp.infoHeader();
}

} // namespace orvi
