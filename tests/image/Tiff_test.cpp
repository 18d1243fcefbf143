// The TIFF structures (header, entries, directory), the tag dictionary and
// the TIFF reader: hand-made files for the layouts the reader must take or
// refuse, and files from libtiff's and ImageMagick's tools read to the
// pixels of the netpbm images they were made from.
#include "lib/image/Entry.h"
#include "lib/image/ImageFileDirectory.h"
#include "lib/image/TIFFHeader.h"
#include "lib/image/TagDictionary.h"
#include "lib/image/Tiff.h"
#include "tests/image/ImageTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace image_test;

// Low byte first, and anything above bit 15 is dropped: 300 (0x012C) gives the bytes 2C 01, and
// 65536 gives 00 00. The braces build a string of exactly two characters, so a zero byte stays in
// it as data.
std::string le16(std::uint32_t v)
{
    return std::string{static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff)};
}

// The low half goes before the high half, so 0x12345678 becomes 78 56 34 12.
std::string le32(std::uint32_t v)
{
    return le16(v & 0xffff) + le16(v >> 16);
}

/// One directory entry to build: its tag, type code and the bytes of its
/// values (count values of the type's size).
struct Field {
    // The tests override fields by their position in a vector, and nothing here ties `count` to
    // the length of `values`. A test can therefore state a count that its bytes do not match, and
    // `tiffFile` writes both as given.
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    std::string values;
};

// Type code 3 is the TIFF Short, two bytes a value. Up to two of them fit inside an entry; three,
// such as the bits of an RGB pixel, take 6 bytes and land after the directory.
Field shorts(std::uint16_t tag, const std::vector<std::uint32_t>& values)
{
    std::string bytes;
    for (std::uint32_t v : values)
        bytes += le16(v);
    return {tag, 3, static_cast<std::uint32_t>(values.size()), bytes};
}

// Type code 4 is the TIFF Long, four bytes a value, so a single one stays inside the entry and two
// or more are stored at an offset.
Field longs(std::uint16_t tag, const std::vector<std::uint32_t>& values)
{
    std::string bytes;
    for (std::uint32_t v : values)
        bytes += le32(v);
    return {tag, 4, static_cast<std::uint32_t>(values.size()), bytes};
}

/// A little-endian TIFF file: the header, `data` from byte 8 (so a strip at
/// position p of `data` lies at offset 8 + p), IFD 0, then the values that
/// do not fit an entry.
std::string tiffFile(const std::string& data, const std::vector<Field>& fields)
{
    // The directory starts right after the data, with no padding to an even offset.
    const size_t ifd = 8 + data.size();
    // The directory takes 2 bytes for the entry count, 12 for each entry and 4 for the offset of
    // the next directory. With 12 data bytes and 7 fields, `ifd` is 20 and `values_at` is 20 + 2 +
    // 84 + 4 = 110.
    const size_t values_at = ifd + 2 + 12 * fields.size() + 4;
    std::string entries, values;
    // Entries are written in the order given, not sorted by tag, which lets a test place them out
    // of order.
    for (const Field& f : fields) {
        entries += le16(f.tag) + le16(f.type) + le32(f.count);
        if (f.values.size() <= 4) {
            // Short values sit at the start of the 4-byte slot and zeros fill the rest. Without
            // the fill an entry would be less than 12 bytes long and all later offsets would be
            // wrong.
            entries += f.values + std::string(4 - f.values.size(), '\0');
        } else {
            // The offset must be taken before the bytes are appended, while `values.size()` is
            // still the position at which this field's values will begin.
            entries += le32(static_cast<std::uint32_t>(values_at + values.size()));
            values += f.values;
        }
    }
    // The pieces must be joined in the order the offsets above assume: header, data, count,
    // entries, a next offset of 0 that ends the chain, then the outlying values.
    return "II" + le16(42) + le32(static_cast<std::uint32_t>(ifd)) + data +
           le16(static_cast<std::uint32_t>(fields.size())) + entries + le32(0) + values;
}

/// The fields of a gray image of one strip at data position 0.
std::vector<Field> grayFields(std::uint32_t width, std::uint32_t height, std::uint32_t bits = 8)
{
    // Callers replace or erase fields by index, so the order matters: 0 width, 1 height, 2 bits, 3
    // compression, 4 photometric interpretation, 5 strip offsets, 6 strip byte counts. The offset
    // is 8 because the data follows the 8-byte header, and a 4 x 3 image of 8 bits states 4 * 3 *
    // 8 / 8 = 12 bytes. There is no rows-per-strip entry.
    return {shorts(256, {width}), shorts(257, {height}), shorts(258, {bits}), shorts(259, {1}),
            shorts(262, {1}), longs(273, {8}), longs(279, {width * height * bits / 8})};
}

// Copies the pixel memory byte by byte, whatever the sample type, so that 8-bit and 16-bit images
// can be compared with the same kind of vector. An image without pixels gives an empty vector.
std::vector<unsigned char> rawBytes(const orvi::Tiff& tiff)
{
    const orvi::AnyValueArray raw = tiff.rawData();
    const unsigned char* p = static_cast<const unsigned char*>(raw.pointer());
    return std::vector<unsigned char>(p, p + raw.byteSize());
}

// Byte i holds i + 1, so for the short lengths used here the bytes are all different and none is
// zero. A misplaced strip or an unfilled pixel then shows up in a comparison.
std::string ramp(size_t n)
{
    std::string bytes;
    for (size_t i = 0; i < n; ++i)
        bytes += static_cast<char>(i + 1);
    return bytes;
}

