// Windows bitmap (BMP) files, uncompressed 24-bit colour only: rows stored
// bottom-up as blue, green, red, each padded to four bytes; in memory rows
// run top-down as red, green, blue without padding.
#pragma once

#include "lib/core/FileFormatBase.h"
#include "lib/core/ValueArray.h"
#include "lib/image/FileHeader.h"
#include "lib/image/InfoHeader.h"

#include <cstddef>
#include <fstream>
#include <ostream>
#include <string>

namespace orvi {

class Bmp : public FileFormatBase {
public:
    /// Zero headers, size 0, no pixels; not successful.
    Bmp();
    /// Shares `pixels` (3 * width * height bytes) and fills both headers;
    /// not successful.
    Bmp(size_t width, size_t height, const ValueArray<unsigned char>& pixels);
    /// Reads the file; isSuccess() tells the result.
    explicit Bmp(const std::string& filename);

    /// "orvi::Bmp".
    const char* className() const override;
    ~Bmp() override;

    /// Reads a 24-bit bitmap from the pixel-data offset. False after a report,
    /// keeping the former image, when the file cannot be opened, its headers
    /// are short, it is not 24-bit, it is stored top-down, or its rows are
    /// not all in the file.
    bool read(const std::string& filename) override;
    /// Writes the headers and the rows. False after a report when the file
    /// cannot be opened or written whole, or the size does not fit the
    /// bitmap's 32-bit fields. A successful write leaves the success flag.
    bool write(const std::string& filename) override;

    const bmp::FileHeader& fileHeader() const { return m_file_header; }
    const bmp::InfoHeader& infoHeader() const { return m_info_header; }
    size_t width() const { return m_width; }
    size_t height() const { return m_height; }
    size_t bitsPerPixel() const { return m_bpp; }
    ValueArray<unsigned char> data() const { return m_data; }

    /// True for 24 bits per pixel; otherwise reports "Color bitmap is only
    /// supported." and returns false.
    bool isSupported() const;
    /// Both headers for the stored size (sizes kept modulo 2^32).
    void set_header();
    /// Clears the stream state and goes to the pixel-data offset.
    void skip_header_and_pallete(std::ifstream& stream) const;

    /// True when the last extension is "bmp" or "BMP".
    static bool CheckFileExtension(const std::string& filename);

private:
    bmp::FileHeader m_file_header;
    bmp::InfoHeader m_info_header;
    size_t m_width;
    size_t m_height;
    size_t m_bpp;
    ValueArray<unsigned char> m_data;
};

/// True when the file begins with "BM"; false (with a report when it cannot
/// be opened) otherwise.
bool CheckFileFormat(const std::string& filename);

/// The file header, a line end, then the info header.
std::ostream& operator<<(std::ostream& os, const Bmp& bmp);

} // namespace orvi
