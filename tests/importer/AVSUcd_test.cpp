/*
 * Tests orvi::AVSUcd from both sides: binary files are read and compared with the formulas their
 * values follow, and objects filled by hand are written as text and checked line by line or
 * through meshio. The binary files are copied once into a scratch directory whose path is a static
 * member, so the fixture's tests share them and put their own output beside them. A read takes the
 * file name, a flag that is 0 for a full read and 1 for values only, and, in the constructor, the
 * component to keep. Failed reads and writes return false and report on stderr, which the tests
 * capture to check the wording.
 */
#include "lib/importer/AVSUcd.h"

#include "tests/importer/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

using orvi::AVSUcd;

// Binary fixtures written at build time by gfortran from
// tests/importer/gen_ucd.f90 and copied per suite; see
// that file for their content.
class AVSUcdFiles : public testing::Test {
protected:
    // Runs once before the suite's first test. A failed ASSERT returns from this function, so
    // nothing is copied when no directory could be made.
    static void SetUpTestSuite()
    {
        s_dir = testsupport::makeScratchDir("ucd");
        ASSERT_FALSE(s_dir.empty());
        ASSERT_TRUE(testsupport::copyFixture("ucd", s_dir));
    }
    // Also removes the files that tests made through path(), so they need no cleanup of their own.
    static void TearDownTestSuite() { std::filesystem::remove_all(s_dir); }

    static std::string path(const std::string& name) { return s_dir + "/" + name; }

    // Static because googletest builds a new fixture object for each test, while the directory has
    // to last for the whole suite.
    static std::string s_dir;
};
std::string AVSUcdFiles::s_dir;

const unsigned NodeCount = 12;

// Value p (1 to 5) of node i (1-based) in the fixtures.
float fixtureValue(unsigned node, unsigned position, float shift = 0)
{
    // Node and position can be read off the number: node 3, position 4 gives 304, and 1304 with
    // the second step's shift of 1000. Such small whole numbers are exact in float, so the tests
    // can compare with EXPECT_EQ.
    return float(100 * node + position) + shift;
}

// Connection entry j of element e, 0-based, for p nodes per element.
unsigned fixtureConnection(unsigned e, unsigned j, unsigned p)
{
    // The 3 * e term keeps the second element from simply continuing the first. With p = 8,
    // element 1 starts at (8 + 0 + 3) % 12 = 11 and wraps to 0 at its next entry; with p = 10 it
    // starts at 13 % 12 = 1.
    return (e * p + j + 3 * e) % NodeCount;
}

// Copies the elements out so that EXPECT_EQ compares contents and prints them on a mismatch,
// whichever storage the two arrays use.
std::vector<float> toVector(const orvi::ValueArray<float>& a)
{
    return std::vector<float>(a.begin(), a.end());
}

std::vector<unsigned> toVector(const orvi::ValueArray<unsigned int>& a)
{
    return std::vector<unsigned>(a.begin(), a.end());
}

