// Base of the raster images: the geometry of a bit, gray or colour image and
// its pixel bytes, shared by every copy; vertical mirroring and resampling
// through a nearest-neighbour or a bilinear interpolator.
#pragma once

#include "lib/core/RGBColor.h"
#include "lib/core/ValueArray.h"

#include <cstddef>
#include <type_traits>

namespace orvi {

/// Rows run from the top of the image down with no gap. Gray: one byte per
/// pixel; colour: r, g, b per pixel; bit: one bit per pixel, most significant
/// bit first, each row padded to whole bytes. Copies share one pixel buffer
/// (no copy-on-write); create, resizing and reading give a fresh one.
class ImageBase {
public:
    /// The value is the number of bytes per pixel; Bit packs eight per byte.
    enum ImageType { Bit = 0, Gray = 1, Color = 3 };

    template <typename ImageT>
    class NearestNeighborInterpolator;
    template <typename ImageT>
    class BilinearInterpolator;

    /// Geometry 0, an empty pixel array.
    ImageBase();
    /// Zero-filled pixels.
    ImageBase(size_t width, size_t height, ImageType type);
    /// A copy of the size() bytes at `pixels`.
    ImageBase(size_t width, size_t height, ImageType type, const unsigned char* pixels);
    /// Shares `pixels` when it holds exactly size() bytes; otherwise the
    /// pixel array stays empty (the geometry is set all the same).
    ImageBase(size_t width, size_t height, ImageType type, const ValueArray<unsigned char>& pixels);
    /// Shares other's pixels.
    ImageBase(const ImageBase& other);
    ImageBase& operator=(const ImageBase& other);

    /// "orvi::ImageBase".
    virtual const char* className() const;
    virtual ~ImageBase();

    /// A fresh zero-filled buffer for the new geometry; true.
    bool create(size_t width, size_t height, ImageType type);
    /// A fresh buffer holding a copy of the size() bytes at `pixels`; true.
    bool create(size_t width, size_t height, ImageType type, const unsigned char* pixels);
    /// Shares `pixels`; false (old pixels kept, geometry already the new one)
    /// when it does not hold exactly size() bytes.
    bool create(size_t width, size_t height, ImageType type, const ValueArray<unsigned char>& pixels);
    /// Copies other's geometry and shares its pixels.
    void copy(const ImageBase& other);
    /// Geometry 0 and no pixel buffer at all.
    void clear();

    size_t width() const { return m_width; }
    size_t height() const { return m_height; }
    size_t bytesPerLine() const { return m_bpl; }
    size_t bitsPerPixel() const { return m_bpp; }
    size_t npixels() const { return m_npixels; }
    size_t padding() const { return m_padding; }
    size_t size() const { return m_size; }
    const ValueArray<unsigned char>& data() const { return m_data; }
    ValueArray<unsigned char>& data() { return m_data; }

    /// Swaps row i with row height - 1 - i in the shared buffer (gray and
    /// colour rows; the bit image has its own flip).
    void flip();

    /// Resamples `image` (this object as its concrete class) to the new size
    /// with the interpolator Interpolator; former sharers keep the old pixels.
    /// A non-empty target needs a source of at least one pixel.
    template <typename ImageT, typename Interpolator>
    void resize(size_t width, size_t height, ImageT* image);

protected:
    void setGeometry(size_t width, size_t height, ImageType type);

    size_t m_width;
    size_t m_height;
    size_t m_npixels;
    size_t m_padding;
    size_t m_bpp;
    size_t m_bpl;
    size_t m_size;
    ValueArray<unsigned char> m_data;
};

namespace image_detail {

/// The rows worth visiting: none when a row holds no pixel, so that an image
/// of width 0 and a huge height costs nothing.
inline size_t rowsToVisit(size_t width, size_t height)
{
    return width == 0 ? 0 : height;
}

/// Floor of a coordinate through a 32-bit truncation, as a double.
inline double floorCoordinate(double value)
{
    const int truncated = static_cast<int>(value);
    return static_cast<double>(value < 0 ? truncated - 1 : truncated);
}

/// Rounded half away from zero, kept to 8 bits.
inline unsigned char roundToByte(double value)
{
    const long rounded = value >= 0 ? static_cast<long>(value + 0.5) : -static_cast<long>(0.5 - value);
    return static_cast<unsigned char>(rounded);
}

inline double channel(unsigned char value, int) { return value; }
inline double channel(const RGBColor& value, int c)
{
    return c == 0 ? value.r() : c == 1 ? value.g() : value.b();
}

} // namespace image_detail

/// The source pixel at the floors of the coordinates.
template <typename ImageT>
class ImageBase::NearestNeighborInterpolator {
public:
    NearestNeighborInterpolator() : m_ref_image(nullptr), m_u(0), m_v(0) {}

