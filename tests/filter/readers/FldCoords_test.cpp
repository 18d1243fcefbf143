// Structured-grid coordinates: numpy-written coordinate files (one
// interleaved file, three rectilinear files, strided items of every type,
// text) and geometry files read to numpy's coordinates, the uniform lattice,
// and the inputs that must fail: short or missing files, unknown item types,
// a geometry file of another node count.
#include "filter/filter_byteorder.h"
#include "filter/filter_mesh.h"
#include "filter/filter_param.h"
#include "tests/filter/FilterTestSupport.h"

#include "filter/filter_convert_grid.h"
#include "filter/readers/filter_avsfld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Runs the numpy generator on the first call only and hands later calls the same directory. A
// failed mkdtemp or generator run gives an empty string, which is kept as well, so the assertion
// in SetUp fails each test instead of trying again.
const std::string& fixtures()
{
    static const std::string dir = [] {
        std::string pattern = testing::TempDir() + "/fldcXXXXXX";
        // mkdtemp replaces the six X characters in place, so from here on pattern holds the name
        // of the created directory.
        if (!::mkdtemp(pattern.data()))
            return std::string();
        const std::string command = filtertest::python() + " " ORVI_TEST_SOURCE_DIR
                                    "/tests/filter/readers/gen_fld_coords.py " + pattern;
        if (std::system(command.c_str()) != 0)
            return std::string();
        // atexit takes a plain function pointer, so the lambda can capture nothing and needs the
        // name in static storage. Being constructed before the handler is registered, the string
        // is destroyed after the handler has run.
        static const std::string removal = pattern;
        std::atexit([] { std::filesystem::remove_all(removal); });
        return pattern;
    }();
    return dir;
}

// Reads a .expect file as raw floats in host byte order, x y z of one node after the other, the
// layout coords() returns. The division drops an incomplete float at the end.
std::vector<float> expected(const std::string& name)
{
    const std::string bytes = filtertest::readAll(fixtures() + "/" + name + ".expect");
    std::vector<float> values(bytes.size() / 4);
    std::memcpy(values.data(), bytes.data(), 4 * values.size());
    return values;
}

// One coordinate record: file, type, skip, offset, stride.
struct Record {
    std::string file;
    std::string type;
    // Bytes in a binary file, lines in a text file, passed over before items are counted.
    int skip;
    // Items, not bytes, between the end of the skip and the first value.
    int offset;
    // Distance in items from one value to the next: 3 picks one axis out of interleaved x y z, 1
    // reads adjacent items. A stride of 0 is refused.
    int64_t stride;
};

// The readers take their input from globals and leave the result in m_coords, so a test calls
// grid() first, then overrides single Fparam fields, then calls the reader. Overriding before
// grid() would lose the fields that grid() sets.
class FldCoords : public filtertest::ScratchTest {
protected:
    void SetUp() override
    {
        ScratchTest::SetUp();
        ASSERT_FALSE(fixtures().empty());
        // Records name their files without a directory; the reader looks for them under in_dir.
        // Tests that read from elsewhere change in_dir themselves.
        std::snprintf(Fparam.in_dir, sizeof Fparam.in_dir, "%s", fixtures().c_str());
        Fparam.blocksize = 1024000;
    }
    void TearDown() override
    {
        // stepf points at a member of this test object, so it is cleared before the object goes
        // away and the global would dangle.
        Fparam.stepf = nullptr;
        ScratchTest::TearDown();
    }
    // A grid of d1 x d2 x d3 nodes whose coordinates come from `records`;
    // m_coords is filled with 99 first, so that every coordinate the reader
    // leaves alone shows.
    void grid(const char* field, const char* data, int64_t d1, int64_t d2, int64_t d3,
              const std::vector<Record>& records)
    {
        std::snprintf(Fparam.field, sizeof Fparam.field, "%s", field);
        std::snprintf(Fparam.data, sizeof Fparam.data, "%s", data);
        Fparam.ndim = 3;
        Fparam.dim1 = d1;
        Fparam.dim2 = d2;
        Fparam.dim3 = d3;
        // One record per space dimension. With an empty list nspace is 0, as the geometry-file and
        // uniform-lattice tests use it.
        Fparam.nspace = static_cast<int64_t>(records.size());
        Fparam.nstep = 1;
        m_nnodes = d1 * d2 * d3;
        // Tests call grid() once per case, so the array of the case before is released here; the
        // new one holds exactly three floats per node.
        std::free(m_coords);
        m_coords = static_cast<float*>(std::malloc(sizeof(float) * 3 * m_nnodes));
        for (int64_t i = 0; i < 3 * m_nnodes; i++)
            m_coords[i] = 99.0f;
        // Resets the entries to zeroed ones and may move the storage, so the pointer in
        // m_step.coord is taken only after this, further down.
        m_files.assign(records.size(), StepFile{});
        for (size_t i = 0; i < records.size(); i++) {
            StepFile& f = m_files[i];
            std::snprintf(f.fname, sizeof f.fname, "%s", records[i].file.c_str());
            std::snprintf(f.ftype, sizeof f.ftype, "%s", records[i].type.c_str());
            f.skip = records[i].skip;
            f.offset = records[i].offset;
            f.stride = records[i].stride;
            f.close = 1;
            // Names are written only for the records given; a later call with fewer records leaves
            // the older names standing. A test that wants no coordinate files must therefore empty
            // coordfile[0] itself.
            std::snprintf(Fparam.coordfile[i], sizeof Fparam.coordfile[i], "%s", f.fname);
        }
        m_step.coord = m_files.data();
        m_step.value = nullptr;
        Fparam.stepf = &m_step;
    }
    // Returns a copy, so a result can be kept and compared after another read has overwritten
    // m_coords or grid() has freed it.
    static std::vector<float> coords() { return std::vector<float>(m_coords, m_coords + 3 * m_nnodes); }