// Both objects make a full read of component 1, the only one here with more than one value per
// node, so a wrong offset into a node's five values would show.
TEST_F(AVSUcdFiles, ReadsTheSameArraysWithAndWithoutRecordMarkers)
{
    AVSUcd markers(path("hex_markers.ucd"), 0, 1);
    AVSUcd stream(path("hex_stream.ucd"), 0, 1);
    ASSERT_TRUE(markers.isSuccess());
    ASSERT_TRUE(stream.isSuccess());

    for (const AVSUcd* ucd : {&markers, &stream}) {
        EXPECT_EQ(ucd->elementType(), AVSUcd::Hexahedra);
        EXPECT_EQ(ucd->nnodes(), NodeCount);
        EXPECT_EQ(ucd->nelements(), 2u);
        EXPECT_EQ(ucd->veclens(), (std::vector<std::uint64_t>{1, 3, 1}));
        // Fortran pads the 16-byte fields with blanks, which are kept.
        EXPECT_EQ(ucd->componentNames(), (std::vector<std::string>{"density         ",
                                                                   "velocity        ",
                                                                   "abcdefghijklmnop"}));
        // The singular getters follow the component chosen in the constructor, here index 1.
        EXPECT_EQ(ucd->componentName(), "velocity        ");
        EXPECT_EQ(ucd->componentUnit(), "m/s             ");
        // A read leaves the writer's counts alone.
        EXPECT_EQ(ucd->ncomponentsPerNode(), 0u);
    }
    // Once the two reads are known to be equal, checking the stream object against the formulas
    // below covers the marker file too.
    EXPECT_EQ(toVector(markers.coords()), toVector(stream.coords()));
    EXPECT_EQ(toVector(markers.connections()), toVector(stream.connections()));
    EXPECT_EQ(toVector(markers.values()), toVector(stream.values()));

    ASSERT_EQ(stream.coords().size(), 3 * NodeCount);
    for (unsigned i = 0; i < NodeCount; ++i) {
        // Quarters are exact in float, so no tolerance is needed: i = 4 is node 5, with x = 1.25
        // and z = 3.75.
        EXPECT_EQ(stream.coords()[3 * i], float(i + 1) / 4) << i;
        EXPECT_EQ(stream.coords()[3 * i + 2], float(3 * (i + 1)) / 4) << i;
    }
    ASSERT_EQ(stream.connections().size(), 16u);
    for (unsigned k = 0; k < 16; ++k)
        EXPECT_EQ(stream.connections()[k], fixtureConnection(k / 8, k % 8, 8)) << k;
    // The file numbers nodes from 1 and the reader returns indices from 0. The literal pins this
    // down without relying on fixtureConnection().
    EXPECT_EQ(stream.connections()[0], 0u);
}

TEST_F(AVSUcdFiles, KeepsTheChosenComponentOfEveryNode)
{
    struct Case {
        unsigned component;
        unsigned veclen;
        unsigned first_position;
    };
    // first_position is one more than the sum of the veclens before the component. With veclens 1,
    // 3, 1 the components start at positions 1, 2 and 5, so component 1 of node 3 is 302, 303,
    // 304.
    const Case cases[] = {{0, 1, 1}, {1, 3, 2}, {2, 1, 5}};
    for (const Case& c : cases) {
        AVSUcd ucd(path("hex_markers.ucd"), 0, c.component);
        ASSERT_TRUE(ucd.isSuccess()) << c.component;
        ASSERT_EQ(ucd.values().size(), c.veclen * NodeCount) << c.component;
        // The kept values lie node by node: all veclen values of node 0, then those of node 1.
        for (unsigned i = 0; i < NodeCount; ++i)
            for (unsigned v = 0; v < c.veclen; ++v)
                EXPECT_EQ(ucd.values()[i * c.veclen + v], fixtureValue(i + 1, c.first_position + v))
                    << "component " << c.component << " node " << i;
    }
}

TEST_F(AVSUcdFiles, ReadsQuadraticTetrahedraWithTenNodesPerElement)
{
    AVSUcd ucd(path("tet2_stream.ucd"), 0, 0);
    ASSERT_TRUE(ucd.isSuccess());
    EXPECT_EQ(ucd.elementType(), AVSUcd::Tetrahedra2);
    // Two elements of ten nodes. Entry k = 10 opens the second one and must be 1, which a reader
    // assuming another element size would miss.
    ASSERT_EQ(ucd.connections().size(), 20u);
    for (unsigned k = 0; k < 20; ++k)
        EXPECT_EQ(ucd.connections()[k], fixtureConnection(k / 10, k % 10, 10)) << k;
}