// One `Header` object reads two files in turn, so the second read must replace what the first one
// left.
TEST(TiffStructures, Header)
{
    ScratchDir dir;
    // The length is passed because the header contains zero bytes, at which a plain C string would
    // stop. The extra "rest" lets the position check below show that reading takes 8 bytes and no
    // more.
    writeFile(dir.file("le"), std::string("\x49\x49\x2A\x00\x08\x00\x00\x00", 8) + "rest");
    std::ifstream le(dir.file("le"), std::ios::binary);
    orvi::tiff::Header header;
    ASSERT_TRUE(header.read(le));
    // "II" is 0x49 0x49, and 0x4949 is 18761.
    EXPECT_EQ(header.magic(), 18761);
    EXPECT_EQ(header.version(), 42);
    EXPECT_EQ(header.offset(), 8u);
    EXPECT_EQ(le.tellg(), 8);
    std::ostringstream printed;
    printed << header;
    EXPECT_EQ(printed.str(), "Magic number: 18761 (Little endian)\nVersion:      42\nOffset:       8");

    // "MM" is read in the little-endian order all the same.
    writeFile(dir.file("be"), std::string("\x4D\x4D\x00\x2A\x00\x00\x00\x08", 8));
    std::ifstream be(dir.file("be"), std::ios::binary);
    ASSERT_TRUE(header.read(be));
    EXPECT_EQ(header.magic(), 19789);
    // The bytes 00 2A taken low byte first are 0x2A00 = 10752, and 00 00 00 08 become 0x08000000 =
    // 134217728. The header read succeeds all the same; it is `Tiff::read` that turns such a file
    // away.
    EXPECT_EQ(header.version(), 10752);
    EXPECT_EQ(header.offset(), 134217728u);
    // Empties the stream first, as the text of the first header would otherwise still be in it.
    printed.str("");
    printed << header;
    EXPECT_TRUE(holds(printed.str(), "(Big endian)"));

    // One byte short of a header: the last byte of the offset is absent, and the read must fail
    // instead of giving a partial offset.
    writeFile(dir.file("short"), std::string("\x49\x49\x2A\x00\x08\x00\x00", 7));
    std::ifstream cut(dir.file("short"), std::ios::binary);
    EXPECT_FALSE(orvi::tiff::Header().read(cut));
}

// Covers where an entry's values may lie, what a directory does with an entry it cannot read, and
// when its read fails. An unknown type leaves an entry without values and the reading goes on,
// while values beyond the file or a cut directory make `read` return false.
TEST(TiffStructures, EntriesAndDirectory)
{
    ScratchDir dir;
    // Short x2 inline, Ascii x5 at an offset, count 0, type 13, then an entry.
    const std::vector<Field> fields = {
        shorts(258, {1, 2}),
        {270, 2, 5, std::string("abc\0", 4) + "d"},
        {271, 3, 0, ""},
        {300, 13, 1, "xxxx"},
        shorts(256, {7}),
    };
    // With no data the directory is at byte 8 and the outlying values start at 8 + 2 + 60 + 4 =
    // 74, where the five Ascii bytes go.
    writeFile(dir.file("d.tif"), tiffFile("", fields));

    std::ifstream in(dir.file("d.tif"), std::ios::binary);
    // `ImageFileDirectory::read` starts at the stream's current position, so the caller has to
    // seek past the header.
    in.seekg(8);
    orvi::tiff::ImageFileDirectory ifd;
    bool read = false;
    const std::string report = stderrOf([&] { read = ifd.read(in); });
    EXPECT_TRUE(read);
    ASSERT_EQ(ifd.entryList().size(), 5u);
    EXPECT_TRUE(holds(report, "Unknown entry value type."));
    EXPECT_TRUE(holds(report, "Cannot read entry; tag:300, type:13, count:1."));

    // These point at the entries inside `ifd`, so they hold only while its list is left alone.
    // They are also what `find` is compared with below, which shows that it returns the stored
    // entry itself.
    std::vector<const orvi::tiff::Entry*> e;
    for (const orvi::tiff::Entry& entry : ifd.entryList())
        e.push_back(&entry);
    EXPECT_EQ(e[0]->values().size(), 2u);
    // The second Short is in the upper half of the inline slot, so this fails if the slot is read
    // as a single 4-byte value.
    EXPECT_EQ(e[0]->values().at<unsigned short>(1), 2);
    EXPECT_EQ(e[1]->values().size(), 5u);
    // The explicit length keeps the zero byte in the middle and the "d" after it in the
    // comparison.
    EXPECT_EQ(std::string(static_cast<const char*>(e[1]->values().pointer()), 5),
              std::string("abc\0d", 5));
    EXPECT_EQ(e[2]->values().size(), 0u);
    EXPECT_EQ(e[3]->typeName(), "Unknown");
    EXPECT_EQ(e[3]->values().size(), 0u);
    EXPECT_EQ(e[4]->values().at<unsigned short>(0), 7) << "the entry after the refused one";
    // The right-hand entry is built from a tag alone and has none of the values of `e[0]`, yet the
    // two compare equal: the tag decides.
    EXPECT_TRUE(*e[0] == orvi::tiff::Entry(258));
    // Tag 256 stands last, after larger tags, so the lookup must not rely on the entries being
    // sorted.
    EXPECT_EQ(ifd.find(256), e[4]);
    EXPECT_EQ(ifd.find(999), nullptr);

    std::ostringstream printed;
    printed << *e[0];
    EXPECT_EQ(printed.str(), "Tag:   bits per channel (sample)\nType:  Short\nCount: 2\nValue: 1 2 ");
    printed.str("");
    printed << *e[1];
    // An array and not a pointer, so that `sizeof` counts the text past the embedded zero; the 1
    // taken off is the closing terminator.
    const char ascii[] = "Tag:   info about image\nType:  Ascii\nCount: 5\nValue: abc\0d";
    EXPECT_EQ(printed.str(), std::string(ascii, sizeof(ascii) - 1));

    // No entries, next offset 0: the stream stays after the directory.
    writeFile(dir.file("empty"), std::string(6, '\0'));
    std::ifstream empty(dir.file("empty"), std::ios::binary);
    orvi::tiff::ImageFileDirectory none;
    EXPECT_TRUE(none.read(empty));
    EXPECT_TRUE(none.entryList().empty());
    EXPECT_EQ(empty.tellg(), 6);

    // Values said to lie beyond the file are refused before any allocation,
    // and the directory ends there as at a short read.
    std::string beyond = tiffFile("", {longs(301, {1, 2}), shorts(256, {7})});
    // The first entry starts at 8 + 2 = 10, its count is 4 bytes in and its value offset 8 bytes
    // in. The new count of 0x40000000 Longs means 2^32 bytes, a size that would wrap to 0 in 32
    // bits, so the check has to hold for such a product too.
    beyond.replace(8 + 2 + 8, 4, le32(0xFFFFFFF0u));
    beyond.replace(8 + 2 + 4, 4, le32(0x40000000u));
    writeFile(dir.file("beyond"), beyond);
    std::ifstream far(dir.file("beyond"), std::ios::binary);
    far.seekg(8);
    orvi::tiff::ImageFileDirectory cut_short;
    const std::string far_report = stderrOf([&] { EXPECT_FALSE(cut_short.read(far)); });
    EXPECT_TRUE(holds(far_report, "Cannot read entry; tag:301, type:4, count:1073741824."));
    // The refused entry stays in the list, without values. This is an ASSERT because `front()` on
    // an empty list is undefined.
    ASSERT_FALSE(cut_short.entryList().empty());
    EXPECT_EQ(cut_short.entryList().front().values().size(), 0u);

    // An entry count with nothing after it.
    writeFile(dir.file("cut"), le16(3) + std::string(20, '\0'));
    std::ifstream cut(dir.file("cut"), std::ios::binary);
    stderrOf([&] { EXPECT_FALSE(orvi::tiff::ImageFileDirectory().read(cut)); });

    // Both arrays are indexed directly by the TIFF type code: 5 is Rational, and 12 is the 8-byte
    // Double.
    EXPECT_EQ(orvi::tiff::ValueTypeName[5], "Rational");
    EXPECT_EQ(orvi::tiff::ValueTypeSize[12], 8u);
}

