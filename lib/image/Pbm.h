// Bitmap files (PBM, P1 and P4): one bit per pixel, rows from the top, each padded to whole bytes.
#pragma once

#include "lib/core/FileFormatBase.h"
#include "lib/core/BitArray.h"
#include "lib/image/PNMHeader.h"

#include <cstddef>
#include <ostream>
#include <string>

namespace orvi {

/// Pixel (x, y) is bit y * bpl * 8 + x of the array; a set bit is the file's 1.
class Pbm : public FileFormatBase {
public:
    /// Empty header, size 0, no pixels; not successful.
    Pbm();
    /// Shares `pixels` and sets the header for writing; not successful.
    Pbm(size_t width, size_t height, const BitArray& pixels);
    /// Reads the file; isSuccess() tells the result.
    explicit Pbm(const std::string& filename);

    /// "orvi::Pbm".
    const char* className() const override;
    ~Pbm() override;

    /// Reads a plain or raw file; false after a report (see pnm::readFile).
    bool read(const std::string& filename) override;
    /// Writes a raw file; false after a report when it cannot be written whole.
    bool write(const std::string& filename) override;

    const pnm::Header& header() const { return m_header; }
    size_t width() const { return m_width; }
    size_t height() const { return m_height; }
    const BitArray& data() const { return m_data; }

    /// The raw magic with the stored size.
    void set_header();

    /// True when the last extension is "pbm" or "PBM".
    static bool CheckFileExtension(const std::string& filename);
    /// True when the file's magic is this format's plain or raw one.
    static bool CheckFileFormat(const std::string& filename);

private:
    pnm::Header m_header;
    size_t m_width;
    size_t m_height;
    BitArray m_data;
};

/// The header's printout.
std::ostream& operator<<(std::ostream& os, const Pbm& file);

} // namespace orvi
