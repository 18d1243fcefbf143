// The STL readers and the triangle model: python3-stl's and admesh's ASCII
// and binary files of one surface read to one model, hand-written ASCII
// files with the format's corners, and binary files that lie about their
// facet count.
#include "filter/filter_mesh.h"
#include "filter/filter_param.h"
#include "tests/filter/readers/UcdBinFixture.h"

#include "filter/readers/filter_io_stl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using ucdtest::Expect;

// The static keeps the directory name, so generatedFixtures is called once per process and both
// tests on generated files share its result. An empty name makes those tests stop at their first
// assertion.
const std::string& stlFixtures()
{
    static const std::string dir =
        filtertest::generatedFixtures("stl", [](const std::string& path) {
            // The macro has to expand to a string literal, because it is joined with the literals
            // around it at compile time. The blank in front separates the interpreter from the
            // script.
            return filtertest::python() + " " ORVI_TEST_SOURCE_DIR
                                          "/tests/filter/readers/gen_stl.py " + path;
        });
    return dir;
}

// Each helper drives the readers through shared state: the input goes in through Fparam and the
// model comes out in the m_ arrays, which a later read replaces. Anything to be compared across
// two reads has to be copied out first.
class Stl : public ucdtest::UcdBinTest {
protected:
    /// Reads `name` in `dir` as ASCII or binary STL and builds the model;
    /// the reader's result, or the model's when the reader succeeded.
    static int read(const std::string& dir, const std::string& name, bool binary)
    {
        // Several reads can follow one another in a test, so the earlier model goes before the
        // next one is built.
        resetModel();
        std::snprintf(Fparam.in_dir, sizeof Fparam.in_dir, "%s", dir.c_str());
        std::snprintf(Fparam.geom_file, sizeof Fparam.geom_file, "%s", name.c_str());
        const int result = binary ? stl_bin_read_geom() : stl_ascii_read_geom();
        // The model is set up only after a successful read, so a nonzero result can come from
        // either of the two steps.
        return result != 0 ? result : setup_stl_geom();
    }
    // Both message files are removed before the read, so errText and logText cannot show what an
    // earlier text of the same test left behind. Removing a file that is not there yet fails
    // harmlessly.
    int readText(const std::string& text)
    {
        filtertest::writeAll(path("case.stl"), text);
        std::remove(path("err.0000").c_str());
        std::remove(path("log.0000").c_str());
        return read(m_dir, "case.stl", false);
    }
    // Three floats per node, copied by value so that they outlive the next resetModel.
    static std::vector<float> coords()
    {
        return std::vector<float>(m_coords, m_coords + 3 * m_nnodes);
    }
};

// The same triangles written by python3-stl as ASCII (indented, as it
// writes them) and as binary read to one model of unmerged vertices.
TEST_F(Stl, AsciiAndBinaryCopiesGiveOneModel)
{
    ASSERT_FALSE(stlFixtures().empty());
    const Expect x = ucdtest::readExpect(stlFixtures() + "/tris.expect");
    ASSERT_EQ(read(stlFixtures(), "tris_ascii.stl", false), 0) << errText();
    // The ASCII model has to be captured here, before the reset and the binary read replace it.
    const ucdtest::Model ascii = ucdtest::snapshot();
    // Widening a float to double loses nothing, so this comparison is exact, without a tolerance.
    EXPECT_EQ(ucdtest::asDoubles(coords()), x["coords"]);
    resetModel();
    ASSERT_EQ(read(stlFixtures(), "tris_bin.stl", true), 0) << errText();
    ucdtest::expectSameModel(ascii, ucdtest::snapshot(), "binary", false);

    // With no merging, 24 facets give 24 * 3 = 72 nodes, and the connection list has one entry per
    // node.
    EXPECT_EQ(m_nelements, 24);
    EXPECT_EQ(m_nnodes, 72);
    EXPECT_EQ(m_connectsize, 72);
    EXPECT_EQ(m_elemcoms, 3);
    EXPECT_EQ(m_element_type, 2);
    EXPECT_EQ(m_nkinds, 1);
    EXPECT_EQ(m_types[2], 24);
    EXPECT_EQ(Fparam.nodesearch, 0);
    EXPECT_EQ(Fparam.mult_element_type, 0);
    // Element ids count from 0, but node ids and connections count from 1: facet 1 has id 1 and
    // the nodes 4, 5 and 6.
    for (int f = 0; f < 24; ++f) {
        EXPECT_EQ(m_elementids[f], f);
        EXPECT_EQ(m_materials[f], 0);
        EXPECT_EQ(m_elemtypes[f], 2);
        for (int v = 0; v < 3; ++v)
            EXPECT_EQ(m_connections[3 * f + v], 3 * f + v + 1);
    }
    for (int i = 0; i < 72; ++i)
        EXPECT_EQ(m_ids[i], i + 1);
    EXPECT_EQ(errText(), "");
}