// Checks the static table row by row and the dictionary built from it, including the name made up
// for a tag that is not in the table.
TEST(TiffTags, TheTableAndItsLookups)
{
    struct Row {
        unsigned short id;
        const char* name;
    };
    // The rows as the description table gives them.
    const Row rows[] = {
        {254, "subfile data descriptor"},
        {255, "kind of data in subfile"},
        {256, "image width in pixels"},
        {257, "image height in pixels"},
        {258, "bits per channel (sample)"},
        {259, "data compression technique"},
        {262, "photometric interpretation"},
        {263, "thresholding used on data"},
        {264, "dithering matrix width"},
        {265, "dithering matrix height"},
        {266, "data order within a byte"},
        {269, "name of doc. image is from"},
        {270, "info about image"},
        {271, "scanner manufacturer name"},
        {272, "scanner model name/number"},
        {273, "offsets to data strips"},
        {274, "image orientation"},
        {277, "samples per pixel"},
        {278, "rows per strip of data"},
        {279, "bytes counts for strips"},
        {280, "minimum sample value"},
        {281, "maximum sample value"},
        {282, "pixels/resolution in x"},
        {283, "pixels/resolution in y"},
        {284, "storage organization"},
        {285, "page name image is from"},
        {286, "x page offset of image lhs"},
        {287, "y page offset of image lhs"},
        {288, "byte offset to free block"},
        {289, "sizes of free blocks"},
        {290, "gray scale curve accuracy"},
        {291, "gray scale response curve"},
        {292, "32 flag bits"},
        {293, "32 flag bits"},
        {296, "units of resolutions"},
        {297, "page numbers of multi-page"},
        {300, "color curve accuracy"},
        {301, "colorimetry info"},
        {305, "name & release"},
        {306, "creation date and time"},
        {315, "creator of image"},
        {316, "machine where created"},
        {317, "prediction scheme w/ LZW"},
        {318, "image white point"},
        {319, "primary chromaticities"},
        {320, "RGB map for pallette image"},
        {321, "highlight+shadow info"},
        {322, "rows/data tile"},
        {323, "cols/data tile"},
        {324, "offsets to data tiles"},
        {325, "byte counts for tiles"},
        {326, "lines w/ wrong pixel count"},
        {327, "regenerated line info"},
        {328, "max consecutive bad lines"},
        {330, "subimage descriptors"},
        {332, "inks in separated image"},
        {333, "ascii names of inks"},
        {334, "number of inks"},
        {336, "dot range"},
        {337, "separation target"},
        {338, "info about extra samples"},
        {339, "data sample format"},
        {340, "variable MinSampleValue"},
        {341, "variable MaxSampleValue"},
        {347, "JPEG table stream"},
    };
    // Must stop the test on a mismatch, since the loop below indexes both arrays up to
    // `TagTableSize`.
    ASSERT_EQ(sizeof(rows) / sizeof(rows[0]), orvi::tiff::TagTableSize);
    // The lookups in the loop come before any call of `create_dictionary`, so construction alone
    // has to fill the dictionary.
    orvi::tiff::TagDictionary dictionary;
    for (size_t i = 0; i < orvi::tiff::TagTableSize; ++i) {
        EXPECT_EQ(orvi::tiff::TagTable[i].id(), rows[i].id);
        EXPECT_EQ(orvi::tiff::TagTable[i].name(), rows[i].name) << rows[i].id;
        EXPECT_EQ(dictionary.find(rows[i].id).name(), rows[i].name);
    }
    EXPECT_EQ(dictionary.size(), 65u);
    // Filling it a second time must not add the rows again: the size stays 65, not 130.
    dictionary.create_dictionary();
    EXPECT_EQ(dictionary.size(), 65u);
    // Tags 292 and 293 share one description, so rows have to be told apart by number and not by
    // name.
    EXPECT_EQ(dictionary.find(292).name(), dictionary.find(293).name());
    EXPECT_EQ(dictionary.find(0).name(), "Unknown tag (0)");
    EXPECT_EQ(dictionary.find(65535).name(), "Unknown tag (65535)");
    // The result for an unknown tag still carries the number asked for; 65535 is the largest a
    // 16-bit tag can hold.
    EXPECT_EQ(dictionary.find(65535).id(), 65535);
    EXPECT_EQ(orvi::tiff::Entry(999).tagDescription(), "Unknown tag (999)");
}