// Each case first reads a good file and then makes the same object fail, so the checks cover both
// the report and the state that must survive.
TEST_F(AVSUcdFiles, RefusesFilesItCannotReadAndKeepsWhatItHeld)
{
    const std::string hex = path("hex_stream.ucd");
    // Byte offsets in the marker-free file: node count 89, element count
    // 289, first connection 311, component count 375, second veclen 459.
    struct Case {
        const char* name;
        std::string file;
        unsigned component;
        const char* report;
    };
    // The cut lengths fall into successive blocks. 200 lies between the node count at 89 and the
    // element count at 289, 330 lies in the 2 * 8 * 4 = 64 connection bytes from 311 to 375, and
    // 400 lies between the component count and the first veclen. The patched counts ask for more
    // data than the file has, and nodes 0 and 13 lie just outside the valid 1 to 12.
    const Case cases[] = {
        {"missing file", path("none.ucd"), 0, "Cannot open "},
        {"quadrangles", path("quad_stream.ucd"), 0, "Unknown element type"},
        {"mixed element types", path("mixed_markers.ucd"), 0, "Mixed element types"},
        {"component beyond the list", hex, 3, "Component ID 3 is out of range"},
        {"empty file", testfiles::truncatedCopy(hex, 0, ".0"), 0, "File read error: header."},
        {"cut in the title", testfiles::truncatedCopy(hex, 40, ".40"), 0, "File read error: header."},
        {"cut in the nodes", testfiles::truncatedCopy(hex, 200, ".200"), 0,
         "File read error: node data."},
        {"cut in the connections", testfiles::truncatedCopy(hex, 330, ".330"), 0,
         "File read error: connection data."},
        {"cut in the components", testfiles::truncatedCopy(hex, 400, ".400"), 0,
         "File read error: component data."},
        {"cut in the values", testfiles::truncatedCopy(hex, 700, ".700"), 0,
         "File read error: value data."},
        {"huge node count", testfiles::patchedCopy(hex, 89, -1, ".n"), 0,
         "File read error: node data."},
        {"huge element count", testfiles::patchedCopy(hex, 289, 0x40000000, ".e"), 0,
         "File read error: element data."},
        {"node number 0", testfiles::patchedCopy(hex, 311, 0, ".c0"), 0, "Invalid node number 0"},
        {"node number beyond the nodes", testfiles::patchedCopy(hex, 311, 13, ".c13"), 0,
         "Invalid node number 13"},
        {"huge component count", testfiles::patchedCopy(hex, 375, 1000000, ".k"), 0,
         "File read error: component data."},
        {"negative veclen", testfiles::patchedCopy(hex, 459, -1, ".v"), 0, "Invalid veclen -1"},
    };
    for (const Case& c : cases) {
        // A new object for each case, since the failed read below changes its status and file
        // name.
        AVSUcd ucd(hex, 0, 0);
        ASSERT_TRUE(ucd.isSuccess());
        // This copy shares the storage and keeps it alive, so an equal pointer after the failed
        // read means the same array and not a new one at a reused address.
        const orvi::ValueArray<float> coords = ucd.coords();
        // Set only after the good read, so an out-of-range component affects the second read
        // alone.
        ucd.setComponentID(c.component);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(ucd.read(c.file)) << c.name;
        const std::string report = testing::internal::GetCapturedStderr();
        EXPECT_NE(report.find(c.report), std::string::npos) << c.name << ": " << report;
        EXPECT_TRUE(ucd.isFailure()) << c.name;
        // The name moves on to the refused file although the mesh still comes from the earlier
        // one, so after a failure filename() does not tell where the arrays came from.
        EXPECT_EQ(ucd.filename(), c.file) << c.name;
        EXPECT_EQ(ucd.coords().pointer(), coords.pointer()) << c.name;
        EXPECT_EQ(ucd.nnodes(), NodeCount) << c.name;
        EXPECT_EQ(ucd.elementType(), AVSUcd::Hexahedra) << c.name;
    }
}

// Components of no values in a file without record markers: the value
// records are empty, so nothing is read or copied, and the read succeeds
// with an empty value array.
TEST_F(AVSUcdFiles, ComponentsOfNoValuesGiveAnEmptyValueArray)
{
    // The three veclens of the marker-free file lie at bytes 415, 459 and 503.
    std::string file = path("hex_stream.ucd");
    // Each pass patches the copy made by the pass before, so the last file has all three veclens
    // at 0 and the fixture itself stays as it was.
    for (const std::size_t offset : {415, 459, 503})
        file = testfiles::patchedCopy(file, offset, 0, "0");
    AVSUcd ucd(file, 0, 1);
    ASSERT_TRUE(ucd.isSuccess());
    EXPECT_EQ(ucd.veclens(), (std::vector<std::uint64_t>{0, 0, 0}));
    EXPECT_EQ(ucd.nnodes(), NodeCount);
    EXPECT_EQ(ucd.values().size(), 0u);
    // The mesh is still read in full; only the value array is empty.
    EXPECT_EQ(ucd.coords().size(), 3 * NodeCount);
}

