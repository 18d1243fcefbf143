// Gray, colour and bit images: the colour-to-gray rules, conversions between
// kinds, the binarisations, and files read and written by extension, checked
// against netpbm, libtiff and ImageMagick.
#include "lib/image/BitImage.h"
#include "lib/image/ColorImage.h"
#include "lib/image/GrayImage.h"
#include "tests/image/ImageTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace image_test;

// Checks gray, colour and bit images at three levels: the rules that turn one pixel value into
// another, the conversions between kinds built on them, and files chosen by extension. Small
// helpers run a rule on a tiny image and return its pixels or bits in a form that is easy to
// compare. The file tests let outside tools make the input or judge the output, so that a reader
// and a writer sharing the same mistake do not confirm each other. Files live in a scratch
// directory owned by the test, which must outlive the images' reads and writes.
std::vector<unsigned char> pixelsOf(const orvi::ImageBase& image)
{
    return std::vector<unsigned char>(image.data().begin(), image.data().end());
}

// Runs one rule on a single pixel. The rule writes straight into the array that gray hands out, so
// gray must have its size beforehand, and pixel(0) then shows the result.
template <typename Rule>
unsigned char grayBy(unsigned char r, unsigned char g, unsigned char b)
{
    const orvi::ColorImage colour(1, 1, std::vector<unsigned char>{r, g, b}.data());
    orvi::GrayImage gray(1, 1);
    Rule()(colour, gray.data());
    return gray.pixel(0);
}

TEST(GrayImage, ColourToGrayRules)
{
    struct Case {
        unsigned char r, g, b;
        unsigned char mean, middle, median, ntsc, hdtv;
    };
    // The last row tells the rules apart: the mean is 300 / 3 = 100, the middle of the extremes is
    // (10 + 200) / 2 = 105 and the median is 90. The first row shows fractions being cut: 61 / 3
    // gives 20 and 41 / 2 gives 20.
    for (const Case& c : {Case{10, 20, 31, 20, 20, 20, 18, 19}, Case{255, 255, 255, 255, 255, 255, 255, 255},
                          Case{0, 0, 0, 0, 0, 0, 0, 0}, Case{200, 10, 90, 100, 105, 90, 75, 104}}) {
        const std::string name = std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
        EXPECT_EQ(grayBy<orvi::GrayImage::MeanValue>(c.r, c.g, c.b), c.mean) << name;
        EXPECT_EQ(grayBy<orvi::GrayImage::MiddleValue>(c.r, c.g, c.b), c.middle) << name;
        EXPECT_EQ(grayBy<orvi::GrayImage::MedianValue>(c.r, c.g, c.b), c.median) << name;
        EXPECT_EQ(grayBy<orvi::GrayImage::NTSCWeightedMeanValue>(c.r, c.g, c.b), c.ntsc) << name;
        EXPECT_EQ(grayBy<orvi::GrayImage::HDTVWeightedMeanValue>(c.r, c.g, c.b), c.hdtv) << name;
    }
    // The mean is the conversion of the constructor.
    const orvi::ColorImage colour(2, 1, std::vector<unsigned char>{10, 20, 31, 1, 2, 4}.data());
    EXPECT_EQ(pixelsOf(orvi::GrayImage(colour)), (std::vector<unsigned char>{20, 2}));
    EXPECT_STREQ(orvi::GrayImage().className(), "orvi::GrayImage");
    EXPECT_STREQ(orvi::ColorImage().className(), "orvi::ColorImage");
    EXPECT_STREQ(orvi::BitImage().className(), "orvi::BitImage");
}