// Each case is a file that the reader must accept, though not always with pixels: for an
// unsupported colour mode or a width it cannot use, the read succeeds and the pixel data stays
// empty.
TEST(Tiff, HandMadeLayouts)
{
    ScratchDir dir;
    const std::string pixels = ramp(12);
    const std::string rgb = ramp(18);
    // `bits` is the sum over the samples of a pixel, so three samples of 8 give 24. An empty `raw`
    // means that no pixels are expected, and an empty `report` that nothing may be printed.
    struct Case {
        const char* name;
        std::string file;
        size_t width, height, bits;
        orvi::Tiff::ColorMode mode;
        std::string raw;
        std::string report;
    };
    // The file holds row 2 at offset 8, row 1 at 12 and row 0 at 16. Listing the offsets as 16,
    // 12, 8 must bring the rows back in image order, so strips are placed by their index and not
    // by their place in the file.
    std::vector<Field> reversed = grayFields(4, 3);
    reversed[5] = longs(273, {16, 12, 8});
    reversed[6] = longs(279, {4, 4, 4});
    // This list has no compression entry, so the indices differ from those of `grayFields`: 3 is
    // the photometric interpretation and 4 the samples per pixel. The strip fields are still at 5
    // and 6.
    std::vector<Field> colour = {shorts(256, {3}), shorts(257, {2}), shorts(258, {8, 8, 8}),
                                 shorts(262, {2}), shorts(277, {3}), longs(273, {8}), longs(279, {18})};
    std::vector<Field> deep = colour;
    deep[2] = shorts(258, {16, 16, 16});
    std::vector<Field> four = colour;
    four[2] = shorts(258, {8, 8, 8, 8});
    four[4] = shorts(277, {4});
    // Strip 0 is data bytes 0 to 4 and strip 1 is bytes 5 to 8. Five bytes hold two whole 16-bit
    // samples, so the odd fifth byte is dropped and the pixels are 1 2 3 4 6 7 8 9. Keeping it
    // would shift the second strip by a byte.
    std::vector<Field> gray16 = grayFields(2, 2, 16);
    gray16[5] = longs(273, {8, 13});
    gray16[6] = longs(279, {5, 4});
    std::vector<Field> no_photometric = grayFields(4, 3);
    no_photometric.erase(no_photometric.begin() + 4);
    std::vector<Field> palette = grayFields(4, 3);
    palette[4] = shorts(262, {3});
    // Index 3 of the colour list is the photometric interpretation; 1 means black is zero, which
    // does not go with three samples.
    std::vector<Field> wrong = colour;
    wrong[3] = shorts(262, {1});
    std::vector<Field> long_width = grayFields(4, 3);
    long_width[0] = longs(256, {4});
    std::vector<Field> rational_width = grayFields(4, 3);
    // The value is 4/1, but a width stored as a Rational is not converted: the expected width is
    // 0, and with it there are no pixels.
    rational_width[0] = Field{256, 5, 1, le32(4) + le32(1)};
    std::vector<Field> short_strips = grayFields(4, 3);
    // Strips of 6 bytes in an image with rows of 4 split the middle row, so the bytes must be
    // joined without regard to row ends. The two "xx" bytes after the strips belong to neither.
    short_strips[5] = shorts(273, {8, 14});
    short_strips[6] = shorts(279, {6, 6});
    std::vector<Field> long_strips = grayFields(4, 3);
    // The strip states 20 bytes for an image of 12; the pixels stop at the image's size and the
    // other 8 are left out.
    long_strips[6] = longs(279, {20});
    std::vector<Field> unpaired = grayFields(4, 3);
    unpaired[5] = longs(273, {8, 12, 16});
    unpaired[6] = longs(279, {4, 4});
    // Three offsets but two byte counts give two usable strips, 4 + 4 = 8 bytes, which is all that
    // a 4 x 2 image needs. The same strips are refused for a 4 x 3 image in `HandMadeRefusals`.
    std::vector<Field> paired_enough = grayFields(4, 2);
    paired_enough[5] = longs(273, {8, 12, 16});
    paired_enough[6] = longs(279, {4, 4});
    std::vector<Field> lzw = grayFields(4, 3);
    lzw[3] = shorts(259, {5});
    std::vector<Field> no_compression = grayFields(4, 3);
    no_compression.erase(no_compression.begin() + 3);
    std::vector<Field> empty_photometric = grayFields(4, 3);
    // An entry that is present but has no values must be treated like a missing one, not read at
    // index 0.
    empty_photometric[4] = Field{262, 3, 0, ""};

    const Case cases[] = {
        {"one strip", tiffFile(pixels, grayFields(4, 3)), 4, 3, 8, orvi::Tiff::Gray8, pixels, ""},
        {"strips in reverse file order", tiffFile(pixels.substr(8) + pixels.substr(4, 4) + pixels.substr(0, 4), reversed),
         4, 3, 8, orvi::Tiff::Gray8, pixels, ""},
        {"rgb", tiffFile(rgb, colour), 3, 2, 24, orvi::Tiff::Color24, rgb, ""},
        {"rgb of 16-bit samples", tiffFile(rgb + rgb, deep), 3, 2, 48, orvi::Tiff::UnknownColorMode, "", ""},
        {"four samples", tiffFile(rgb, four), 3, 2, 32, orvi::Tiff::UnknownColorMode, "", ""},
        {"16-bit gray, a first strip of 5 bytes", tiffFile(ramp(9), gray16), 2, 2, 16, orvi::Tiff::Gray16,
         ramp(4) + ramp(9).substr(5, 4), ""},
        {"no compression entry", tiffFile(pixels, no_compression), 4, 3, 8, orvi::Tiff::Gray8, pixels, ""},
        {"no photometric interpretation", tiffFile(pixels, no_photometric), 4, 3, 8, orvi::Tiff::Gray8, pixels,
         "Cannot find the photometric interpretation in 0th-IFD."},
        {"photometric interpretation without values", tiffFile(pixels, empty_photometric), 4, 3, 8,
         orvi::Tiff::Gray8, pixels, "Cannot find the photometric interpretation in 0th-IFD."},
        {"palette", tiffFile(pixels, palette), 4, 3, 8, orvi::Tiff::UnknownColorMode, "", ""},
        {"black is zero with 24 bits", tiffFile(rgb, wrong), 3, 2, 24, orvi::Tiff::UnknownColorMode, "",
         "Incorrect the photometric interpretation."},
        {"width as Long", tiffFile(pixels, long_width), 4, 3, 8, orvi::Tiff::Gray8, pixels, ""},
        {"width as Rational", tiffFile(pixels, rational_width), 0, 3, 8, orvi::Tiff::Gray8, "", ""},
        {"Short strip offsets", tiffFile(pixels + "xx", short_strips), 4, 3, 8, orvi::Tiff::Gray8,
         pixels.substr(0, 6) + pixels.substr(6, 6), ""},
        {"strips longer than the image", tiffFile(pixels + ramp(8), long_strips), 4, 3, 8, orvi::Tiff::Gray8,
         pixels, ""},
        {"two byte counts enough for two strips", tiffFile(pixels, paired_enough), 4, 2, 8, orvi::Tiff::Gray8,
         pixels.substr(0, 8), ""},
    };
    for (const Case& c : cases) {
        writeFile(dir.file("t.tif"), c.file);
        // A pointer, because the object has to be constructed inside the lambda, where its
        // messages are captured, and still be there for the checks after it.
        orvi::Tiff* tiff = nullptr;
        const std::string report = stderrOf([&] { tiff = new orvi::Tiff(dir.file("t.tif")); });
        EXPECT_TRUE(tiff->isSuccess()) << c.name << ": " << report;
        EXPECT_EQ(tiff->width(), c.width) << c.name;
        EXPECT_EQ(tiff->height(), c.height) << c.name;
        EXPECT_EQ(tiff->bitsPerSample(), c.bits) << c.name;
        EXPECT_EQ(tiff->colorMode(), c.mode) << c.name;
        EXPECT_EQ(rawBytes(*tiff), bytesOf(c.raw)) << c.name;
        // An empty expected text demands complete silence on the error stream; otherwise the text
        // only has to occur somewhere in the report.
        if (c.report.empty())
            EXPECT_EQ(report, "") << c.name;
        else
            EXPECT_TRUE(holds(report, c.report)) << c.name;
        // Reached even when a check failed, since the EXPECT macros do not leave the function.
        delete tiff;
    }

    writeFile(dir.file("t.tif"), tiffFile(pixels, grayFields(4, 3)));
    orvi::Tiff tiff(dir.file("t.tif"));
    // Without a rows-per-strip entry the value is 2^32 - 1, TIFF's default, which means that the
    // whole image is one strip.
    EXPECT_EQ(tiff.get_rows_per_strip(), 4294967295u);
    EXPECT_EQ(tiff.rawData().typeInfo()->type(), typeid(unsigned char));
    EXPECT_FALSE(tiff.isWhiteIsZero());
    // A second read starts from an empty directory: the second file's width wins.
    writeFile(dir.file("u.tif"), tiffFile(ramp(6), grayFields(2, 3)));
    ASSERT_TRUE(tiff.read(dir.file("u.tif")));
    EXPECT_EQ(tiff.width(), 2u);
    // Seven entries, not fourteen: those of the first file are gone.
    EXPECT_EQ(tiff.ifd().entryList().size(), 7u);
    EXPECT_EQ(rawBytes(tiff), bytesOf(ramp(6)));
}

