// PNM header parsing and writing, and the PBM, PGM and PPM files: netpbm's
// own files read to the pixels netpbm gave, ours accepted by netpbm, and
// the refusals of unsupported or damaged files.
#include "lib/image/PNMHeader.h"
#include "lib/image/Pbm.h"
#include "lib/image/Pgm.h"
#include "lib/image/Ppm.h"
#include "tests/image/ImageTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace image_test;

// Drives the PNM header parser and the three file classes with files written by netpbm, with
// hand-made ones and with damaged ones. A header is read first and must leave the stream at the
// first raster byte; the file classes then turn raw or plain rasters into the same array.
// Constructing one from a path reads at once, so isSuccess has to be asked before its pixels are
// used, and refusals are recognised by the text on standard error. The helpers copy arrays into
// vectors for comparison.
std::vector<unsigned char> pixelsOf(const orvi::ValueArray<unsigned char>& array)
{
    return std::vector<unsigned char>(array.begin(), array.end());
}

// Copies the first count bytes of a bit array, padding bits included. The array must hold at least
// that many bytes, as nothing here checks it.
std::vector<unsigned char> bytesOf(const orvi::BitArray& bits, size_t count)
{
    return std::vector<unsigned char>(bits.pointer(), bits.pointer() + count);
}

TEST(PNMHeader, ReadsTheNumbersAndWhereTheRasterBegins)
{
    struct Case {
        const char* name;
        std::string text;
        size_t width, height, max, bpp, bpl, size, offset;
    };
    // The offset is the length of the header: "P5\n3 2\n255\n" is 3 + 4 + 4 = 11. Exactly one
    // white-space character ends it, so a raster starting with a line feed or '#' must not be
    // skipped as more space or a comment. P4 has no maximum, which reads as 0, and 10 one-bit
    // pixels take 2 bytes per row.
    const Case cases[] = {
        {"graymap", std::string("P5\n3 2\n255\n") + "abcdef", 3, 2, 255, 8, 3, 6, 11},
        {"raster begins with 10", std::string("P5\n3 2\n255\n") + "\nbcdef", 3, 2, 255, 8, 3, 6, 11},
        {"raster begins with '#'", std::string("P5\n3 2\n255\n") + "#bcdef", 3, 2, 255, 8, 3, 6, 11},
        {"bitmap", "P4\n10 3\nabcdef", 10, 3, 0, 1, 2, 6, 8},
        {"comment after the magic", "P6\n# made by hand\n2 2\n255\n" + std::string(12, 'x'), 2, 2,
         255, 24, 6, 12, 26},
        {"comment before the maximum", "P5\n3 2\n# max next\n255\nabcdef", 3, 2, 255, 8, 3, 6, 22},
        {"lower-case plain pixmap", "p3\n1 1\n255\n1 2 3\n", 1, 1, 255, 24, 3, 3, 11},
    };
    image_test::ScratchDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.file("header");
        writeFile(path, c.text);
        std::ifstream in(path, std::ios::binary);
        orvi::pnm::Header header;
        EXPECT_TRUE(header.read(in)) << c.name;
        EXPECT_EQ(header.width(), c.width) << c.name;
        EXPECT_EQ(header.height(), c.height) << c.name;
        EXPECT_EQ(header.maxValue(), c.max) << c.name;
        EXPECT_EQ(header.bpp(), c.bpp) << c.name;
        EXPECT_EQ(header.bpl(), c.bpl) << c.name;
        EXPECT_EQ(header.size(), c.size) << c.name;
        EXPECT_EQ(static_cast<size_t>(header.offset()), c.offset) << c.name;
        // The stream must stand where offset() says, because the raster is read from there. get()
        // returns 0 to 255 on success, so the expected char is made unsigned first.
        EXPECT_EQ(in.get(), static_cast<unsigned char>(c.text[c.offset])) << c.name;
    }
    std::ifstream in;
    writeFile(dir.file("p3"), "p3\n1 1\n255\n1 2 3\n");
    in.open(dir.file("p3"), std::ios::binary);
    // The constructor parses the stream straight away, and the lower-case magic must count as P3
    // too.
    EXPECT_TRUE(orvi::pnm::Header(in).isP3());
}