TEST(Images, ConversionsBetweenKinds)
{
    orvi::BitImage bits(3, 2, false);
    bits.set(0, 0, true);
    bits.set(2, 1, true);
    // A set bit becomes 255 and a clear one 0. Bit (2, 1) lands at byte 1 * 3 + 2 = 5, because a
    // gray row has no padding.
    EXPECT_EQ(pixelsOf(orvi::GrayImage(bits)), (std::vector<unsigned char>{255, 0, 0, 0, 0, 255}));
    const orvi::ColorImage white(bits);
    EXPECT_EQ(white.pixel(0, 0), orvi::RGBColor(255, 255, 255));
    EXPECT_EQ(white.pixel(1, 0), orvi::RGBColor(0, 0, 0));
    // A single index counts pixels row by row and skips the padding bits of the source, so 5 is
    // again pixel (2, 1).
    EXPECT_EQ(white.pixel(5), orvi::RGBColor(255, 255, 255));
    const orvi::GrayImage gray(2, 1, std::vector<unsigned char>{7, 200}.data());
    EXPECT_EQ(pixelsOf(orvi::ColorImage(gray)), (std::vector<unsigned char>{7, 7, 7, 200, 200, 200}));
    orvi::ColorImage colour;
    // The target starts empty, so read_image has to give it the size of the source as well as the
    // pixels.
    EXPECT_TRUE(colour.read_image(gray));
    EXPECT_EQ(colour.r(1, 0), 200);
    EXPECT_EQ(colour.g(1), 200);
    orvi::GrayImage back;
    EXPECT_TRUE(back.read_image(colour));
    // Gray to colour and back loses nothing, since the mean of three equal channels is the value
    // itself.
    EXPECT_EQ(pixelsOf(back), pixelsOf(gray));
}

TEST(BitImage, BitsFillAndCount)
{
    orvi::BitImage image(5, 3, false);
    EXPECT_EQ(pixelsOf(image), (std::vector<unsigned char>{0, 0, 0}));
    image.set(4, 1, true);
    // Rows start on a byte boundary and the leftmost pixel is the highest bit, so x = 4 in row 1
    // is 0x80 >> 4 = 0x08 in byte 1.
    EXPECT_EQ(image.data()[1], 0x08);
    EXPECT_TRUE(image.pixel(6) == image.pixel(1, 1));
    EXPECT_TRUE(image.pixel(9));
    // With an index, flip toggles one pixel, here 1 * 5 + 4 = 9, which is (4, 1); without one it
    // inverts the whole image.
    image.flip(9);
    EXPECT_FALSE(image.pixel(4, 1));
    image.set(bool(true));
    EXPECT_EQ(pixelsOf(image), (std::vector<unsigned char>{0xFF, 0xFF, 0xFF}));
    // Filling writes whole bytes, padding included, but count must leave the padding out: 5 x 3
    // gives 15, not the 24 bits stored.
    EXPECT_EQ(image.count(), 15u);
    image.flip();
    EXPECT_EQ(image.count(), 0u);
    EXPECT_EQ(pixelsOf(image), (std::vector<unsigned char>{0, 0, 0}));
    EXPECT_EQ(orvi::BitImage(16, 2, true).count(), 32u);
    EXPECT_EQ(orvi::BitImage(9, 2, true).count(), 18u);
}

// Applies one of two binarisations: rule 0 is PTile, any other number is Distinction. The width
// must not be 0 and must divide the number of values, since the height comes from that division.
orvi::BitImage binarised(const std::vector<unsigned char>& values, size_t width, int rule)
{
    const orvi::GrayImage gray(width, values.size() / width, values.data());
    orvi::BitImage bits(width, values.size() / width, false);
    if (rule == 0)
        orvi::BitImage::PTile()(gray, bits.data());
    else
        orvi::BitImage::Distinction()(gray, bits.data());
    return bits;
}

// Writes the pixels as a string of 0 and 1, row by row. It goes through pixel(i), so padding bits
// cannot make two equal images differ.
std::string bitString(const orvi::BitImage& image)
{
    std::string text;
    for (size_t i = 0; i < image.npixels(); ++i)
        text += image.pixel(i) ? '1' : '0';
    return text;
}

