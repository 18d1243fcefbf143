// Reader of uncompressed, strip-organised, little-endian TIFF images: 8-bit
// gray, 16-bit gray and 24-bit RGB, from the first image file directory,
// into one block of raw samples as stored.
#pragma once

#include "lib/core/FileFormatBase.h"
#include "lib/image/ImageFileDirectory.h"
#include "lib/image/TIFFHeader.h"
#include "lib/object/AnyValueArray.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <ostream>
#include <string>

namespace orvi {

/// Samples are copied as stored: WhiteIsZero is not inverted, 16-bit samples
/// keep the file's byte order, and Orientation and RowsPerStrip are not
/// applied. Layouts the copy would misread (big-endian files, separate
/// planes, bit-reversed bytes, compression) are refused. Writing TIFF files
/// is not provided.
class Tiff : public FileFormatBase {
public:
    enum ColorMode : std::uint32_t { UnknownColorMode = 0, Gray8 = 1, Gray16 = 2, Color24 = 3 };

    /// Size, bits and colour mode 0, no entries, no data; not successful.
    Tiff();
    /// The same, then read(filename); isSuccess() tells its result.
    explicit Tiff(const std::string& filename);

    /// "orvi::Tiff".
    const char* className() const override;
    ~Tiff() override;

    /// Reads header, IFD 0 and the strips; false after a report when the
    /// file cannot be opened, its header or IFD 0 is short, its layout is
    /// refused, or its strips do not hold the image whole. A layout of no
    /// known colour mode reads as UnknownColorMode with no data.
    bool read(const std::string& filename) override;
    /// Writes nothing: reports "Write-method for %s is not implemented." and
    /// returns false.
    bool write(const std::string& filename) override;

    const tiff::Header& header() const { return m_header; }
    const tiff::ImageFileDirectory& ifd() const { return m_ifd; }
    size_t width() const { return m_width; }
    size_t height() const { return m_height; }
    size_t bitsPerSample() const { return m_bits_per_sample; }
    ColorMode colorMode() const { return m_color_mode; }
    /// The samples, sharing the block: unsigned char for Gray8 and Color24,
    /// unsigned short for Gray16.
    AnyValueArray rawData() const { return m_raw_data; }

    /// False, after "Not supported compressed TIFF image.", when Compression
    /// is present and not 1.
    bool isSupported() const;
    /// True when PhotometricInterpretation is 0: gray samples with white at 0.
    bool isWhiteIsZero() const;

    // Fresh lookups in IFD 0; an entry without values counts as absent.
    size_t get_width() const;
    size_t get_height() const;
    size_t get_bits_per_sample() const;
    size_t get_samples_per_pixel() const;
    size_t get_photometirc_interpretation() const;
    size_t get_rows_per_strip() const;
    size_t get_compression_mode() const;
    AnyValueArray get_strip_offsets() const;
    AnyValueArray get_strip_bytes() const;
    ColorMode get_color_mode() const;
    /// The strips read into one block for the stored size and colour mode,
    /// in the order of StripOffsets; an untyped empty array for
    /// UnknownColorMode, and after a report when the strips do not hold the
    /// image.
    AnyValueArray get_raw_data(std::ifstream& stream) const;

    /// True when the last extension is "tiff", "TIFF", "tif" or "TIF".
    static bool CheckFileExtension(const std::string& filename);
    /// True when the file opens and holds an 8-byte header.
    static bool CheckFileFormat(const std::string& filename);

private:
    /// The first entry of the tag when it holds values, or null.
    const tiff::Entry* lookup(unsigned short tag) const;

    tiff::Header m_header;
    tiff::ImageFileDirectory m_ifd;
    size_t m_width;
    size_t m_height;
    size_t m_bits_per_sample;
    ColorMode m_color_mode;
    AnyValueArray m_raw_data;
};

/// The header, a line end, then the entries of IFD 0 separated by line ends.
std::ostream& operator<<(std::ostream& os, const Tiff& tiff);

} // namespace orvi