TEST(PNMHeader, RefusesHeadersThatEndEarlyOrDoNotParse)
{
    // The cases stop after each part of a header or break one number. "255" without white space
    // after it is still incomplete. "-3" needs care, since stream extraction into an unsigned type
    // wraps a negative number instead of failing. The 23-digit width does not fit 64 bits, and a
    // '#' in the middle of a line starts no comment.
    const std::string cases[] = {
        "",
        "P5",
        "P5\n3",
        "P5\n3 2",
        "P5\n3 2\n",
        "P5\n3 2\n255",
        "P4\n10",
        "P5\nx 2\n255\n",
        "P5\n-3 2\n255\n",
        "P5\n3 2 # not a comment\n255\n",
        "P5\n3x 2\n255\n",
        "P5\n99999999999999999999999 2\n255\n",
        "P5" + std::string(1000, 'x') + " 3 2\n255\n",
    };
    image_test::ScratchDir dir;
    for (const std::string& text : cases) {
        writeFile(dir.file("header"), text);
        std::ifstream in(dir.file("header"), std::ios::binary);
        orvi::pnm::Header header;
        EXPECT_FALSE(header.read(in)) << '"' << text << '"';
    }
}

TEST(PNMHeader, SetAndWrite)
{
    struct Case {
        const char* magic;
        size_t max, bpl, size;
    };
    // For 9 x 2 pixels, P4 rounds 9 bits up to 2 bytes per row, P5 takes 9 and P6 27; the size is
    // twice that. An unknown magic gives 0 for both, so no raster is expected from it.
    for (const Case& c : {Case{"P4", 0, 2, 4}, Case{"P5", 255, 9, 18}, Case{"P6", 255, 27, 54},
                          Case{"p4", 0, 2, 4}, Case{"P7", 255, 0, 0}}) {
        orvi::pnm::Header header;
        header.set(c.magic, 9, 2);
        EXPECT_EQ(header.maxValue(), c.max) << c.magic;
        EXPECT_EQ(header.bpl(), c.bpl) << c.magic;
        EXPECT_EQ(header.size(), c.size) << c.magic;
    }
    image_test::ScratchDir dir;
    orvi::pnm::Header header;
    header.set("P4", 8, 8);
    {
        // The inner block closes the stream, which flushes the header before the file is read
        // back.
        std::ofstream out(dir.file("h"), std::ios::binary);
        header.write(out);
    }
    EXPECT_EQ(readFile(dir.file("h")), "P4\n8 8\n");
    // Using the same object again checks that set replaces the P4 values, including the maximum,
    // which becomes 255.
    header.set("P5", 3, 2);
    std::ostringstream printed;
    printed << header;
    EXPECT_EQ(printed.str(), "\tmagic number : P5\n\twidth        : 3\n\theight       : 2\n\tmax          : 255");
}

