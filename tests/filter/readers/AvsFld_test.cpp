// The AVS field header with its step-file table, and the value readers over
// the numpy-written files of gen_fld_values.py.
#include "tests/filter/FilterTestSupport.h"

#include "filter/filter_mesh.h"
#include "filter/filter_model.h"
#include "filter/filter_param.h"
#include "filter/readers/filter_avsfld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Each test writes a header to h.fld and lets read_fld_file fill Fparam, its step table and the
// model's sizes. prepareValues then allocates the arrays from those sizes, and a read_variables
// function fills them for one step. All of this is global state, so a test that loads a second
// header first calls initialize_memory and initialize_value.
class AvsFld : public filtertest::ScratchTest {
protected:
    void SetUp() override
    {
        // The table of an earlier header is dropped before anything else is set up; TearDown
        // releases things in the opposite order, with the base class last.
        free_fld_table();
        filtertest::ScratchTest::SetUp();
        std::snprintf(Fparam.in_dir, sizeof Fparam.in_dir, "%s", m_dir.c_str());
        std::snprintf(Fparam.field_file, sizeof Fparam.field_file, "h.fld");
        // The doubled percent sign leaves "%05d" in the field, so step 1 becomes 00001 in the name
        // of a per-step file.
        std::snprintf(Fparam.format, sizeof Fparam.format, "%%05d");
        // No step has been read yet. The readers go forward only and record the last step here, so
        // a value left by another test could make step 0 look already passed.
        pre_step = -1;
    }
    void TearDown() override
    {
        initialize_memory();
        initialize_value();
        free_fld_table();
        filtertest::ScratchTest::TearDown();
    }

    int readHeader(const std::string& text)
    {
        // The same file is overwritten on every call, and the reader's return code is handed on: 0
        // when the header is accepted, 255 when it is refused.
        filtertest::writeAll(path("h.fld"), text);
        return read_fld_file();
    }

    /// The driver's arrays for the values of every step of the table.
    void prepareValues()
    {
        // Needs a header that was read successfully, because the step, node and kind counts all
        // come from it.
        m_nsteps = int(Fparam.nstep);
        // Room for one step only, with the kinds of a node side by side; the range tables below
        // get one row per step.
        m_values = static_cast<float*>(std::calloc(size_t(m_nnodes * m_nkinds), sizeof(float)));
        const size_t rows = size_t(m_nsteps) * size_t(m_nkinds);
        m_value_min = static_cast<float*>(std::calloc(rows, sizeof(float)));
        m_value_max = static_cast<float*>(std::calloc(rows, sizeof(float)));
        // One file handle per kind. The zeroed table means that no file is open yet.
        m_value_fp = static_cast<FILE**>(std::calloc(size_t(m_nkinds), sizeof(FILE*)));
        // Reset here too, since a test may load values several times and start over at step 0.
        pre_step = -1;
    }

    /// A header over the fixture files, then the driver's arrays.
    void loadValues(const std::string& header)
    {
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(testsupport::copyFixture("fld_values", m_dir));
        ASSERT_EQ(readHeader(header), 0) << errText();
        prepareValues();
    }

    /// What gen_fld_values.py says a reader delivers from `name`.
    static std::vector<float> expected(const std::string& name)
    {
        // Each line of expect.txt is a name followed by its values, so the first word selects the
        // line and the rest are numbers.
        std::istringstream in(filtertest::readAll(std::string(ORVI_FIXTURE_DIR) +
                                                  "/fld_values/expect.txt"));
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string key;
            words >> key;
            if (key != name)
                continue;
            std::vector<float> values;
            double v;
            // Values are parsed as double and then narrowed to float, and the loop ends at the
            // first word that is not a number.
            while (words >> v)
                values.push_back(float(v));
            return values;
        }
        // A missing name is reported as a failure, so a misspelt key cannot pass by comparing with
        // an empty list.
        ADD_FAILURE() << "no expectation for " << name;
        return {};
    }

    /// Kind `k` of every node.
    static std::vector<float> kind(int k)
    {
        // Picks one column out of the interleaved table: with two kinds, kind 1 is found at
        // indexes 1, 3, 5.
        std::vector<float> out;
        for (int64_t j = 0; j < m_nnodes; ++j)
            out.push_back(m_values[j * m_nkinds + k]);
        return out;
    }
};

const char* const Grid3 = "ndim=3\ndim1=3\ndim2=1\ndim3=1\nnspace=3\ndata=float\nfield=uniform\n";

std::string grid3(const std::string& rest) { return Grid3 + rest; }

// ---------------------------------------------------------------------------
// Header

