/*
 * Moves a transfer function between an ORVIML document and this object's members. Reading needs
 * the resolution first, since it fixes how many entries a table must have, and then takes the data
 * from one source: the two maps, a table file, or the element's own text. The file and text forms
 * share takeTable, which pulls words from whichever tokenizer the caller hands it. Writing
 * produces the map form and chooses between control points and table separately for colour and
 * opacity. Reading accumulates: points are appended to those already held, and a failure does not
 * undo the steps before it.
 */
#include "lib/orviml/ORVIMLTransferFunction.h"

#include "lib/core/FileHandle.h"
#include "lib/core/Message.h"
#include "lib/core/Tokenizer.h"
#include "lib/object/TransferFunction.h"
#include "lib/orviml/ArrayCounts.h"
#include "lib/orviml/ColorMapTag.h"
#include "lib/orviml/ColorMapValueTag.h"
#include "lib/orviml/DataArrayTag.h"
#include "lib/orviml/DocumentIO.h"
#include "lib/orviml/NumberText.h"
#include "lib/orviml/OpacityMapTag.h"
#include "lib/orviml/OpacityMapValueTag.h"
#include "lib/orviml/TransferFunctionTag.h"
#include "lib/orviml/XMLDocument.h"
#include "lib/orviml/XMLNode.h"

#include <cmath>
#include <cstdio>
#include <new>