// netpbm's raw files are read to their rasters (the last bytes of the file),
// their plain forms to the same pixels, and written back byte for byte.
TEST(PnmFiles, ReadNetpbmFilesAndWriteThemBackAlike)
{
    image_test::ScratchDir dir;
    struct Case {
        const char* name;
        std::string command;
        size_t width, height, raster;
    };
    // The raster column is in bytes: width times height for PGM, three times that for PPM, and
    // rows rounded up to bytes for PBM. 13 x 3 bits thus take 2 * 3 = 6 bytes.
    const Case cases[] = {
        {"ramp.pgm", "pgmramp -lr 5 3", 5, 3, 15},
        {"diagonal.pgm", "pgmramp -diagonal 7 4", 7, 4, 28},
        {"colour.ppm", "ppmmake rgb:10/20/1f 3 2", 3, 2, 18},
        {"ramp.ppm", "pgmramp -tb 4 5 | ppmtoppm", 4, 5, 60},
        {"gray.pbm", "pbmmake -gray 10 3", 10, 3, 6},
        {"black.pbm", "pbmmake -black 9 2", 9, 2, 4},
        {"odd.pbm", "pgmramp -lr 13 3 | pgmtopbm -threshold", 13, 3, 6},
    };
    for (const Case& c : cases) {
        const std::string raw = dir.file(c.name);
        const std::string plain = dir.file(std::string("plain.") + c.name);
        const std::string ours = dir.file(std::string("ours.") + c.name);
        tool(c.command + " > " + raw);
        tool("pamtopnm -plain " + raw + " > " + plain);
        // The end of the raw file serves as the expected result for both forms, so the plain one
        // must decode to the same bytes, with zero padding bits for PBM.
        const std::vector<unsigned char> raster = tailOf(raw, c.raster);
        ASSERT_EQ(raster.size(), c.raster) << c.name;
        // The last three characters of the name choose the class that reads the file.
        const std::string extension = std::string(c.name).substr(std::string(c.name).size() - 3);
        for (const std::string& path : {raw, plain}) {
            std::vector<unsigned char> got;
            size_t width = 0, height = 0;
            // Generic because the three classes are used through no common type. It copies the
            // dimensions out, since each file object is gone by the time they are compared.
            const auto check = [&](auto& file) {
                EXPECT_TRUE(file.isSuccess()) << path;
                width = file.width();
                height = file.height();
                // The copy is written from the raw file alone, as its bytes are the ones compared
                // afterwards.
                if (path == raw) {
                    EXPECT_TRUE(file.write(ours));
                }
            };
            if (extension == "pgm") {
                orvi::Pgm file(path);
                check(file);
                got = pixelsOf(file.data());
            } else if (extension == "ppm") {
                orvi::Ppm file(path);
                check(file);
                got = pixelsOf(file.data());
            } else {
                orvi::Pbm file(path);
                check(file);
                got = bytesOf(file.data(), c.raster);
            }
            EXPECT_EQ(width, c.width) << path;
            EXPECT_EQ(height, c.height) << path;
            EXPECT_EQ(got, raster) << path;
        }
        // Equality of whole files covers the header as well, so its line breaks and spaces must
        // match netpbm's.
        EXPECT_EQ(readFile(ours), readFile(raw)) << c.name;
        EXPECT_EQ(run("PATH=/usr/bin:/bin; cmp " + ours + " " + raw), 0) << c.name;
        EXPECT_TRUE(holds(tool("pamfile " + ours),
                          std::to_string(c.width) + " by " + std::to_string(c.height)))
            << c.name;
    }
}

TEST(PnmFiles, SmallRastersWrittenAsTheFormatSays)
{
    image_test::ScratchDir dir;
    orvi::Pgm gray(3, 2, orvi::ValueArray<unsigned char>(std::vector<unsigned char>{1, 2, 3, 4, 5, 6}));
    // An object built from pixels has done no reading or writing yet; success turns true with the
    // first write that works.
    EXPECT_FALSE(gray.isSuccess());
    EXPECT_TRUE(gray.write(dir.file("g.pgm")));
    EXPECT_TRUE(gray.isSuccess());
    EXPECT_EQ(readFile(dir.file("g.pgm")), std::string("P5\n3 2\n255\n\x01\x02\x03\x04\x05\x06"));

    orvi::Ppm colour(2, 1, orvi::ValueArray<unsigned char>(std::vector<unsigned char>{255, 0, 0, 0, 0, 255}));
    EXPECT_TRUE(colour.write(dir.file("c.ppm")));
    EXPECT_EQ(tailOf(dir.file("c.ppm"), 6), (std::vector<unsigned char>{255, 0, 0, 0, 0, 255}));
    // The header "P6\n2 1\n255\n" is 3 + 4 + 4 = 11 bytes, followed by two pixels of 3 bytes.
    EXPECT_EQ(readFile(dir.file("c.ppm")).size(), 11u + 6u);

    // Pixel (0, 1) of a 10 x 2 bitmap is bit 16, read raw or plain.
    unsigned char rows[4] = {0x00, 0x00, 0x80, 0x00};
    // The array is given with its padding: 10 pixels take 16 bits per row, hence 32 bits for two
    // rows.
    orvi::Pbm bits(10, 2, orvi::BitArray(rows, 32));
    EXPECT_TRUE(bits.write(dir.file("b.pbm")));
    // The length 4 is needed because a plain string literal would end at its first zero byte.
    EXPECT_EQ(readFile(dir.file("b.pbm")), std::string("P4\n10 2\n") + std::string("\0\0\x80\0", 4));
    writeFile(dir.file("plain.pbm"), "P1\n10 2\n0000000000\n1000000000\n");
    for (const std::string name : {"b.pbm", "plain.pbm"}) {
        orvi::Pbm read(dir.file(name));
        ASSERT_TRUE(read.isSuccess()) << name;
        // Bit indices count the padding, so the first pixel of row 1 is bit 16 and not 10. The
        // count of 1 shows that nothing else was set.
        EXPECT_TRUE(read.data().test(16)) << name;
        EXPECT_EQ(read.data().count(), 1u) << name;
    }
}