    void attach(const ImageT* image) { m_ref_image = image; }
    void setU(double u) { m_u = image_detail::floorCoordinate(u); }
    void setV(double v) { m_v = image_detail::floorCoordinate(v); }
    auto operator()() const
    {
        return m_ref_image->pixel(static_cast<size_t>(m_u), static_cast<size_t>(m_v));
    }

private:
    const ImageT* m_ref_image;
    double m_u;
    double m_v;
};

/// The four neighbours weighted by the fractions, per channel, rounded half
/// away from zero; the last column and row pair with themselves.
template <typename ImageT>
class ImageBase::BilinearInterpolator {
public:
    BilinearInterpolator() : m_ref_image(nullptr), m_x0(0), m_y0(0), m_x1(0), m_y1(0), m_dx(0), m_dy(0) {}

    void attach(const ImageT* image) { m_ref_image = image; }
    void setU(double u)
    {
        m_x0 = image_detail::floorCoordinate(u);
        m_x1 = m_x0 < static_cast<double>(m_ref_image->width()) - 1 ? m_x0 + 1 : m_x0;
        m_dx = u - m_x0;
    }
    void setV(double v)
    {
        m_y0 = image_detail::floorCoordinate(v);
        m_y1 = m_y0 < static_cast<double>(m_ref_image->height()) - 1 ? m_y0 + 1 : m_y0;
        m_dy = v - m_y0;
    }
    auto operator()() const
    {
        const auto p00 = at(m_x0, m_y0);
        const auto p01 = at(m_x0, m_y1);
        const auto p10 = at(m_x1, m_y0);
        const auto p11 = at(m_x1, m_y1);
        unsigned char result[3];
        constexpr int channels = std::is_same_v<std::decay_t<decltype(p00)>, RGBColor> ? 3 : 1;
        for (int c = 0; c < channels; ++c) {
            using image_detail::channel;
            const double value =
                (1 - m_dy) * ((1 - m_dx) * channel(p00, c) + m_dx * channel(p10, c)) +
                m_dy * ((1 - m_dx) * channel(p01, c) + m_dx * channel(p11, c));
            result[c] = image_detail::roundToByte(value);
        }
        if constexpr (channels == 3)
            return RGBColor(result[0], result[1], result[2]);
        else
            return result[0];
    }

private:
    auto at(double x, double y) const
    {
        return m_ref_image->pixel(static_cast<size_t>(x), static_cast<size_t>(y));
    }

    const ImageT* m_ref_image;
    double m_x0;
    double m_y0;
    double m_x1;
    double m_y1;
    double m_dx;
    double m_dy;
};

template <typename ImageT, typename Interpolator>
void ImageBase::resize(size_t width, size_t height, ImageT* image)
{
    ImageT result(width, height);
    if (width > 0 && height > 0) {
        const double ratio_x = static_cast<double>(m_width) / static_cast<double>(width);
        const double ratio_y = static_cast<double>(m_height) / static_cast<double>(height);
        Interpolator interpolator;
        interpolator.attach(image);
        for (size_t y = 0; y < height; ++y) {
            interpolator.setV(static_cast<double>(y) * ratio_y);
            for (size_t x = 0; x < width; ++x) {
                interpolator.setU(static_cast<double>(x) * ratio_x);
                result.set(x, y, interpolator());
            }
        }
    }
    *image = result;
}

} // namespace orvi