TEST(BitImage, PTileAndDiscriminantAnalysis)
{
    // A value equal to the level sets its bit: the four zeros come out as 1, so the level here is
    // 0. In the next case 30 is cleared and 40 is set, which puts the level above 30 and at most
    // at 40.
    EXPECT_EQ(bitString(binarised({0, 0, 0, 0, 100, 100, 100, 200, 200, 200}, 10, 0)), "1111111111");
    EXPECT_EQ(bitString(binarised({10, 20, 30, 40, 50, 60, 70, 80, 90, 100}, 10, 0)), "0001111111");
    // The constructor from a gray image must give the same bits as PTile applied by hand.
    EXPECT_EQ(bitString(orvi::BitImage(orvi::GrayImage(5, 2, std::vector<unsigned char>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}.data()))),
              "0001111111");
    std::vector<unsigned char> two(8, 50);
    std::fill(two.begin() + 4, two.end(), 200);
    EXPECT_EQ(bitString(binarised(two, 4, 1)), "00001111");
    // A constant image has no two classes to separate; the expected outcome is that its bits are
    // all set.
    EXPECT_EQ(bitString(binarised(std::vector<unsigned char>(6, 90), 3, 1)), "111111");
    EXPECT_EQ(bitString(binarised({0, 10, 20, 200, 210, 220}, 6, 1)), "000111");
    // An empty gray image leaves the bits as they were.
    orvi::BitImage none;
    // The target is empty too. There is nothing to compare, so the test is that both calls return
    // without reading or writing a pixel.
    orvi::BitImage::PTile()(orvi::GrayImage(), none.data());
    orvi::BitImage::Distinction()(orvi::GrayImage(), none.data());
}

// Dithers an image of one constant value, so that the pattern of the result comes from the rule's
// matrix alone.
template <typename Rule>
orvi::BitImage dithered(size_t width, size_t height, unsigned char value)
{
    const orvi::GrayImage gray(width, height, std::vector<unsigned char>(width * height, value).data());
    orvi::BitImage bits(width, height, false);
    Rule()(gray, bits.data());
    return bits;
}

