/*
 * Builds colour images from other image types and from files, and passes them on to the file
 * formats, over one packed r, g, b array kept by the base class. read and write ask the formats in
 * turn whether they accept the filename, and the first match decides the route. Colour data go
 * straight to create, while gray and bit files are read into their own image type and expanded by
 * read_image. Writing reduces through GrayImage and BitImage where the format holds less than
 * colour.
 */
#include "lib/image/ColorImage.h"

#include "lib/core/Message.h"
#include "lib/image/BitImage.h"
#include "lib/image/Bmp.h"
#include "lib/image/GrayImage.h"
#include "lib/image/ImageFiles.h"
#include "lib/image/Pbm.h"
#include "lib/image/Pgm.h"
#include "lib/image/Ppm.h"
#include "lib/image/Tiff.h"

namespace orvi {

ColorImage::ColorImage() : ImageBase() {}

ColorImage::ColorImage(size_t width, size_t height) : ImageBase(width, height, Color) {}

ColorImage::ColorImage(size_t width, size_t height, const unsigned char* pixels)
    : ImageBase(width, height, Color, pixels)
{
}

ColorImage::ColorImage(size_t width, size_t height, const ValueArray<unsigned char>& pixels)
    : ImageBase(width, height, Color, pixels)
{
}

ColorImage::ColorImage(const ColorImage& other) : ImageBase(other) {}

ColorImage::ColorImage(const GrayImage& image) : ImageBase()
{
    read_image(image);
}

ColorImage::ColorImage(const BitImage& image) : ImageBase()
{
    read_image(image);
}

ColorImage::ColorImage(const std::string& filename) : ImageBase()
{
    if (!read(filename))
        clear();
}

ColorImage& ColorImage::operator=(const ColorImage& other)
{
    copy(other);
    return *this;
}

const char* ColorImage::className() const
{
    return "orvi::ColorImage";
}

ColorImage::~ColorImage() = default;

void ColorImage::resize(size_t width, size_t height)
{
    resize(width, height, BilinearInterpolator<ColorImage>());
}

void ColorImage::scale(double ratio)
{
    // The overload truncates both sides, so a 5 x 3 image at ratio 0.5 becomes 2 x 1.
    scale(ratio, BilinearInterpolator<ColorImage>());
}

bool ColorImage::read_image(const GrayImage& image)
{
    // Taking the source's size first makes index i name the same pixel in both images.
    const bool created = create(image.width(), image.height(), Color);
    for (size_t i = 0; i < m_npixels; ++i) {
        const unsigned char v = image.pixel(i);
        set(i, RGBColor(v, v, v));
    }
    return created;
}

bool ColorImage::read_image(const BitImage& image)
{
    const bool created = create(image.width(), image.height(), Color);
    // Bits are fetched by column and row, since bit rows are padded to whole bytes and an index
    // would cost a division and a remainder per pixel.
    for (size_t y = 0; y < image_detail::rowsToVisit(m_width, m_height); ++y) {
        for (size_t x = 0; x < m_width; ++x) {
            const unsigned char v = image.pixel(x, y) ? 255 : 0;
            set(x, y, RGBColor(v, v, v));
        }
    }
    return created;
}

bool ColorImage::read(const std::string& filename)
{
    if (ORVIMLObjectImage::CheckFileExtension(filename)) {
        // An empty result falls through to the report at the end of the method.
        if (const auto read =
                image_detail::readORVIMLImage<GrayImage>(*this, filename, Color, "color", "gray"))
            return *read;
    } else if (Bmp::CheckFileExtension(filename)) {
        const Bmp file(filename);
        // The && keeps create from running after a failed read, so the former image stays. The
        // PPM, PGM and PBM branches rely on the same order.
        return !file.isFailure() && create(file.width(), file.height(), Color, file.data());
    } else if (Ppm::CheckFileExtension(filename)) {
        const Ppm file(filename);
        return !file.isFailure() && create(file.width(), file.height(), Color, file.data());
    } else if (Pgm::CheckFileExtension(filename)) {
        GrayImage image;
        return image.read(filename) && read_image(image);
    } else if (Pbm::CheckFileExtension(filename)) {
        BitImage image;
        return image.read(filename) && read_image(image);
    } else if (Tiff::CheckFileExtension(filename)) {
        const Tiff file(filename);
        const unsigned char* raw = static_cast<const unsigned char*>(file.rawData().pointer());
        switch (file.colorMode()) {
        case Tiff::Color24:
            return create(file.width(), file.height(), Color, raw);
        case Tiff::Gray8: {
            // Samples are inverted while still one byte per pixel, before read_image triples them:
            // 0 becomes 255 and 200 becomes 55.
            GrayImage image(file.width(), file.height(), raw);
            // WhiteIsZero stores white as 0: turn it to black-is-zero first.
            if (file.isWhiteIsZero())
                for (unsigned char& value : image.data())
                    value = static_cast<unsigned char>(255 - value);
            return read_image(image);
        }
        case Tiff::Gray16:
            ORVI_ERROR("TIFF image (16bits gray-scale) is not supported.");
            return false;
        // Leaving the switch leads to the same report as an unknown extension.
        case Tiff::UnknownColorMode:
            break;
        }
    }
    ORVI_ERROR("Read-method for %s is not implemented.", filename.c_str());
    return false;
}

bool ColorImage::write(const std::string& filename) const
{
    if (ORVIMLObjectImage::CheckFileExtension(filename))
        return image_detail::writeORVIMLImage(filename, *this, "color");
    // Bmp shares this pixel array; its write does the row reversal and the swap of red and blue.
    if (Bmp::CheckFileExtension(filename))
        return Bmp(m_width, m_height, m_data).write(filename);
    if (Ppm::CheckFileExtension(filename))
        return Ppm(m_width, m_height, m_data).write(filename);
    if (Pgm::CheckFileExtension(filename))
        return GrayImage(*this).write(filename);
    // Two lossy steps: colour to gray, then gray to bits by p-tile. Reading the file back gives
    // black and white pixels only.
    if (Pbm::CheckFileExtension(filename))
        return BitImage(GrayImage(*this)).write(filename);
    // TIFF names also end here, as read has a branch for them and write has none.
    ORVI_ERROR("Write-method for %s is not implemented.", filename.c_str());
    return false;
}

} // namespace orvi
