// Header of the portable anymap files (magic numbers P1 to P6): magic,
// width, height and maximum value, with the raster layout they imply and
// the position where the raster begins.
#pragma once

#include <cstddef>
#include <fstream>
#include <ostream>
#include <string>

namespace orvi {
namespace pnm {

/// Line ends and whole comment lines may stand after the magic number and,
/// where there is a maximum value, after the height; elsewhere only the
/// blanks between numbers. The magic alone decides the layout: one bit per
/// pixel for P1/P4, one byte for P2/P5, three for P3/P6, none otherwise.
class Header {
public:
    /// Empty magic, all numbers and the offset 0.
    Header();
    /// Reads the header at the stream's position.
    explicit Header(std::ifstream& stream);
    virtual ~Header();

    /// Parses the header and leaves the stream at the first raster byte.
    /// False when the stream ends before the header does, or a number is
    /// not an unsigned decimal followed by white space.
    bool read(std::ifstream& stream);
    /// Stores magic and size; maximum value 0 for P1/P4, else 255. The offset
    /// is kept.
    void set(const std::string& magic, size_t width, size_t height);
    /// Magic, size and (when above 0) maximum value, one line each.
    void write(std::ofstream& stream) const;

    std::string magic() const { return m_magic; }
    size_t width() const { return m_width; }
    size_t height() const { return m_height; }
    size_t maxValue() const { return m_max; }
    size_t bpp() const { return m_bpp; }
    size_t bpl() const { return m_bpl; }
    size_t size() const { return m_size; }
    std::streampos offset() const { return m_offset; }

    /// The magic in upper or lower case.
    bool isP1() const;
    bool isP2() const;
    bool isP3() const;
    bool isP4() const;
    bool isP5() const;
    bool isP6() const;

    /// 1, 8, 24, or 0 for an unknown magic.
    size_t bit_per_pixel() const;
    /// (width + 7) / 8 for one bit per pixel, else width * bpp / 8.
    size_t byte_per_line() const;
    /// height * bpl().
    size_t data_size() const;

    /// Clears the stream state and goes to the stored offset.
    void skip_header(std::ifstream& stream) const;
    /// Consumes the line ends that follow, then whole lines that begin with
    /// '#'; returns the next character without consuming it.
    int skip_comment_line(std::ifstream& stream) const;
    /// Discards the rest of the current line.
    void next_line(std::ifstream& stream) const;

private:
    bool isMagic(char digit) const;

    std::string m_magic;
    size_t m_width;
    size_t m_height;
    size_t m_max;
    size_t m_bpp;
    size_t m_bpl;
    size_t m_size;
    std::streampos m_offset;
};

/// The magic, width, height and maximum value, one labelled line each.
std::ostream& operator<<(std::ostream& os, const Header& header);

} // namespace pnm
} // namespace orvi