TEST(PnmFiles, PlainValues)
{
    image_test::ScratchDir dir;
    // Low 8 bits of a plain value; samples never scaled by the maximum.
    writeFile(dir.file("v.pgm"), "P2\n3 1\n15\n300 15 7\n");
    orvi::Pgm gray(dir.file("v.pgm"));
    ASSERT_TRUE(gray.isSuccess());
    // 300 keeps its low 8 bits, 300 - 256 = 44. The 15 equals the stated maximum and still stays
    // 15 instead of becoming 255.
    EXPECT_EQ(pixelsOf(gray.data()), (std::vector<unsigned char>{44, 15, 7}));
    // Blank lines, tabs and a missing final line feed are all accepted between or after the
    // numbers.
    writeFile(dir.file("v.ppm"), "P3\n1 2\n255\n1 2 3\n\n 4\t5 6");
    orvi::Ppm colour(dir.file("v.ppm"));
    ASSERT_TRUE(colour.isSuccess());
    EXPECT_EQ(pixelsOf(colour.data()), (std::vector<unsigned char>{1, 2, 3, 4, 5, 6}));

    // One pixel per digit, separated or not; 2 clears the bit like 0.
    struct Case {
        const char* text;
        unsigned char first, second;
    };
    // The digits 1 0 2 1 give the bits 1001, stored from the high end as 0x90, and 1 1 0 0 gives
    // 0xC0. Four pixels fill half a byte, yet the second row starts a new one, wherever the line
    // breaks of the text fall.
    for (const Case& c : {Case{"P1\n4 2\n1 0 2 1\n1 1 0 0\n", 0x90, 0xC0},
                          Case{"P1\n4 2\n10211100", 0x90, 0xC0},
                          Case{"P1\n4 2\n1\n0\n2\n1\n  1 1 00", 0x90, 0xC0}}) {
        writeFile(dir.file("v.pbm"), c.text);
        orvi::Pbm bits(dir.file("v.pbm"));
        ASSERT_TRUE(bits.isSuccess()) << c.text;
        EXPECT_EQ(bits.data().pointer()[0], c.first) << c.text;
        EXPECT_EQ(bits.data().pointer()[1], c.second) << c.text;
    }
}

