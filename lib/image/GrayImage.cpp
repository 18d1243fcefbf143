/*
 * Builds 8-bit gray images from colour images, bit images and files, and writes them back by file
 * extension. The five rules share one loop, toGray, and differ only in the formula they hand to
 * it; read_image for colour uses the mean. In read and write, BMP, PPM and PBM pass through a
 * temporary ColorImage or BitImage, while PGM data moves without a change of pixel kind. The rules
 * and set write into an existing buffer, so read_image calls create before either.
 */
#include "lib/image/GrayImage.h"

#include "lib/core/Message.h"
#include "lib/image/BitImage.h"
#include "lib/image/Bmp.h"
#include "lib/image/ColorImage.h"
#include "lib/image/ImageFiles.h"
#include "lib/image/Pbm.h"
#include "lib/image/Pgm.h"
#include "lib/image/Ppm.h"
#include "lib/image/Tiff.h"

#include <algorithm>
#include <cmath>

namespace orvi {

namespace {

/// Writes rule(r, g, b) for every pixel, rows outer, columns inner.
template <typename Rule>
void toGray(const ColorImage& image, ValueArray<unsigned char>& data, Rule rule)
{
    // Colour pixels are three consecutive bytes, so gray pixel i comes from bytes 3i, 3i + 1 and
    // 3i + 2. The rules take them as unsigned int, which keeps their sums from wrapping at 256;
    // each result must fit in a byte again, since the cast keeps only the low 8 bits.
    const unsigned char* rgb = image.data().pointer();
    for (size_t y = 0; y < image_detail::rowsToVisit(image.width(), image.height()); ++y) {
        for (size_t x = 0; x < image.width(); ++x) {
            const size_t i = y * image.width() + x;
            data[i] = static_cast<unsigned char>(rule(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]));
        }
    }
}

// Maps 0..255 to 0..1 and undoes the gamma, so that weights apply to light rather than to stored
// values: 255 gives 1, 128 about 0.22.
double linear(unsigned int value)
{
    return std::pow(value / 255.0, 2.2);
}

} // namespace

void GrayImage::MeanValue::operator()(const ColorImage& image, ValueArray<unsigned char>& data) const
{
    toGray(image, data, [](unsigned int r, unsigned int g, unsigned int b) { return (r + g + b) / 3; });
}

void GrayImage::MiddleValue::operator()(const ColorImage& image, ValueArray<unsigned char>& data) const
{
    toGray(image, data, [](unsigned int r, unsigned int g, unsigned int b) {
        // For (200, 100, 50) this is (200 + 50) >> 1 = 125, where the mean gives 116.
        return (std::max({r, g, b}) + std::min({r, g, b})) >> 1;
    });
}

void GrayImage::MedianValue::operator()(const ColorImage& image, ValueArray<unsigned char>& data) const
{
    toGray(image, data, [](unsigned int r, unsigned int g, unsigned int b) {
        // Median without sorting: the smaller of r and g, unless b, capped at the larger of them,
        // lies above it. (200, 100, 50) gives max(100, min(200, 50)) = 100.
        return std::max(std::min(r, g), std::min(std::max(r, g), b));
    });
}

void GrayImage::NTSCWeightedMeanValue::operator()(const ColorImage& image,
                                                  ValueArray<unsigned char>& data) const
{
    // The weights add up to 7, so white stays 255; (200, 100, 50) gives 850 / 7 = 121.
    toGray(image, data,
           [](unsigned int r, unsigned int g, unsigned int b) { return (2 * r + 4 * g + b) / 7; });
}

void GrayImage::HDTVWeightedMeanValue::operator()(const ColorImage& image,
                                                  ValueArray<unsigned char>& data) const
{
    toGray(image, data, [](unsigned int r, unsigned int g, unsigned int b) {
        // The weights add up to 1, so y stays within 0..1. The exponent is 1 / 2.2, the inverse of
        // linear, and adding 0.5 rounds to nearest: pure green gives 217.8, stored as 218.
        const double y = 0.706655 * linear(g) + 0.222015 * linear(r) + 0.07133 * linear(b);
        return static_cast<unsigned int>(255.0 * std::pow(y, 0.45454545454545453) + 0.5);
    });
}

GrayImage::GrayImage() : ImageBase() {}

GrayImage::GrayImage(size_t width, size_t height) : ImageBase(width, height, Gray) {}

GrayImage::GrayImage(size_t width, size_t height, const unsigned char* pixels)
    : ImageBase(width, height, Gray, pixels)
{
}

GrayImage::GrayImage(size_t width, size_t height, const ValueArray<unsigned char>& pixels)
    : ImageBase(width, height, Gray, pixels)
{
}

