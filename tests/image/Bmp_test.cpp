// BMP files: the layout our writer gives, netpbm's and ImageMagick's 24-bit
// bitmaps read to the pixels of the pixmap they were made from, ours read
// by those tools, and the refusals of unsupported or damaged files.
#include "lib/image/Bmp.h"
#include "tests/image/ImageTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace image_test;

// Copying into a vector lets the assertions compare the pixels element by element with a plain
// vector and print those that differ.
std::vector<unsigned char> pixelsOf(const orvi::ValueArray<unsigned char>& array)
{
    return std::vector<unsigned char>(array.begin(), array.end());
}

orvi::ValueArray<unsigned char> arrayOf(const std::vector<unsigned char>& bytes)
{
    return orvi::ValueArray<unsigned char>(bytes);
}

// Reads four bytes in the host's byte order, so the expected header values below hold on a
// little-endian host. The copy by memcpy is needed because fields such as the ones at 2 and 10 are
// not aligned to four bytes. The caller must make sure that at + 4 stays within the file, as there
// is no check here.
std::uint32_t field32(const std::string& file, size_t at)
{
    std::uint32_t value = 0;
    std::memcpy(&value, file.data() + at, 4);
    return value;
}

// Overwrites four bytes in place and never grows the string, so at + 4 must lie within it. The
// tests use it on the pixel offset (10), the width (18) and the height (22).
void setField32(std::string& file, size_t at, std::uint32_t value)
{
    std::memcpy(&file[at], &value, 4);
}

/// A width x height pixmap of distinct colours by netpbm: red a left-right,
/// green a top-bottom and blue a diagonal ramp. Returns its raster.
std::vector<unsigned char> makePixmap(const ScratchDir& dir, size_t width, size_t height,
                                      const std::string& name)
{
    const std::string size = std::to_string(width) + " " + std::to_string(height);
    tool("pgmramp -lr " + size + " > " + dir.file("r.pgm") + " && pgmramp -tb " + size + " > " +
         dir.file("g.pgm") + " && pgmramp -diagonal " + size + " > " + dir.file("b.pgm") +
         " && rgb3toppm " + dir.file("r.pgm") + " " + dir.file("g.pgm") + " " + dir.file("b.pgm") +
         " > " + dir.file(name));
    // The text header of a PPM file varies in length with the digits of the size, so the raster is
    // taken from the end: three bytes per pixel, top row first.
    return tailOf(dir.file(name), 3 * width * height);
}

TEST(Bmp, WrittenLayout)
{
    ScratchDir dir;
    // 2 x 2: top row red, blue; bottom row green, white.
    orvi::Bmp bmp(2, 2, arrayOf({255, 0, 0, 0, 0, 255, 0, 255, 0, 255, 255, 255}));
    // 54 header bytes plus two rows of 6 colour bytes and 2 padding bytes: 54 + 2 * 8 = 70.
    EXPECT_EQ(bmp.fileHeader().size(), 70u);
    EXPECT_EQ(bmp.infoHeader().bitmapsize(), 16u);
    // An image built from pixels starts with the flag unset and write() does not set it, so the
    // outcome of a write is known from its return value alone.
    EXPECT_FALSE(bmp.isSuccess());
    ASSERT_TRUE(bmp.write(dir.file("a.bmp")));
    EXPECT_FALSE(bmp.isSuccess()) << "a successful write leaves the flag";
    const std::string file = readFile(dir.file("a.bmp"));
    ASSERT_EQ(file.size(), 70u);
    EXPECT_EQ(file.substr(0, 2), "BM");
    // The consecutive fields from byte 2 on: file size, reserved, pixel offset, info header size,
    // width and height.
    const std::uint32_t header[] = {70, 0, 54, 40, 2, 2};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(field32(file, 2 + 4 * i), header[i]) << i;
    // Two 16-bit fields read as one: the plane count 1 is in the low half, the 24 bits per pixel
    // in the high half.
    EXPECT_EQ(field32(file, 26), 1u | (24u << 16));
    EXPECT_EQ(field32(file, 34), 16u);
    // Bottom row first, blue green red, two zero padding bytes per row.
    EXPECT_EQ(bytesOf(file.substr(54)),
              (std::vector<unsigned char>{0, 255, 0, 255, 255, 255, 0, 0, 0, 0, 255, 255, 0, 0, 0, 0}));

    // The padding equals width % 4 because 3 * width + width is a multiple of 4. Width 1 gives 4
    // rows of 3 + 1 bytes, a file of 70; width 4 gives one row of 12 bytes without padding, a file
    // of 66.
    for (size_t width : {1, 4}) {
        const size_t height = 5 - width;
        orvi::Bmp other(width, height, arrayOf(std::vector<unsigned char>(3 * width * height, 7)));
        ASSERT_TRUE(other.write(dir.file("b.bmp")));
        EXPECT_EQ(readFile(dir.file("b.bmp")).size(), 54 + (3 * width + width % 4) * height) << width;
    }

    std::ostringstream printed;
    printed << bmp;
    EXPECT_TRUE(holds(printed.str(), "BITMAP FILE HEADER:\n\tmagic number : BM\n\tsize         : 70\n"));
    EXPECT_TRUE(holds(printed.str(), "\toffset       : 54\nBITMAP INFO HEADER:\n\tstructure size             : 40\n"));
    EXPECT_TRUE(holds(printed.str(), "\tnumber of important colors : 0"));
}