    // Owns the entries m_step.coord points to, while Fparam.stepf points to m_step; both must
    // outlive the read.
    std::vector<StepFile> m_files;
    StepFileInfo m_step{};
};

// Describes x, y and z of one interleaved file by three skips with a common stride of 3 items.
// With first 6 and size 4 the skips are 6, 10 and 14 bytes, and the second x lies 12 bytes after
// the first, at byte 18.
std::vector<Record> oneFile(const std::string& file, int first, int size, const char* type = "binary")
{
    return {{file, type, first, 0, 3}, {file, type, first + size, 0, 3},
            {file, type, first + 2 * size, 0, 3}};
}

TEST_F(FldCoords, FilesGiveNumpysCoordinates)
{
    struct Case {
        const char* name;
        const char* field;
        const char* data;
        int64_t d1, d2, d3;
        std::vector<Record> records;
        const char* expect;
        // Chunk size for reading; 5 is no multiple of the three floats of a node, so chunks end in
        // the middle of nodes.
        int64_t blocksize;
        // Goes into the global ENDIAN for the read. The case with 1 reads a different file but
        // must give the same floats as the strided doubles read with 0.
        signed char endian;
    };
    const Case cases[] = {
        // 12 floats in chunks of 5: 5 + 5 + 2.
        {"one interleaved file", "irregular", "float", 2, 2, 1, oneFile("interleaved.bin", 0, 4),
         "interleaved", 5, 0},
        {"three rectilinear files", "rectilinear", "float", 4, 3, 2,
         {{"rect_x.bin", "binary", 0, 0, 1}, {"rect_y.bin", "binary", 0, 0, 1},
          {"rect_z.bin", "binary", 0, 0, 1}},
         "rect", 1024000, 0},
        {"rectilinear nspace 2 gives z = 0", "rectilinear", "float", 4, 3, 2,
         {{"rect_x.bin", "binary", 0, 0, 1}, {"rect_y.bin", "binary", 0, 0, 1}}, "rect_flat",
         1024000, 0},
        {"strided bytes, 0xFF is 255", "irregular", "byte", 2, 2, 1,
         oneFile("strided_byte.bin", 6, 1), "strided_byte", 1024000, 0},
        {"strided shorts", "irregular", "short", 2, 2, 1, oneFile("strided_short.bin", 6, 2),
         "strided_short", 1024000, 0},
        {"strided integers", "irregular", "integer", 2, 2, 1,
         oneFile("strided_integer.bin", 6, 4), "strided_integer", 1024000, 0},
        {"strided floats", "irregular", "float", 2, 2, 1, oneFile("strided_float.bin", 6, 4),
         "strided_float", 1024000, 0},
        {"strided doubles", "irregular", "double", 2, 2, 1, oneFile("strided_double.bin", 6, 8),
         "strided_double", 1024000, 0},
        {"big-endian host", "irregular", "double", 2, 2, 1,
         oneFile("strided_double_be.bin", 6, 8), "strided_double", 1024000, 1},
        // The offset counts items after the skip's bytes, as in the
        // text files: x y z of one file by offsets 0, 1, 2.
        {"one file by offsets", "irregular", "float", 2, 2, 1,
         {{"interleaved.bin", "binary", 0, 0, 3}, {"interleaved.bin", "binary", 0, 1, 3},
          {"interleaved.bin", "binary", 0, 2, 3}},
         "interleaved", 1024000, 0},
        {"skips and offsets", "irregular", "short", 2, 2, 1,
         {{"strided_short.bin", "binary", 6, 0, 3}, {"strided_short.bin", "binary", 6, 1, 3},
          {"strided_short.bin", "binary", 8, 1, 3}},
         "strided_short", 1024000, 0},
        // title / 9 9 1 8 2 8 / 3 with skip 1, offset 2, stride 2.
        {"text", "rectilinear", "float", 3, 1, 1, {{"text.txt", "ascii", 1, 2, 2}}, "text",
         1024000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        grid(c.field, c.data, c.d1, c.d2, c.d3, c.records);
        Fparam.blocksize = c.blocksize;
        ENDIAN = c.endian;
        ASSERT_EQ(read_coord_1(0), 0) << errText();
        ENDIAN = 0;
        const std::vector<float> want = expected(c.expect);
        // Compares for exact equality, so a coordinate the reader skipped shows as 99 and a
        // rounding difference fails too.
        ASSERT_EQ(coords(), want);
        // Works out the box from the expected values instead of from m_coords. Starting at index a
        // and stepping by 3 visits one axis: a = 1 looks at elements 1, 4, 7 and so on.
        for (int a = 0; a < 3; a++) {
            float lo = want[a], hi = want[a];
            for (size_t n = a; n < want.size(); n += 3) {
                lo = std::min(lo, want[n]);
                hi = std::max(hi, want[n]);
            }
            // These min and max are the global arrays in which the reader leaves the box, not the
            // std functions used above.
            EXPECT_EQ(min[a], lo) << "axis " << a;
            EXPECT_EQ(max[a], hi) << "axis " << a;
        }
    }
    // The log is not removed between the cases, so this only shows that the box was logged at
    // least once.
    EXPECT_NE(logText().find("  max -> "), std::string::npos);
    EXPECT_NE(logText().find("  min -> "), std::string::npos);
}

// The header's data word types the binary coordinate files: read as an
// integer type they are warned of, with the box they span, on standard
// error and in the log; floating-point and text files are not.
TEST_F(FldCoords, IntegerCoordinatesAreWarnedOfWithTheirBox)
{
    struct Case {
        const char* name;
        const char* field;
        const char* data;
        int64_t d1;
        std::vector<Record> records;
        std::string warning;  // empty: none
    };
    const std::string common = " types the binary coordinate files as well as the values: the "
                               "coordinates are read as ";
    // The box lists the three minima before the three maxima: in the integer case x runs from 8 to
    // 2.14748e+06, y from -100000 to 12 and z from -1 to 13.
    const Case cases[] = {
        {"integer", "irregular", "integer", 2, oneFile("strided_integer.bin", 6, 4),
         "warning: data=integer" + common +
             "integer items and span the box 8 -100000 -1 2.14748e+06 12 13 (min x y z, max x y "
             "z).\n"},
        {"byte", "irregular", "byte", 2, oneFile("strided_byte.bin", 6, 1),
         "warning: data=byte" + common +
             "byte items and span the box 0 1 2 255 128 127 (min x y z, max x y z).\n"},
        {"float", "irregular", "float", 2, oneFile("strided_float.bin", 6, 4), ""},
        {"double", "irregular", "double", 2, oneFile("strided_double.bin", 6, 8), ""},
        {"text files are not typed", "rectilinear", "short", 3, {{"text.txt", "ascii", 1, 2, 2}},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case with a fresh log; otherwise the warning of an earlier case would still
        // be found in the cases that expect none.
        std::filesystem::remove(path("log.0000"));
        // The cases with d1 = 2 are 2 x 2 grids of four nodes; the text case is a single row of
        // three.
        grid(c.field, c.data, c.d1, c.d1 == 2 ? 2 : 1, 1, c.records);
        testing::internal::CaptureStderr();
        ASSERT_EQ(read_coord_1(0), 0) << errText();
        // The whole of standard error must equal the warning, so a case with an empty warning must
        // print nothing at all.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning);
        if (c.warning.empty())
            EXPECT_EQ(logText().find("warning"), std::string::npos) << logText();
        else
            EXPECT_NE(logText().find(" " + c.warning), std::string::npos) << logText();
    }
}

TEST_F(FldCoords, GeometryFileGivesCoordinatesIdsAndTitle)
{
    grid("irregular", "float", 3, 2, 2, {});
    std::snprintf(Fparam.geom_file, sizeof Fparam.geom_file, "grid.geom");
    // Twelve ids for the 3 x 2 x 2 nodes, zeroed so that an id left unread differs from the
    // expected 1 to 12.
    m_ids = static_cast<int*>(std::calloc(12, sizeof(int)));
    ASSERT_EQ(read_geom(), 0) << errText();
    EXPECT_EQ(coords(), expected("grid"));
    EXPECT_STREQ(m_title, "numpy geometry");
    for (int n = 0; n < 12; n++)
        EXPECT_EQ(m_ids[n], n + 1);
}

TEST_F(FldCoords, ReadStructGridTwiceGivesTheSameCoordinates)
{
    grid("rectilinear", "float", 4, 3, 2,
         {{"rect_x.bin", "binary", 0, 0, 1}, {"rect_y.bin", "binary", 0, 0, 1},
          {"rect_z.bin", "binary", 0, 0, 1}});
    ASSERT_EQ(read_struct_grid(input_reader(InputFormat::Field), 1, 0), 0);
    const std::vector<float> first = coords();
    // There is no grid() in between, so this read starts from the state the first one left, with
    // m_coords already filled.
    ASSERT_EQ(read_struct_grid(input_reader(InputFormat::Field), 1, 0), 0);
    EXPECT_EQ(coords(), first);
    // Two equal reads could both be wrong, so the first is held against numpy's values as well.
    EXPECT_EQ(first, expected("rect"));
    const std::string log = logText();
    EXPECT_NE(log.find(" |||| read geom data start.\n"), std::string::npos);
    EXPECT_NE(log.find(" |||| read geom data end.\n"), std::string::npos);

    // Without coordinate files the geometry file is read.
    grid("irregular", "float", 3, 2, 2, {});
    // grid() with no records left rect_x.bin from the first half in place; the empty name is what
    // sends read_struct_grid to the geometry file.
    Fparam.coordfile[0][0] = '\0';
    std::snprintf(Fparam.geom_file, sizeof Fparam.geom_file, "grid.geom");
    ASSERT_EQ(read_struct_grid(input_reader(InputFormat::Field), 1, 0), 0) << errText();
    EXPECT_EQ(coords(), expected("grid"));
}

TEST_F(FldCoords, UniformLattice)
{
    struct Case {
        const char* name;
        int ndim;
        int64_t d1, d2, d3;
        float lo[3], hi[3];
        std::vector<float> coords;
    };
    // The nodes run with x fastest, spaced (hi - lo) / (nodes - 1). In the 2-D case x has spacing
    // 2 / 2 = 1 and y has 2 / 1 = 2, while the z extents 5 and 9 are ignored.
    const Case cases[] = {
        {"no extents: the index lattice", 3, 2, 2, 2, {0, 0, 0}, {0, 0, 0},
         {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1}},
        {"2-D: z = 0", 2, 3, 2, 1, {-1, 10, 5}, {1, 12, 9},
         {-1, 10, 0, 0, 10, 0, 1, 10, 0, -1, 12, 0, 0, 12, 0, 1, 12, 0}},
        // One node along y: spacing 0, no division by zero.
        {"a dimension of one node", 3, 2, 1, 2, {0, 4, 0}, {2, 8, 6},
         {0, 4, 0, 2, 4, 0, 0, 4, 6, 2, 4, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        grid("uniform", "float", c.d1, c.d2, c.d3, {});
        // Has to follow grid(), which sets ndim to 3.
        Fparam.ndim = c.ndim;
        for (int a = 0; a < 3; a++) {
            Fparam.min_ext[a] = c.lo[a];
            Fparam.max_ext[a] = c.hi[a];
        }
        ASSERT_EQ(read_struct_grid(input_reader(InputFormat::Field), 1, 0), 0);
        EXPECT_EQ(coords(), c.coords);
    }
    // The extents of the lattice without extents became its index box.
    grid("uniform", "float", 4, 3, 2, {});
    // The last case left its extents behind and grid() does not touch them. Minimum and maximum
    // all zero stand for no extents given.
    for (int a = 0; a < 3; a++)
        Fparam.min_ext[a] = Fparam.max_ext[a] = 0.0f;
    ASSERT_EQ(read_struct_grid(input_reader(InputFormat::Field), 1, 0), 0);
    // The index box ends at nodes - 1 on each axis, so 4 x 3 x 2 gives 3, 2, 1.
    EXPECT_EQ(std::vector<float>(Fparam.max_ext, Fparam.max_ext + 3), (std::vector<float>{3, 2, 1}));
}

TEST_F(FldCoords, ShortMissingAndUnknownInputFails)
{
    struct Case {
        const char* name;
        const char* field;
        const char* data;
        int64_t d1, d2, d3;
        std::vector<Record> records;
        std::string message;
    };
    // The counts in "read error" depend on the layout: the interleaved file counts all floats (12
    // for 4 nodes), strided files count nodes, rectilinear files count the nodes of one axis. With
    // offset 3 and stride 3 the items are 3, 6, 9 and 12; a file of 12 floats ends at item 11,
    // hence 3 read of 4. Nodes in messages count from 1, so node 5 of the 4 x 3 x 2 grid begins
    // the second row.
    const Case cases[] = {
        {"missing file", "irregular", "float", 2, 2, 1, oneFile("absent.bin", 0, 4),
         "can not open " + fixtures() + "/absent.bin.\n"},
        {"interleaved file one item short", "irregular", "float", 2, 2, 1,
         oneFile("short.bin", 0, 4), "read error 11 != 12 ."},
        {"strided file one item short", "irregular", "float", 2, 2, 2,
         oneFile("strided_float.bin", 6, 4), "read error 4 != 8 ."},
        {"rectilinear file too short", "rectilinear", "float", 5, 3, 2,
         {{"rect_x.bin", "binary", 0, 0, 1}, {"rect_y.bin", "binary", 0, 0, 1},
          {"rect_z.bin", "binary", 0, 0, 1}},
         "read error 4 != 5 ."},
        {"text file ends early", "rectilinear", "float", 4, 1, 1,
         {{"text.txt", "ascii", 1, 2, 2}}, "read error 3 != 4 ."},
        {"text file ends within its skip", "rectilinear", "float", 3, 1, 1,
         {{"text.txt", "ascii", 5, 0, 1}}, "can not open " + fixtures() + "/text.txt.\n"},
        {"unknown data word", "irregular", "int", 2, 2, 1, oneFile("strided_integer.bin", 6, 4),
         "Not support data type : int\n"},
        // A coordinate that is no finite float: named with its file and node.
        {"doubles beyond the float range", "irregular", "double", 2, 2, 1,
         oneFile("strided_double_huge.bin", 6, 8),
         "strided_double_huge.bin : node 1 has the x coordinate inf, which is not a finite float.\n"},
        {"a NaN in the y file", "rectilinear", "float", 4, 3, 2,
         {{"rect_x.bin", "binary", 0, 0, 1}, {"rect_nan.bin", "binary", 0, 0, 1},
          {"rect_z.bin", "binary", 0, 0, 1}},
         "rect_nan.bin : node 5 has the y coordinate nan, which is not a finite float.\n"},
        {"offset past the end", "irregular", "float", 2, 2, 1,
         {{"interleaved.bin", "binary", 0, 0, 3}, {"interleaved.bin", "binary", 0, 1, 3},
          {"interleaved.bin", "binary", 0, 3, 3}},
         " line 0 of " + fixtures() + "/: " + fixtures() +
             "/interleaved.bin ends before the 4 values the line names (3 read; skip 0, offset "
             "3, stride 3).\n read error 3 != 4 ."},
        {"stride 0", "irregular", "float", 2, 2, 1,
         {{"interleaved.bin", "binary", 0, 0, 0}, {"interleaved.bin", "binary", 4, 0, 3},
          {"interleaved.bin", "binary", 8, 0, 3}},
         "the stride at least 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the messages of earlier cases, so that the text found below comes from this one.
        std::filesystem::remove(path("err.0000"));
        grid(c.field, c.data, c.d1, c.d2, c.d3, c.records);
        EXPECT_EQ(read_coord_1(0), 255);
        EXPECT_NE(errText().find(c.message), std::string::npos) << errText();
        // Cleared again because the same input now goes through read_struct_grid, which must pass
        // the failure on and add its own line.
        std::filesystem::remove(path("err.0000"));
        EXPECT_EQ(read_struct_grid(input_reader(InputFormat::Field), 1, 0), 255);
        EXPECT_NE(errText().find("filter_binary error.\n"), std::string::npos) << errText();
    }

    struct Geometry {
        const char* name;
        std::string file;
        std::string message;
    };
    const std::string cut = path("cut.geom");
    // Keeps the 176-byte header and 30 four-byte values: two full arrays of 12 and 6 values of the
    // third, which gives "6 != 12".
    filtertest::writeAll(cut, filtertest::readAll(fixtures() + "/grid.geom").substr(0, 176 + 4 * 30));
    filtertest::writeAll(path("head.geom"), filtertest::readAll(fixtures() + "/grid.geom").substr(0, 100));
    std::string huge = filtertest::readAll(fixtures() + "/grid.geom");
    const int32_t most[3] = {INT32_MAX, INT32_MAX, INT32_MAX};
    // The grid dimensions are the last 12 bytes of the header, from byte 164 to 175. Their product
    // here is about 2^93, so multiplying them in 64 bits would overflow before the comparison with
    // the node count.
    huge.replace(164, sizeof most, reinterpret_cast<const char*>(most), sizeof most);
    filtertest::writeAll(path("huge.geom"), huge);
    const Geometry geometries[] = {
        {"d1 d2 d3 is not the node count", fixtures() + "/grid_dims.geom",
         "the grid 3 x 2 x 3 does not hold the header's 12 nodes"},
        {"d1 d2 d3 beyond 64 bits", path("huge.geom"),
         "the grid 2147483647 x 2147483647 x 2147483647 does not hold the header's 12 nodes"},
        {"arrays cut short", cut, "read error 6 != 12 ."},
        {"header cut short", path("head.geom"), "is shorter than its 176-byte header"},
        {"missing", fixtures() + "/absent.geom", "can not open "},
    };
    for (const Geometry& g : geometries) {
        SCOPED_TRACE(g.name);
        std::filesystem::remove(path("err.0000"));
        grid("irregular", "float", 3, 2, 2, {});
        // The files lie partly in the fixture directory and partly in the scratch directory, so
        // they are given by full path and in_dir becomes the root.
        Fparam.in_dir[0] = '/';
        Fparam.in_dir[1] = '\0';
        std::snprintf(Fparam.geom_file, sizeof Fparam.geom_file, "%s", g.file.c_str());
        EXPECT_EQ(read_geom(), 255);
        EXPECT_NE(errText().find(g.message), std::string::npos) << errText();
    }
}

TEST_F(FldCoords, TwoDimensionalGridsHaveOnePlaneWhateverDim3Says)
{
    // The first plane of the rectilinear 4 x 3 x 2 grid, z = 0.
    const std::vector<float> plane = [] {
        // rect_flat holds 24 nodes in two planes; the first 36 floats are the 12 nodes of the 4 x
        // 3 plane.
        const std::vector<float> all = expected("rect_flat");
        return std::vector<float>(all.begin(), all.begin() + 36);
    }();
    // With 0 a reader that used dim3 would read no nodes, with 7 it would write past the array,
    // and with INT64_MAX its node count would overflow.
    for (const int64_t dim3 : {int64_t(0), int64_t(7), INT64_MAX}) {
        SCOPED_TRACE(dim3);
        grid("rectilinear", "float", 4, 3, 1,
             {{"rect_x.bin", "binary", 0, 0, 1}, {"rect_y.bin", "binary", 0, 0, 1}});
        Fparam.ndim = 2;
        // Set after grid(), which has sized m_coords for the one plane of 12 nodes; passing this
        // dim3 to grid() would change the allocation.
        Fparam.dim3 = dim3;
        ASSERT_EQ(read_coord_1(0), 0) << errText();
        EXPECT_EQ(coords(), plane);
    }
    // A uniform 2-D grid without extents: the index box is flat in z.
    grid("uniform", "float", 3, 2, 1, {});
    Fparam.ndim = 2;
    Fparam.dim3 = 0;
    ASSERT_EQ(read_struct_grid(input_reader(InputFormat::Field), 1, 0), 0);
    // The x and y maxima are again nodes - 1; z stays 0 although dim3 - 1 would be -1.
    EXPECT_EQ(std::vector<float>(Fparam.max_ext, Fparam.max_ext + 3), (std::vector<float>{2, 1, 0}));
    EXPECT_EQ(coords(), (std::vector<float>{0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 1, 0, 1, 1, 0, 2, 1, 0}));
}

// read_coord takes names, skips and strides from the arrays in Fparam, not from step records,
// which is why grid() gets an empty list here and the fields are filled by hand.
TEST_F(FldCoords, SingleFileFieldsOfTheParameterRecord)
{
    // One interleaved file, then three strided reads of one file.
    grid("irregular", "float", 2, 2, 1, {});
    for (int i = 0; i < 3; i++) {
        std::snprintf(Fparam.coordfile[i], sizeof Fparam.coordfile[i], "interleaved.bin");
        // Skips of 0, 4 and 8 bytes start at x, y and z of the first node.
        Fparam.coordskip[i] = 4 * i;
        Fparam.coordstride[i] = 3;
    }
    ASSERT_EQ(read_coord(), 0) << errText();
    EXPECT_EQ(coords(), expected("interleaved"));

    grid("irregular", "float", 2, 2, 1, {});
    for (int i = 0; i < 3; i++) {
        std::snprintf(Fparam.coordfile[i], sizeof Fparam.coordfile[i], "strided_float.bin");
        // The floats begin at byte 6, so the three axes start at bytes 6, 10 and 14.
        Fparam.coordskip[i] = 6 + 4 * i;
        Fparam.coordstride[i] = 3;
    }
    ASSERT_EQ(read_coord(), 0) << errText();
    EXPECT_EQ(coords(), expected("strided_float"));

    // Eight nodes asked of a file of four.
    grid("irregular", "float", 2, 2, 2, {});
    for (int i = 0; i < 3; i++) {
        std::snprintf(Fparam.coordfile[i], sizeof Fparam.coordfile[i], "strided_float.bin");
        Fparam.coordskip[i] = 6 + 4 * i;
        Fparam.coordstride[i] = 3;
    }
    EXPECT_EQ(read_coord(), 255);
    EXPECT_NE(errText().find("read error 4 != 8 ."), std::string::npos) << errText();
}

TEST_F(FldCoords, StridesBeyondFourGibibytesSeekIn64Bits)
{
    // Two floats 4 GiB apart in a sparse file: stride 2^30 items.
    const std::string file = path("far.bin");
    std::FILE* fp = std::fopen(file.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    const float first = 1.5f, second = 2.5f;
    std::fwrite(&first, 4, 1, fp);
    // The first write left the position at byte 4, so this step reaches byte 2^32, which is item
    // 2^30 of four bytes. The range in between is never written and stays a hole.
    ASSERT_EQ(fseeko(fp, (off_t(1) << 32) - 4, SEEK_CUR), 0);
    std::fwrite(&second, 4, 1, fp);
    // Buffered data may reach the disk only here, so a failed write can first show in the result
    // of fclose.
    ASSERT_EQ(std::fclose(fp), 0);
    grid("rectilinear", "float", 2, 1, 1, {{"far.bin", "binary", 0, 0, int64_t(1) << 30}});
    // far.bin lies in the scratch directory, not among the fixtures that SetUp chose.
    std::snprintf(Fparam.in_dir, sizeof Fparam.in_dir, "%s", m_dir.c_str());
    ASSERT_EQ(read_coord_1(0), 0) << errText();
    // A single record supplies x only; y and z must be 0, not the 99 filled in by grid().
    EXPECT_EQ(coords(), (std::vector<float>{1.5f, 0, 0, 2.5f, 0, 0}));
}

}  // namespace