GrayImage::GrayImage(const GrayImage& other) : ImageBase(other) {}

GrayImage::GrayImage(const BitImage& image) : ImageBase()
{
    read_image(image);
}

GrayImage::GrayImage(const ColorImage& image) : ImageBase()
{
    read_image(image);
}

GrayImage::GrayImage(const std::string& filename) : ImageBase()
{
    // A failed read can leave a new geometry without matching pixels, as create does on a size
    // mismatch; clear brings both back to empty.
    if (!read(filename))
        clear();
}

GrayImage& GrayImage::operator=(const GrayImage& other)
{
    // The pixels are shared, not duplicated: a later set on either image shows in both.
    copy(other);
    return *this;
}

const char* GrayImage::className() const
{
    return "orvi::GrayImage";
}

GrayImage::~GrayImage() = default;

void GrayImage::resize(size_t width, size_t height)
{
    // The interpolator argument only selects a type; ImageBase::resize constructs its own and
    // attaches it to this image.
    resize(width, height, BilinearInterpolator<GrayImage>());
}

void GrayImage::scale(double ratio)
{
    scale(ratio, BilinearInterpolator<GrayImage>());
}

bool GrayImage::read_image(const ColorImage& image)
{
    // create must come first: it sizes m_data to the width * height bytes that the rule writes by
    // index.
    const bool created = create(image.width(), image.height(), Gray);
    MeanValue()(image, m_data);
    return created;
}

bool GrayImage::read_image(const BitImage& image)
{
    const bool created = create(image.width(), image.height(), Gray);
    for (size_t y = 0; y < image_detail::rowsToVisit(m_width, m_height); ++y)
        for (size_t x = 0; x < m_width; ++x)
            set(x, y, image.pixel(x, y) ? 255 : 0);
    return created;
}

bool GrayImage::read(const std::string& filename)
{
    if (ORVIMLObjectImage::CheckFileExtension(filename)) {
        // An empty result means the reader gave no verdict; control then skips the other branches
        // and reaches the report at the end.
        if (const auto read =
                image_detail::readORVIMLImage<ColorImage>(*this, filename, Gray, "gray", "color"))
            return *read;
    } else if (Bmp::CheckFileExtension(filename) || Ppm::CheckFileExtension(filename)) {
        ColorImage image;
        return image.read(filename) && read_image(image);
    } else if (Pgm::CheckFileExtension(filename)) {
        const Pgm file(filename);
        // create refuses data whose size is not width * height and returns false, with the
        // geometry already changed.
        return !file.isFailure() && create(file.width(), file.height(), Gray, file.data());
    } else if (Pbm::CheckFileExtension(filename)) {
        BitImage image;
        return image.read(filename) && read_image(image);
    } else if (Tiff::CheckFileExtension(filename)) {
        const Tiff file(filename);
        const unsigned char* raw = static_cast<const unsigned char*>(file.rawData().pointer());
        switch (file.colorMode()) {
        case Tiff::Color24:
            return read_image(ColorImage(file.width(), file.height(), raw));
        case Tiff::Gray8:
            // This create copies the bytes, so the inversion below changes this image's own buffer
            // and leaves the file object's data alone.
            create(file.width(), file.height(), Gray, raw);
            // WhiteIsZero stores white as 0: turn it to this image's black-is-zero.
            if (file.isWhiteIsZero())
                for (unsigned char& value : m_data)
                    value = static_cast<unsigned char>(255 - value);
            return true;
        case Tiff::Gray16:
            ORVI_ERROR("TIFF image (16bits gray-scale) is not supported.");
            return false;
        case Tiff::UnknownColorMode:
            // Leaves the switch for the closing report, the same one an unmatched extension gets.
            break;
        }
    }
    ORVI_ERROR("Read-method for %s is not implemented.", filename.c_str());
    return false;
}

bool GrayImage::write(const std::string& filename) const
{
    if (ORVIMLObjectImage::CheckFileExtension(filename))
        return image_detail::writeORVIMLImage(filename, *this, "gray");
    // These formats are written from colour pixels, so a temporary ColorImage made from this image
    // does the writing.
    if (Bmp::CheckFileExtension(filename) || Ppm::CheckFileExtension(filename))
        return ColorImage(*this).write(filename);
    if (Pgm::CheckFileExtension(filename))
        return Pgm(m_width, m_height, m_data).write(filename);
    if (Pbm::CheckFileExtension(filename))
        return BitImage(*this).write(filename);
    ORVI_ERROR("Write-method for %s is not implemented.", filename.c_str());
    return false;
}

} // namespace orvi