TEST(PnmFiles, Refusals)
{
    image_test::ScratchDir dir;
    tool("pgmramp -lr 8 4 > " + dir.file("ramp.pgm"));
    // This maximum means two bytes per sample, which the reader refuses in the raw and the plain
    // form.
    tool("pamdepth 65535 " + dir.file("ramp.pgm") + " > " + dir.file("deep.pgm"));
    tool("pamtopnm -plain " + dir.file("deep.pgm") + " > " + dir.file("plaindeep.pgm"));
    tool("ppmmake red 8 4 > " + dir.file("red.ppm"));
    tool("pbmmake -gray 8 4 > " + dir.file("gray.pbm"));
    tool("pamtopnm -plain " + dir.file("ramp.pgm") + " > " + dir.file("plainramp.pgm"));
    tool("pamtopnm -plain " + dir.file("red.ppm") + " > " + dir.file("plainred.ppm"));
    tool("pamtopnm -plain " + dir.file("gray.pbm") + " > " + dir.file("plaingray.pbm"));
    for (const char* name : {"ramp.pgm", "red.ppm", "gray.pbm", "plainramp.pgm", "plainred.ppm",
                             "plaingray.pbm"}) {
        const std::string content = readFile(dir.file(name));
        // Half the file plus 3 bytes keeps the header whole and cuts the raster. gray.pbm has 7 +
        // 4 = 11 bytes, so 8 remain: the header and one row of four.
        truncatedCopy(dir.file(name), dir.file(std::string("cut.") + name), content.size() / 2 + 3);
    }
    writeFile(dir.file("zero.pgm"), "P5\n1 1\n0\n\x01");
    // The header claims 10,000,000,000 bytes but only 64 follow, so the size must be held against
    // the file before it is believed.
    writeFile(dir.file("lying.pgm"), "P5\n100000 100000\n255\n" + std::string(64, 'x'));
    writeFile(dir.file("huge.ppm"), "P6\n18446744073709551615 3\n255\n" + std::string(64, 'x'));
    // Here the row length itself can wrap: in 64 bits, width + 7 becomes 6, and 6 / 8 gives 0
    // bytes per row, which would make the raster look complete.
    writeFile(dir.file("huge.pbm"), "P4\n18446744073709551615 18446744073709551615\n" + std::string(8, 'x'));
    writeFile(dir.file("word.pgm"), "P2\n2 1\n255\n1 x\n");
    writeFile(dir.file("short.pgm"), "P5\n3");
    // A single word of 100000 letters without white space tests that reading the magic copes with
    // any length it meets here.
    writeFile(dir.file("word.ppm"), std::string(100000, 'P'));

    struct Case {
        const char* name;
        char format;
        std::string report;
    };
    // The letter picks the reader: g for Pgm, p for Ppm, b for Pbm. Raw rasters are reported as
    // too short, while plain PGM and PPM report a number that could not be read. A wrong magic is
    // reported as a wrong format, so word.ppm never gets as far as the header message that
    // short.pgm gives.
    const Case cases[] = {
        {"deep.pgm", 'g', "Maximum value 65535 of " + dir.file("deep.pgm") + " is not supported."},
        {"plaindeep.pgm", 'g', "Maximum value 65535 of " + dir.file("plaindeep.pgm") + " is not supported."},
        {"zero.pgm", 'g', "Maximum value 0 of " + dir.file("zero.pgm") + " is not supported."},
        {"red.ppm", 'g', dir.file("red.ppm") + " is not PGM format."},
        {"ramp.pgm", 'p', dir.file("ramp.pgm") + " is not PPM format."},
        {"ramp.pgm", 'b', dir.file("ramp.pgm") + " is not PBM format."},
        {"cut.ramp.pgm", 'g', "Raster of " + dir.file("cut.ramp.pgm") + " is shorter than 8 x 4 pixels."},
        {"cut.red.ppm", 'p', "Raster of " + dir.file("cut.red.ppm") + " is shorter than 8 x 4 pixels."},
        {"cut.gray.pbm", 'b', "Raster of " + dir.file("cut.gray.pbm") + " is shorter than 8 x 4 pixels."},
        {"cut.plainramp.pgm", 'g', "Cannot read the raster of " + dir.file("cut.plainramp.pgm") + "."},
        {"cut.plainred.ppm", 'p', "Cannot read the raster of " + dir.file("cut.plainred.ppm") + "."},
        {"cut.plaingray.pbm", 'b', "Raster of " + dir.file("cut.plaingray.pbm") + " is shorter"},
        {"lying.pgm", 'g', "is shorter than 100000 x 100000 pixels."},
        {"huge.ppm", 'p', "is shorter than 18446744073709551615 x 3 pixels."},
        {"huge.pbm", 'b', "is shorter than"},
        {"word.pgm", 'g', "Cannot read the raster of " + dir.file("word.pgm") + "."},
        {"short.pgm", 'g', "Cannot read the header of " + dir.file("short.pgm") + "."},
        {"word.ppm", 'p', dir.file("word.ppm") + " is not PPM format."},
        {"missing.pgm", 'g', "Cannot open " + dir.file("missing.pgm") + "."},
    };
    for (const Case& c : cases) {
        bool success = true;
        // Constructing the object reads the file, so it has to happen inside the capture for the
        // report to be caught.
        const std::string report = stderrOf([&] {
            const std::string path = dir.file(c.name);
            success = c.format == 'g' ? orvi::Pgm(path).isSuccess()
                    : c.format == 'p' ? orvi::Ppm(path).isSuccess()
                                      : orvi::Pbm(path).isSuccess();
        });
        EXPECT_FALSE(success) << c.name;
        EXPECT_TRUE(holds(report, c.report)) << c.name;
    }
}

TEST(PnmFiles, FailedWritesReport)
{
    orvi::Pgm gray(2, 2, orvi::ValueArray<unsigned char>(std::vector<unsigned char>{1, 2, 3, 4}));
    bool written = true;
    // The file is 15 bytes, small enough to sit in the stream's buffer, so the failure may appear
    // only on flushing; write has to check the stream after that.
    std::string report = stderrOf([&] { written = gray.write("/dev/full"); });
    EXPECT_FALSE(written);
    // The status follows the last operation: a failed write leaves the object unsuccessful
    // although its pixels are intact.
    EXPECT_FALSE(gray.isSuccess());
    EXPECT_TRUE(holds(report, "Cannot write /dev/full."));
    // The directory does not exist, so this fails on opening and must give a different message
    // from a failed write.
    report = stderrOf([&] { written = gray.write("/nonexistent/dir/g.pgm"); });
    EXPECT_FALSE(written);
    EXPECT_TRUE(holds(report, "Cannot open /nonexistent/dir/g.pgm."));
}

