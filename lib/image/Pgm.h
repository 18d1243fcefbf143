// Graymap files (PGM, P2 and P5): one byte per pixel, rows from the top.
#pragma once

#include "lib/core/FileFormatBase.h"
#include "lib/core/ValueArray.h"
#include "lib/image/PNMHeader.h"

#include <cstddef>
#include <ostream>
#include <string>

namespace orvi {

/// Samples are bytes; the maximum value is read but never scales them.
class Pgm : public FileFormatBase {
public:
    /// Empty header, size 0, no pixels; not successful.
    Pgm();
    /// Shares `pixels` and sets the header for writing; not successful.
    Pgm(size_t width, size_t height, const ValueArray<unsigned char>& pixels);
    /// Reads the file; isSuccess() tells the result.
    explicit Pgm(const std::string& filename);

    /// "orvi::Pgm".
    const char* className() const override;
    ~Pgm() override;

    /// Reads a plain or raw file; false after a report (see pnm::readFile).
    bool read(const std::string& filename) override;
    /// Writes a raw file; false after a report when it cannot be written whole.
    bool write(const std::string& filename) override;

    const pnm::Header& header() const { return m_header; }
    size_t width() const { return m_width; }
    size_t height() const { return m_height; }
    const ValueArray<unsigned char>& data() const { return m_data; }

    /// The raw magic with the stored size.
    void set_header();

    /// True when the last extension is "pgm" or "PGM".
    static bool CheckFileExtension(const std::string& filename);
    /// True when the file's magic is this format's plain or raw one.
    static bool CheckFileFormat(const std::string& filename);

private:
    pnm::Header m_header;
    size_t m_width;
    size_t m_height;
    ValueArray<unsigned char> m_data;
};

/// The header's printout.
std::ostream& operator<<(std::ostream& os, const Pgm& file);

} // namespace orvi