namespace orvi {

namespace {

// The shared DataArray preparation takes the writing types by number.
static_assert(ORVIMLTransferFunction::ExternalAscii == 1 &&
                  ORVIMLTransferFunction::ExternalBinary == 2,
              "writing types as DataArrayFor takes them");

// Words of a table file are separated by any white space.
constexpr const char* kFileDelimiters = " \t\n\r\v\f";

// The whole content of an open file in `text`; false when it cannot be read.
// A failed allocation is reported with "Cannot allocate memory for the
// external data.".
bool readWhole(std::FILE* file, std::string* text)
{
    // The length is found by seeking to the end, so the position must go back to the start before
    // the read below.
    if (std::fseek(file, 0, SEEK_END) != 0)
        return false;
    const long length = std::ftell(file);
    // ftell returns -1 on failure; this must be caught before the cast to size_t, which would turn
    // it into a huge size.
    if (length < 0 || std::fseek(file, 0, SEEK_SET) != 0)
        return false;
    try {
        text->resize(static_cast<size_t>(length));
    } catch (const std::bad_alloc&) {
        ORVI_ERROR("Cannot allocate memory for the external data.");
        return false;
    } catch (const std::length_error&) {
        ORVI_ERROR("Cannot allocate memory for the external data.");
        return false;
    }
    // A short read counts as failure. An empty file succeeds with empty text, as zero bytes are
    // asked for and zero arrive; the word count in readTableFile then decides.
    return std::fread(&(*text)[0], 1, text->size(), file) == text->size() &&
           !std::ferror(file);
}

// True when `resolution` is at most TransferFunction::MaxResolution; false,
// with "Invalid 'resolution' value '%zu' in <TransferFunction>: at most %zu is
// accepted.".
bool checkResolution(size_t resolution)
{
    if (resolution > TransferFunction::MaxResolution) {
        ORVI_ERROR("Invalid '%s' value '%zu' in <%s>: at most %zu is accepted.", "resolution",
                   resolution, "TransferFunction", TransferFunction::MaxResolution);
        return false;
    }
    return true;
}

} // namespace

ORVIMLTransferFunction::ORVIMLTransferFunction()
    : m_writing_type(Ascii), m_resolution(0), m_min_value(0.0f), m_max_value(0.0f)
{
}

// Delegating first gives the members their defaults, so read starts from empty lists and a range
// of 0 to 0. Inside a constructor the virtual call reaches this class's read, even when a derived
// object is being built.
ORVIMLTransferFunction::ORVIMLTransferFunction(const std::string& filename)
    : ORVIMLTransferFunction()
{
    m_is_success = read(filename);
}

const char* ORVIMLTransferFunction::className() const
{
    return "orvi::ORVIMLTransferFunction";
}

ORVIMLTransferFunction::~ORVIMLTransferFunction() = default;

// Points stay in the order of the calls and are not sorted. A single point is enough to make write
// use the points and ignore the opacity table.
void ORVIMLTransferFunction::addOpacityPoint(float value, float opacity)
{
    m_opacity_points.emplace_back(value, opacity);
}

void ORVIMLTransferFunction::addColorPoint(float value, RGBColor color)
{
    m_color_points.emplace_back(value, color);
}

// Neither checks the limit nor resizes the tables; write does the checking. After a change here, a
// table set earlier must be replaced by one of the new size unless points stand in for it.
void ORVIMLTransferFunction::setResolution(size_t resolution)
{
    m_resolution = resolution;
}

void ORVIMLTransferFunction::setRange(float min, float max)
{
    m_min_value = min;
    m_max_value = max;
}

void ORVIMLTransferFunction::setWritingDataType(WritingDataType type)
{
    m_writing_type = type;
}

void ORVIMLTransferFunction::setOpacities(const ValueArray<float>& opacities)
{
    m_opacities = opacities;
}

void ORVIMLTransferFunction::setColors(const ValueArray<unsigned char>& colors)
{
    m_colors = colors;
}

bool ORVIMLTransferFunction::read(const std::string& filename)
{
    m_filename = filename;

    XMLDocument document;
    if (!orviml::ReadDocument(filename, &document, &m_orviml_tag))
        return false;
    orviml::TransferFunctionTag function_tag;
    if (!function_tag.read(m_orviml_tag.node())) {
        ORVI_ERROR("Cannot read <%s>.", "TransferFunction");
        return false;
    }
    // There is no fallback to the resolution already held, as there is for the range: a value from
    // an earlier read must not size this document's tables.
    if (!function_tag.hasResolution()) {
        ORVI_ERROR("'resolution' is not specified in <%s>.", "TransferFunction");
        return false;
    }
    // Every table, and every table the transfer function builds from control
    // points, has this many entries: a count alone must not ask for more.
    if (!checkResolution(function_tag.resolution()))
        return false;
    // The new resolution and range stay even if a later step fails. A missing end of the range
    // keeps its earlier value: with 0 to 1 held, a document that gives just a maximum of 5 yields
    // 0 to 5.
    m_resolution = function_tag.resolution();
    if (function_tag.hasMinValue())
        m_min_value = function_tag.minValue();
    if (function_tag.hasMaxValue())
        m_max_value = function_tag.maxValue();

    // The element belongs to the local document, so the helpers that walk it must finish before
    // read returns.
    const TiXmlNode* function = function_tag.node();
    // The order of these tests sets the precedence: maps win over a table file, and a table file
    // wins over text in the element.
    if (orviml::ColorMapTag().isExisted(function))
        return readMaps(function);
    // An OpacityMap without a ColorMap is an error here; otherwise the document would fall through
    // to the table forms and fail with a misleading report.
    if (orviml::OpacityMapTag().isExisted(function)) {
        ORVI_ERROR("Cannot find <%s>.", "ColorMap");
        return false;
    }
    if (function_tag.hasFile())
        return readTableFile(function_tag.file());
    return readTextTable(function);
}

bool ORVIMLTransferFunction::readMaps(const TiXmlNode* function)
{
    // Checked before the colours are read, so that a document lacking its opacity half adds no
    // colour points to the object.
    if (!orviml::OpacityMapTag().isExisted(function)) {
        ORVI_ERROR("Cannot find <%s>.", "OpacityMap");
        return false;
    }

    orviml::ColorMapTag color_map_tag;
    if (!color_map_tag.read(function)) {
        ORVI_ERROR("Cannot read <%s>.", "ColorMap");
        return false;
    }
    const TiXmlNode* color_map = color_map_tag.node();
    // One value element decides for control points, and a DataArray beside it is then ignored. The
    // table is looked for when there is no such element at all.
    if (const TiXmlElement* first = XMLNode::FindChildElement(color_map, "ColorMapValue")) {
        // A value element the tag cannot read is reported by the tag and
        // gives no point: the tag then holds nothing of that element.
        orviml::ColorMapValueTag value_tag;
        for (const TiXmlElement* e = first; e; e = e->NextSiblingElement("ColorMapValue"))
            if (value_tag.read(e))
                m_color_points.emplace_back(value_tag.scalar(), value_tag.color());
    } else {
        // Three bytes per entry: a resolution of 256 needs 768. The local array is assigned to the
        // member after a successful read, so a failed one leaves the old colours in place.
        const size_t n = 3 * m_resolution;
        ValueArray<unsigned char> colors;
        if (!orviml::DataArrayTag().read(color_map, n, &colors)) {
            ORVI_ERROR("Cannot read <%s> for <%s>.", "DataArray", "ColorMap");
            return false;
        }
        m_colors = colors;
    }

    // The colours are already stored by now, and a failure in the opacity half leaves them there.
    orviml::OpacityMapTag opacity_map_tag;
    if (!opacity_map_tag.read(function)) {
        ORVI_ERROR("Cannot read <%s>.", "OpacityMap");
        return false;
    }
    const TiXmlNode* opacity_map = opacity_map_tag.node();
    if (const TiXmlElement* first = XMLNode::FindChildElement(opacity_map, "OpacityMapValue")) {
        orviml::OpacityMapValueTag value_tag;
        // Passing the element pointer selects the overload that reads this very element; the one
        // taking a parent node would search among its children instead.
        for (const TiXmlElement* e = first; e; e = e->NextSiblingElement("OpacityMapValue"))
            if (value_tag.read(e))
                m_opacity_points.emplace_back(value_tag.scalar(), value_tag.opacity());
    } else {
        ValueArray<float> opacities;
        if (!orviml::DataArrayTag().read(opacity_map, m_resolution, &opacities)) {
            ORVI_ERROR("Cannot read <%s> for <%s>.", "DataArray", "OpacityMap");
            return false;
        }
        m_opacities = opacities;
    }
    return true;
}

// The caller must have made sure that `next` can deliver 4 x resolution words, because the loop
// does not test for their end. `memoryMessage` is reported if either allocation fails.
template <typename Words>
bool ORVIMLTransferFunction::takeTable(Words&& next, const char* memoryMessage)
{
    ValueArray<float> opacities;
    ValueArray<unsigned char> colors;
    float* opacity = nullptr;
    unsigned char* color = nullptr;
    try {
        // Fresh arrays are filled rather than the members' own: setOpacities and setColors share
        // tables with their caller, whose data would otherwise be overwritten.
        opacity = opacities.allocate(m_resolution);
        color = colors.allocate(3 * m_resolution);
    } catch (const std::bad_alloc&) {
        ORVI_ERROR("%s", memoryMessage);
        return false;
    }
    for (size_t i = 0; i < m_resolution; ++i) {
        // A row is opacity, r, g, b, and the calls to `next` must keep that order. The row "0.5
        // 255 0 0" at i = 2 puts 0.5 in opacity[2] and 255, 0, 0 in color[6] to color[8].
        opacity[i] = orviml::ToFloat(orviml::ParseReal(next()));
        for (size_t k = 0; k < 3; ++k)
            color[3 * i + k] = orviml::LowByte(orviml::ParseInteger(next()));
    }
    // Both members change together, after the last word has been parsed.
    m_opacities = opacities;
    m_colors = colors;
    return true;
}

bool ORVIMLTransferFunction::readTextTable(const TiXmlNode* function)
{
    const TiXmlText* text = XMLNode::ToText(function);
    if (!text) {
        ORVI_ERROR("No values in <%s>", "TransferFunction");
        return false;
    }
    // Rows are counted before the tables are allocated.
    const size_t n = 4 * m_resolution;
    const size_t held = orviml::CountTokens(text->ValueStr(), orviml::kTypedDelimiters, n);
    // Too few words fail here, before takeTable could run out of them: a resolution of 256 needs
    // 1024. Surplus words are accepted and left unread.
    if (held < n) {
        ORVI_ERROR("<%s> holds %zu values, but %zu are required.", "TransferFunction", held, n);
        return false;
    }
    // The delimiters must be the ones used for counting, or the number of words found could differ
    // from the number checked.
    Tokenizer tokenizer(text->ValueStr(), orviml::kTypedDelimiters);
    return takeTable([&] { return tokenizer.token(); },
                     "Cannot allocate memory for the internal data.");
}

bool ORVIMLTransferFunction::readTableFile(const std::string& path)
{
    // The path is used as given: a relative one starts at the working
    // directory, not at the document's.
    FileHandle file(std::fopen(path.c_str(), "r"));
    if (!file) {
        ORVI_ERROR("Cannot open %s.", path.c_str());
        return false;
    }
    std::string text;
    if (!readWhole(file.get(), &text)) {
        ORVI_ERROR("Cannot read %s.", path.c_str());
        return false;
    }
    // The content is in memory, so the file need not stay open while it is parsed.
    file.reset();

    const size_t n = 4 * m_resolution;
    const size_t held = orviml::CountTokens(text, kFileDelimiters, n);
    if (held < n) {
        ORVI_ERROR("%s holds %zu values, but %zu are required.", path.c_str(), held, n);
        return false;
    }
    Tokenizer tokenizer(text, kFileDelimiters);
    return takeTable([&] { return tokenizer.token(); },
                     "Cannot allocate memory for the external data.");
}

bool ORVIMLTransferFunction::write(const std::string& filename)
{
    m_filename = filename;

    // Refuse what the reader would reject, before any file is written.
    if (!checkResolution(m_resolution))
        return false;
    // A table's size matters just where it will be written; with points present, a stale or empty
    // table does no harm.
    if (m_color_points.empty() &&
        !orviml::CheckWrittenSize("ColorMap", 3 * m_resolution, m_colors.size()))
        return false;
    if (m_opacity_points.empty() &&
        !orviml::CheckWrittenSize("OpacityMap", m_resolution, m_opacities.size()))
        return false;

    XMLDocument document;
    // A local root tag is used so that m_orviml_tag keeps what the last read put there.
    orviml::ORVIMLTag orviml_tag;
    if (!orviml::StartDocument(&document, "orvi::ORVIMLTransferFunction", &orviml_tag))
        return false;
    orviml::TransferFunctionTag function_tag;
    function_tag.setResolution(m_resolution);
    // A range whose ends both lie within 1e-6 of zero stands for no range.
    if (!(std::fabs(static_cast<double>(m_min_value)) < 1e-6 &&
          std::fabs(static_cast<double>(m_max_value)) < 1e-6)) {
        // The ends are written as a pair: 0 to 1 gives both, though the minimum alone is near
        // zero, while 0 to 5e-7 gives neither. A NaN end also leads here, because its comparison
        // is false.
        function_tag.setMinValue(m_min_value);
        function_tag.setMaxValue(m_max_value);
    }
    if (!function_tag.write(orviml_tag.node())) {
        ORVI_ERROR("Cannot write <%s>.", "TransferFunction");
        return false;
    }

    orviml::ColorMapTag color_map_tag;
    if (!color_map_tag.write(function_tag.node())) {
        ORVI_ERROR("Cannot write <%s>.", "ColorMap");
        return false;
    }
    // The writing type plays no part for points, which become child elements whatever it is; it is
    // passed on just for a table.
    if (!m_color_points.empty()) {
        for (const auto& point : m_color_points) {
            orviml::ColorMapValueTag value_tag;
            value_tag.setScalar(point.first);
            value_tag.setColor(point.second);
            if (!value_tag.write(color_map_tag.node())) {
                ORVI_ERROR("Cannot write <%s>.", "ColorMap");
                return false;
            }
        }
    } else if (!orviml::WriteDataArray(m_writing_type, filename, "cmap", color_map_tag.node(),
                                       m_colors, "ColorMap")) {
        return false;
    }

    orviml::OpacityMapTag opacity_map_tag;
    if (!opacity_map_tag.write(function_tag.node())) {
        ORVI_ERROR("Cannot write <%s>.", "OpacityMap");
        return false;
    }
    if (!m_opacity_points.empty()) {
        for (const auto& point : m_opacity_points) {
            orviml::OpacityMapValueTag value_tag;
            value_tag.setScalar(point.first);
            value_tag.setOpacity(point.second);
            if (!value_tag.write(opacity_map_tag.node())) {
                ORVI_ERROR("Cannot write <%s>.", "OpacityMap");
                return false;
            }
        }
    } else if (!orviml::WriteDataArray(m_writing_type, filename, "omap", opacity_map_tag.node(),
                                       m_opacities, "OpacityMap")) {
        return false;
    }
    // The document is saved last, when both maps are in the tree, so a failure above returns
    // without reaching this call.
    return document.write(filename);
}

bool ORVIMLTransferFunction::CheckFileExtension(const std::string& filename)
{
    return orviml::HasDocumentExtension(filename);
}

bool ORVIMLTransferFunction::CheckFileFormat(const std::string& filename)
{
    XMLDocument document;
    orviml::ORVIMLTag orviml_tag;
    if (!orviml::FindDocument(filename, &document, &orviml_tag))
        return false;
    orviml::TransferFunctionTag function_tag;
    // Finding the element is the whole test, so a document without 'resolution' passes here
    // although read refuses it.
    return function_tag.read(orviml_tag.node());
}

} // namespace orvi