// Widths 1 to 5 cover every row padding; ImageMagick's default bitmap has a
// 124-byte info header, so its pixels are found through the offset.
TEST(Bmp, ReadsToolBitmapsAndToolsReadOurs)
{
    ScratchDir dir;
    for (size_t width = 1; width <= 5; ++width) {
        const size_t height = 3;
        const std::vector<unsigned char> raster = makePixmap(dir, width, height, "x.ppm");
        ASSERT_EQ(raster.size(), 3 * width * height);
        const std::string x = dir.file("x.ppm");
        tool("ppmtobmp -bpp 24 " + x + " > " + dir.file("netpbm.bmp"));
        // The BMP3 prefix asks for the 40-byte info header. The truecolor type keeps ImageMagick
        // from choosing a palette for an image of so few colours, which the reader would refuse.
        tool("convert " + x + " -type truecolor BMP3:" + dir.file("bmp3.bmp"));
        tool("convert " + x + " -type truecolor " + dir.file("bmp5.bmp"));
        for (const char* name : {"netpbm.bmp", "bmp3.bmp", "bmp5.bmp"}) {
            orvi::Bmp bmp(dir.file(name));
            ASSERT_TRUE(bmp.isSuccess()) << name << " " << width;
            EXPECT_EQ(bmp.width(), width);
            EXPECT_EQ(bmp.height(), height);
            EXPECT_EQ(pixelsOf(bmp.data()), raster) << name << " " << width;
        }
        orvi::Bmp ours(width, height, arrayOf(raster));
        ASSERT_TRUE(ours.write(dir.file("ours.bmp")));
        tool("bmptopnm " + dir.file("ours.bmp") + " > " + dir.file("back.ppm"));
        EXPECT_EQ(tailOf(dir.file("back.ppm"), raster.size()), raster) << width;
        EXPECT_EQ(tool("identify -format '%m %w %h' " + dir.file("ours.bmp")),
                  "BMP3 " + std::to_string(width) + " 3");
        // The metric counts differing pixels, so "0" means identical images. compare exits with a
        // non-zero status when they differ; "|| true" keeps that from counting as a failed
        // command, and the count itself is judged.
        EXPECT_EQ(tool("compare -metric AE " + x + " " + dir.file("ours.bmp") + " null: || true"), "0");
    }
}