TEST_F(AVSUcdFiles, ValuesOnlyReadFillsTheSharedValuesOfTheNextStep)
{
    AVSUcd ucd(path("hex_markers.ucd"), 0, 1);
    ASSERT_TRUE(ucd.isSuccess());
    // Both copies refer to the object's own storage, which is what lets the test see whether the
    // next read fills it in place or replaces it.
    const orvi::ValueArray<float> shared = ucd.values();
    const orvi::ValueArray<float> coords = ucd.coords();
    // The 1 asks for values only: the new step goes into the existing value array, and the
    // coordinates of the first read stay.
    ASSERT_TRUE(ucd.read(path("hex_step2.ucd"), 1));
    EXPECT_EQ(ucd.values().pointer(), shared.pointer());
    EXPECT_EQ(ucd.coords().pointer(), coords.pointer());
    // Checked through the copy taken before the read, so any holder of the array sees the new
    // step. Node 1 starts with 100 + 2 + 1000 = 1102.
    for (unsigned i = 0; i < NodeCount; ++i)
        for (unsigned v = 0; v < 3; ++v)
            EXPECT_EQ(shared[3 * i + v], fixtureValue(i + 1, 2 + v, 1000)) << i;

    // A truncated step leaves the read failed.
    const std::string cut = testfiles::truncatedCopy(path("hex_step2.ucd"), 1000, ".cut");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ucd.read(cut, 1));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("File read error: value data."),
              std::string::npos);
}

// A values-only read relies on the layout and storage of an earlier full read, so a newly made
// object has to refuse it and stay empty.
TEST_F(AVSUcdFiles, ValuesOnlyReadNeedsAFullReadFirst)
{
    AVSUcd ucd;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ucd.read(path("hex_markers.ucd"), 1));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("before a full read"), std::string::npos);
    EXPECT_TRUE(ucd.values().isEmpty());
}

// Both files have three components. If the second read appended to the lists instead of replacing
// them, the sizes would be 6.
TEST_F(AVSUcdFiles, SecondFileReplacesTheComponentLists)
{
    AVSUcd ucd(path("hex_markers.ucd"), 0, 0);
    ASSERT_TRUE(ucd.read(path("tet2_stream.ucd")));
    EXPECT_EQ(ucd.veclens().size(), 3u);
    EXPECT_EQ(ucd.componentNames().size(), 3u);
    EXPECT_EQ(ucd.elementType(), AVSUcd::Tetrahedra2);
}

// A hexahedral mesh of 12 nodes in two cells with one scalar per node.
AVSUcd twoHexahedra()
{
    AVSUcd ucd;
    std::vector<float> coords;
    // x runs fastest, then y, then z, so node i + 3 * j + 6 * k lies at (0.5 i, 1.25 j, 2 k); node
    // 7 is (0.5, 0, 2).
    for (unsigned k = 0; k < 2; ++k)
        for (unsigned j = 0; j < 2; ++j)
            for (unsigned i = 0; i < 3; ++i)
                coords.insert(coords.end(), {0.5f * i, 1.25f * j, 2.0f * k});
    ucd.setCoords(orvi::ValueArray<float>(coords));
    // Each cell lists its four nodes at z = 0 and then the four above them, each 6 higher: 0, 1,
    // 4, 3 and 6, 7, 10, 9.
    ucd.setConnections(orvi::ValueArray<unsigned int>(
        std::vector<unsigned>{0, 1, 4, 3, 6, 7, 10, 9, 1, 2, 5, 4, 7, 8, 11, 10}));
    std::vector<float> values;
    // Gives -1 to 1.75 in steps of 0.25. These values, like the coordinates, survive printing with
    // six decimals unchanged, which the exact comparisons after a round trip through text depend
    // on.
    for (unsigned i = 0; i < 12; ++i)
        values.push_back(0.25f * i - 1);
    ucd.setValues(orvi::ValueArray<float>(values));
    ucd.setElementType(AVSUcd::Hexahedra);
    // The counts are set separately from the arrays, and the writer prints them as given, so they
    // must be kept in step with the data above.
    ucd.setNNodes(12);
    ucd.setNElements(2);
    ucd.setNValuesPerNode(1);
    ucd.setNComponentsPerNode(1);
    ucd.setVeclens({1});
    ucd.setComponentNames({"pressure"});
    ucd.setComponentUnits({"Pa"});
    return ucd;
}

