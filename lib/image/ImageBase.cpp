/*
 * Keeps the geometry of a raster image and its pixel bytes in step. setGeometry derives the sizes
 * from width, height and type, and each create then supplies m_data to fit m_size. Copying takes
 * over the derived numbers and shares the buffer, so writing through one image, flip included,
 * shows in its sharers.
 */
#include "lib/image/ImageBase.h"

#include <algorithm>

namespace orvi {

ImageBase::ImageBase()
    : m_width(0), m_height(0), m_npixels(0), m_padding(0), m_bpp(0), m_bpl(0), m_size(0), m_data()
{
}

ImageBase::ImageBase(size_t width, size_t height, ImageType type) : ImageBase()
{
    create(width, height, type);
}

ImageBase::ImageBase(size_t width, size_t height, ImageType type, const unsigned char* pixels)
    : ImageBase()
{
    create(width, height, type, pixels);
}

ImageBase::ImageBase(size_t width, size_t height, ImageType type,
                     const ValueArray<unsigned char>& pixels)
    : ImageBase()
{
    setGeometry(width, height, type);
    if (pixels.size() == m_size)
        m_data = pixels;
}

ImageBase::ImageBase(const ImageBase& other) : ImageBase()
{
    copy(other);
}

ImageBase& ImageBase::operator=(const ImageBase& other)
{
    copy(other);
    return *this;
}

const char* ImageBase::className() const
{
    return "orvi::ImageBase";
}

ImageBase::~ImageBase()
{
    m_width = m_height = m_npixels = m_padding = m_bpp = m_bpl = m_size = 0;
}

// Changes only the numbers, never m_data. A bit row is rounded up to whole bytes: width 10 gives 2
// bytes per line and 6 padding bits. For the other types the enum value is the bytes per pixel, so
// Color gives 24 bits.
void ImageBase::setGeometry(size_t width, size_t height, ImageType type)
{
    m_width = width;
    m_height = height;
    m_npixels = width * height;
    if (type == Bit) {
        m_bpp = 1;
        m_bpl = (width + 7) / 8;
        m_padding = m_bpl * 8 - width;
    } else {
        m_bpp = 8 * static_cast<size_t>(type);
        m_bpl = width * static_cast<size_t>(type);
        m_padding = 0;
    }
    m_size = m_bpl * height;
}

bool ImageBase::create(size_t width, size_t height, ImageType type)
{
    setGeometry(width, height, type);
    m_data.allocate(m_size);
    m_data.fill(0);
    return true;
}

bool ImageBase::create(size_t width, size_t height, ImageType type, const unsigned char* pixels)
{
    setGeometry(width, height, type);
    m_data.deepCopy(pixels, m_size);
    return true;
}

bool ImageBase::create(size_t width, size_t height, ImageType type,
                       const ValueArray<unsigned char>& pixels)
{
    // The geometry is set before the test because the test needs the new m_size; after false, the
    // caller has to clear or create again.
    setGeometry(width, height, type);
    if (pixels.size() != m_size)
        return false;
    m_data = pixels;
    return true;
}

void ImageBase::copy(const ImageBase& other)
{
    if (&other == this)
        return;
    m_width = other.m_width;
    m_height = other.m_height;
    m_npixels = other.m_npixels;
    m_padding = other.m_padding;
    m_bpp = other.m_bpp;
    m_bpl = other.m_bpl;
    m_size = other.m_size;
    m_data = other.m_data;
}

void ImageBase::clear()
{
    m_width = m_height = m_npixels = m_padding = m_bpp = m_bpl = m_size = 0;
    m_data.deallocate();
}

void ImageBase::flip()
{
    const size_t row = m_width * m_bpp / 8;
    unsigned char* pixels = m_data.pointer();
    // Half the height, rounded down, swaps each pair once: with 5 rows, 0 and 4, then 1 and 3,
    // while row 2 stays. With height 0 the loop never runs, so m_height - 1 is not evaluated.
    for (size_t i = 0; i < image_detail::rowsToVisit(row, m_height) / 2; ++i)
        std::swap_ranges(pixels + i * row, pixels + (i + 1) * row, pixels + (m_height - 1 - i) * row);
}

} // namespace orvi