// The damaged files are made from one good bitmap of 5 x 4 pixels, so each refusal can be put down
// to the bytes changed. Every read goes into an object that already holds an image, which shows
// that a refused file does not replace it.
TEST(Bmp, Refusals)
{
    ScratchDir dir;
    makePixmap(dir, 5, 4, "x.ppm");
    tool("ppmtobmp -bpp 24 " + dir.file("x.ppm") + " > " + dir.file("good.bmp"));
    tool("ppmtobmp -bpp 8 " + dir.file("x.ppm") + " > " + dir.file("palette.bmp"));
    const std::string good = readFile(dir.file("good.bmp"));
    // A row is 15 colour bytes and 1 padding byte, so the file has 54 + 64 = 118 bytes.
    ASSERT_EQ(good.size(), 54u + 16u * 4u);
    truncatedCopy(dir.file("good.bmp"), dir.file("header.bmp"), 40);
    // Removes the last stored row of 16 bytes and the padding byte of the row before it: three
    // rows of colours remain where the header declares four.
    truncatedCopy(dir.file("good.bmp"), dir.file("rows.bmp"), good.size() - 17);
    std::string edited = good;
    // A negative height marks a bitmap stored top row first.
    setField32(edited, 22, static_cast<std::uint32_t>(-4));
    writeFile(dir.file("topdown.bmp"), edited);
    edited = good;
    // The header now claims 30,000,000,000 bytes of pixels while 64 follow.
    setField32(edited, 18, 100000);
    setField32(edited, 22, 100000);
    writeFile(dir.file("lying.bmp"), edited);
    edited = good;
    // Three bytes times these sizes exceeds 2^64, so a plain 64-bit product would wrap. The height
    // is the largest positive signed value, which keeps this case apart from the top-down one.
    setField32(edited, 18, 0xFFFFFFFFu);
    setField32(edited, 22, 0x7FFFFFFFu);
    writeFile(dir.file("huge.bmp"), edited);
    edited = good;
    // In 32 bits, this offset plus the 64 pixel bytes would wrap to 48, which lies inside the
    // 118-byte file.
    setField32(edited, 10, 0xFFFFFFF0u);
    writeFile(dir.file("offset.bmp"), edited);

    struct Case {
        const char* name;
        std::string report;
    };
    const Case cases[] = {
        {"palette.bmp", "Color bitmap is only supported."},
        {"header.bmp", "Cannot read the headers of " + dir.file("header.bmp") + "."},
        {"rows.bmp", "Pixel data of " + dir.file("rows.bmp") + " are shorter than 5 x 4 pixels."},
        {"topdown.bmp", "Top-down bitmap " + dir.file("topdown.bmp") + " is not supported."},
        {"lying.bmp", "are shorter than 100000 x 100000 pixels."},
        {"huge.bmp", "are shorter than 4294967295 x 2147483647 pixels."},
        {"offset.bmp", "are shorter than 5 x 4 pixels."},
        {"missing.bmp", "Cannot open " + dir.file("missing.bmp") + "."},
    };
    for (const Case& c : cases) {
        orvi::Bmp bmp(3, 1, arrayOf({1, 2, 3, 4, 5, 6, 7, 8, 9}));
        // Starts as the opposite of the expected result, so the check passes only if the lambda
        // stored a false.
        bool read = true;
        const std::string report = stderrOf([&] { read = bmp.read(dir.file(c.name)); });
        EXPECT_FALSE(read) << c.name;
        EXPECT_FALSE(bmp.isSuccess()) << c.name;
        EXPECT_TRUE(holds(report, c.report)) << c.name;
        EXPECT_EQ(bmp.width(), 3u) << c.name << ": the former image stays";
        EXPECT_EQ(pixelsOf(bmp.data()), (std::vector<unsigned char>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    }
}

TEST(Bmp, FailedWritesReport)
{
    ScratchDir dir;
    orvi::Bmp bmp(2, 1, arrayOf({1, 2, 3, 4, 5, 6}));
    bool written = true;
    // /dev/full opens normally and fails on writing for lack of space, so this reaches the write
    // error; the missing directory below reaches the open error.
    std::string report = stderrOf([&] { written = bmp.write("/dev/full"); });
    EXPECT_FALSE(written);
    EXPECT_TRUE(holds(report, "Cannot write /dev/full."));
    report = stderrOf([&] { written = bmp.write(dir.file("none/a.bmp")); });
    EXPECT_FALSE(written);
    EXPECT_TRUE(holds(report, "Cannot open " + dir.file("none/a.bmp") + "."));

    // Sizes the 32-bit fields cannot hold are refused before any pixel is read.
    struct Size {
        size_t width, height;
    };
    // 40000 x 40000 has sides that fit, but its 4,800,000,000 bytes exceed 2^32. The other two
    // have one side of 2^31, just beyond a signed 32-bit field.
    for (const Size& s : {Size{40000, 40000}, Size{size_t(1) << 31, 1}, Size{1, size_t(1) << 31}}) {
        orvi::Bmp huge(s.width, s.height, orvi::ValueArray<unsigned char>());
        report = stderrOf([&] { written = huge.write(dir.file("huge.bmp")); });
        EXPECT_FALSE(written) << s.width;
        EXPECT_TRUE(holds(report, "Image size " + std::to_string(s.width) + " x " +
                                      std::to_string(s.height) + " does not fit a bitmap file."));
    }
}

TEST(Bmp, FormatAndExtensionTests)
{
    ScratchDir dir;
    // Five bytes are enough: the format test goes by the leading magic and needs no complete
    // header.
    writeFile(dir.file("bm"), "BMxyz");
    writeFile(dir.file("mb"), "MBxyz");
    EXPECT_TRUE(orvi::CheckFileFormat(dir.file("bm")));
    EXPECT_FALSE(orvi::CheckFileFormat(dir.file("mb")));
    const std::string report = stderrOf([&] { EXPECT_FALSE(orvi::CheckFileFormat(dir.file("none"))); });
    EXPECT_TRUE(holds(report, "Cannot open " + dir.file("none") + "."));
    EXPECT_TRUE(orvi::Bmp::CheckFileExtension("a.bmp"));
    // Only the part after the last dot counts, in all lower or all upper case; a name without a
    // dot has no extension.
    EXPECT_TRUE(orvi::Bmp::CheckFileExtension("a.b.BMP"));
    EXPECT_FALSE(orvi::Bmp::CheckFileExtension("a.Bmp"));
    EXPECT_FALSE(orvi::Bmp::CheckFileExtension("bmp"));
    EXPECT_STREQ(orvi::Bmp().className(), "orvi::Bmp");
    EXPECT_EQ(orvi::bmp::FileHeader().type(), 0);
}

} // namespace

namespace {

// No pixel, whatever the other size: no row buffer of the huge width is made.
TEST(Bmp, EmptyImagesCostNothing)
{
    ScratchDir dir;
    orvi::Bmp empty(3, 0, orvi::ValueArray<unsigned char>());
    ASSERT_TRUE(empty.write(dir.file("e.bmp")));
    std::string file = readFile(dir.file("e.bmp"));
    ASSERT_EQ(file.size(), 54u);
    // The height stays 0 from the written file. The width is above 2^31, so it would turn negative
    // in a signed 32-bit variable, and one row of it would take about 6.9 GB.
    setField32(file, 18, 0x89000005u);
    writeFile(dir.file("wide.bmp"), file);
    const orvi::Bmp wide(dir.file("wide.bmp"));
    EXPECT_TRUE(wide.isSuccess());
    EXPECT_EQ(wide.width(), 0x89000005u);
    EXPECT_EQ(wide.data().size(), 0u);
    // The reverse case: over two billion rows of no bytes each, for which the 54 header bytes are
    // already a complete file.
    setField32(file, 18, 0);
    setField32(file, 22, 0x7FFFFFFFu);
    writeFile(dir.file("tall.bmp"), file);
    EXPECT_TRUE(orvi::Bmp(dir.file("tall.bmp")).isSuccess());
}

} // namespace

namespace {

// Rows move in blocks of about a megabyte: an image of several blocks, with
// padding, read and written alike by netpbm and by us.
TEST(Bmp, ImagesOfSeveralBlocks)
{
    ScratchDir dir;
    // A row takes 3069 colour bytes and 3 padding bytes, so 700 rows make 2,150,400 bytes, more
    // than two blocks.
    const std::vector<unsigned char> raster = makePixmap(dir, 1023, 700, "big.ppm");
    ASSERT_EQ(raster.size(), 3u * 1023u * 700u);
    tool("ppmtobmp -bpp 24 " + dir.file("big.ppm") + " > " + dir.file("netpbm.bmp"));
    const orvi::Bmp netpbm(dir.file("netpbm.bmp"));
    ASSERT_TRUE(netpbm.isSuccess());
    // Compared inside EXPECT_TRUE so that a mismatch does not print two rasters of about two
    // million bytes.
    EXPECT_TRUE(pixelsOf(netpbm.data()) == raster);
    ASSERT_TRUE(orvi::Bmp(1023, 700, arrayOf(raster)).write(dir.file("ours.bmp")));
    // The same rows and padding as netpbm's; the headers differ in resolution.
    const std::string ours = readFile(dir.file("ours.bmp")), theirs = readFile(dir.file("netpbm.bmp"));
    ASSERT_EQ(ours.size(), theirs.size());
    EXPECT_TRUE(ours.compare(54, std::string::npos, theirs, 54, std::string::npos) == 0);
}

} // namespace

namespace {

// The byte-order service for big-endian hosts: every field but the magic
// reversed, and reversed back by a second call.
TEST(Bmp, HeaderByteSwaps)
{
    orvi::Bmp bmp(2, 2, arrayOf(std::vector<unsigned char>(12, 1)));
    // The headers are copied, so the swaps below leave the bitmap's own untouched.
    orvi::bmp::FileHeader file = bmp.fileHeader();
    orvi::bmp::InfoHeader info = bmp.infoHeader();
    file.swap_bytes();
    info.swap_bytes();
    EXPECT_TRUE(file.isBM());
    // 70 is 0x00000046 and reversed 0x46000000, which is 70 << 24. The 16-bit fields move by one
    // byte only: 24 is 0x0018 and becomes 0x1800, or 24 << 8.
    EXPECT_EQ(file.size(), 70u << 24);
    EXPECT_EQ(file.offset(), 54u << 24);
    EXPECT_EQ(info.size(), 40u << 24);
    EXPECT_EQ(info.bpp(), 24u << 8);
    EXPECT_EQ(info.nplanes(), 1u << 8);
    file.swap_bytes();
    info.swap_bytes();
    EXPECT_EQ(file.size(), 70u);
    EXPECT_EQ(info.width(), 2u);
    EXPECT_EQ(info.bitmapsize(), 16u);
}

} // namespace