TEST_F(AvsFld, HeaderTable)
{
    // Each case pairs a header with checks that run right after it has been read, against the
    // globals it filled.
    struct Case {
        const char* name;
        std::string text;
        std::function<void()> check;
    };
    // The return type is spelled out so that the entry is returned by reference; a plain lambda
    // would copy the StepFile.
    auto value = [](int step, int k) -> const StepFile& { return Fparam.stepf[step].value[k]; };
    const std::vector<Case> cases = {
        {"no nstep and no EOT: one step",
         grid3("veclen=1\nvariable 1 file=v.dat filetype=binary\n"),
         [&] {
             // The line gives only a file and a type, so the rest are defaults: close after each
             // step, stride 1 and no skip.
             EXPECT_EQ(Fparam.nstep, 1);
             EXPECT_STREQ(value(0, 0).fname, "v.dat");
             EXPECT_STREQ(value(0, 0).ftype, "binary");
             EXPECT_EQ(value(0, 0).close, 1);
             EXPECT_EQ(value(0, 0).stride, 1);
             EXPECT_EQ(value(0, 0).skip, 0);
         }},
        {"steps counted by EOT",
         grid3("veclen=1\nvariable 1 file=s0.dat\nEOT\nvariable 1 file=s1.dat close=0\nEOT\n"
               "variable 1 file=s2.dat skip=8\nEOT\n"),
         [&] {
             ASSERT_EQ(Fparam.nstep, 3);
             EXPECT_STREQ(value(0, 0).fname, "s0.dat");
             EXPECT_STREQ(value(1, 0).fname, "s1.dat");
             EXPECT_EQ(value(1, 0).close, 0);
             EXPECT_STREQ(value(2, 0).fname, "s2.dat");
             EXPECT_EQ(value(2, 0).skip, 8);
             // The single-file fields end up with the last variable line, here that of step 2,
             // although the table keeps all three steps.
             EXPECT_STREQ(Fparam.valuefile, "s2.dat");
             EXPECT_EQ(Fparam.valueskip, 8);
         }},
        {"without nstep the EOT lines before the first DO count",
         grid3("veclen=1\nvariable 1 file=a\nEOT\nvariable 1 file=b\nEOT\nDO\n"
               "variable 1 file=c\nEOT\nENDDO\n"),
         [&] {
             // Two EOT lines stand before DO, so there are two steps, and the file c inside the
             // block belongs to neither.
             ASSERT_EQ(Fparam.nstep, 2);
             EXPECT_STREQ(value(0, 0).fname, "a");
             EXPECT_STREQ(value(1, 0).fname, "b");
         }},
        {"DO before the first EOT replicates step 0",
         grid3("nstep=3\nveclen=2\nDO\nvariable 1 file=all.dat close=0\n"
               "variable 2 file=two.dat skip=4\nEOT\nENDDO\n"),
         [&] {
             ASSERT_EQ(Fparam.nstep, 3);
             // The block opens while step 0 is still being described, so its two variable lines
             // serve all three steps, including their skip and close settings.
             for (int s = 0; s < 3; ++s) {
                 EXPECT_STREQ(value(s, 0).fname, "all.dat") << s;
                 EXPECT_EQ(value(s, 0).close, 0) << s;
                 EXPECT_STREQ(value(s, 1).fname, "two.dat") << s;
                 EXPECT_EQ(value(s, 1).skip, 4) << s;
             }
         }},
        {"DO after a first step replicates the DO step",
         grid3("nstep=3\nveclen=1\nvariable 1 file=first.dat\nEOT\nDO\n"
               "variable 1 file=rest.dat close=0\nEOT\nENDDO\n"),
         [&] {
             // Step 0 was closed by its own EOT and keeps its file; the block describes step 1 and
             // is repeated for step 2.
             EXPECT_STREQ(value(0, 0).fname, "first.dat");
             EXPECT_STREQ(value(1, 0).fname, "rest.dat");
             EXPECT_STREQ(value(2, 0).fname, "rest.dat");
         }},
        {"nothing is read after the nstep-th EOT",
         grid3("nstep=1\nveclen=1\nvariable 1 file=v.dat\nEOT\nvariable 1 file=late.dat\n"
               "dim1=99\nfiletype=unformatted\nENDDO\n"),
         [&] {
             // Had reading gone on, dim1 would be 99 and the unformatted file type would have been
             // refused.
             EXPECT_STREQ(value(0, 0).fname, "v.dat");
             EXPECT_EQ(Fparam.dim1, 3);
         }},
        {"keys by substring, unknown keys ignored",
         "ndim=3\nxdim1=5\ndim2=2\ndim3=2\nlabel=pressure\nveclen=1\n",
         [&] {
             // The key xdim1 contains dim1 and sets it, which gives 5 x 2 x 2 = 20 nodes. The
             // label line matches no key and changes nothing.
             EXPECT_EQ(Fparam.dim1, 5);
             EXPECT_EQ(m_nnodes, 20);
         }},
        {"extents", grid3("veclen=1\nmin_ext=0 0 0\nmax_ext=1 2 3\n"),
         [&] {
             EXPECT_EQ(std::vector<float>(Fparam.min_ext, Fparam.min_ext + 3),
                       (std::vector<float>{0, 0, 0}));
             EXPECT_EQ(std::vector<float>(Fparam.max_ext, Fparam.max_ext + 3),
                       (std::vector<float>{1, 2, 3}));
         }},
        {"coordinate lines fill the table and the single-file fields",
         "ndim=3\ndim1=2\ndim2=2\ndim3=2\nnspace=3\nveclen=1\ndata=float\nfield=irregular\n"
         "coord 1 file=xyz.dat filetype=binary skip=0 stride=3\n"
         "coord 2 file=xyz.dat filetype=binary skip=4 stride=3\n"
         "coord 3 file=xyz.dat filetype=binary skip=8 stride=3 offset=2\n",
         [&] {
             // The skips 0, 4 and 8 with stride 3 describe x, y and z floats interleaved in one
             // file. Each line must reach both the table of step 0 and the Fparam fields.
             for (int i = 0; i < 3; ++i) {
                 const StepFile& c = Fparam.stepf[0].coord[i];
                 EXPECT_STREQ(c.fname, "xyz.dat");
                 EXPECT_EQ(c.skip, 4 * i);
                 EXPECT_EQ(c.stride, 3);
                 EXPECT_STREQ(Fparam.coordfile[i], "xyz.dat");
                 EXPECT_STREQ(Fparam.coordtype[i], "binary");
                 EXPECT_EQ(Fparam.coordskip[i], 4 * i);
                 EXPECT_EQ(Fparam.coordstride[i], 3);
             }
             EXPECT_EQ(Fparam.stepf[0].coord[2].offset, 2);
         }},
        {"file= last on its line, tabs and CRLF line ends",
         "ndim=3\r\ndim1=3\r\nveclen=2\r\n"
         "variable 1 filetype=binary\tskip=4 file=v.dat\r\n"
         "variable\t2\tfile=w.dat\n",
         [&] {
             // The file name is the last word of a CRLF line, so a carriage return left in place
             // would show up at its end.
             EXPECT_STREQ(value(0, 0).fname, "v.dat");
             EXPECT_STREQ(value(0, 0).ftype, "binary");
             EXPECT_EQ(value(0, 0).skip, 4);
             EXPECT_STREQ(value(0, 1).fname, "w.dat");
             EXPECT_EQ(Fparam.dim1, 3);
         }},
        {"filetype=ascii is the text file type",
         grid3("veclen=1\nvariable 1 file=v.txt filetype=ascii skip=1 offset=2 stride=2\n"),
         [&] {
             EXPECT_STREQ(value(0, 0).ftype, "ascii");
             EXPECT_EQ(value(0, 0).offset, 2);
             EXPECT_EQ(value(0, 0).stride, 2);
         }},
        {"3-D shape", "ndim=3\ndim1=2\ndim2=3\ndim3=4\nveclen=2\n",
         [&] {
             // 2 x 3 x 4 nodes enclose 1 x 2 x 3 = 6 cells of eight corners, hence 48 connections.
             // A veclen of 2 counts as two components of one kind each.
             EXPECT_EQ(m_nnodes, 24);
             EXPECT_EQ(m_nelements, 6);
             EXPECT_EQ(m_elemcoms, 8);
             EXPECT_EQ(m_element_type, 7);
             EXPECT_EQ(m_connectsize, 48);
             EXPECT_EQ(m_nkinds, 2);
             EXPECT_EQ(m_ncomponents, 2);
             EXPECT_EQ(m_desctype, 1);
             EXPECT_EQ(m_datatype, 1);
         }},
        {"2-D shape ignores dim3", "ndim=2\ndim1=4\ndim2=3\ndim3=0\nveclen=1\n",
         [&] {
             // dim3 is 0 here and must not enter the product or be refused: 4 x 3 = 12 nodes and 3
             // x 2 = 6 cells of four corners, so 24 connections.
             EXPECT_EQ(m_nnodes, 12);
             EXPECT_EQ(m_nelements, 6);
             EXPECT_EQ(m_elemcoms, 4);
             EXPECT_EQ(m_element_type, 3);
             EXPECT_EQ(m_connectsize, 24);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The table must exist before the checks run, since they read through it without testing
        // it.
        ASSERT_EQ(readHeader(c.text), 0) << errText();
        ASSERT_NE(Fparam.stepf, nullptr);
        c.check();
    }
}

TEST_F(AvsFld, HeaderIsLogged)
{
    ASSERT_EQ(readHeader(grid3("nstep=2\nveclen=1\nDO\nvariable 1 file=v.dat close=0\nEOT\nENDDO\n")),
              0);
    const std::string log = logText();
    // The indexes in the log are padded with blanks, and the search strings have to match that.
    // Step 1 appears with the file from the DO block, and the coordinate line shows the default
    // stride although the header has no coord line.
    for (const char* line :
         {"param->nstep    : 2\n", "param->ndim     : 3\n", "param->data     : float\n",
          "param->valuefile   : v.dat\n", "do_step            : 0\n",
          "param->min_ext[0]  : 0.000000\n", "param->stepf[  1].value[ 0].fname : v.dat\n",
          "param->stepf[  1].value[ 0].close : 0\n", "param->stepf[  0].coord[ 2].stride: 1\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST_F(AvsFld, HeaderRefusals)
{
    // With its key the line has 526 characters, past the limit of 511.
    const std::string longLine = "label=" + std::string(520, 'x') + "\n";
    // The second string is searched for in the error text, so a distinctive part of the message is
    // enough. A case that expects a number to change gives the same key twice, with the old value
    // first.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ndim=1\nveclen=1\n", "Not support dimension : 1\n"},
        {"ndim=4\nveclen=1\n", "Not support dimension : 4\n"},
        {grid3("veclen=1\nvariable 1 file=v.dat filetype=unformatted\n"),
         "Not support file_type=unformatted .\n"},
        {"nstep=2\nndim=3\nveclen=1\nnstep=3\n", "nstep changes from 2 to 3"},
        {"ndim=3\nnspace=2\nvariable 1 file=v\nnspace=3\n", "nspace changes from 2 to 3"},
        {"ndim=3\nveclen=2\nvariable 1 file=v\nveclen=3\n", "veclen changes from 2 to 3"},
        {"ndim=3\nnspace=2\ncoord 3 file=z\n", "coordinate number 3 of the field header is outside 1..2"},
        {"ndim=3\ncoord 0 file=z\n", "coordinate number 0"},
        {"ndim=3\nveclen=1\nvariable 2 file=v\n", "variable number 2 of the field header is outside 1..1"},
        {"ndim=3\nnspace=4\n", "nspace 4 of the field header is outside 1..3"},
        {"ndim=3\nnspace=0\n", "nspace 0"},
        {"ndim=3\nveclen=0\n", "veclen 0"},
        {"nstep=0\nndim=3\n", "nstep 0"},
        // Lowered below the steps already described, before the table is
        // built: the next file line, or the DO step, would lie outside it.
        {"nstep=3\nndim=3\nEOT\nEOT\nnstep=1\nvariable 1 file=v\n",
         "nstep 1 of the field header does not cover the 3 steps described up to it"},
        {"nstep=3\nndim=3\nEOT\nDO\nnstep=1\nEOT\nENDDO\n", "nstep 1 of the field header"},
        {"ndim=3\nvariable 1 file=v\nnstep=0\n", "nstep 0"},  // known from the first pass only
        {"ndim=3\ndim1=2\ndim2=0\ndim3=2\n", "dim2 0 of the field header is outside"},
        {"ndim=3\ndim1=abc\n", "the value \"abc\" of dim1 in the field header is not a whole number"},
        {"ndim=3\ndata=abcdefghijklmnop\n", "longer than 15 characters"},
        {"ndim=3\nfield=abcdefghijklmnop\n", "longer than 15 characters"},
        {"ndim=3\nvariable 1 file=v filetype=abcdefghijklmnop\n", "longer than 15 characters"},
        {"ndim=3\nvariable 1 file=v stride=0\n", "stride \"0\""},
        {"ndim=3\nvariable 1 file=v skip=-4\n", "skip \"-4\""},
        {"ndim=3\nmin_ext=0 a 0\n", "the extent \"a\""},
        // A lattice over extents whose span is no float has no finite nodes.
        {"ndim=3\nfield=uniform\nmin_ext=0 -3e38 0\nmax_ext=1 3e38 1\n",
         "the extents -3e+38 to 3e+38 of axis 2 of the field header span more than the float range.\n"},
        {"ndim=3\n" + longLine, "longer than 511 characters"},
    };
    // The trace shows at most 80 characters, which keeps the overlong line out of a failure
    // report. The error file is removed so that a message from an earlier case cannot satisfy the
    // search.
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text.substr(0, 80));
        std::remove(path("err.0000").c_str());
        EXPECT_EQ(readHeader(text), 255);
        EXPECT_NE(errText().find(message), std::string::npos) << errText();
    }
}

TEST_F(AvsFld, DimensionRefusedAfterTheHeaderIsLogged)
{
    // The return code is that of any refusal. What matters is the order: the log already holds the
    // dimension and the step table, so a user can see what was parsed.
    ASSERT_EQ(readHeader("ndim=1\nveclen=1\nvariable 1 file=v.dat\n"), 255);
    EXPECT_NE(logText().find("param->ndim     : 1\n"), std::string::npos);
    EXPECT_NE(logText().find("param->stepf[  0].value[ 0].fname : v.dat\n"), std::string::npos);
    // The whole text is compared here, so the refusal must produce this one message and no other.
    EXPECT_EQ(errText(), " Not support dimension : 1\n");
}

TEST_F(AvsFld, MissingHeaderOnStandardOutput)
{
    std::snprintf(Fparam.field_file, sizeof Fparam.field_file, "absent.fld");
    // This message goes to standard output, not to the error file, so it has to be captured. It
    // names the full path, put together from in_dir and field_file.
    testing::internal::CaptureStdout();
    EXPECT_EQ(read_fld_file(), 255);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Can't open file : " + path("absent.fld") + "\n");
}

// ---------------------------------------------------------------------------
// Values

TEST_F(AvsFld, TwoKindsInterleave)
{
    loadValues(grid3("veclen=2\nvariable 1 file=a.dat filetype=binary\n"
                     "variable 2 file=b.dat filetype=binary\n"));
    ASSERT_EQ(read_variables_3(0), 0) << errText();
    const std::vector<float> a = expected("a.dat"), b = expected("b.dat");
    // With two kinds, node n keeps its values at 2n and 2n + 1, so the two files alternate.
    EXPECT_EQ(std::vector<float>(m_values, m_values + 6),
              (std::vector<float>{a[0], b[0], a[1], b[1], a[2], b[2]}));
    EXPECT_EQ(m_value_min[0], -2.0f);
    EXPECT_EQ(m_value_max[0], 4.25f);
    EXPECT_EQ(m_value_min[1], -30.0f);
    EXPECT_EQ(m_value_max[1], 20.0f);
    EXPECT_EQ(pre_step, 0);
    // The header does not set close, so the default of 1 applies: the file is closed after the
    // step and its handle is cleared.
    EXPECT_EQ(m_value_fp[0], nullptr);
}

TEST_F(AvsFld, FileKeptOpenAcrossADoBlock)
{
    // Each step of series.dat takes 16 bytes, 4 to skip and 12 for three floats. The skip applies
    // at every step, so step 2 has its values at byte 36.
    const std::string header =
        grid3("nstep=3\nveclen=1\nDO\nvariable 1 file=series.dat filetype=binary skip=4 close=0\n"
              "EOT\nENDDO\n");
    loadValues(header);
    for (int s = 0; s < 3; ++s) {
        ASSERT_EQ(read_variables_3(s), 0) << errText();
        EXPECT_EQ(kind(0), expected("series" + std::to_string(s))) << s;
        // With close=0 the handle stays set after every step, the last one included.
        EXPECT_NE(m_value_fp[0], nullptr);
    }
    // One kind gives one entry per step, so index 2 is the range of step 2.
    EXPECT_EQ(m_value_min[2], 21.0f);
    EXPECT_EQ(m_value_max[2], 23.0f);

    // A process converting steps 0 and 2 passes over step 1.
    initialize_memory();
    // Starting over takes a full reload: the old arrays are released, and loadValues sets pre_step
    // back to -1 so that step 0 is accepted again.
    initialize_value();
    loadValues(header);
    ASSERT_EQ(read_variables_3(0), 0);
    // The 16 bytes of step 1 have to be passed over. Without that, the read would deliver the
    // values of step 1.
    ASSERT_EQ(read_variables_3(2), 0) << errText();
    EXPECT_EQ(kind(0), expected("series2"));
}

TEST_F(AvsFld, CloseOneReopensEveryStep)
{
    loadValues(grid3("nstep=2\nveclen=1\nDO\nvariable 1 file=series.dat filetype=binary skip=4 "
                     "close=1\nEOT\nENDDO\n"));
    for (int s = 0; s < 2; ++s) {
        ASSERT_EQ(read_variables_3(s), 0) << errText();
        // A reopened file starts at its beginning, so the same skip leads to the first values at
        // both steps.
        EXPECT_EQ(kind(0), expected("series0")) << s;
        EXPECT_EQ(m_value_fp[0], nullptr);
    }
}

TEST_F(AvsFld, BinaryItemTypes)
{
    // The data key sets the item size and type in the file, and every type is delivered as float.
    // The case "float" reads a.dat, which other tests use as well.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"byte", "item_byte.dat"},
        {"short", "item_short.dat"},
        {"integer", "item_integer.dat"},
        {"float", "a.dat"},
        {"double", "item_double.dat"},
    };
    for (const auto& [data, file] : cases) {
        SCOPED_TRACE(data);
        initialize_memory();
        initialize_value();
        loadValues("ndim=3\ndim1=3\ndata=" + data + "\nveclen=1\nvariable 1 file=" + file +
                   " filetype=binary\n");
        ASSERT_EQ(read_variables_3(0), 0) << errText();
        EXPECT_EQ(kind(0), expected(file));
    }
    // Bytes are unsigned: the expectation itself holds 255, which a signed reading would turn into
    // -1.
    EXPECT_EQ(expected("item_byte.dat")[2], 255.0f);
}

TEST_F(AvsFld, ShortValueFiles)
{
    // In "2 != 3" the first number is what was read and the second the number of nodes. With
    // data=int nothing is read at all; the name that works in BinaryItemTypes is "integer". An
    // exponent written with D is refused, and a text skip of 5 is reported like an absent file.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"data=float\nvariable 1 file=one_short.dat filetype=binary\n", " read error 2 != 3 .\n"},
        {"data=int\nvariable 1 file=a.dat filetype=binary\n", " read error 0 != 3 .\n"},
        {"variable 1 file=textshort.txt filetype=ascii\n", " read error 2 != 3 .\n"},
        {"variable 1 file=fortran.txt filetype=ascii\n", "\"1.0D+00\" of "},
        {"variable 1 file=longtext.txt filetype=ascii\n", " is longer than 255 characters.\n"},
        {"variable 1 file=text.txt filetype=ascii skip=5\n", "can not open "},
        {"variable 1 file=absent.dat filetype=binary\n", "can not open "},
    };
    for (const auto& [lines, message] : cases) {
        SCOPED_TRACE(lines);
        initialize_memory();
        initialize_value();
        std::remove(path("err.0000").c_str());
        loadValues("ndim=3\ndim1=3\nveclen=1\n" + lines);
        EXPECT_EQ(read_variables_3(0), 255);
        EXPECT_NE(errText().find(message), std::string::npos) << errText();
        // A failed read must not leave a handle behind either.
        EXPECT_EQ(m_value_fp[0], nullptr);
    }
}