TEST(PnmFiles, FormatAndExtensionTests)
{
    image_test::ScratchDir dir;
    // The names carry no extension, so the format checks below can answer only from the content.
    writeFile(dir.file("p1"), "P1\n1 1\n1\n");
    writeFile(dir.file("p3"), "P3\n1 1\n255\n1 2 3\n");
    writeFile(dir.file("p4"), "P4\n1 1\n\x80");
    writeFile(dir.file("p5"), "P5\n1 1\n255\n\x01");
    writeFile(dir.file("p6"), "P6\n1 1\n255\nabc");
    // The plain and the raw magic of a format both count as that format.
    EXPECT_TRUE(orvi::Ppm::CheckFileFormat(dir.file("p3")));
    EXPECT_TRUE(orvi::Ppm::CheckFileFormat(dir.file("p6")));
    EXPECT_FALSE(orvi::Ppm::CheckFileFormat(dir.file("p5")));
    EXPECT_TRUE(orvi::Pgm::CheckFileFormat(dir.file("p5")));
    EXPECT_TRUE(orvi::Pbm::CheckFileFormat(dir.file("p1")));
    EXPECT_TRUE(orvi::Pbm::CheckFileFormat(dir.file("p4")));
    EXPECT_FALSE(orvi::Pbm::CheckFileFormat(dir.file("p6")));
    // A file that cannot be opened gives false and a report, unlike one of another format, for
    // which false alone is checked.
    const std::string report = stderrOf([&] { EXPECT_FALSE(orvi::Pgm::CheckFileFormat(dir.file("none"))); });
    EXPECT_TRUE(holds(report, "Cannot open " + dir.file("none") + "."));

    // What counts is the text after the last dot, so "a.b.pgm" passes and "a.pbm.gz" does not, and
    // a name without a dot has no extension. Upper and lower case are both accepted, but not a
    // mixture such as "Pgm".
    EXPECT_TRUE(orvi::Pgm::CheckFileExtension("a.b.pgm"));
    EXPECT_TRUE(orvi::Pgm::CheckFileExtension("A.PGM"));
    EXPECT_FALSE(orvi::Pgm::CheckFileExtension("a.Pgm"));
    EXPECT_FALSE(orvi::Pgm::CheckFileExtension("pgm"));
    EXPECT_FALSE(orvi::Pgm::CheckFileExtension("a.ppm"));
    EXPECT_TRUE(orvi::Ppm::CheckFileExtension("a.PPM"));
    EXPECT_TRUE(orvi::Pbm::CheckFileExtension("a.pbm"));
    EXPECT_FALSE(orvi::Pbm::CheckFileExtension("a.pbm.gz"));
    EXPECT_STREQ(orvi::Pgm().className(), "orvi::Pgm");
    EXPECT_STREQ(orvi::Ppm().className(), "orvi::Ppm");
    EXPECT_STREQ(orvi::Pbm().className(), "orvi::Pbm");
}

} // namespace

namespace {

// A width of 0 with a huge height holds no pixel: read at once, not row by row.
TEST(PnmFiles, EmptyRowsCostNothing)
{
    image_test::ScratchDir dir;
    image_test::writeFile(dir.file("tall.pbm"), "P1\n0 9999999999999\n");
    // A loop over the rows would run 9999999999999 times without reading a pixel, and the test
    // would seem to hang instead of failing.
    const orvi::Pbm bits(dir.file("tall.pbm"));
    EXPECT_TRUE(bits.isSuccess());
    // The height is kept as the file states it, even though no pixel belongs to it.
    EXPECT_EQ(bits.height(), 9999999999999u);
    EXPECT_EQ(bits.data().size(), 0u);
    image_test::writeFile(dir.file("tall.pgm"), "P2\n0 9999999999999\n255\n");
    // The plain gray reader is held to the same rule, here with a maximum in the header and no
    // samples after it.
    EXPECT_TRUE(orvi::Pgm(dir.file("tall.pgm")).isSuccess());
}

} // namespace
