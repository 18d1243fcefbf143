// A one-bit-per-pixel image: bit access, fill, inversion and count, gray
// images binarised by p-tile, discriminant analysis or ordered dithering,
// and files read and written by extension.
#pragma once

#include "lib/image/ImageBase.h"

#include <cstddef>
#include <string>

namespace orvi {

class GrayImage;

/// A set bit is the bright value. Bit access does not check its arguments.
class BitImage : public ImageBase {
public:
    // Binarisations of a gray image into `bits`, the pixel array of a bit
    // image of the gray image's size; padding bits are left as they are.
    /// Pixels below the level at which about 40 % of them lie become 0.
    class PTile {
    public:
        void operator()(const GrayImage& image, ValueArray<unsigned char>& bits) const;
    };
    /// Pixels below the threshold of the largest between-class to
    /// within-class variance ratio become 0.
    class Distinction {
    public:
        void operator()(const GrayImage& image, ValueArray<unsigned char>& bits) const;
    };
    // Ordered dithering by a 4 x 4 matrix; bright pixels become 0.
    class Byer {
    public:
        void operator()(const GrayImage& image, ValueArray<unsigned char>& bits) const;
    };
    class Halftone {
    public:
        void operator()(const GrayImage& image, ValueArray<unsigned char>& bits) const;
    };
    class EmphasizedHalftone {
    public:
        void operator()(const GrayImage& image, ValueArray<unsigned char>& bits) const;
    };
    class Screw {
    public:
        void operator()(const GrayImage& image, ValueArray<unsigned char>& bits) const;
    };
    class DeformedScrew {
    public:
        void operator()(const GrayImage& image, ValueArray<unsigned char>& bits) const;
    };
    class DotConcentrate {
    public:
        void operator()(const GrayImage& image, ValueArray<unsigned char>& bits) const;
    };

    BitImage();
    /// Every byte 0xFF for true, 0x00 for false.
    BitImage(size_t width, size_t height, bool bit);
    /// A copy of height * bytes-per-line bytes.
    BitImage(size_t width, size_t height, const unsigned char* pixels);
    /// Shares `pixels` when it holds height * bytes-per-line bytes.
    BitImage(size_t width, size_t height, const ValueArray<unsigned char>& pixels);
    /// Shares other's pixels.
    BitImage(const BitImage& other);
    /// P-tile binarisation.
    explicit BitImage(const GrayImage& image);
    /// Reads the file; an empty image when that fails.
    explicit BitImage(const std::string& filename);
    BitImage& operator=(const BitImage& other);

    /// "orvi::BitImage".
    const char* className() const override;
    ~BitImage() override;

    bool pixel(size_t x, size_t y) const
    {
        return (m_data[y * m_bpl + (x >> 3)] & Mask[x & 7]) != 0;
    }
    /// The pixel at column index % width, row index / width.
    bool pixel(size_t index) const { return pixel(index % m_width, index / m_width); }
    void set(size_t x, size_t y, bool bit)
    {
        if (bit)
            set_bit(x, y);
        else
            reset_bit(x, y);
    }
    void set(size_t index, bool bit) { set(index % m_width, index / m_width, bit); }
    void flip(size_t x, size_t y) { m_data[y * m_bpl + (x >> 3)] ^= Mask[x & 7]; }
    void flip(size_t index) { flip(index % m_width, index / m_width); }
    /// Every byte 0xFF or 0x00.
    void set(bool bit);
    /// Inverts every byte, padding included.
    void flip();
    /// The number of pixels set; padding bits never count.
    size_t count() const;

    /// Reads a PBM file, or an ORVIML, BMP, PPM, PGM or TIFF file through a
    /// gray image binarised by p-tile. False after a report.
    bool read(const std::string& filename);
    /// Writes a PBM file, a PGM through a gray image, or an ORVIML, BMP or
    /// PPM file through a colour image. False after a report.
    bool write(const std::string& filename) const;

private:
    static const unsigned char Mask[8];
    static const unsigned char InverseMask[8];

    void set_bit(size_t x, size_t y) { m_data[y * m_bpl + (x >> 3)] |= Mask[x & 7]; }
    void reset_bit(size_t x, size_t y) { m_data[y * m_bpl + (x >> 3)] &= InverseMask[x & 7]; }
};

} // namespace orvi