// Each case must fail with its own message and leave the object with width 0 and no pixels, so
// that a caller never sees a half-read image.
TEST(Tiff, HandMadeRefusals)
{
    ScratchDir dir;
    const std::string pixels = ramp(12);
    std::vector<Field> lzw = grayFields(4, 3);
    // The pixel bytes are really uncompressed; the refusal rests on the compression entry alone.
    lzw[3] = shorts(259, {5});
    std::vector<Field> unpaired = grayFields(4, 3);
    // Two offset and count pairs supply 8 of the 12 bytes needed, so the third offset, having no
    // count, cannot be used.
    unpaired[5] = longs(273, {8, 12, 16});
    unpaired[6] = longs(279, {4, 4});
    std::vector<Field> beyond = grayFields(4, 3);
    // The whole file is 126 bytes long (values at 110, then 8 + 8), so the strip at offset 1000
    // lies outside it. The strips are numbered from 0, hence "Strip 1" in the message.
    beyond[5] = longs(273, {8, 1000});
    beyond[6] = longs(279, {6, 6});
    std::vector<Field> lying = grayFields(4, 3);
    // The size claims 10^10 bytes, more than 32 bits can count, against a strip of 12. The stated
    // strip bytes have to be compared with it before memory of that size is asked for.
    lying[0] = longs(256, {100000});
    lying[1] = longs(257, {100000});
    std::vector<Field> no_strips = grayFields(4, 3);
    no_strips.erase(no_strips.begin() + 5);
    std::vector<Field> empty_strips = grayFields(4, 3);
    empty_strips[6] = Field{279, 4, 0, ""};
    // One strip for each colour plane of a 2 x 1 image, 2 bytes each. The bytes add up to the 6
    // needed, so without the check of tag 284 the planes would be taken for interleaved pixels.
    std::vector<Field> planar = {shorts(256, {2}), shorts(257, {1}), shorts(258, {8, 8, 8}),
                                 shorts(262, {2}), shorts(277, {3}), shorts(284, {2}),
                                 longs(273, {8, 10, 12}), longs(279, {2, 2, 2})};
    std::vector<Field> reversed_bits = grayFields(4, 3);
    reversed_bits.push_back(shorts(266, {2}));
    std::string big = tiffFile(pixels, grayFields(4, 3));
    // Only the byte-order mark changes. The version and the offsets remain little-endian and
    // readable, so the refusal has to come from the mark itself.
    big[0] = big[1] = 'M';
    const std::string good = tiffFile(pixels, grayFields(4, 3));

    struct Case {
        const char* name;
        std::string file;
        std::string report;
    };
    // The last four cases cut a good file whose directory begins at byte 20: inside the header,
    // just before the directory, after 3 of its 7 entries, and inside the strip. The last also
    // reports the directory, since at 13 bytes the file ends before the offset the header gives.
    const Case cases[] = {
        {"compressed", tiffFile(pixels, lzw), "Not supported compressed TIFF image."},
        {"big-endian", big, "Not supported big-endian TIFF image."},
        {"planar", tiffFile(ramp(6), planar), "Not supported planar TIFF image."},
        {"bit-reversed", tiffFile(pixels, reversed_bits), "Not supported bit-reversed TIFF image."},
        {"strips missing a byte count", tiffFile(pixels, unpaired), "supply fewer bytes than the image needs."},
        {"a strip beyond the file", tiffFile(pixels, beyond), "Strip 1 of "},
        {"lying size", tiffFile(pixels, lying), "supply fewer bytes than the image needs."},
        {"no strip offsets", tiffFile(pixels, no_strips), "Cannot find the strip offsets in 0th-IFD."},
        {"byte counts without values", tiffFile(pixels, empty_strips), "Cannot find the strip bytes counts in 0th-IFD."},
        {"short header", good.substr(0, 6), "Cannot read header."},
        {"no directory", good.substr(0, 8 + 12), "Cannot read IFD."},
        {"directory cut", good.substr(0, 8 + 12 + 2 + 12 * 3), "Cannot read IFD."},
        {"strip cut", good.substr(0, 8 + 5), "Cannot read IFD."},
    };
    for (const Case& c : cases) {
        writeFile(dir.file("t.tif"), c.file);
        // Built without a path and read separately, so the return value of `read` can be checked
        // along with `isSuccess`.
        orvi::Tiff tiff;
        bool read = true;
        const std::string report = stderrOf([&] { read = tiff.read(dir.file("t.tif")); });
        EXPECT_FALSE(read) << c.name;
        EXPECT_FALSE(tiff.isSuccess()) << c.name;
        EXPECT_TRUE(holds(report, c.report)) << c.name;
        EXPECT_EQ(tiff.width(), 0u) << c.name;
        EXPECT_EQ(tiff.rawData().size(), 0u) << c.name;
    }

    orvi::Tiff tiff;
    std::string report = stderrOf([&] { EXPECT_FALSE(tiff.read(dir.file("missing.tif"))); });
    EXPECT_TRUE(holds(report, "Cannot open " + dir.file("missing.tif") + "."));
    // Writing is refused with a message and a false result, and the check below makes sure that no
    // empty file is left behind.
    report = stderrOf([&] { EXPECT_FALSE(tiff.write(dir.file("w.tif"))); });
    EXPECT_TRUE(holds(report, "Write-method for " + dir.file("w.tif") + " is not implemented."));
    EXPECT_FALSE(std::ifstream(dir.file("w.tif")).is_open());
}

