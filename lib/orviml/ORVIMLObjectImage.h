// An ORVIML image document: one 8-bit gray or 24-bit colour raster, its
// width, height and pixel type, and its pixel bytes (row by row, the bytes
// of one pixel together) as element text or in an external data file.
#pragma once

#include "lib/core/FileFormatBase.h"
#include "lib/core/ValueArray.h"
#include "lib/orviml/ORVIMLTag.h"
#include "lib/orviml/ObjectTag.h"

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

namespace orvi {

class ORVIMLObjectImage : public FileFormatBase {
public:
    /// How write stores the pixel bytes: as element text, or in an external
    /// "ascii" or "binary" data file beside the document. Any other number
    /// behaves as Ascii; the fixed underlying type keeps every int
    /// a valid value.
    enum WritingDataType : int { Ascii = 0, ExternalAscii = 1, ExternalBinary = 2 };

    /// Size 0 x 0, no pixel type, no pixels; not successful.
    ORVIMLObjectImage();
    /// The same, then read(filename); isSuccess() tells its result.
    explicit ORVIMLObjectImage(const std::string& filename);

    const char* className() const override;
    ~ORVIMLObjectImage() override;

    /// Reads the document. False, with reports, at the first step that fails;
    /// what earlier steps stored stays, and the pixels are replaced only by
    /// bytes read whole. A pixel type other than "gray" or "color" is stored
    /// and asks for no bytes. The success flag is not touched.
    bool read(const std::string& filename) override;
    /// Writes the document (and its external data file). False, with a
    /// report and nothing written, when the reader would reject the result:
    /// a pixel type other than "gray" or "color", a size beyond 2147483647,
    /// or pixels that are not width x height x channels bytes. False, with a
    /// report, when a file cannot be written whole.
    bool write(const std::string& filename) override;

    /// The root tag as the last read left it.
    const orviml::ORVIMLTag& ORVIMLTag() const { return m_orviml_tag; }
    /// The Object tag as the last read left it.
    const orviml::ObjectTag& objectTag() const { return m_object_tag; }
    std::uint64_t width() const { return m_width; }
    std::uint64_t height() const { return m_height; }
    const std::string& pixelType() const { return m_pixel_type; }
    const ValueArray<unsigned char>& data() const { return m_data; }

    void setWidth(size_t width);
    void setHeight(size_t height);
    void setPixelType(const std::string& type);
    void setWritingDataType(WritingDataType type);
    /// Shares the given bytes (no copy) and releases the old ones.
    void setData(const ValueArray<unsigned char>& data);

    /// True when the file name's last extension is "orviml", "ORVIML", "xml"
    /// or "XML".
    static bool CheckFileExtension(const std::string& filename);
    /// True when the document parses and has the root, an "Object" of type
    /// "ImageObject" and an "ImageObject" under it.
    static bool CheckFileFormat(const std::string& filename);

private:
    orviml::ORVIMLTag m_orviml_tag;
    orviml::ObjectTag m_object_tag;
    std::uint64_t m_width;
    std::uint64_t m_height;
    std::string m_pixel_type;
    WritingDataType m_writing_type;
    ValueArray<unsigned char> m_data;
};

/// "Width: " and "Height: " lines, then "Pixel type: " and the type with no
/// end of line.
std::ostream& operator<<(std::ostream& os, const ORVIMLObjectImage& image);

} // namespace orvi
