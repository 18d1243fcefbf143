// What the PBM, PGM and PPM classes hold and do alike: the header, the size
// and the pixels; reading the plain or raw variant of one format, writing
// the raw one; the extension and format tests.
#pragma once

#include "lib/core/BitArray.h"
#include "lib/core/FileFormatBase.h"
#include "lib/core/ValueArray.h"
#include "lib/image/PNMFile.h"
#include "lib/image/PNMHeader.h"

#include <cstddef>
#include <string>

namespace orvi {
namespace pnm {

/// The file-format class of `format` over its pixel array `Pixels`
/// (a BitArray for the bitmap, bytes otherwise). The classes derive from it
/// and add their className.
template <typename Pixels, const Format& format>
class ImageFile : public FileFormatBase {
public:
    /// Empty header, size 0, no pixels; not successful.
    ImageFile();
    /// Shares `pixels` and sets the header for writing; not successful.
    ImageFile(size_t width, size_t height, const Pixels& pixels);
    /// Reads the file; isSuccess() tells the result.
    explicit ImageFile(const std::string& filename);
    ~ImageFile() override;

    /// Reads a plain or raw file; false after a report (see pnm::readFile).
    bool read(const std::string& filename) override;
    /// Writes a raw file; false after a report when it cannot be written whole.
    bool write(const std::string& filename) override;

    const Header& header() const { return m_header; }
    size_t width() const { return m_width; }
    size_t height() const { return m_height; }
    const Pixels& data() const { return m_data; }

    /// The raw magic with the stored size.
    void set_header();

    /// True when the last extension is one of the format's two.
    static bool CheckFileExtension(const std::string& filename);
    /// True when the file's magic is this format's plain or raw one.
    static bool CheckFileFormat(const std::string& filename);

private:
    Header m_header;
    size_t m_width;
    size_t m_height;
    Pixels m_data;
};

extern template class ImageFile<BitArray, BitmapFormat>;
extern template class ImageFile<ValueArray<unsigned char>, GraymapFormat>;
extern template class ImageFile<ValueArray<unsigned char>, PixmapFormat>;

} // namespace pnm
} // namespace orvi