TEST(Tiff, FormatAndExtensionTests)
{
    ScratchDir dir;
    // The content is not TIFF at all, yet 8 bytes pass: `CheckFileFormat` asks whether a header's
    // worth of bytes can be read, not whether they make sense. A true result does not mean that
    // `read` will succeed.
    writeFile(dir.file("seven"), std::string(7, 'x'));
    writeFile(dir.file("eight"), std::string(8, 'x'));
    EXPECT_FALSE(orvi::Tiff::CheckFileFormat(dir.file("seven")));
    EXPECT_TRUE(orvi::Tiff::CheckFileFormat(dir.file("eight")));
    const std::string report = stderrOf([&] { EXPECT_FALSE(orvi::Tiff::CheckFileFormat(dir.file("none"))); });
    EXPECT_TRUE(holds(report, "Cannot open " + dir.file("none") + "."));
    // What counts is the text after the last dot, all in lower or all in upper case; mixed case
    // such as "Tif" is refused.
    for (const char* name : {"a.b.tif", "photo.TIFF", "x.tiff", "x.TIF"})
        EXPECT_TRUE(orvi::Tiff::CheckFileExtension(name)) << name;
    for (const char* name : {"photo.Tif", "photo.tiff.gz", "photo", "x.tIFF", "x.tiff2"})
        EXPECT_FALSE(orvi::Tiff::CheckFileExtension(name)) << name;
    EXPECT_STREQ(orvi::Tiff().className(), "orvi::Tiff");
}

