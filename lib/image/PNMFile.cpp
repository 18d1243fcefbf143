/*
 * Loads PBM, PGM and PPM rasters into a buffer that the caller supplies, and writes a header
 * followed by raw bytes. Reading parses the header, tests magic and maximum value, compares the
 * raster size with the bytes left in the file, and only then asks for the buffer. A raw raster is
 * read in one block, a plain one digit by digit through the stream buffer. A Format constant
 * selects which magic digits are accepted and how many values make a pixel.
 */
#include "lib/image/PNMFile.h"

#include "lib/core/Message.h"
#include "lib/image/ImageFileChecks.h"

#include <cstring>
#include <fstream>

namespace orvi {
namespace pnm {

// One value per pixel holds for the bitmap too; the packing of eight pixels into a byte is worked
// out in readFile.
const Format BitmapFormat = {'1', '4', 1, "PBM", {"pbm", "PBM"}};
const Format GraymapFormat = {'2', '5', 1, "PGM", {"pgm", "PGM"}};
const Format PixmapFormat = {'3', '6', 3, "PPM", {"ppm", "PPM"}};

namespace {

bool hasMagic(const Header& header, char digit)
{
    const std::string magic = header.magic();
    return magic.size() == 2 && (magic[0] == 'P' || magic[0] == 'p') && magic[1] == digit;
}

bool isBlank(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The end of the data does not count as blank, so it ends the loop and is returned to the caller.
int nextNonBlank(std::streambuf& in)
{
    int c = in.sbumpc();
    while (isBlank(c))
        c = in.sbumpc();
    return c;
}

/// The low 8 bits of the next unsigned decimal; false at the end of the
/// data or at anything but digits and the white space after them.
bool readPlainByte(std::streambuf& in, unsigned char& value)
{
    int c = nextNonBlank(in);
    if (c < '0' || c > '9')
        return false;
    unsigned int number = 0;
    while (c >= '0' && c <= '9') {
        // Masking at each digit keeps the number from overflowing and gives the same low bits as
        // masking once at the end: 300 goes 3, 30, 44.
        number = (number * 10 + static_cast<unsigned int>(c - '0')) & 0xff;
        c = in.sbumpc();
    }
    // The character after the number is already consumed here, so a blank is used up and anything
    // else, as in "12a", fails.
    if (c != std::char_traits<char>::eof() && !isBlank(c))
        return false;
    value = static_cast<unsigned char>(number);
    return true;
}

/// Plain bitmap: one pixel per digit, white space between digits optional.
bool readPlainBits(std::streambuf& in, const Header& header, unsigned char* bits)
{
    const size_t bpl = header.bpl();
    // The width test ends the loop at once for a bitmap without columns, however large its height
    // is.
    for (size_t y = 0; header.width() > 0 && y < header.height(); ++y) {
        unsigned char* row = bits + y * bpl;
        for (size_t x = 0; x < header.width(); ++x) {
            const int c = nextNonBlank(in);
            if (c < '0' || c > '9')
                return false;
            // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1. Bits are only
            // ever set, so the buffer must arrive cleared.
            if (c == '1')
                row[x / 8] = static_cast<unsigned char>(row[x / 8] | (0x80 >> (x % 8)));
        }
    }
    return true;
}

} // namespace

namespace detail {

bool readFile(const std::string& filename, const Format& format, Header& header,
              unsigned char* (*buffer_for)(void*, size_t), void* context)
{
    std::ifstream stream(filename, std::ios::binary);
    if (!stream.is_open()) {
        ORVI_ERROR("Cannot open %s.", filename.c_str());
        return false;
    }
    const bool parsed = header.read(stream);
    // The magic is tested before the parse result, so that a file of another kind is reported as
    // such and not as a broken header.
    const bool plain = hasMagic(header, format.plain);
    if (!plain && !hasMagic(header, format.raw)) {
        ORVI_ERROR("%s is not %s format.", filename.c_str(), format.name);
        return false;
    }
    if (!parsed) {
        ORVI_ERROR("Cannot read the header of %s.", filename.c_str());
        return false;
    }
    // Bitmaps have no maximum value in their header and it stays 0, so they skip the range test.
    const bool bitmap = format.plain == BitmapFormat.plain;
    if (!bitmap && (header.maxValue() == 0 || header.maxValue() > 255)) {
        ORVI_ERROR("Maximum value %zu of %s is not supported.", header.maxValue(), filename.c_str());
        return false;
    }

    // Every raw byte, and every plain value (at least one character each),
    // must be in the file before the raster is allocated.
    size_t bytes = 0;
    size_t needed = 0;
    // Rounds up to whole bytes without adding to the width, which could overflow: 10 pixels give 1
    // + 1 = 2 bytes.
    const size_t row_units = bitmap ? header.width() / 8 + (header.width() % 8 != 0) : header.width();
    // A 10 x 3 bitmap takes 6 raster bytes, but its plain form needs at least 30 characters in the
    // file.
    const bool fits = image_file::multiply(row_units, format.values_per_pixel, header.height(), bytes) &&
                      image_file::multiply(header.width(), header.height(), format.values_per_pixel, needed);
    if (!fits || (plain ? needed : bytes) > image_file::bytesAfter(stream, header.offset())) {
        ORVI_ERROR("Raster of %s is shorter than %zu x %zu pixels.", filename.c_str(),
                   header.width(), header.height());
        return false;
    }

    unsigned char* buffer = buffer_for(context, bytes);
    // A null buffer is accepted only for an empty raster.
    if (!buffer && bytes > 0)
        return false;
    bool complete;
    if (!plain) {
        stream.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(bytes));
        complete = static_cast<size_t>(stream.gcount()) == bytes;
    } else if (bitmap) {
        complete = readPlainBits(*stream.rdbuf(), header, buffer);
    } else {
        complete = true;
        for (size_t i = 0; complete && i < bytes; ++i)
            complete = readPlainByte(*stream.rdbuf(), buffer[i]);
    }
    if (!complete) {
        ORVI_ERROR("Cannot read the raster of %s.", filename.c_str());
        return false;
    }
    return true;
}

} // namespace detail

bool writeFile(const std::string& filename, const Header& header, const unsigned char* pixels)
{
    std::ofstream stream(filename, std::ios::binary | std::ios::trunc);
    if (!stream.is_open()) {
        ORVI_ERROR("Cannot open %s.", filename.c_str());
        return false;
    }
    header.write(stream);
    stream.write(reinterpret_cast<const char*>(pixels), static_cast<std::streamsize>(header.size()));
    // Closing flushes the buffered bytes, so a failure at that point is still seen by the test
    // below.
    stream.close();
    if (stream.fail()) {
        ORVI_ERROR("Cannot write %s.", filename.c_str());
        return false;
    }
    return true;
}

bool checkFileFormat(const std::string& filename, const Format& format)
{
    std::ifstream stream(filename, std::ios::binary);
    if (!stream.is_open()) {
        ORVI_ERROR("Cannot open %s.", filename.c_str());
        return false;
    }
    // The parse result is not asked for: a file with the right magic passes even when its size is
    // unreadable.
    const Header header(stream);
    return hasMagic(header, format.plain) || hasMagic(header, format.raw);
}

} // namespace pnm
} // namespace orvi