TEST(BitImage, OrderedDithering)
{
    const orvi::BitImage dark = dithered<orvi::BitImage::Byer>(8, 8, 0);
    // Dark pixels set bits here, the reverse of the binarisations above. For value 0 the limit is
    // 0.5, and even the largest entry gives only (15 - 8) / 15 = 0.47, so no bit is cleared.
    EXPECT_EQ(dark.count(), 64u);
    const orvi::BitImage bright = dithered<orvi::BitImage::Byer>(8, 8, 255);
    for (size_t y = 0; y < 8; ++y)
        for (size_t x = 0; x < 8; ++x)
            EXPECT_EQ(bright.pixel(x, y), x % 4 == 0 && y % 4 == 0) << x << "," << y;
    // Middle gray: entries m with (m - 8) / 15 >= 0.5 - 128 / 255 clear the bit.
    struct Case {
        const char* name;
        orvi::BitImage bits;
        size_t set;
    };
    // The limit for 128 is about -0.002, so entries from 8 upwards clear their bit and 0 to 7 keep
    // it. A matrix holding 0 to 15 once therefore leaves 8 bits set, wherever its entries stand.
    const Case cases[] = {
        {"Byer", dithered<orvi::BitImage::Byer>(4, 4, 128), 8},
        {"Halftone", dithered<orvi::BitImage::Halftone>(4, 4, 128), 8},
        {"EmphasizedHalftone", dithered<orvi::BitImage::EmphasizedHalftone>(4, 4, 128), 8},
        {"Screw", dithered<orvi::BitImage::Screw>(4, 4, 128), 8},
        {"DeformedScrew", dithered<orvi::BitImage::DeformedScrew>(4, 4, 128), 8},
        {"DotConcentrate", dithered<orvi::BitImage::DotConcentrate>(4, 4, 128), 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.bits.count(), c.set) << c.name;
    // Row x mod 4, column y mod 4 of the Halftone matrix: entry (1, 0) is 12.
    const orvi::BitImage half = dithered<orvi::BitImage::Halftone>(4, 4, 128);
    // The counts above would not notice a matrix read with x and y exchanged; this pair of
    // mirrored pixels does. Entry 12 is above the limit and clears its bit.
    EXPECT_FALSE(half.pixel(1, 0));
    EXPECT_TRUE(half.pixel(0, 1));
    // Exactly the 7 x 3 pixels are written; padding bits stay.
    orvi::BitImage padded(7, 3, true);
    const orvi::GrayImage white(7, 3, std::vector<unsigned char>(21, 255).data());
    orvi::BitImage::Screw()(white, padded.data());
    // Seven pixels leave the lowest bit of each row's byte as padding. It was set at the start and
    // must survive, although white clears nearly all the pixels beside it.
    for (size_t y = 0; y < 3; ++y)
        EXPECT_EQ(padded.data()[y] & 0x01, 0x01) << y;
}

// Round trips through every format by extension, read back by the tools.
TEST(Images, FilesByExtension)
{
    ScratchDir dir;
    // Three ramps in different directions become red, green and blue, so swapped channels,
    // mirrored rows or upside-down images all change the bytes.
    tool("pgmramp -lr 6 4 > " + dir.file("r.pgm") + " && pgmramp -tb 6 4 > " + dir.file("t.pgm") +
         " && pgmramp -diagonal 6 4 > " + dir.file("d.pgm") + " && rgb3toppm " + dir.file("r.pgm") + " " +
         dir.file("t.pgm") + " " + dir.file("d.pgm") + " > " + dir.file("c.ppm"));
    // The raster is 6 * 4 * 3 = 72 bytes. Taking it from the end of the file avoids parsing the
    // header with the code under test.
    const std::vector<unsigned char> rgb = tailOf(dir.file("c.ppm"), 72);
    const std::vector<unsigned char> ramp = tailOf(dir.file("d.pgm"), 24);
    const orvi::ColorImage colour(dir.file("c.ppm"));
    // The image read here is the source of the files written below, so a mismatch has to end the
    // test at once.
    ASSERT_EQ(pixelsOf(colour), rgb);
    const orvi::GrayImage gray(dir.file("d.pgm"));
    ASSERT_EQ(pixelsOf(gray), ramp);

    for (const char* name : {"c.bmp", "c.BMP", "c.ppm", "c.orviml", "c.XML"}) {
        ASSERT_TRUE(colour.write(dir.file(name))) << name;
        EXPECT_EQ(pixelsOf(orvi::ColorImage(dir.file(name))), rgb) << name;
    }
    // The AE metric counts differing pixels and compare prints it to standard error, which the
    // helper merges into its output. Its exit status is not 0 when images differ, so || true
    // leaves the verdict to the printed number.
    EXPECT_EQ(tool("compare -metric AE " + dir.file("c.ppm") + " " + dir.file("c.bmp") + " null: || true"), "0");
    for (const char* name : {"g.pgm", "g.PGM", "g.ppm", "g.bmp", "g.orviml"}) {
        ASSERT_TRUE(gray.write(dir.file(name))) << name;
        EXPECT_EQ(pixelsOf(orvi::GrayImage(dir.file(name))), ramp) << name;
    }
    for (const char* name : {"g.pgm", "g.ppm", "g.bmp"})
        EXPECT_EQ(tool("compare -metric AE " + dir.file("d.pgm") + " " + dir.file(name) + " null: || true"), "0")
            << name;
    tool("pamfile " + dir.file("g.pgm"));
    EXPECT_TRUE(holds(tool("pamfile " + dir.file("g.ppm")), "PPM raw, 6 by 4"));
    // A gray image written as colour has three equal channels.
    const orvi::ColorImage expanded(dir.file("g.ppm"));
    // Pixel (5, 3) is the last one: 3 * 6 + 5 = 23.
    EXPECT_EQ(expanded.pixel(5, 3), orvi::RGBColor(ramp[23], ramp[23], ramp[23]));
    // Colour read as gray by the mean, and gray read as colour expanded.
    EXPECT_EQ(pixelsOf(orvi::GrayImage(dir.file("c.bmp"))), pixelsOf(orvi::GrayImage(colour)));
    EXPECT_EQ(pixelsOf(orvi::ColorImage(dir.file("g.pgm"))), pixelsOf(orvi::ColorImage(gray)));

    // Bits by p-tile, written as PBM and read back by netpbm as the same bits.
    const orvi::BitImage bits(gray);
    ASSERT_TRUE(bits.write(dir.file("b.pbm")));
    // The header "P4\n6 4\n" is 7 bytes, and six pixels fill one byte in each of the 4 rows.
    EXPECT_EQ(readFile(dir.file("b.pbm")).size(), 7u + 4u);
    EXPECT_EQ(bitString(orvi::BitImage(dir.file("b.pbm"))), bitString(bits));
    // Reading a gray file into a bit image must binarise just as the conversion in memory does.
    EXPECT_EQ(bitString(orvi::BitImage(dir.file("d.pgm"))), bitString(bits));
    ASSERT_TRUE(gray.write(dir.file("p.pbm")));
    EXPECT_EQ(bitString(orvi::BitImage(dir.file("p.pbm"))), bitString(bits));
    ASSERT_TRUE(colour.write(dir.file("q.pbm")));
    // A colour image has to pass through gray before it is binarised, so the expected bits are
    // built in the same two steps.
    EXPECT_EQ(bitString(orvi::BitImage(dir.file("q.pbm"))), bitString(orvi::BitImage(orvi::GrayImage(colour))));
    tool("pamtopnm -plain " + dir.file("b.pbm") + " > " + dir.file("plain.pbm"));
    EXPECT_EQ(bitString(orvi::BitImage(dir.file("plain.pbm"))), bitString(bits));
    // Written as 0 and 255; read back as bits through p-tile, whose level
    // for two values is 0, so every bit comes back set.
    for (const char* name : {"b.pgm", "b.ppm", "b.bmp"}) {
        ASSERT_TRUE(bits.write(dir.file(name))) << name;
        EXPECT_EQ(pixelsOf(orvi::GrayImage(dir.file(name))), pixelsOf(orvi::GrayImage(bits))) << name;
        EXPECT_EQ(orvi::BitImage(dir.file(name)).count(), 24u) << name;
    }
    const orvi::ColorImage from_bits(dir.file("b.pbm"));
    for (size_t i = 0; i < bits.npixels(); ++i) {
        const unsigned char v = bits.pixel(i) ? 255 : 0;
        EXPECT_EQ(from_bits.pixel(i), orvi::RGBColor(v, v, v)) << i;
    }
    // ORVIML keeps the pixel type of the writer.
    ASSERT_TRUE(bits.write(dir.file("b.orviml")));
    EXPECT_TRUE(holds(readFile(dir.file("b.orviml")), "color"));
}

TEST(Images, TiffFiles)
{
    ScratchDir dir;
    // The colour is given in hexadecimal: 10/20/1f is 16, 32, 31 in the checks below.
    tool("pgmramp -diagonal 6 4 > " + dir.file("d.pgm") + " && ppmmake rgb:10/20/1f 6 4 > " + dir.file("c.ppm"));
    const std::vector<unsigned char> ramp = tailOf(dir.file("d.pgm"), 24);
    tool("pnmtotiff " + dir.file("d.pgm") + " > " + dir.file("g.tif"));
    // With this option a stored 0 means white, so the reader must invert the samples to get the
    // same ramp.
    tool("pnmtotiff -miniswhite " + dir.file("d.pgm") + " > " + dir.file("w.tif"));
    tool("pnmtotiff -truecolor " + dir.file("c.ppm") + " > " + dir.file("c.tif"));
    // A maximum of 65535 forces 16-bit samples, which both readers have to refuse.
    tool("pamdepth 65535 " + dir.file("d.pgm") + " | pnmtotiff > " + dir.file("deep.tif"));

    // WhiteIsZero round-trips to the gray image it was made from.
    for (const char* name : {"g.tif", "w.tif"}) {
        EXPECT_EQ(pixelsOf(orvi::GrayImage(dir.file(name))), ramp) << name;
        EXPECT_EQ(pixelsOf(orvi::GrayImage(orvi::ColorImage(dir.file(name)))), ramp) << name;
        EXPECT_EQ(bitString(orvi::BitImage(dir.file(name))), bitString(orvi::BitImage(orvi::GrayImage(dir.file("d.pgm")))));
    }
    const orvi::ColorImage colour(dir.file("c.tif"));
    EXPECT_EQ(colour.pixel(5, 3), orvi::RGBColor(16, 32, 31));
    EXPECT_EQ(orvi::GrayImage(dir.file("c.tif")).pixel(0), (16 + 32 + 31) / 3);

    for (int kind = 0; kind < 2; ++kind) {
        // Starts as true so that the expected false can only come from the read itself.
        bool read = true;
        const std::string report = stderrOf([&] {
            read = kind == 0 ? orvi::GrayImage().read(dir.file("deep.tif"))
                             : orvi::ColorImage().read(dir.file("deep.tif"));
        });
        EXPECT_FALSE(read) << kind;
        EXPECT_TRUE(holds(report, "TIFF image (16bits gray-scale) is not supported.")) << kind;
    }
    bool written = true;
    const std::string report = stderrOf([&] { written = colour.write(dir.file("out.tif")); });
    EXPECT_FALSE(written);
    EXPECT_TRUE(holds(report, "Write-method for " + dir.file("out.tif") + " is not implemented."));
}

TEST(Images, NamesNoReaderOrWriterTakes)
{
    ScratchDir dir;
    // The file exists, so the refusal expected below is about its extension and not about opening
    // it.
    writeFile(dir.file("x.jpg"), "not read");
    // Well-formed ORVIML with a pixel type the readers do not take; the report is the same as for
    // an unknown extension.
    writeFile(dir.file("odd.orviml"),
              "<?xml version=\"1.0\" ?>\n<ORVIML version=\"0.1\">\n<Object type=\"ImageObject\">\n"
              "<ImageObject width=\"1\" height=\"1\" type=\"rgba\">\n</ImageObject>\n</Object>\n</ORVIML>\n");
    const orvi::GrayImage gray(2, 2);
    const orvi::ColorImage colour(2, 2);
    const orvi::BitImage bits(2, 2, true);
    // /dev/full can be opened but fails writes for lack of space. The links lend it the extensions
    // that choose the PGM and BMP writers.
    std::filesystem::create_symlink("/dev/full", dir.file("full.pgm"));
    std::filesystem::create_symlink("/dev/full", dir.file("full.bmp"));
    const std::string jpg = dir.file("x.jpg");
    const std::string odd = dir.file("odd.orviml");
    struct Case {
        const char* name;
        std::string report;
        std::function<bool()> action;
    };
    // The actions capture locals by reference, so they may run only inside this test, while those
    // variables exist.
    const Case cases[] = {
        {"gray reads jpg", "Read-method for " + jpg + " is not implemented.",
         [&] { return orvi::GrayImage().read(jpg); }},
        {"colour reads jpg", "Read-method for " + jpg + " is not implemented.",
         [&] { return orvi::ColorImage().read(jpg); }},
        {"bits read jpg", "Read-method for " + jpg + " is not implemented.",
         [&] { return orvi::BitImage().read(jpg); }},
        {"gray writes jpg", "Write-method for " + jpg + " is not implemented.", [&] { return gray.write(jpg); }},
        {"colour writes tif", "Write-method for " + dir.file("c.tif") + " is not implemented.",
         [&] { return colour.write(dir.file("c.tif")); }},
        {"bits write tif", "Write-method for " + dir.file("b.tif") + " is not implemented.",
         [&] { return bits.write(dir.file("b.tif")); }},
        {"gray reads another pixel type", "Read-method for " + odd + " is not implemented.",
         [&] { return orvi::GrayImage().read(odd); }},
        {"colour reads another pixel type", "Read-method for " + odd + " is not implemented.",
         [&] { return orvi::ColorImage().read(odd); }},
        {"gray reads a missing file", "Cannot open " + dir.file("none.pgm") + ".",
         [&] { return orvi::GrayImage().read(dir.file("none.pgm")); }},
        {"colour reads a missing bitmap", "Cannot open " + dir.file("none.bmp") + ".",
         [&] { return orvi::ColorImage().read(dir.file("none.bmp")); }},
        {"bits read a missing bitmap", "Cannot open " + dir.file("none.pbm") + ".",
         [&] { return orvi::BitImage().read(dir.file("none.pbm")); }},
        {"colour reads a missing tif", "Cannot open " + dir.file("none.tif") + ".",
         [&] { return orvi::ColorImage().read(dir.file("none.tif")); }},
        {"gray writes to a full device", "Cannot write " + dir.file("full.pgm") + ".",
         [&] { return gray.write(dir.file("full.pgm")); }},
        {"colour writes to a full device", "Cannot write " + dir.file("full.bmp") + ".",
         [&] { return colour.write(dir.file("full.bmp")); }},
    };
    for (const Case& c : cases) {
        bool result = true;
        const std::string report = stderrOf([&] { result = c.action(); });
        EXPECT_FALSE(result) << c.name;
        EXPECT_TRUE(holds(report, c.report)) << c.name;
    }
    // A constructor has no result to return: after a failed read the image is left empty, and its
    // size is how a caller can tell.
    const orvi::GrayImage failed(dir.file("none.ppm"));
    EXPECT_EQ(failed.size(), 0u);
    EXPECT_EQ(failed.width(), 0u);
}

} // namespace