/// The tag, type name and count of every entry in tiffdump's listing.
std::vector<std::string> tiffdumpEntries(const std::string& listing)
{
    std::vector<std::string> entries;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        // A line such as "ImageWidth (256) SHORT (3) 1<7>" is cut at these marks into "256 SHORT
        // 1".
        const size_t open = line.find(" (");
        // `open` may be npos here; npos + 2 wraps round to 1, a valid start for the search, and
        // the test below then drops the line.
        const size_t type_end = line.find(") ", open + 2);
        const size_t count_end = line.find('<');
        if (open == std::string::npos || type_end == std::string::npos || count_end == std::string::npos ||
            line.compare(0, 10, "Directory ") == 0)
            continue;
        const std::string tag = line.substr(open + 2, line.find(')', open) - open - 2);
        const size_t type_open = line.find(' ', type_end + 2);
        const std::string type = line.substr(type_end + 2, type_open - type_end - 2);
        // The search starts after the type name, so it finds the end of the type code, "(3) ", and
        // not that of the tag.
        const size_t count_start = line.find(") ", type_open) + 2;
        entries.push_back(tag + " " + type + " " + line.substr(count_start, count_end - count_start));
    }
    return entries;
}

// Gives the same "256 SHORT 1" form as `tiffdumpEntries`, in directory order, so comparing the two
// lists also checks the order of the entries.
std::vector<std::string> ourEntries(const orvi::Tiff& tiff)
{
    std::vector<std::string> entries;
    for (const orvi::tiff::Entry& entry : tiff.ifd().entryList()) {
        std::string type = entry.typeName();
        for (char& c : type)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // The cast above is needed because `toupper` is undefined for negative values other than
        // EOF, which a plain char may hold.
        entries.push_back(std::to_string(entry.tag()) + " " + type + " " + std::to_string(entry.count()));
    }
    return entries;
}

