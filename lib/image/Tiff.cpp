/*
 * Loads a strip-based TIFF image into one contiguous block of samples. read() parses the header
 * and the directory, refuses layouts it cannot copy, then fills the size, bits and colour mode
 * before it calls get_raw_data(), which works from those members and not from fresh lookups.
 * Directory values are reached through lookup(), so a tag without values behaves like a missing
 * one. A read that fails keeps the previous size, mode and samples, although the header and
 * directory may already be those of the new file.
 */
#include "lib/image/Tiff.h"

#include "lib/core/File.h"
#include "lib/core/Message.h"
#include "lib/image/ImageFileChecks.h"

#include <algorithm>
#include <limits>

namespace orvi {

namespace {

enum TagId : unsigned short {
    ImageWidth = 256,
    ImageLength = 257,
    BitsPerSample = 258,
    Compression = 259,
    PhotometricInterpretation = 262,
    FillOrder = 266,
    StripOffsets = 273,
    SamplesPerPixel = 277,
    RowsPerStrip = 278,
    StripByteCounts = 279,
    PlanarConfiguration = 284,
};

/// The first value of a Short or Long entry; 0 for other types.
size_t shortOrLong(const tiff::Entry& entry)
{
    // 3 and 4 are the TIFF field type codes of SHORT and LONG; sizes and row counts may be stored
    // as either.
    return entry.type() == 3 || entry.type() == 4 ? entry.unsignedValue(0) : 0;
}

} // namespace

Tiff::Tiff()
    : m_header(), m_ifd(), m_width(0), m_height(0), m_bits_per_sample(0),
      m_color_mode(UnknownColorMode), m_raw_data()
{
}

Tiff::Tiff(const std::string& filename) : Tiff()
{
    m_is_success = read(filename);
}

const char* Tiff::className() const
{
    return "orvi::Tiff";
}

Tiff::~Tiff() = default;

bool Tiff::read(const std::string& filename)
{
    m_filename = filename;
    m_is_success = false;
    std::ifstream stream(filename, std::ios::binary);
    if (!stream.is_open()) {
        ORVI_ERROR("Cannot open %s.", filename.c_str());
        return false;
    }
    if (!m_header.read(stream)) {
        ORVI_ERROR("Cannot read header.");
        return false;
    }
    // "MM" is the same byte twice, so it gives 19789 in either byte order and can be recognised
    // although the header was read as little-endian.
    if (m_header.magic() == tiff::Header::BigEndian) {
        ORVI_ERROR("Not supported big-endian TIFF image.");
        return false;
    }
    // A second read starts from an empty directory.
    m_ifd = tiff::ImageFileDirectory();
    if (!m_ifd.read(stream)) {
        ORVI_ERROR("Cannot read IFD.");
        return false;
    }
    if (!isSupported())
        return false;
    const tiff::Entry* fill_order = lookup(FillOrder);
    if (fill_order && fill_order->unsignedShort(0) == 2) {
        ORVI_ERROR("Not supported bit-reversed TIFF image.");
        return false;
    }
    const tiff::Entry* planar = lookup(PlanarConfiguration);
    // With one sample per pixel, separate planes and interleaved samples are the same bytes, so
    // the planar setting matters only from two samples up.
    if (planar && planar->unsignedShort(0) == 2 && get_samples_per_pixel() > 1) {
        ORVI_ERROR("Not supported planar TIFF image.");
        return false;
    }

    // get_raw_data() takes its size and mode from the members, so they are overwritten before the
    // strips are read; the old values are kept here to be put back if that fails.
    const size_t width = m_width, height = m_height, bits = m_bits_per_sample;
    const ColorMode mode = m_color_mode;
    m_width = get_width();
    m_height = get_height();
    m_bits_per_sample = get_bits_per_sample();
    // Has to follow the assignment of the bits: get_color_mode() prefers a non-zero
    // m_bits_per_sample and would otherwise judge this file by the bits of the previous one.
    m_color_mode = get_color_mode();
    AnyValueArray raw = get_raw_data(stream);
    // An untyped array is a failure only for a known colour mode. For an unknown one it is the
    // expected result, and the read succeeds without samples.
    if (m_color_mode != UnknownColorMode && !raw.typeInfo()) {
        m_width = width;
        m_height = height;
        m_bits_per_sample = bits;
        m_color_mode = mode;
        return false;
    }
    m_raw_data = raw;
    m_is_success = true;
    return true;
}

bool Tiff::write(const std::string& filename)
{
    m_filename = filename;
    m_is_success = false;
    ORVI_ERROR("Write-method for %s is not implemented.", filename.c_str());
    return false;
}

bool Tiff::isSupported() const
{
    if (get_compression_mode() != 1) {
        ORVI_ERROR("Not supported compressed TIFF image.");
        return false;
    }
    return true;
}

bool Tiff::isWhiteIsZero() const
{
    const tiff::Entry* entry = lookup(PhotometricInterpretation);
    return entry && entry->unsignedShort(0) == 0;
}

const tiff::Entry* Tiff::lookup(unsigned short tag) const
{
    const tiff::Entry* entry = m_ifd.find(tag);
    // Dropping empty entries here lets callers ask for value 0 without checking the count
    // themselves.
    return entry && entry->values().size() > 0 ? entry : nullptr;
}

size_t Tiff::get_width() const
{
    const tiff::Entry* entry = lookup(ImageWidth);
    if (!entry) {
        ORVI_ERROR("Cannot find the image width in 0th-IFD.");
        return 0;
    }
    return shortOrLong(*entry);
}

size_t Tiff::get_height() const
{
    const tiff::Entry* entry = lookup(ImageLength);
    if (!entry) {
        ORVI_ERROR("Cannot find the image height in 0th-IFD.");
        return 0;
    }
    return shortOrLong(*entry);
}

size_t Tiff::get_bits_per_sample() const
{
    const tiff::Entry* entry = lookup(BitsPerSample);
    if (!entry)
        return 1;
    // The entry holds one number per sample, so the sum is the bits per pixel: 8, 8, 8 gives 24,
    // the value get_color_mode() expects for Color24.
    size_t sum = 0;
    for (size_t i = 0; i < entry->values().size(); ++i)
        sum += entry->unsignedShort(i);
    return sum;
}

size_t Tiff::get_samples_per_pixel() const
{
    const tiff::Entry* entry = lookup(SamplesPerPixel);
    return entry ? entry->unsignedShort(0) : 1;
}

size_t Tiff::get_photometirc_interpretation() const
{
    const tiff::Entry* entry = lookup(PhotometricInterpretation);
    if (!entry) {
        ORVI_ERROR("Cannot find the photometric interpretation in 0th-IFD.");
        return 0;
    }
    return entry->unsignedShort(0);
}

size_t Tiff::get_rows_per_strip() const
{
    const tiff::Entry* entry = lookup(RowsPerStrip);
    // The TIFF default is 2^32 - 1 rows, which means that the whole image is a single strip.
    return entry ? shortOrLong(*entry) : std::numeric_limits<std::uint32_t>::max();
}

size_t Tiff::get_compression_mode() const
{
    const tiff::Entry* entry = lookup(Compression);
    return entry ? entry->unsignedShort(0) : 1;
}

AnyValueArray Tiff::get_strip_offsets() const
{
    const tiff::Entry* entry = lookup(StripOffsets);
    if (!entry) {
        ORVI_ERROR("Cannot find the strip offsets in 0th-IFD.");
        return AnyValueArray();
    }
    return entry->values();
}

AnyValueArray Tiff::get_strip_bytes() const
{
    const tiff::Entry* entry = lookup(StripByteCounts);
    if (!entry) {
        ORVI_ERROR("Cannot find the strip bytes counts in 0th-IFD.");
        return AnyValueArray();
    }
    return entry->values();
}

Tiff::ColorMode Tiff::get_color_mode() const
{
    const size_t bits = m_bits_per_sample != 0 ? m_bits_per_sample : get_bits_per_sample();
    const size_t samples = get_samples_per_pixel();
    ColorMode layout = UnknownColorMode;
    if (samples == 1)
        layout = bits == 8 ? Gray8 : bits == 16 ? Gray16 : UnknownColorMode;
    else if (samples == 3)
        layout = bits == 24 ? Color24 : UnknownColorMode;

    // A missing entry is reported but comes back as 0, so a gray image without it is still
    // accepted below.
    const size_t photometric = get_photometirc_interpretation();
    if (photometric == 2)
        return layout == Color24 ? Color24 : UnknownColorMode;
    // Interpretations above 2, such as palette images (3), end without a report, and read() then
    // succeeds with no samples.
    if (photometric > 2)
        return UnknownColorMode;
    // Only 0 and 1, the two gray interpretations, get this far, so a 24-bit layout is rejected
    // here.
    if (layout == Gray8 || layout == Gray16)
        return layout;
    ORVI_ERROR("Incorrect the photometric interpretation.");
    return UnknownColorMode;
}

AnyValueArray Tiff::get_raw_data(std::ifstream& stream) const
{
    const AnyValueArray offsets = get_strip_offsets();
    const AnyValueArray counts = get_strip_bytes();
    const ColorMode mode = m_color_mode;
    if (mode == UnknownColorMode)
        return AnyValueArray();
    // Strips without a byte count do not count.
    const size_t strips = std::min(offsets.size(), counts.size());
    if (strips == 0)
        return AnyValueArray();
    // At least one strip means that both arrays have values, so neither lookup can return null.
    const tiff::Entry& offset_entry = *lookup(StripOffsets);
    const tiff::Entry& count_entry = *lookup(StripByteCounts);

    const size_t sample_bytes = mode == Gray16 ? 2 : 1;
    const size_t samples_per_pixel = mode == Color24 ? 3 : 1;
    const size_t file_size = image_file::fileSize(stream);
    size_t needed = 0;
    // The byte count, for example 640 x 480 x 3 = 921600, is compared with the file size before
    // the allocation, so wrong dimensions cannot request more memory than the file has bytes.
    if (!image_file::multiply(m_width, m_height, samples_per_pixel * sample_bytes, needed) ||
        needed > file_size) {
        ORVI_ERROR("Strips of %s supply fewer bytes than the image needs.", m_filename.c_str());
        return AnyValueArray();
    }
    AnyValueArray raw;
    void* block = mode == Gray16 ? raw.allocate<unsigned short>(needed / 2)
                                 : raw.allocate<unsigned char>(needed);
    if (!block)
        return AnyValueArray();
    char* bytes = static_cast<char*>(block);
    size_t written = 0;
    // Stops as soon as the image is full; further strips are not even checked.
    for (size_t i = 0; i < strips && written < needed; ++i) {
        const size_t offset = offset_entry.unsignedValue(i);
        const size_t count = count_entry.unsignedValue(i);
        // Subtracting after the first test avoids an overflowing offset + count. With 1000 bytes
        // in the file, offset 900 and count 200 fail because only 100 remain.
        if (offset > file_size || count > file_size - offset) {
            ORVI_ERROR("Strip %zu of %s lies beyond the end of the file.", i, m_filename.c_str());
            return AnyValueArray();
        }
        const size_t taken = std::min(count, needed - written);
        // An end-of-file or fail state left by an earlier read would make the next read fail.
        stream.clear();
        stream.seekg(static_cast<std::streamoff>(offset), std::ios::beg);
        stream.read(bytes + written, static_cast<std::streamsize>(taken));
        if (static_cast<size_t>(stream.gcount()) != taken) {
            ORVI_ERROR("Strip %zu of %s lies beyond the end of the file.", i, m_filename.c_str());
            return AnyValueArray();
        }
        // An odd trailing byte of a 16-bit strip is not counted, so the next strip overwrites it
        // and starts on a whole sample: 5 bytes taken advance by 4.
        written += mode == Gray16 ? taken & ~size_t(1) : taken;
    }
    if (written < needed) {
        ORVI_ERROR("Strips of %s supply fewer bytes than the image needs.", m_filename.c_str());
        return AnyValueArray();
    }
    return raw;
}

bool Tiff::CheckFileExtension(const std::string& filename)
{
    const std::string extension = File(filename).extension();
    return extension == "tiff" || extension == "TIFF" || extension == "tif" || extension == "TIF";
}

bool Tiff::CheckFileFormat(const std::string& filename)
{
    std::ifstream stream(filename, std::ios::binary);
    if (!stream.is_open()) {
        ORVI_ERROR("Cannot open %s.", filename.c_str());
        return false;
    }
    // Only the length decides, so a pass does not promise that read() will accept the file.
    return tiff::Header().read(stream);
}

std::ostream& operator<<(std::ostream& os, const Tiff& tiff)
{
    os << tiff.header() << '\n';
    bool first = true;
    for (const tiff::Entry& entry : tiff.ifd().entryList()) {
        // The separator goes before each entry except the first, so the output does not end in an
        // extra line end.
        if (!first)
            os << '\n';
        os << entry;
        first = false;
    }
    return os;
}

} // namespace orvi