// admesh's ASCII and binary copies of a cube: its facet count and box.
TEST_F(Stl, AdmeshCopiesOfACube)
{
    ASSERT_FALSE(stlFixtures().empty());
    const Expect x = ucdtest::readExpect(stlFixtures() + "/cube.expect");
    ASSERT_EQ(read(stlFixtures(), "cube_admesh_ascii.stl", false), 0) << errText();
    const ucdtest::Model ascii = ucdtest::snapshot();
    EXPECT_EQ(m_nelements, int64_t(x.scalar("facets")));
    EXPECT_EQ(ucdtest::asDoubles(ascii.box), x["box"]);
    ASSERT_EQ(read(stlFixtures(), "cube_admesh_bin.stl", true), 0) << errText();
    ucdtest::expectSameModel(ascii, ucdtest::snapshot(), "admesh binary", false);
}

// Hand-written ASCII files.
TEST_F(Stl, AsciiCorners)
{
    // The two facets split the unit square along the edge from (1,0,0) to (0,1,0), so together
    // they have six vertices but only four distinct points.
    const std::string facet1 = "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\n"
                               "vertex 0 1 0\nendloop\nendfacet\n";
    const std::string facet2 = "facet normal 0 0 1\nouter loop\nvertex 1 0 0\nvertex 1 1 0\n"
                               "vertex 0 1 0\nendloop\nendfacet\n";

    ASSERT_EQ(readText("solid one\n" + facet1 + "endsolid one\n"), 0) << errText();
    EXPECT_EQ(m_nnodes, 3);
    // The extra parentheses keep the commas inside the braces from being taken as separators of
    // macro arguments.
    EXPECT_EQ((std::vector<int>(m_connections, m_connections + 3)), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(m_elementids[0], 0);
    EXPECT_EQ(coords(), (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}));
    EXPECT_NE(logText().find(" Extracted 1 facets 1 .\n"), std::string::npos) << logText();

    // Two facets sharing an edge keep six nodes; no "endsolid" is needed
    // after complete facets; comments and empty lines pass.
    ASSERT_EQ(readText("solid two\n# a comment\n\n" + facet1 + "\n" + facet2), 0) << errText();
    EXPECT_EQ(m_nnodes, 6);
    EXPECT_EQ(m_nelements, 2);

    // Indented keywords, tabs and lines of white space read like a
    // flush-left file.
    ASSERT_EQ(readText("solid one\n" + facet1 + facet2 + "endsolid\n"), 0);
    // This copy is the reference for the indented text below, whose read replaces the model. There
    // the first facet is indented with blanks and tabs and the second ends its lines in CR LF,
    // with a white-space line and a lone CR LF between them.
    const std::vector<float> flush = coords();
    ASSERT_EQ(readText("  solid one\n\t facet normal 0 0 1\n    outer loop\n      vertex 0 0 0\n"
                       "      vertex\t1 0 0\n      vertex 0 1 0\n    endloop\n  endfacet\n \t \n"
                       "\r\n  facet normal 0 0 1\r\n  outer loop\r\n  vertex 1 0 0\r\n"
                       "  vertex 1 1 0\r\n  vertex 0 1 0\r\n  endloop\r\n  endfacet\r\nendsolid\n"),
              0)
        << errText();
    EXPECT_EQ(coords(), flush);

    // All coordinates negative: a negative maximum.
    ASSERT_EQ(readText("solid n\nfacet normal 0 0 1\nouter loop\nvertex -3 -2 -1\n"
                       "vertex -4 -2 -1\nvertex -3 -5 -1.5\nendloop\nendfacet\nendsolid\n"),
              0);
    // A maximum that started at 0 would stay there, as no coordinate exceeds it. The x values are
    // -3, -4 and -3, so -3 has to come out.
    EXPECT_EQ(max[0], -3.0f);
    EXPECT_EQ(max[2], -1.0f);
    EXPECT_EQ(min[1], -5.0f);

    // level0 must equal the whole error text, while level1 only has to occur somewhere in the log;
    // an empty level1 skips the log check.
    struct Case {
        const char* name;
        std::string text;
        std::string level0;
        std::string level1;
    };
    // The number that follows this text in the cases below is 9 for each facet completed before
    // the failure: a file that ends after one whole facet and one more vertex reports 9, not 12.
    const std::string failed = " ERROR: The stl_ascii_read function did not execute correctly:";
    // A missing vertex is reported at "endfacet", not at "endloop", but a surplus one at its own
    // line. Of the coordinates "1.0 nan inf" the first bad one, y, is named. The value -1e39 is
    // finite as a double but beyond the float range of about 3.4e38. The file without facets gets
    // no closing failure line.
    const Case cases[] = {
        {"end inside a facet", "solid\n" + facet1 + "facet normal 0 0 1\nouter loop\nvertex 0 0 0\n",
         " Unexpected end of file\n" + failed + "9   .\n", ""},
        {"endsolid inside a facet", "solid\nfacet normal 0 0 1\nouter loop\nendsolid\n",
         " Unexpected 'endsolid'\n" + failed + "0   .\n", ""},
        {"two vertices", "solid\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\n"
                         "endloop\nendfacet\n",
         failed + "0   .\n", " Bad STL command in facet  endfacet.\n"},
        {"four vertices", "solid\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\n"
                          "vertex 0 1 0\n  vertex 1 1 0\nendloop\nendfacet\n",
         failed + "0   .\n", " Bad STL command in facet    vertex 1 1 0.\n"},
        {"facet inside a facet", "solid\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\n"
                                 "facet normal 0 0 1\n",
         failed + "0   .\n", " Bad STL command in facet  facet normal 0 0 1.\n"},
        {"vertex without numbers", "solid\nfacet normal 0 0 1\nouter loop\nvertex 0 0\n",
         failed + "0   .\n", " Bad STL command in facet  vertex 0 0.\n"},
        {"no command", "solid\n" + facet1 + "vortex 1 2 3\n", failed + "9   .\n",
         " Bad STL command in facet  vortex 1 2 3.\n"},
        {"a NaN and an infinite vertex coordinate",
         "solid\n" + facet1 + "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1.0 nan inf\n",
         " " + path("case.stl") + " : facet 2, vertex 2 has the y coordinate nan, which is not a "
         "finite float.\n" + failed + "9   .\n", ""},
        {"a coordinate beyond the float range", "solid\nfacet normal 0 0 1\nouter loop\n"
                                                 "vertex 0 0 -1e39\n",
         " " + path("case.stl") + " : facet 1, vertex 1 has the z coordinate -1e+39, which "
         "is not a finite float.\n" + failed + "0   .\n", ""},
        {"no facet", "solid empty\nendsolid empty\n",
         " " + path("case.stl") + " : the model has no facets.\n", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(readText(c.text), 255) << c.name;
        EXPECT_EQ(errText(), c.level0) << c.name;
        if (!c.level1.empty()) {
            EXPECT_NE(logText().find(c.level1), std::string::npos) << c.name << ": " << logText();
        }
    }

    // The reader is called directly here, since readText would write a file first; the 255 is
    // therefore the reader's own result.
    resetModel();
    std::remove(path("err.0000").c_str());
    std::snprintf(Fparam.in_dir, sizeof Fparam.in_dir, "%s", m_dir.c_str());
    std::snprintf(Fparam.geom_file, sizeof Fparam.geom_file, "none.stl");
    EXPECT_EQ(stl_ascii_read_geom(), 255);
    EXPECT_EQ(errText(), " ERROR: Can't open the STL ASCII input file: " + path("none.stl") +
                             "\n" + failed + "0   .\n");
}

// Binary files: the facets the count names and no more, and counts the
// file or the model cannot hold.
TEST_F(Stl, BinaryCounts)
{
    // Builds an 80-byte header, a 4-byte count and 50 bytes per facet: 12 floats, the normal first
    // and then three vertices, and two attribute bytes. The count is separate from the facets
    // written, so that the two can disagree.
    const auto binary = [](uint32_t count, size_t facets, size_t extra) {
        std::string data(80, 'h');
        data += ucdtest::int32Bytes(int32_t(count));
        for (size_t f = 0; f < facets; ++f) {
            float values[12];
            for (int k = 0; k < 12; ++k)
                values[k] = float(f) + 0.125f * float(k);
            // Multiples of 0.125 this small are exact in a float, so the value identifies its
            // facet f and position k and can be compared with ==.
            data.append(reinterpret_cast<const char*>(values), 48);
            data += "ab";
        }
        return data + std::string(extra, 'x');
    };
    const std::string file = path("case.stl");
    // The 37 bytes after the second facet are not counted and must not disturb the read.
    filtertest::writeAll(file, binary(2, 2, 37));
    ASSERT_EQ(read(m_dir, "case.stl", true), 0) << errText();
    EXPECT_EQ(m_nelements, 2);
    // Positions 0 to 2 are the normal, so the first coordinate is 3 * 0.125 = 0.375. The second
    // facet starts at index 9 with 1.375, and its last coordinate, index 17, is 1 + 11 * 0.125 =
    // 2.375.
    EXPECT_EQ(m_coords[0], 0.375f);
    EXPECT_EQ(m_coords[9], 1.375f);
    EXPECT_EQ(m_coords[17], 2.375f);

    std::string bad = binary(2, 2, 0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The offset skips the 84-byte header, the first facet and the 12-byte normal of the second,
    // then seven floats: 84 + 50 + 12 + 28 = 174.
    std::memcpy(&bad[84 + 50 + 12 + 4 * 7], &nan, 4);  // facet 2, vertex 3, y

    struct Case {
        const char* name;
        std::string data;
        std::string message;
    };
    // Three facets need 84 + 3 * 50 = 234 bytes, but two were written, which makes 184. The file
    // with the count 0x40000000 is also too short, yet the model's limit is what gets reported, so
    // that check has to come before the size check.
    const Case cases[] = {
        // Like a UCD model without nodes.
        {"no facets", binary(0, 0, 0), " " + file + " : the model has no facets.\n"},
        {"a NaN vertex coordinate", bad,
         " " + file + " : facet 2, vertex 3 has the y coordinate nan, which is not a finite float.\n"},
        {"count beyond the file", binary(3, 2, 0),
         " " + file + " : 3 facets need 234 bytes, the file has 184.\n"},
        {"count beyond the model", binary(0x40000000u, 1, 0),
         " " + file + " : 1073741824 facets are more than the model can hold.\n"},
        {"no header", std::string(50, 'h'), " " + file + " : the file ends inside the 84-byte header.\n"},
    };
    for (const Case& c : cases) {
        filtertest::writeAll(file, c.data);
        // The error text is compared as a whole, so the message of the previous case has to go
        // first.
        std::remove(path("err.0000").c_str());
        EXPECT_EQ(read(m_dir, "case.stl", true), 255) << c.name;
        EXPECT_EQ(errText(), c.message) << c.name;
    }
    std::remove(path("err.0000").c_str());
    EXPECT_EQ(read(m_dir, "none.stl", true), 255);
    // Unlike the ASCII reader, the binary one adds no closing failure line after the message about
    // the file it can't open.
    EXPECT_EQ(errText(), " Can't STL Binary input: " + path("none.stl") + "\n");
}

} // namespace