// An independent reader judges the file, so an error shared by this class's writer and its own
// checks would not pass unnoticed.
TEST_F(AVSUcdFiles, WrittenTextFileReadsBackInMeshio)
{
    AVSUcd ucd = twoHexahedra();
    const std::string file = path("two_hex.inp");
    ASSERT_TRUE(ucd.write(file));
    EXPECT_TRUE(AVSUcd::CheckFileFormat(file));

    const std::string out = path("two_hex.meshio");
    const std::string command = testsupport::python() + " " ORVI_TEST_SOURCE_DIR
                                "/tests/importer/read_ucd_meshio.py " + file + " > " + out;
    // The script's output goes to a file that is then parsed in order: points, cells, data. An
    // ASSERT stops here if the command fails, as there would be nothing to parse.
    ASSERT_EQ(testsupport::run(command), 0) << command;
    std::istringstream in(testsupport::readFile(out));
    std::string word, type;
    size_t count = 0;
    in >> word >> count;
    ASSERT_EQ(word, "points");
    ASSERT_EQ(count, 12u);
    for (size_t i = 0; i < 3 * count; ++i) {
        float x = 0;
        in >> x;
        EXPECT_EQ(x, ucd.coords()[i]) << i;
    }
    in >> word >> type >> count;
    ASSERT_EQ(word, "cells");
    EXPECT_EQ(type, "hexahedron");
    ASSERT_EQ(count, 2u);
    // meshio lists a "hex" line's nodes 4 to 7 first, then 0 to 3.
    const unsigned order[8] = {4, 5, 6, 7, 0, 1, 2, 3};
    for (size_t i = 0; i < 16; ++i) {
        unsigned node = 0;
        in >> node;
        // i / 8 picks the cell and order[] the node within it: i = 9 is cell 1, order[1] = 5, so
        // entry 13, which is node 8.
        EXPECT_EQ(node, ucd.connections()[8 * (i / 8) + order[i % 8]]) << i;
    }
    in >> word >> type >> count;
    ASSERT_EQ(word, "data");
    EXPECT_EQ(type, "pressure");
    ASSERT_EQ(count, 12u);
    for (size_t i = 0; i < count; ++i) {
        float v = 0;
        in >> v;
        EXPECT_EQ(v, ucd.values()[i]) << i;
    }
}

TEST_F(AVSUcdFiles, WriterPrintsWideCountsAndStaysInsideItsArrays)
{
    AVSUcd ucd;
    // Both counts exceed 32 bits; cut to 32 bits they would print as 705032704 and 1. The arrays
    // hold a single node, so the writer has to take its loop limits from them and not from the
    // counts.
    ucd.setNNodes(5000000000ULL);
    ucd.setNElements(4294967297ULL);
    ucd.setElementType(AVSUcd::Tetrahedra);
    ucd.setCoords(orvi::ValueArray<float>(std::vector<float>{1.5f, 2, 3}));
    // One element and a partial one: only the whole element is written.
    ucd.setConnections(orvi::ValueArray<unsigned int>(std::vector<unsigned>{0, 1, 2, 3, 4, 5}));
    ucd.setNComponentsPerNode(1);
    ucd.setVeclens({2});
    ucd.setComponentNames({"v"});
    ucd.setComponentUnits({"m/s"});
    ucd.setValues(orvi::ValueArray<float>(std::vector<float>{0.25f, 0.5f}));
    const std::string file = path("wide.inp");
    ASSERT_TRUE(ucd.write(file));
    // The third header number is the values-per-node count, which was not set here and prints as
    // 0; the veclen of 2 appears only in the component line "1 2".
    EXPECT_EQ(testsupport::readFile(file), "5000000000 4294967297 0 0 0\n"
                                        "1 1.500000 2.000000 3.000000\n"
                                        "1 0 tet 1 2 3 4\n"
                                        "1 2\n"
                                        "v,m/s\n"
                                        "1 0.250000\n"
                                        "2 0.500000\n");

    // Component lists shorter than the count are refused before writing.
    ucd.setNComponentsPerNode(2);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ucd.write(path("short_lists.inp")));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("short_lists.inp: "), std::string::npos);
    // The lists are checked before the file is opened, so a refusal leaves no file behind.
    EXPECT_FALSE(std::filesystem::exists(path("short_lists.inp")));
}

