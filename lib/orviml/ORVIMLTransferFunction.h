// An ORVIML transfer-function document: the resolution, an optional value
// range, and the colours and opacities as control points, as tables in
// DataArray elements, or as one text table of opacity and r, g, b rows. It
// holds what the document says; it builds no table and interpolates nothing.
#pragma once

#include "lib/core/FileFormatBase.h"
#include "lib/core/RGBColor.h"
#include "lib/core/ValueArray.h"
#include "lib/orviml/ORVIMLTag.h"

#include <cstddef>
#include <list>
#include <string>
#include <utility>

namespace orvi {

class ORVIMLTransferFunction : public FileFormatBase {
public:
    /// How write stores the tables: as DataArray element text, or in
    /// external "ascii" or "binary" data files beside the document. Any
    /// other number behaves as Ascii; the fixed underlying type keeps every int
    /// a valid value.
    enum WritingDataType : int { Ascii = 0, ExternalAscii = 1, ExternalBinary = 2 };

    /// (value, opacity) and (value, colour) control points, in document order.
    using OpacityPointList = std::list<std::pair<float, float>>;
    using ColorPointList = std::list<std::pair<float, RGBColor>>;

    /// Resolution 0, range 0 to 0, no points, no tables; not successful.
    ORVIMLTransferFunction();
    /// The same, then read(filename); isSuccess() tells its result.
    explicit ORVIMLTransferFunction(const std::string& filename);

    const char* className() const override;
    ~ORVIMLTransferFunction() override;

    /// Reads the document, adding to what the object holds: point lists
    /// grow, a table the document does not give stays as it was. False, with
    /// reports, at the first step that fails; a table is replaced only by one
    /// read whole. A resolution above TransferFunction::MaxResolution is
    /// refused before anything is stored. A text table or table file must
    /// hold 4 x resolution numbers. A value element that lacks an attribute is reported by its
    /// tag and gives no point. A relative table-file path is taken from the
    /// working directory. The success flag is not touched.
    bool read(const std::string& filename) override;
    /// Writes the map form: control points where there are any, else the
    /// table. False, with a report and nothing written, when the reader
    /// would reject the result (a resolution above MaxResolution, or a table
    /// of the wrong size written in place of points); false, with a report,
    /// when a file cannot be written whole.
    bool write(const std::string& filename) override;

    /// The root tag as the last read left it.
    const orviml::ORVIMLTag& ORVIMLTag() const { return m_orviml_tag; }
    size_t resolution() const { return m_resolution; }
    float minValue() const { return m_min_value; }
    float maxValue() const { return m_max_value; }
    const OpacityPointList& opacityPointList() const { return m_opacity_points; }
    const ColorPointList& colorPointList() const { return m_color_points; }
    /// resolution opacities, entry 0 first.
    const ValueArray<float>& opacities() const { return m_opacities; }
    /// 3 x resolution bytes, r, g, b per entry.
    const ValueArray<unsigned char>& colors() const { return m_colors; }

    /// Appends a point; nothing is clamped.
    void addOpacityPoint(float value, float opacity);
    void addColorPoint(float value, RGBColor color);
    void setResolution(size_t resolution);
    void setRange(float min, float max);
    void setWritingDataType(WritingDataType type);
    /// Each shares the given table (no copy).
    void setOpacities(const ValueArray<float>& opacities);
    void setColors(const ValueArray<unsigned char>& colors);

    /// True when the file name's last extension is "orviml", "ORVIML", "xml"
    /// or "XML".
    static bool CheckFileExtension(const std::string& filename);
    /// True when the document parses and has the root and a TransferFunction
    /// element under it; neither the resolution nor the maps are checked.
    static bool CheckFileFormat(const std::string& filename);

private:
    // The two maps of the element `function`.
    bool readMaps(const TiXmlNode* function);
    // The text table of the element's first child, or of the table file.
    bool readTextTable(const TiXmlNode* function);
    bool readTableFile(const std::string& path);
    // Parses 4 x resolution words into fresh tables and takes them.
    template <typename Words>
    bool takeTable(Words&& next, const char* memoryMessage);

    orviml::ORVIMLTag m_orviml_tag;
    WritingDataType m_writing_type;
    size_t m_resolution;
    float m_min_value;
    float m_max_value;
    OpacityPointList m_opacity_points;
    ColorPointList m_color_points;
    ValueArray<float> m_opacities;
    ValueArray<unsigned char> m_colors;
};

} // namespace orvi