// Files of pnmtotiff, tiffcp and ImageMagick read to the netpbm pixels they
// were made from; our printout agrees with tiffdump on tags, types, counts.
TEST(Tiff, ToolFiles)
{
    ScratchDir dir;
    const std::string g = dir.file("g.pgm"), c = dir.file("c.ppm");
    tool("pgmramp -diagonal 7 5 > " + g);
    // The three channels get different ramps, across, down and diagonal, so swapped channels or
    // swapped rows and columns change the pixels.
    tool("pgmramp -lr 7 5 > " + dir.file("r.pgm") + " && pgmramp -tb 7 5 > " + dir.file("t.pgm") +
         " && rgb3toppm " + dir.file("r.pgm") + " " + dir.file("t.pgm") + " " + g + " > " + c);
    // The pixels are the end of a netpbm file, so taking 7 * 5 = 35 bytes for gray and 7 * 5 * 3 =
    // 105 for colour skips the text header without parsing it.
    const std::vector<unsigned char> gray = tailOf(g, 35), colour = tailOf(c, 105);
    // The loop appends a redirection, so each command has to leave its TIFF on standard output.
    // `tiffcp` writes to a named file, which is why those commands end in `cat`.
    struct Case {
        const char* name;
        std::string command;
        orvi::Tiff::ColorMode mode;
    };
    const Case cases[] = {
        {"gray.tif", "pnmtotiff " + g, orvi::Tiff::Gray8},
        {"rgb.tif", "pnmtotiff -truecolor " + c, orvi::Tiff::Color24},
        {"rows.tif", "pnmtotiff -truecolor " + c + " > " + dir.file("x.tif") + " && tiffcp -c none -r 1 " +
                         dir.file("x.tif") + " " + dir.file("rows.tif") + " && cat " + dir.file("rows.tif"),
         orvi::Tiff::Color24},
        {"grayrows.tif", "pnmtotiff " + g + " > " + dir.file("y.tif") + " && tiffcp -c none -r 2 " +
                             dir.file("y.tif") + " " + dir.file("grayrows.tif") + " && cat " + dir.file("grayrows.tif"),
         orvi::Tiff::Gray8},
        {"im.tif", "convert " + c + " -type truecolor -compress none tiff:-", orvi::Tiff::Color24},
        {"imgray.tif", "convert " + g + " -compress none tiff:-", orvi::Tiff::Gray8},
    };
    for (const Case& k : cases) {
        // The "out." prefix keeps the redirection off the file that `cat` is reading; with the
        // same name the shell would empty it first.
        const std::string path = dir.file(std::string("out.") + k.name);
        tool(k.command + " > " + path);
        orvi::Tiff tiff(path);
        ASSERT_TRUE(tiff.isSuccess()) << k.name;
        EXPECT_EQ(tiff.width(), 7u) << k.name;
        EXPECT_EQ(tiff.height(), 5u) << k.name;
        EXPECT_EQ(tiff.colorMode(), k.mode) << k.name;
        EXPECT_EQ(rawBytes(tiff), k.mode == orvi::Tiff::Gray8 ? gray : colour) << k.name;
        EXPECT_EQ(ourEntries(tiff), tiffdumpEntries(tool("tiffdump " + path))) << k.name;
        std::ostringstream printed;
        printed << tiff;
        EXPECT_TRUE(holds(printed.str(), "Magic number: 18761 (Little endian)\nVersion:      42\n"));
        EXPECT_TRUE(holds(printed.str(), "Tag:   image width in pixels\nType:  Short\nCount: 1\nValue: 7 "));
    }

    // Going from a maximum of 255 to 65535 multiplies each sample by 65535 / 255 = 257, so 200
    // becomes 51400.
    tool("pamdepth 65535 " + g + " | pnmtotiff > " + dir.file("deep.tif"));
    orvi::Tiff deep(dir.file("deep.tif"));
    ASSERT_TRUE(deep.isSuccess());
    EXPECT_EQ(deep.colorMode(), orvi::Tiff::Gray16);
    // `size()` counts values, not bytes: 35 samples of 16 bits, 70 bytes in memory.
    ASSERT_EQ(deep.rawData().size(), 35u);
    for (size_t i = 0; i < 35; ++i)
        EXPECT_EQ(deep.rawData().at<unsigned short>(i), gray[i] * 257) << i;

    // WhiteIsZero is kept as stored: 255 - v.
    tool("pnmtotiff -miniswhite " + g + " > " + dir.file("white.tif"));
    orvi::Tiff white(dir.file("white.tif"));
    ASSERT_TRUE(white.isSuccess());
    EXPECT_TRUE(white.isWhiteIsZero());
    const std::vector<unsigned char> raw = rawBytes(white);
    // Stops the test on a mismatch, because the loop indexes `gray` by the length of `raw`.
    ASSERT_EQ(raw.size(), gray.size());
    for (size_t i = 0; i < raw.size(); ++i)
        EXPECT_EQ(raw[i], 255 - gray[i]) << i;
}

// Starts from one plain RGB file and lets `tiffcp` change a single property at a time, so each
// refusal can be put down to that property.
TEST(Tiff, ToolFileRefusals)
{
    ScratchDir dir;
    const std::string c = dir.file("c.ppm");
    tool("pgmramp -lr 9 6 > " + dir.file("r.pgm") + " && pgmramp -tb 9 6 > " + dir.file("t.pgm") +
         " && rgb3toppm " + dir.file("r.pgm") + " " + dir.file("t.pgm") + " " + dir.file("r.pgm") + " > " + c);
    const std::string x = dir.file("x.tif");
    tool("pnmtotiff -truecolor " + c + " > " + x);
    struct Case {
        const char* name;
        const char* options;
        std::string report;
    };
    // A tiled file records its data under the tile tags and has no strip offsets, so it is refused
    // by the missing entry and not by a message about tiles.
    const Case cases[] = {
        {"lzw.tif", "-c lzw", "Not supported compressed TIFF image."},
        {"tiled.tif", "-c none -t -w 16 -l 16", "Cannot find the strip offsets in 0th-IFD."},
        {"planar.tif", "-c none -p separate", "Not supported planar TIFF image."},
        {"big.tif", "-c none -B", "Not supported big-endian TIFF image."},
        {"bits.tif", "-c none -f lsb2msb", "Not supported bit-reversed TIFF image."},
    };
    for (const Case& k : cases) {
        tool(std::string("tiffcp ") + k.options + " " + x + " " + dir.file(k.name));
        bool read = true;
        const std::string report = stderrOf([&] { read = orvi::Tiff(dir.file(k.name)).isSuccess(); });
        EXPECT_FALSE(read) << k.name;
        EXPECT_TRUE(holds(report, k.report)) << k.name;
    }
    // A truncated copy of a file whose directory follows the strips, and
    // one whose strips follow the directory.
    tool("tiffcp -c none " + x + " " + dir.file("d.tif"));
    for (const char* name : {"x.tif", "d.tif"}) {
        const std::string content = readFile(dir.file(name));
        // Half the length loses a large part of the file, while one byte less takes the last byte
        // of whichever part stands at the end, the smallest cut that must still be noticed.
        for (size_t length : {content.size() / 2, content.size() - 1}) {
            truncatedCopy(dir.file(name), dir.file("cut.tif"), length);
            bool read = true;
            // The message is captured but not compared, as it depends on which part the cut falls
            // in.
            stderrOf([&] { read = orvi::Tiff(dir.file("cut.tif")).isSuccess(); });
            EXPECT_FALSE(read) << name << " cut to " << length;
        }
    }
}

} // namespace