// Unlike short component lists, an unsupported element type is only met at the connections, when
// the counts and nodes have already been written.
TEST_F(AVSUcdFiles, WriterRefusesElementTypesWithoutACellWord)
{
    AVSUcd ucd = twoHexahedra();
    ucd.setElementType(AVSUcd::Prism);
    const std::string file = path("prism.inp");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ucd.write(file));
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find(file + ": Unknown element type."), std::string::npos) << report;
    EXPECT_TRUE(ucd.isFailure());
    // The counts line and the node lines only.
    const std::vector<std::string> lines = testfiles::lines(testsupport::readFile(file));
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[0], "12 2 1 0 0");
    // Nodes are numbered from 1 in the text. The last one has i = 2, j = 1, k = 1, hence (1, 1.25,
    // 2).
    EXPECT_EQ(lines[12], "12 1.000000 1.250000 2.000000");

    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    // Called directly, the section writer throws a C string; write() instead returns false and
    // reports the message with the file name.
    EXPECT_THROW(ucd.write_connections(stream), const char*);
    std::fclose(stream);
}

TEST(AVSUcd, ChecksTheFileExtension)
{
    // Only the last extension counts, in all lower or all upper case. A dot in a directory name or
    // a bare "ucd" is no extension.
    const std::pair<const char*, bool> cases[] = {
        {"mesh.step1.ucd", true}, {"dir/mesh.INP", true}, {"mesh.inp", true},
        {"mesh.UCD", true},       {"mesh.Ucd", false},    {"mesh.ucd.gz", false},
        {"ucd", false},           {"dir.ucd/mesh", false},
    };
    for (const auto& [name, accepted] : cases)
        EXPECT_EQ(AVSUcd::CheckFileExtension(name), accepted) << name;
}

TEST(AVSUcd, ChecksTheTextFormat)
{
    const std::string dir = testsupport::makeScratchDir("ucdtext");
    ASSERT_FALSE(dir.empty());
    // Two openings are accepted: a line of five counts whose element count is not 0, or a step
    // count above 0 followed by a keyword line. Comment lines may come before the first line but
    // not between the step count and the keyword.
    const std::pair<const char*, bool> cases[] = {
        {"# comment\n10 20 1 0 0\n", true},
        {"10 0 1 0 0\n", false},
        {"10 20\n", false},
        {"3\ndata_geom\n", true},
        {"3\ngeom\n", true},
        {"3\n# comment\ndata\n", false},
        {"0\ndata\n", false},
        {"3\n", false},
        {"", false},
        {"# only a comment\n", false},
    };
    int index = 0;
    for (const auto& [text, accepted] : cases) {
        const std::string file = dir + "/case" + std::to_string(index++) + ".inp";
        testsupport::writeFile(file, text);
        EXPECT_EQ(AVSUcd::CheckFileFormat(file), accepted) << text;
    }
    testing::internal::CaptureStderr();
    // A file that cannot be opened gives the same false as a wrong format; only the message tells
    // them apart.
    EXPECT_FALSE(AVSUcd::CheckFileFormat(dir + "/missing.inp"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Cannot open " + dir + "/missing.inp."),
              std::string::npos);
    std::filesystem::remove_all(dir);
}

TEST(AVSUcd, PrintsTheSummary)
{
    std::ostringstream os;
    os << AVSUcd();
    const std::vector<std::string> lines = testfiles::lines(os.str());
    ASSERT_EQ(lines.size(), 14u);
    EXPECT_EQ(lines[2], "Cycle type                    : unknown");
    EXPECT_EQ(lines[3], "Element type                  : unknown");
    // An empty list still prints its label, with the blank after the colon.
    EXPECT_EQ(lines[10], "Veclens of each component     : ");
    EXPECT_EQ(lines[13], "Component ID                  : 0");

    AVSUcd ucd = twoHexahedra();
    ucd.setCycleType(AVSUcd::DataGeometry);
    std::ostringstream os2;
    os2 << ucd;
    const std::vector<std::string> lines2 = testfiles::lines(os2.str());
    EXPECT_EQ(lines2[2], "Cycle type                    : data_geometry");
    EXPECT_EQ(lines2[3], "Element type                  : hexahedra");
    // A blank follows each listed name, the last one included.
    EXPECT_EQ(lines2[11], "Names of each component       : pressure ");
}

} // namespace
