// An 8-bit gray image: pixel access, conversion from colour and bit images,
// resizing, five rules that turn colour into gray, and files read and
// written by extension.
#pragma once

#include "lib/image/ImageBase.h"

#include <cstddef>
#include <string>

namespace orvi {

class BitImage;
class ColorImage;

class GrayImage : public ImageBase {
public:
    // Rules that write one gray byte per pixel of a colour image into
    // `data`, which must hold width * height bytes.
    /// (r + g + b) / 3, truncated.
    class MeanValue {
    public:
        void operator()(const ColorImage& image, ValueArray<unsigned char>& data) const;
    };
    /// (max + min) / 2 of the three channels, truncated.
    class MiddleValue {
    public:
        void operator()(const ColorImage& image, ValueArray<unsigned char>& data) const;
    };
    /// The middle one of the three channels.
    class MedianValue {
    public:
        void operator()(const ColorImage& image, ValueArray<unsigned char>& data) const;
    };
    /// (2r + 4g + b) / 7, truncated.
    class NTSCWeightedMeanValue {
    public:
        void operator()(const ColorImage& image, ValueArray<unsigned char>& data) const;
    };
    /// The HDTV luminance of the linearised channels, gamma 2.2 both ways.
    class HDTVWeightedMeanValue {
    public:
        void operator()(const ColorImage& image, ValueArray<unsigned char>& data) const;
    };

    GrayImage();
    /// Zero-filled.
    GrayImage(size_t width, size_t height);
    /// A copy of width * height bytes.
    GrayImage(size_t width, size_t height, const unsigned char* pixels);
    /// Shares `pixels` when it holds width * height bytes; else no pixels.
    GrayImage(size_t width, size_t height, const ValueArray<unsigned char>& pixels);
    /// Shares other's pixels.
    GrayImage(const GrayImage& other);
    /// 255 where the bit is 1, 0 where it is 0.
    explicit GrayImage(const BitImage& image);
    /// The mean of r, g and b.
    explicit GrayImage(const ColorImage& image);
    /// Reads the file; an empty image when that fails.
    explicit GrayImage(const std::string& filename);
    GrayImage& operator=(const GrayImage& other);

    /// "orvi::GrayImage".
    const char* className() const override;
    ~GrayImage() override;

    unsigned char pixel(size_t index) const { return m_data[index]; }
    unsigned char pixel(size_t x, size_t y) const { return m_data[y * m_width + x]; }
    void set(size_t index, unsigned char value) { m_data[index] = value; }
    void set(size_t x, size_t y, unsigned char value) { m_data[y * m_width + x] = value; }

    /// Bilinear resampling to the new size.
    void resize(size_t width, size_t height);
    /// Bilinear resampling to width * ratio by height * ratio, truncated.
    void scale(double ratio);
    /// Resampling with the interpolator type of the argument.
    template <typename Interpolator>
    void resize(size_t width, size_t height, const Interpolator&)
    {
        ImageBase::resize<GrayImage, Interpolator>(width, height, this);
    }
    template <typename Interpolator>
    void scale(double ratio, const Interpolator& interpolator)
    {
        resize(static_cast<size_t>(static_cast<double>(m_width) * ratio),
               static_cast<size_t>(static_cast<double>(m_height) * ratio), interpolator);
    }

    /// Reads an ORVIML, BMP, PPM, PGM, PBM or 8-bit gray or RGB TIFF file by
    /// its extension, converting colour by the mean and bits to 0 and 255;
    /// WhiteIsZero TIFF samples are inverted. False after a report.
    bool read(const std::string& filename);
    /// Writes an ORVIML, BMP, PPM, PGM or PBM file by its extension; false
    /// after a report.
    bool write(const std::string& filename) const;

    /// Re-created with the source's size, converted as the constructors do.
    bool read_image(const ColorImage& image);
    bool read_image(const BitImage& image);
};

} // namespace orvi