TEST_F(AvsFld, TextValues)
{
    // The expectation stored under text.txt belongs to exactly this skip, offset and stride, so
    // the two can only be changed together.
    loadValues("ndim=3\ndim1=3\nveclen=1\n"
               "variable 1 file=text.txt filetype=ascii skip=1 offset=2 stride=2\n");
    ASSERT_EQ(read_variables_3(0), 0) << errText();
    EXPECT_EQ(kind(0), expected("text.txt"));
}

// Binary value files: `skip` bytes, then `offset` items, then every
// `stride`-th item, so that variables interleaved node by node in one file
// read as their own values.
TEST_F(AvsFld, BinaryValuesHonourOffsetAndStride)
{
    // The index in kinds is the kind number, and each string names a line of expect.txt.
    struct Case {
        const char* name;
        std::string lines;
        std::vector<std::string> kinds;  // expected values of each kind
    };
    // interleaved.dat holds a0, b0, a1, b1, a2, b2, so offsets 0 and 1 with stride 2 pull the two
    // variables apart. A missing offset counts as 0.
    const Case cases[] = {
        {"two variables of one file",
         "veclen=2\nvariable 1 file=interleaved.dat filetype=binary offset=0 stride=2\n"
         "variable 2 file=interleaved.dat filetype=binary offset=1 stride=2\n",
         {"a.dat", "b.dat"}},
        {"shorts", "data=short\nveclen=2\n"
                   "variable 1 file=interleaved_short.dat filetype=binary stride=2\n"
                   "variable 2 file=interleaved_short.dat filetype=binary offset=1 stride=2\n",
         {"short0", "short1"}},
        {"skip in bytes, then offset in items",
         "veclen=1\nvariable 1 file=interleaved_series.dat filetype=binary skip=4 offset=1 "
         "stride=2\n",
         {"series0_1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        initialize_memory();
        initialize_value();
        loadValues(grid3(c.lines));
        ASSERT_EQ(read_variables_3(0), 0) << errText();
        for (size_t k = 0; k < c.kinds.size(); ++k)
            EXPECT_EQ(kind(int(k)), expected(c.kinds[k])) << k;
    }

    // An offset beyond the stride counts from the step's first item too.
    initialize_memory();
    initialize_value();
    loadValues(grid3("veclen=1\nvariable 1 file=interleaved.dat filetype=binary offset=3\n"));
    ASSERT_EQ(read_variables_3(0), 0) << errText();
    // With the default stride of 1, offset 3 takes items 3, 4 and 5 of the file, which are b1, a2
    // and b2.
    EXPECT_EQ(kind(0), (std::vector<float>{20.0f, 4.25f, -30.0f}));
}

// A file kept open over the steps: each step is `skip` bytes and
// m_nnodes x `stride` items, the next step follows, whatever the offset;
// steps passed over are passed by the same count.
TEST_F(AvsFld, StridedValuesOfKeptOpenFilesStepOn)
{
    // A step takes 4 + 3 x 2 x 4 = 28 bytes for both variables. If the offset of the second one
    // were added to that count, its position would drift by one item with each step.
    const std::string header = grid3(
        "nstep=3\nveclen=2\nDO\n"
        "variable 1 file=interleaved_series.dat filetype=binary skip=4 stride=2 close=0\n"
        "variable 2 file=interleaved_series.dat filetype=binary skip=4 offset=1 stride=2 "
        "close=0\nEOT\nENDDO\n");
    loadValues(header);
    // Each kind has its own handle on the same file, so both are checked at every step.
    for (int s = 0; s < 3; ++s) {
        SCOPED_TRACE(s);
        ASSERT_EQ(read_variables_3(s), 0) << errText();
        EXPECT_EQ(kind(0), expected("series" + std::to_string(s) + "_0"));
        EXPECT_EQ(kind(1), expected("series" + std::to_string(s) + "_1"));
    }
    initialize_memory();
    initialize_value();
    loadValues(header);
    ASSERT_EQ(read_variables_3(0), 0) << errText();
    // Passing over step 1 has to move both handles by the same 28 bytes.
    ASSERT_EQ(read_variables_3(2), 0) << errText();
    EXPECT_EQ(kind(0), expected("series2_0"));
    EXPECT_EQ(kind(1), expected("series2_1"));
}

// An offset or stride that reaches past the end of the file is refused,
// naming the header's line and the file; nothing beyond the file is read.
TEST_F(AvsFld, OffsetOrStridePastTheEndIsRefusedWithTheLine)
{
    struct Case {
        const char* name;
        std::string lines;
        int step;         // the step index whose read fails
        std::string end;  // the message after "<file> ends before the 3 values the line names ("
    };
    // Lines 1 to 7 are the grid, line 8 nstep, line 9 the variable.
    const Case cases[] = {
        {"stride", "nstep=1\nvariable 1 file=interleaved.dat offset=1 stride=3\n", 0,
         "2 read; skip 0, offset 1, stride 3)"},
        {"offset", "nstep=1\nvariable 1 file=interleaved.dat offset=6\n", 0,
         "0 read; skip 0, offset 6, stride 1)"},
        {"skip and offset", "nstep=1\nvariable 1 file=interleaved.dat skip=8 offset=2\n", 0,
         "2 read; skip 8, offset 2, stride 1)"},
        {"stride above 2^48", "nstep=1\nvariable 1 file=interleaved.dat stride=281474976710657\n",
         0, "0 read; skip 0, offset 0, stride 281474976710657)"},
        {"stride beyond a seek", "nstep=1\nvariable 1 file=interleaved.dat stride=4611686018427387904\n",
         0, "0 read; skip 0, offset 0, stride 4611686018427387904)"},
        {"the second step of a one-step file",
         "nstep=2\nDO\nvariable 1 file=interleaved.dat offset=1 stride=2 close=0\nEOT\nENDDO\n", 1,
         "0 read; skip 0, offset 1, stride 2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        initialize_memory();
        initialize_value();
        std::remove(path("err.0000").c_str());
        loadValues(grid3(c.lines));
        // The steps before the failing one must succeed. In the two-step case step 0 takes items
        // 1, 3 and 5 and uses up the file.
        for (int s = 0; s < c.step; ++s)
            ASSERT_EQ(read_variables_3(s), 0) << errText();
        EXPECT_EQ(read_variables_3(c.step), 255);
        const int line = c.step == 0 ? 9 : 10;
        const std::string message = " line " + std::to_string(line) + " of " + path("h.fld") +
                                    ": " + path("interleaved.dat") +
                                    " ends before the 3 values the line names (" + c.end + ".\n";
        // rfind with position 0 matches only at the start of the text, so this message has to be
        // the first one written.
        EXPECT_EQ(errText().rfind(message, 0), 0u) << errText();
        // Holds for the close=0 case too: a refusal closes a file that would otherwise stay open.
        EXPECT_EQ(m_value_fp[0], nullptr);
    }
}

TEST_F(AvsFld, StepIndexesOutsideTheTableOrPassed)
{
    loadValues(grid3("nstep=2\nveclen=1\nDO\nvariable 1 file=series.dat skip=4 close=0\nEOT\nENDDO\n"));
    // Steps 2 and -1 lie outside the two-step table. Refusing them must leave the position alone,
    // because step 1 is still read afterwards.
    EXPECT_EQ(read_variables_3(2), 255);
    EXPECT_EQ(read_variables_3(-1), 255);
    ASSERT_EQ(read_variables_3(1), 0);
    // Step 1 has just been read and the file is already past it, so asking for it again is refused
    // instead of seeking back.
    EXPECT_EQ(read_variables_3(1), 255);
    EXPECT_NE(errText().find("lies before the next step to read"), std::string::npos);
}

TEST_F(AvsFld, SkipBeyondTwoGigabytes)
{
    // A sparse file: step 0 at 2^31 - 1 bytes, step 2 after passing over
    // step 1's skip and items, beyond every 32-bit offset.
    const int64_t skip = 2147483647;
    const float first[3] = {1, 2, 3}, third[3] = {7, 8, 9};
    {
        std::FILE* f = std::fopen(path("big.dat").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // Seeking past the end before writing leaves a hole, so on file systems with sparse files
        // the test needs little disk space. off_t must be 64 bits wide for this.
        ASSERT_EQ(::fseeko(f, off_t(skip), SEEK_SET), 0);
        std::fwrite(first, sizeof first, 1, f);
        // Step 2 comes after three skips and the 12 bytes of two earlier steps: 3 x 2147483647 +
        // 24 = 6442450965. The 12 bytes of step 1 stay in the hole.
        ASSERT_EQ(::fseeko(f, off_t(3 * skip + 2 * 12), SEEK_SET), 0);
        std::fwrite(third, sizeof third, 1, f);
        std::fclose(f);
    }
    ASSERT_EQ(readHeader(grid3("nstep=3\nveclen=1\nDO\nvariable 1 file=big.dat skip=2147483647 "
                               "close=0\nEOT\nENDDO\n")),
              0);
    // Called directly, since loadValues would copy fixture files that this test does not use.
    prepareValues();
    ASSERT_EQ(read_variables_3(0), 0) << errText();
    EXPECT_EQ(kind(0), std::vector<float>(first, first + 3));
    ASSERT_EQ(read_variables_3(2), 0) << errText();
    EXPECT_EQ(kind(0), std::vector<float>(third, third + 3));
}

TEST_F(AvsFld, PerStepFileHeaderNeverReachesTheValues)
{
    // The header names no value file. The name comes from prefix, formatted step and suffix
    // instead: step00001.val.
    loadValues(grid3("veclen=1\n"));
    std::snprintf(Fparam.in_prefix, sizeof Fparam.in_prefix, "step");
    std::snprintf(Fparam.in_suffix, sizeof Fparam.in_suffix, ".val");
    // The argument is a step number, not a table index, so step 1 lands in row 0 of the range
    // tables. The header gives a single step, which leaves step 2 outside.
    Fparam.start_step = 1;
    ASSERT_EQ(read_variables_per_step(1), 0) << errText();
    EXPECT_EQ(kind(0), expected("step00001.val"));
    EXPECT_EQ(m_value_min[0], -2.0f);
    EXPECT_EQ(m_value_max[0], 7.0f);
    EXPECT_EQ(read_variables_per_step(2), 255);  // outside the converted steps

    // The file holds one variable: a model of two is refused.
    initialize_memory();
    initialize_value();
    // Two kinds would need two values per node, and the per-step file has only one to give, so the
    // read fails before any comparison of values.
    loadValues(grid3("veclen=2\n"));
    std::snprintf(Fparam.in_prefix, sizeof Fparam.in_prefix, "step");
    std::snprintf(Fparam.in_suffix, sizeof Fparam.in_suffix, ".val");
    Fparam.start_step = 1;
    EXPECT_EQ(read_variables_per_step(1), 255);
    EXPECT_NE(errText().find("carries one variable"), std::string::npos);
}

TEST_F(AvsFld, OpenSingleValueFileReadOnFromStepToStep)
{
    // series.dat: per step an int32 (valueskip 4) and three floats.
    loadValues(grid3("nstep=3\nveclen=1\nvariable 1 file=series.dat skip=4\n"));
    EXPECT_EQ(Fparam.valueskip, 4);
    // The caller opens the file and passes it in; a null handle is reported as a file that cannot
    // be opened.
    EXPECT_EQ(read_variables_2(nullptr, 0), 255);
    EXPECT_NE(errText().find("can not open "), std::string::npos);
    std::FILE* fp = std::fopen(path("series.dat").c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    ASSERT_EQ(read_variables_2(fp, 0), 0) << errText();
    EXPECT_EQ(kind(0), expected("series0"));
    // The reader continues from where step 0 ended and passes over the 16 bytes of step 1 itself.
    ASSERT_EQ(read_variables_2(fp, 2), 0) << errText();  // passes over step 1
    EXPECT_EQ(kind(0), expected("series2"));
    EXPECT_EQ(m_value_max[2], 23.0f);
    EXPECT_EQ(pre_step, 2);
    // pre_step is already 2, so a second read of the same step is refused. The handle still
    // belongs to the test, which closes it.
    EXPECT_EQ(read_variables_2(fp, 2), 255);
    std::fclose(fp);
}

TEST_F(AvsFld, SingleValueFile)
{
    loadValues(grid3("nstep=6\nveclen=1\nvariable 1 file=single.dat\n"));
    // Step 5 is asked for directly, without reading the earlier ones, and its range goes to row 5.
    ASSERT_EQ(read_variables(5), 0) << errText();
    EXPECT_EQ(kind(0), expected("single5"));
    EXPECT_EQ(m_value_max[5], 16.0f);
    // Step 3 is within the six steps of the header, yet it is refused, with a message of its own
    // about the step.
    EXPECT_EQ(read_variables(3), 255);
    EXPECT_NE(errText().find("step 3 is not in"), std::string::npos);
}


// Non-finite values, and doubles beyond the float range, are kept as the
// conversion gives them and left out of the step's range wherever they
// stand; a kind with nothing finite gets the empty range.
TEST_F(AvsFld, NonFiniteValuesAreLeftOutOfTheRanges)
{
    // The NaN stands first on purpose of the check: a range that started from the first value
    // would stay NaN. 1e300 is finite as a double but becomes infinity as a float, so it must be
    // left out as well.
    const double wide[] = {std::nan(""), 2.0, 1e300, -0.5};
    filtertest::writeAll(path("wide.dat"), std::string(reinterpret_cast<const char*>(wide), sizeof wide));
    filtertest::writeAll(path("text.dat"), "inf -inf nan nan\n");
    const std::string grid = "ndim=3\ndim1=4\ndim2=1\ndim3=1\nnspace=3\nfield=uniform\n";
    // Two kinds over four nodes, one from a binary file of doubles and one from text, so both ways
    // of reading are covered.
    loadValues(grid + "data=double\nveclen=2\nvariable 1 file=wide.dat filetype=binary\n"
                      "variable 2 file=text.dat filetype=ascii\n");
    ASSERT_EQ(read_variables_3(0), 0) << errText();
    EXPECT_TRUE(std::isnan(m_values[0]));
    // Index 4 is node 2 of kind 0, the converted 1e300: the value itself is kept, only the range
    // ignores it.
    EXPECT_EQ(m_values[4], std::numeric_limits<float>::infinity());
    EXPECT_EQ(m_value_min[0], -0.5f);
    EXPECT_EQ(m_value_max[0], 2.0f);
    // The empty range has its minimum at the largest float and its maximum at the smallest
    // positive normal one. The minimum being above the maximum shows that nothing finite was
    // found.
    EXPECT_EQ(m_value_min[1], 3.4028235e38f);
    EXPECT_EQ(m_value_max[1], 1.1754944e-38f);
}

}  // namespace
