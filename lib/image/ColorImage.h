// A 24-bit colour image (r, g, b per pixel): pixel access, conversion from
// gray and bit images, resizing, and files read and written by extension.
#pragma once

#include "lib/core/RGBColor.h"
#include "lib/image/ImageBase.h"

#include <cstddef>
#include <string>

namespace orvi {

class BitImage;
class GrayImage;

class ColorImage : public ImageBase {
public:
    ColorImage();
    /// Zero-filled.
    ColorImage(size_t width, size_t height);
    /// A copy of 3 * width * height bytes.
    ColorImage(size_t width, size_t height, const unsigned char* pixels);
    /// Shares `pixels` when it holds 3 * width * height bytes; else no pixels.
    ColorImage(size_t width, size_t height, const ValueArray<unsigned char>& pixels);
    /// Shares other's pixels.
    ColorImage(const ColorImage& other);
    /// (v, v, v).
    explicit ColorImage(const GrayImage& image);
    /// White where the bit is 1, black where it is 0.
    explicit ColorImage(const BitImage& image);
    /// Reads the file; an empty image when that fails.
    explicit ColorImage(const std::string& filename);
    ColorImage& operator=(const ColorImage& other);

    /// "orvi::ColorImage".
    const char* className() const override;
    ~ColorImage() override;

    unsigned char r(size_t index) const { return m_data[3 * index]; }
    unsigned char g(size_t index) const { return m_data[3 * index + 1]; }
    unsigned char b(size_t index) const { return m_data[3 * index + 2]; }
    unsigned char r(size_t x, size_t y) const { return r(x + y * m_width); }
    unsigned char g(size_t x, size_t y) const { return g(x + y * m_width); }
    unsigned char b(size_t x, size_t y) const { return b(x + y * m_width); }
    RGBColor pixel(size_t index) const { return RGBColor(m_data.pointer() + 3 * index); }
    RGBColor pixel(size_t x, size_t y) const { return pixel(x + y * m_width); }
    void set(size_t index, const RGBColor& color)
    {
        m_data[3 * index] = color.r();
        m_data[3 * index + 1] = color.g();
        m_data[3 * index + 2] = color.b();
    }
    void set(size_t x, size_t y, const RGBColor& color) { set(x + y * m_width, color); }

    /// Bilinear resampling to the new size.
    void resize(size_t width, size_t height);
    /// Bilinear resampling to width * ratio by height * ratio, truncated.
    void scale(double ratio);
    /// Resampling with the interpolator type of the argument.
    template <typename Interpolator>
    void resize(size_t width, size_t height, const Interpolator&)
    {
        ImageBase::resize<ColorImage, Interpolator>(width, height, this);
    }
    template <typename Interpolator>
    void scale(double ratio, const Interpolator& interpolator)
    {
        resize(static_cast<size_t>(static_cast<double>(m_width) * ratio),
               static_cast<size_t>(static_cast<double>(m_height) * ratio), interpolator);
    }

    /// Reads an ORVIML, BMP, PPM, PGM, PBM or 8-bit gray or RGB TIFF file by
    /// its extension, expanding gray and bits; WhiteIsZero TIFF samples are
    /// inverted. False after a report.
    bool read(const std::string& filename);
    /// Writes an ORVIML, BMP, PPM, PGM or PBM file by its extension; false
    /// after a report.
    bool write(const std::string& filename) const;

    /// Re-created with the source's size, converted as the constructors do.
    bool read_image(const GrayImage& image);
    bool read_image(const BitImage& image);
};

} // namespace orvi
