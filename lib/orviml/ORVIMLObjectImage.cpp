/*
 * Moves an image between memory and an XML document of nested elements: Object, ImageObject, Pixel
 * and its DataArray. read walks down that chain, each tag giving the node in which the next is
 * looked up, and stores size, pixel type and bytes as it goes. write first checks these members
 * against each other, then builds the same chain from the top and saves the document last. Both
 * directions size the raster with the same two helpers, so the byte count asked for in reading is
 * the one demanded in writing.
 */
#include "lib/orviml/ORVIMLObjectImage.h"

#include "lib/core/Message.h"
#include "lib/orviml/ArrayCounts.h"
#include "lib/orviml/DataArrayTag.h"
#include "lib/orviml/DocumentIO.h"
#include "lib/orviml/ImageObjectTag.h"
#include "lib/orviml/PixelTag.h"
#include "lib/orviml/XMLDocument.h"

#include <cstdint>

namespace orvi {

namespace {

// The shared DataArray preparation takes the writing types by number.
static_assert(ORVIMLObjectImage::ExternalAscii == 1 && ORVIMLObjectImage::ExternalBinary == 2,
              "writing types as DataArrayFor takes them");

// Bytes per pixel of a pixel type; 0 for a text other than "gray" or "color".
std::uint64_t channelsOf(const std::string& type)
{
    if (type == "gray")
        return 1;
    if (type == "color")
        return 3;
    // The callers treat 0 differently: read goes on with a byte count of 0, while write refuses
    // the type.
    return 0;
}

// width x height x channels as a byte count; false, with a report, when it
// does not fit.
bool byteCount(std::uint64_t width, std::uint64_t height, std::uint64_t channels, size_t* n)
{
    std::uint64_t pixels = 0;
    std::uint64_t bytes = 0;
    // The pixel count must pass its own overflow check before it is multiplied again. A 4 x 3
    // "color" image gives 12 pixels, then 36 bytes. The SIZE_MAX test matters where size_t is
    // narrower than 64 bits.
    if (!orviml::MultiplyCounts(width, height, &pixels) ||
        !orviml::MultiplyCounts(pixels, channels, &bytes) || bytes > SIZE_MAX) {
        ORVI_ERROR("The number of values for <%s> is too large.", "Pixel");
        return false;
    }
    *n = static_cast<size_t>(bytes);
    return true;
}

} // namespace

ORVIMLObjectImage::ORVIMLObjectImage() : m_width(0), m_height(0), m_writing_type(Ascii)
{
}

ORVIMLObjectImage::ORVIMLObjectImage(const std::string& filename) : ORVIMLObjectImage()
{
    // The flag is set here and not in read, so a later direct call of read leaves it at this
    // result.
    m_is_success = read(filename);
}

const char* ORVIMLObjectImage::className() const
{
    return "orvi::ORVIMLObjectImage";
}

ORVIMLObjectImage::~ORVIMLObjectImage() = default;

// The setters for size, type and pixels check nothing and can be called in any order; whether they
// agree is decided in write.
void ORVIMLObjectImage::setWidth(size_t width)
{
    m_width = width;
}

void ORVIMLObjectImage::setHeight(size_t height)
{
    m_height = height;
}

void ORVIMLObjectImage::setPixelType(const std::string& type)
{
    m_pixel_type = type;
}

void ORVIMLObjectImage::setWritingDataType(WritingDataType type)
{
    m_writing_type = type;
}

void ORVIMLObjectImage::setData(const ValueArray<unsigned char>& data)
{
    m_data = data;
}

bool ORVIMLObjectImage::read(const std::string& filename)
{
    // Stored before anything can fail, so the name changes even when the read does not succeed.
    m_filename = filename;

    XMLDocument document;
    if (!orviml::ReadObjectDocument(filename, &document, &m_orviml_tag, &m_object_tag))
        return false;

    orviml::ImageObjectTag image_tag;
    if (!image_tag.read(m_object_tag.node())) {
        ORVI_ERROR("Cannot read <%s>.", "ImageObject");
        return false;
    }
    // The flag is tested, not the value, so a written width of "0" is accepted and leads to an
    // empty raster.
    if (!image_tag.hasWidth()) {
        ORVI_ERROR("'width' is not specified in <%s>.", "ImageObject");
        return false;
    }
    // Stored before the height is known: if 'height' is missing, the object keeps the new width
    // beside its old height.
    m_width = image_tag.width();
    if (!image_tag.hasHeight()) {
        ORVI_ERROR("'height' is not specified in <%s>.", "ImageObject");
        return false;
    }
    m_height = image_tag.height();

    orviml::PixelTag pixel_tag;
    if (!pixel_tag.read(image_tag.node())) {
        ORVI_ERROR("Cannot read <%s>.", "Pixel");
        return false;
    }
    if (!pixel_tag.hasType()) {
        ORVI_ERROR("'type' is not specified in <%s>.", "Pixel");
        return false;
    }
    m_pixel_type = pixel_tag.type();

    // The DataArray read bounds the byte count by what it reads from (a data
    // file by its length, element text by its values or the repeat bound)
    // before allocating.
    size_t n = 0;
    ValueArray<unsigned char> data;
    // The order matters: n is valid only once byteCount has succeeded, and the DataArray read
    // needs it. When the count does not fit, two reports follow, the one from byteCount and the
    // one below.
    if (!byteCount(m_width, m_height, channelsOf(m_pixel_type), &n) ||
        !orviml::DataArrayTag().read(pixel_tag.node(), n, &data)) {
        ORVI_ERROR("Cannot read <%s> for <%s>.", "DataArray", "Pixel");
        return false;
    }
    m_data = data;
    return true;
}

bool ORVIMLObjectImage::write(const std::string& filename)
{
    m_filename = filename;

    // Refuse what the reader would reject, before any file is written.
    if (m_pixel_type.empty()) {
        // An empty type would also give 0 channels below; testing it first lets the report say
        // that it is missing rather than unknown.
        ORVI_ERROR("'type' is not specified in <%s>.", "Pixel");
        return false;
    }
    const std::uint64_t channels = channelsOf(m_pixel_type);
    if (channels == 0) {
        ORVI_ERROR("Unknown pixel type '%s' in <%s>.", m_pixel_type.c_str(), "Pixel");
        return false;
    }
    size_t n = 0;
    // Each size is checked alone before the product, and byteCount must fill n before it is
    // compared with the pixels held. For 4 x 3 "gray", m_data must hold 12 bytes, for "color" 36.
    if (!orviml::CheckWrittenCount("width", m_width, "ImageObject") ||
        !orviml::CheckWrittenCount("height", m_height, "ImageObject") ||
        !byteCount(m_width, m_height, channels, &n) ||
        !orviml::CheckWrittenSize("Pixel", n, m_data.size()))
        return false;

    XMLDocument document;
    orviml::ORVIMLTag orviml_tag;
    if (!orviml::StartDocument(&document, "orvi::ORVIMLObjectImage", &orviml_tag))
        return false;
    orviml::ObjectTag object_tag;
    if (!orviml::WriteObject(&orviml_tag, "ImageObject", &object_tag))
        return false;
    // Each element is written before its children, because its node() is the parent they are added
    // to.
    orviml::ImageObjectTag image_tag;
    image_tag.setWidth(m_width);
    image_tag.setHeight(m_height);
    if (!image_tag.write(object_tag.node())) {
        ORVI_ERROR("Cannot write <%s>.", "ImageObject");
        return false;
    }
    orviml::PixelTag pixel_tag;
    pixel_tag.setType(m_pixel_type);
    if (!pixel_tag.write(image_tag.node())) {
        ORVI_ERROR("Cannot write <%s>.", "Pixel");
        return false;
    }

    if (!orviml::WriteDataArray(m_writing_type, filename, "pixel", pixel_tag.node(), m_data,
                                "Pixel"))
        return false;
    // Saving comes last, so a failure in any step above returns before the document is saved.
    return document.write(filename);
}

bool ORVIMLObjectImage::CheckFileExtension(const std::string& filename)
{
    return orviml::HasDocumentExtension(filename);
}

bool ORVIMLObjectImage::CheckFileFormat(const std::string& filename)
{
    XMLDocument document;
    orviml::ORVIMLTag orviml_tag;
    orviml::ObjectTag object_tag;
    if (!orviml::FindObjectDocument(filename, &document, &orviml_tag, &object_tag))
        return false;
    orviml::ImageObjectTag image_tag;
    // Neither hasWidth() nor hasHeight() is asked and <Pixel> is not looked up, so a document
    // accepted here can still fail in read.
    return image_tag.read(object_tag.node()) && object_tag.type() == "ImageObject";
}

std::ostream& operator<<(std::ostream& os, const ORVIMLObjectImage& image)
{
    os << "Width: " << image.width() << std::endl;
    os << "Height: " << image.height() << std::endl;
    os << "Pixel type: " << image.pixelType();
    return os;
}

} // namespace orvi
