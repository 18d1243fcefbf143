/*
 * Keeps one-bit images as packed rows, the leftmost pixel in the high bit of its byte, and turns
 * gray images into them. The conversions are function objects that write into a bit array already
 * sized by the caller: PTile and Distinction derive one threshold from the histogram, the others
 * dither with a repeating 4 x 4 matrix. Constructing from a gray image and reading gray or colour
 * files both go through PTile. Reading and writing choose the format by file extension and pass
 * through the gray or colour image class where needed.
 */
#include "lib/image/BitImage.h"

#include "lib/core/BitArray.h"
#include "lib/core/Message.h"
#include "lib/image/Bmp.h"
#include "lib/image/ColorImage.h"
#include "lib/image/GrayImage.h"
#include "lib/image/Pbm.h"
#include "lib/image/Pgm.h"
#include "lib/image/Ppm.h"
#include "lib/image/Tiff.h"
#include "lib/orviml/ORVIMLObjectImage.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace orvi {

// Mask[k] selects pixel k of a byte counted from the left, and InverseMask[k] is its complement:
// pixel 10 is in byte 1 under Mask[2], 0x20.
const unsigned char BitImage::Mask[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
const unsigned char BitImage::InverseMask[8] = {0x7F, 0xBF, 0xDF, 0xEF, 0xF7, 0xFB, 0xFD, 0xFE};

namespace {

/// The 256 gray-level counts of the image.
ValueArray<unsigned int> Histogram(const GrayImage& image)
{
    ValueArray<unsigned int> counts(256);
    counts.fill(0);
    const unsigned char* pixels = image.data().pointer();
    for (size_t i = 0; i < image.npixels(); ++i)
        ++counts[pixels[i]];
    return counts;
}

/// Bit 0 for gray values below the threshold, 1 for the others.
void Thresholding(unsigned char threshold, const GrayImage& image, ValueArray<unsigned char>& bits)
{
    // Rows start on whole bytes: 10 pixels take 2 bytes. Bits past the width are left as they
    // were, so code that reads whole bytes has to mask them.
    const size_t bpl = (image.width() + 7) / 8;
    for (size_t y = 0; y < image_detail::rowsToVisit(image.width(), image.height()); ++y) {
        unsigned char* row = bits.pointer() + y * bpl;
        for (size_t x = 0; x < image.width(); ++x) {
            const unsigned char mask = static_cast<unsigned char>(0x80 >> (x & 7));
            if (image.pixel(x, y) < threshold)
                row[x >> 3] = static_cast<unsigned char>(row[x >> 3] & ~mask);
            else
                row[x >> 3] = static_cast<unsigned char>(row[x >> 3] | mask);
        }
    }
}

/// Floor through a 32-bit truncation.
int floorToInt(double value)
{
    // The cast truncates toward zero, so a negative fraction needs one less: -0.03 truncates to 0
    // and returns -1.
    const int truncated = static_cast<int>(value);
    return value < 0 ? truncated - 1 : truncated;
}

using Matrix = int[4][4];

/// Ordered dithering: a pixel is cleared where v + 0.5 + (m - 8) / 15 has
/// floor 1, m the entry at row x mod 4, column y mod 4.
void Dither(const Matrix& matrix, const GrayImage& image, ValueArray<unsigned char>& bits)
{
    double offsets[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            offsets[i][j] = (matrix[i][j] - 8) * 0.06666666666666667;
    const size_t bpl = (image.width() + 7) / 8;
    for (size_t y = 0; y < image_detail::rowsToVisit(image.width(), image.height()); ++y) {
        unsigned char* row = bits.pointer() + y * bpl;
        for (size_t x = 0; x < image.width(); ++x) {
            const double v = image.pixel(x, y) / 255.0;
            // The sum lies between about -0.033 and 1.967, so q is -1, 0 or 1. With v = 128/255,
            // entry 8 gives 1.002 and clears the pixel, while entry 7 gives 0.935 and sets it.
            const int q = floorToInt(v + 0.5 + offsets[x % 4][y % 4]);
            const unsigned char mask = static_cast<unsigned char>(0x80 >> (x & 7));
            if (q == 1)
                row[x >> 3] = static_cast<unsigned char>(row[x >> 3] & ~mask);
            else
                row[x >> 3] = static_cast<unsigned char>(row[x >> 3] | mask);
        }
    }
}

// A larger entry clears darker pixels: 15 clears from a v of about 0.033 upward, 8 from 0.5.
// Neighbouring pixels thus get different thresholds, and a flat middle gray becomes a pattern of
// set and cleared bits.
const Matrix ByerMatrix = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
const Matrix HalftoneMatrix = {{10, 4, 6, 8}, {12, 0, 2, 14}, {7, 9, 11, 5}, {3, 15, 13, 1}};
const Matrix EmphasizedHalftoneMatrix = {{12, 4, 8, 14}, {11, 0, 2, 6}, {7, 3, 1, 10}, {15, 9, 5, 13}};
const Matrix ScrewMatrix = {{13, 7, 6, 12}, {8, 1, 0, 5}, {9, 2, 3, 4}, {14, 10, 11, 15}};
const Matrix DeformedScrewMatrix = {{15, 4, 8, 12}, {11, 0, 1, 5}, {7, 3, 2, 9}, {14, 9, 6, 13}};
const Matrix DotConcentrateMatrix = {{13, 4, 8, 14}, {10, 0, 1, 7}, {6, 3, 2, 11}, {15, 9, 5, 13}};

} // namespace

// Picks the gray level at which the share of pixels up to and including it comes closest to 40
// percent. An empty image returns early, since the share would divide by zero.
void BitImage::PTile::operator()(const GrayImage& image, ValueArray<unsigned char>& bits) const
{
    if (image.npixels() == 0)
        return;
    const ValueArray<unsigned int> histogram = Histogram(image);
    const double inverse = 1.0 / static_cast<double>(image.width() * image.height());
    double cumulative = 0;
    // Larger than any possible distance, which is at most about 0.6, so level 0 is always taken
    // first.
    double best = 100;
    unsigned char threshold = 0;
    for (int k = 0; k < 256; ++k) {
        cumulative += histogram[static_cast<size_t>(k)];
        const double distance = std::fabs(0.4 - cumulative * inverse);
        // Strictly less: levels without pixels leave the distance unchanged and cannot move the
        // threshold, and a tie keeps the darker level.
        if (distance < best) {
            best = distance;
            threshold = static_cast<unsigned char>(k);
        }
    }
    Thresholding(threshold, image, bits);
}

// Tries each level t as a split into grays below t and the rest, and keeps the one with the
// largest ratio of between-class to within-class variance. The nested loops run over the
// histogram, so their cost does not grow with the image.
void BitImage::Distinction::operator()(const GrayImage& image, ValueArray<unsigned char>& bits) const
{
    if (image.npixels() == 0)
        return;
    const ValueArray<unsigned int> histogram = Histogram(image);
    const double inverse = 1.0 / static_cast<double>(image.width() * image.height());
    double p[256];
    for (size_t k = 0; k < 256; ++k)
        p[k] = histogram[k] * inverse;

    // An image of a single gray never beats 0, so the threshold stays 0 and every pixel's bit is
    // set.
    double best = 0;
    unsigned char threshold = 0;
    for (int t = 0; t < 256; ++t) {
        double w1 = 0, w2 = 0, s1 = 0, s2 = 0;
        for (int k = 0; k < 256; ++k) {
            if (k < t) {
                w1 += p[k];
                s1 += k * p[k];
            } else {
                w2 += p[k];
                s2 += k * p[k];
            }
        }
        // A class without pixels makes its mean 0 / 0: the ratio is not a
        // number and never wins, so it is skipped without dividing. At t = 0
        // the empty lower class counts as mean and variance 0.
        if ((t > 0 && w1 == 0) || w2 == 0)
            continue;
        const double m1 = t == 0 ? 0 : s1 / w1;
        const double m2 = s2 / w2;
        double v1 = 0, v2 = 0;
        for (int k = 0; k < 256; ++k) {
            if (k < t)
                v1 += (k - m1) * (k - m1) * p[k];
            else
                v2 += (k - m2) * (k - m2) * p[k];
        }
        if (t > 0)
            v1 /= w1;
        v2 /= w2;
        const double within = w1 * v1 + w2 * v2;
        const double between = w1 * w2 * (m1 - m2) * (m1 - m2);
        // between / within, with x / 0 as infinity and 0 / 0 as not a number.
        double ratio;
        if (within != 0)
            ratio = between / within;
        else if (between > 0)
            ratio = std::numeric_limits<double>::infinity();
        else
            continue;
        // Strictly greater, so the first of equal splits wins: half the pixels at 50 and half at
        // 200 give infinity for t = 51 to 200, and 51 is kept.
        if (ratio > best) {
            best = ratio;
            threshold = static_cast<unsigned char>(t);
        }
    }
    Thresholding(threshold, image, bits);
}

void BitImage::Byer::operator()(const GrayImage& image, ValueArray<unsigned char>& bits) const
{
    Dither(ByerMatrix, image, bits);
}

void BitImage::Halftone::operator()(const GrayImage& image, ValueArray<unsigned char>& bits) const
{
    Dither(HalftoneMatrix, image, bits);
}

void BitImage::EmphasizedHalftone::operator()(const GrayImage& image,
                                              ValueArray<unsigned char>& bits) const
{
    Dither(EmphasizedHalftoneMatrix, image, bits);
}

void BitImage::Screw::operator()(const GrayImage& image, ValueArray<unsigned char>& bits) const
{
    Dither(ScrewMatrix, image, bits);
}

void BitImage::DeformedScrew::operator()(const GrayImage& image, ValueArray<unsigned char>& bits) const
{
    Dither(DeformedScrewMatrix, image, bits);
}

void BitImage::DotConcentrate::operator()(const GrayImage& image, ValueArray<unsigned char>& bits) const
{
    Dither(DotConcentrateMatrix, image, bits);
}

BitImage::BitImage() : ImageBase() {}

BitImage::BitImage(size_t width, size_t height, bool bit) : ImageBase(width, height, Bit)
{
    set(bit);
}

BitImage::BitImage(size_t width, size_t height, const unsigned char* pixels)
    : ImageBase(width, height, Bit, pixels)
{
}

BitImage::BitImage(size_t width, size_t height, const ValueArray<unsigned char>& pixels)
    : ImageBase(width, height, Bit, pixels)
{
}

BitImage::BitImage(const BitImage& other) : ImageBase(other) {}

BitImage::BitImage(const GrayImage& image) : ImageBase(image.width(), image.height(), Bit)
{
    PTile()(image, m_data);
}

BitImage::BitImage(const std::string& filename) : ImageBase()
{
    if (!read(filename))
        clear();
}

BitImage& BitImage::operator=(const BitImage& other)
{
    copy(other);
    return *this;
}

const char* BitImage::className() const
{
    return "orvi::BitImage";
}

BitImage::~BitImage() = default;

void BitImage::set(bool bit)
{
    // Fills whole bytes, padding bits included; count() masks those out again.
    m_data.fill(bit ? 0xFF : 0x00);
}

void BitImage::flip()
{
    for (unsigned char& byte : m_data)
        byte = static_cast<unsigned char>(~byte);
}

// Counts set pixels a byte at a time, masking the padding in each row's last byte. With 10 pixels
// per row the padding is 6 and the mask is 0xFF00 >> 2, cut to 0xC0: two pixels. An image without
// row bytes returns first, because m_bpl - 1 would wrap around.
size_t BitImage::count() const
{
    if (m_bpl == 0)
        return 0;
    // The last byte of a row holds 8 - padding pixels, in its high bits.
    const unsigned int last_mask = (0xFF00u >> (8 - m_padding)) & 0xFF;
    size_t total = 0;
    for (size_t y = 0; y < image_detail::rowsToVisit(m_width, m_height); ++y) {
        const unsigned char* row = m_data.pointer() + y * m_bpl;
        for (size_t i = 0; i + 1 < m_bpl; ++i)
            total += static_cast<size_t>(__builtin_popcount(row[i]));
        total += static_cast<size_t>(__builtin_popcount(row[m_bpl - 1] & last_mask));
    }
    return total;
}

bool BitImage::read(const std::string& filename)
{
    if (ORVIMLObjectImage::CheckFileExtension(filename) || Bmp::CheckFileExtension(filename) ||
        Ppm::CheckFileExtension(filename) || Pgm::CheckFileExtension(filename) ||
        Tiff::CheckFileExtension(filename)) {
        GrayImage image;
        if (!image.read(filename))
            return false;
        // Runs after the gray read has succeeded, so a failed read leaves the present image alone;
        // it must precede PTile, which writes into m_data.
        create(image.width(), image.height(), Bit);
        PTile()(image, m_data);
        return true;
    }
    if (Pbm::CheckFileExtension(filename)) {
        const Pbm file(filename);
        if (file.isFailure())
            return false;
        return create(file.width(), file.height(), Bit, file.data().pointer());
    }
    ORVI_ERROR("Read-method for %s is not implemented.", filename.c_str());
    return false;
}

bool BitImage::write(const std::string& filename) const
{
    // Colour formats expand the bits through ColorImage, Pgm through GrayImage, and Pbm takes them
    // packed. A Tiff name, though readable, ends in the error below.
    if (ORVIMLObjectImage::CheckFileExtension(filename) || Bmp::CheckFileExtension(filename) ||
        Ppm::CheckFileExtension(filename))
        return ColorImage(*this).write(filename);
    if (Pgm::CheckFileExtension(filename))
        return GrayImage(*this).write(filename);
    if (Pbm::CheckFileExtension(filename))
        return Pbm(m_width, m_height, BitArray(m_data.pointer(), 8 * m_size)).write(filename);
    ORVI_ERROR("Write-method for %s is not implemented.", filename.c_str());
    return false;
}

} // namespace orvi
