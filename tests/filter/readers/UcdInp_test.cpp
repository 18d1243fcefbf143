// The AVS UCD text reader: meshio's mesh rewritten into the multi-step
// form (gen_ucdinp.py), hand-written files with the format's corners, and
// the files it refuses.
#include "filter/filter_mesh.h"
#include "filter/filter_param.h"
#include "tests/filter/readers/UcdBinFixture.h"

#include "filter/readers/filter_ucdinp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using ucdtest::Expect;

/// The meshio fixtures, once per test program.
const std::string& inpFixtures()
{
    static const std::string dir =
        filtertest::generatedFixtures("ucdinp", [](const std::string& path) {
            return filtertest::python() + " " ORVI_TEST_SOURCE_DIR
                                          "/tests/filter/readers/gen_ucdinp.py " + path;
        });
    return dir;
}

class UcdInp : public ucdtest::UcdBinTest {
protected:
    void TearDown() override
    {
        closeFile();
        ucdtest::UcdBinTest::TearDown();
    }
    static void closeFile()
    {
        if (m_ucd_ascii_fp)
            std::fclose(m_ucd_ascii_fp);
        m_ucd_ascii_fp = nullptr;
    }

    /// The driver's calls for the text input over steps start to end; the
    /// values of every step read are kept in `steps`. 0, or the number of
    /// the call that failed (1 the file, 2 the geometry, 3 a step).
    int convert(const std::string& dir, const std::string& name, int start = 1, int end = 2)
    {
        closeFile();
        resetModel();
        std::snprintf(Fparam.in_dir, sizeof Fparam.in_dir, "%s", dir.c_str());
        std::snprintf(Fparam.ucd_inp, sizeof Fparam.ucd_inp, "%s", name.c_str());
        Fparam.start_step = start;
        Fparam.end_step = end;
        steps.clear();
        if (read_inp_file() != 0)
            return 1;
        if (skip_ucd_ascii(1) != 0 || read_ucd_ascii_geom() != 0 || read_ucd_ascii_value(-1) != 0)
            return 2;
        std::rewind(m_ucd_ascii_fp);
        prepareValues();
        for (int s = start; s <= end; ++s) {
            if (skip_ucd_ascii(s) != 0)
                return 3;
            if ((m_cycle_type == 1 || s == start) && skip_ucd_ascii_geom() != 0)
                return 3;
            if (read_ucd_ascii_value(s) != 0)
                return 3;
            steps.emplace_back(m_values, m_values + m_nnodes * m_nkinds);
        }
        return 0;
    }
    int convertText(const std::string& text, int start = 1, int end = 1)
    {
        filtertest::writeAll(path("case.inp"), text);
        std::remove(path("err.0000").c_str());
        return convert(m_dir, "case.inp", start, end);
    }

    std::vector<std::vector<float>> steps;
};

// meshio's points, cells and point and cell data, read back through both
// cycle types: every step's values, cell values averaged onto the nodes,
// and the plain ranges of text input.
TEST_F(UcdInp, MeshioMeshInBothCycleTypes)
{
    ASSERT_FALSE(inpFixtures().empty());
    for (const char* name : {"tet_data.inp", "tet_data_geom.inp"}) {
        ASSERT_EQ(convert(inpFixtures(), name), 0) << name << "\n" << errText();
        const Expect x = ucdtest::readExpect(inpFixtures() + "/" + name + ".expect");
        EXPECT_EQ(Fparam.nstep, 2) << name;
        EXPECT_EQ(m_cycle_type, name[4] == 'd' && name[8] == '_' ? 1 : 2) << name;
        EXPECT_EQ(m_ucdbin, 0) << name;
        EXPECT_EQ(ucdtest::asDoubles(std::vector<float>(m_coords, m_coords + 3 * m_nnodes)),
                  x["coords"]) << name;
        EXPECT_EQ(ucdtest::asDoubles(std::vector<int>(m_connections, m_connections + m_connectsize)),
                  x["connections"]) << name;
        EXPECT_EQ(ucdtest::asDoubles(std::vector<int>(m_elemtypes, m_elemtypes + m_nelements)),
                  x["elemtypes"]) << name;
        EXPECT_EQ(m_element_type, 4) << name;
        EXPECT_EQ(m_elemcoms, 4) << name;
        EXPECT_EQ(Fparam.nodesearch, 0) << name;
        EXPECT_EQ(Fparam.mult_element_type, 0) << name;
        EXPECT_EQ(m_nnodekinds, 3) << name;
        EXPECT_EQ(m_nelemkinds, 1) << name;
        EXPECT_EQ(m_ncomponents, 3) << name;
        const ucdtest::Model m = ucdtest::snapshot();
        EXPECT_EQ(m.names, x.names) << name;
        EXPECT_EQ(m.units, x.units) << name;
        EXPECT_EQ(m.nullflags, std::vector<int>(4, 0)) << name;
        ASSERT_EQ(steps.size(), 2u) << name;
        for (int s = 1; s <= 2; ++s) {
            EXPECT_EQ(ucdtest::asDoubles(steps[size_t(s - 1)]), x["values" + std::to_string(s)])
                << name << " step " << s;
            EXPECT_EQ(ucdtest::asDoubles(rowOf(m_value_min, s - 1)), x["min" + std::to_string(s)])
                << name << " step " << s;
            EXPECT_EQ(ucdtest::asDoubles(rowOf(m_value_max, s - 1)), x["max" + std::to_string(s)])
                << name << " step " << s;
        }
    }
    EXPECT_EQ(errText(), "");
}

// Comments and empty lines inside blocks, tabs between fields, the cell
// words, node numbers given as reals, the split at the first comma, and
// cell values averaged over every use of a node.
TEST_F(UcdInp, HandWrittenFile)
{
    const std::string text =
        "# hand-written\n"
        "1\n"
        "\n"
        "data_geom\n"
        "step1 the only step\n"
        "8 4\n"
        "1\t0.0 0.0 0.0\n"
        "# a comment among the nodes\n"
        "2 1.0\t0.0 0.0\n"
        "\n"
        "3 1.0 1.0 0.0\n"
        "4 0.0 1.0 0.0\n"
        "5 0.0 0.0 1.0\n"
        "6 1.0 0.0 1.0\n"
        "7 1.0 1.0 1.0\r\n"
        "8 0.0 1.0 -1.0\n"
        "7 1 hex 1 2 3 4 5 6 7 8\n"
        "8 2 tet2\t1 2 3 4 5 6 7 8 1 2\n"
        "# a comment among the cells\n"
        "9 3 blob 5\n"
        "10 1 tri 1 2 3.7\n"
        "1 1\n"
        "1 1\n"
        "temperature,   K\n"
        "1 1.5\n2 3.0\n3 4.5\n4 6.0\n5 7.5\n6 9.0\n7 10.5\n8 12.0\n"
        "1 1\n"
        "a name longer than sixteen bytes,a unit longer than sixteen bytes\n"
        "7 1.0\n8 3.0\n9 5.0\n10\t7.0\n";
    ASSERT_EQ(convertText(text), 0) << errText();
    EXPECT_EQ(m_nnodes, 8);
    EXPECT_EQ(m_nelements, 4);
    EXPECT_EQ(m_elementids[0], 7);
    EXPECT_EQ(m_materials[0], 1);
    EXPECT_EQ((std::vector<int>(m_elemtypes, m_elemtypes + 4)), (std::vector<int>{7, 11, 0, 2}));
    EXPECT_EQ(m_connectsize, 8 + 10 + 1 + 3);
    EXPECT_EQ(m_connections[21], 3);
    EXPECT_EQ(m_element_type, 7);
    EXPECT_EQ(m_elemcoms, 8);
    EXPECT_EQ(Fparam.mult_element_type, 1);
    EXPECT_EQ(Fparam.nodesearch, 0);
    EXPECT_EQ(m_types[7], 1);
    EXPECT_EQ(m_types[11], 1);
    EXPECT_EQ(m_types[0], 1);
    EXPECT_EQ(m_types[2], 1);
    EXPECT_EQ(m_coords[3 * 6 + 2], 1.0f);
    EXPECT_EQ(min[2], -1.0f);
    EXPECT_EQ(std::string(pm_names[0], 16), "temperature     ");
    EXPECT_EQ(std::string(pm_units[0], 16), "K               ");
    EXPECT_EQ(std::string(pm_names[1], 16), "a name longer th");
    EXPECT_EQ(std::string(pm_units[1], 16), "a unit longer th");
    ASSERT_EQ(m_nkinds, 2);
    // Node 1: hex, tet2 twice, tri: (1 + 3 + 3 + 7) / 4.
    EXPECT_EQ(m_values[0 * 2 + 1], 3.5f);
    // Node 5: hex, tet2, the point cell: (1 + 3 + 5) / 3.
    EXPECT_EQ(m_values[4 * 2 + 1], 3.0f);
    EXPECT_EQ(m_values[7 * 2 + 1], 2.0f);
    EXPECT_EQ(m_values[7 * 2], 12.0f);
    EXPECT_EQ(m_value_min[0], 1.5f);
    EXPECT_EQ(m_value_max[0], 12.0f);
    EXPECT_EQ(m_value_max[1], float(11.0 / 3.0));
    EXPECT_EQ(m_value_min[1], 2.0f);
    EXPECT_EQ(errText(), "");

    // Node ids from 0 are not positions.
    const std::string from_zero =
        "1\ndata\nstep1\n3 1\n0 0 0 0\n1 1 0 0\n2 0 1 0\n1 1 tri 0 1 2\n1 0\n1 1\nv,m\n0 1\n1 2\n2 3\n";
    ASSERT_EQ(convertText(from_zero), 0) << errText();
    EXPECT_EQ(Fparam.nodesearch, 1);
    EXPECT_NE(logText().find("      mids[         0]        : 0\n      Fparam.nodesearch : 1\n"),
              std::string::npos);
    EXPECT_EQ(m_values[2], 3.0f);
}

// Files and lines the reader refuses, each with a message naming the file,
// the step or the line.
TEST_F(UcdInp, RefusedFiles)
{
    const std::string good_geometry = "3 1\n1 0 0 0\n2 1 0 0\n3 0 1 0\n1 1 tri 1 2 3\n";
    const std::string good_data = "1 0\n1 1\nv, m\n1 1.0\n2 2.0\n3 3.0\n";
    struct Case {
        const char* name;
        std::string text;
        int failing;
        std::string message;
    };
    const std::string file = path("case.inp");
    const Case cases[] = {
        {"single-step form", "3 1 1 0 0\n1 0 0 0\n", 1,
         file + " is a single-step AVS UCD file : the filter reads the multi-step text form or "
                "the binary form.\n"},
        {"cycle type first", "# c\ndata\n", 1, "Not support ucd-binary by avsinp-file : " + file + "\n"},
        {"cycle type geom", "1\ngeom\n", 1,
         file + " : unsupported cycle type line : geom (data_geom or data expected).\n"},
        {"no cycle type", "1\nnothing\n", 1,
         file + " : unsupported cycle type line : nothing (data_geom or data expected).\n"},
        {"negative step count", "-2\ndata\n", 1, file + " : bad step count line : -2\n"},
        {"no step line", "1\ndata\nstep2\n" + good_geometry, 2, file + " : no line of step1 follows.\n"},
        {"one count", "1\ndata\nstep1\n3\n", 2, file + " : bad geometry counts line : 3\n"},
        {"tab in the counts", "1\ndata\nstep1\n3\t1\n", 2, file + " : bad geometry counts line : 3\t1\n"},
        {"negative count", "1\ndata\nstep1\n3 -1\n", 2, file + " : bad geometry counts line : 3 -1\n"},
        {"lying count", "1\ndata\nstep1\n100000 1\n1 0 0 0\n", 2,
         file + " : 100000 nodes and 1 cells do not fit in the file.\n"},
        {"node line short", "1\ndata\nstep1\n3 1\n1 0 0 0\n2 1 0\n3 0 1 0\n1 1 tri 1 2 3\n", 2,
         file + " : bad node line : 2 1 0\n"},
        {"node field not a number", "1\ndata\nstep1\n3 1\n1 0 0 0\n2 1 x 0\n3 0 1 0\n1 1 tri 1 2 3\n", 2,
         file + " : bad node line : 2 1 x 0\n"},
        {"NaN coordinate", "1\ndata\nstep1\n3 1\n1 nan 0 0\n2 1 0 0\n3 0 1 0\n1 1 tri 1 2 3\n", 2,
         file + " : node 1 (id 1) has the x coordinate nan, which is not a finite float.\n"},
        {"infinite coordinate", "1\ndata\nstep1\n3 1\n1 0 0 0\n2 1 0 0\n7 0 1 -inf\n1 1 tri 1 2 3\n", 2,
         file + " : node 3 (id 7) has the z coordinate -inf, which is not a finite float.\n"},
        {"coordinate beyond the float range",
         "1\ndata\nstep1\n3 1\n1 0 0 0\n2 1 1e300 0\n3 0 1 0\n1 1 tri 1 2 3\n", 2,
         file + " : node 2 (id 2) has the y coordinate 1e+300, which is not a finite float.\n"},
        {"cell short", "1\ndata\nstep1\n3 1\n1 0 0 0\n2 1 0 0\n3 0 1 0\n1 1 tri 1 2\n", 2,
         file + " : bad cell line : 1 1 tri 1 2\n"},
        {"nodes cut short", "1\ndata\nstep1\n3 1\n1 0 0 0\n2 1 0 0\n", 2,
         file + " : the file ends inside the node lines.\n"},
        {"no data block", "1\ndata\nstep1\n" + good_geometry, 2,
         file + " : the file ends inside the kinds lines.\n"},
        {"veclens against kinds", "1\ndata\nstep1\n" + good_geometry + "1 0\n1 2\nv, m\n", 2,
         file + " : bad node component line : 1 2\n"},
        {"kinds beyond int32", "1\ndata\nstep1\n" + good_geometry + "9223372036854775807 1\n", 2,
         file + " : bad kinds line : 9223372036854775807 1\n"},
        {"kinds beyond the file", "1\ndata\nstep1\n" + good_geometry + "100 0\n", 2,
         file + " : 100 node and 0 cell kinds do not fit in the file.\n"},
        {"data row short", "1\ndata\nstep1\n" + good_geometry + "2 0\n1 2\nv, m\n1 1.0 2.0\n2 3.0\n", 2,
         file + " : bad node data line : 2 3.0\n"},
        {"rows cut short", "1\ndata\nstep1\n" + good_geometry + "1 0\n1 1\nv, m\n1 1.0\n", 2,
         file + " : the file ends inside the node data lines.\n"},
        {"later kinds differ",
         "2\ndata\nstep1\n" + good_geometry + good_data + "step2\n2 0\n1 2\nv, m\n1 1 1\n2 2 2\n3 3 3\n",
         3, file + " : kinds 2 0 of step 2 differ from 1 0 of the first step.\n"},
        {"later components differ",
         "2\ndata\nstep1\n" + good_geometry + "2 0\n1 2\nv, m\n1 1 1\n2 2 2\n3 3 3\n" +
             "step2\n2 0\n2 1 1\nv, m\nw, m\n1 1 1\n2 2 2\n3 3 3\n",
         3, file + " : the node components differ from those of the first step.\n"},
        {"geometry block cut short", "2\ndata_geom\nstep1\n" + good_geometry + good_data +
                                         "step2\n3 1\n1 0 0 0\n",
         3, file + " : the file ends inside the geometry lines.\n"},
    };
    for (const Case& c : cases) {
        const int end = c.failing == 3 ? 2 : 1;
        EXPECT_EQ(convertText(c.text, 1, end), c.failing) << c.name;
        EXPECT_EQ(errText(), " " + c.message) << c.name;
    }

    // No open file.
    closeFile();
    std::remove(path("err.0000").c_str());
    std::snprintf(filename, sizeof filename, "%s", "none.inp");
    EXPECT_EQ(skip_ucd_ascii(1), 255);
    EXPECT_EQ(read_ucd_ascii_geom(), 255);
    EXPECT_EQ(skip_ucd_ascii_geom(), 255);
    EXPECT_EQ(errText(), " Can't open file : none.inp\n Can't open file : none.inp\n");
    EXPECT_EQ(convert(m_dir, "missing.inp"), 1);
    EXPECT_NE(errText().find(" Can't open file : " + path("missing.inp") + "\n"), std::string::npos);
}

// Non-finite values, and values beyond the float range, stay as read (an
// infinity for the latter) and are left out of the step's ranges wherever
// they stand.
TEST_F(UcdInp, NonFiniteValuesAreLeftOutOfTheRanges)
{
    const std::string text = "1\ndata\nstep1\n4 1\n1 0 0 0\n2 1 0 0\n3 0 1 0\n4 0 0 1\n"
                             "1 1 tet 1 2 3 4\n2 0\n2 1 1\nu, m\nv, m\n"
                             "1 nan 1e300\n2 -2.5 nan\n3 inf 4\n4 7 -inf\n";
    ASSERT_EQ(convertText(text), 0) << errText();
    ASSERT_EQ(m_nkinds, 2);
    EXPECT_TRUE(std::isnan(m_values[0]));
    EXPECT_EQ(m_values[1], std::numeric_limits<float>::infinity());
    EXPECT_EQ(m_values[4], std::numeric_limits<float>::infinity());
    EXPECT_EQ(m_value_min[0], -2.5f);
    EXPECT_EQ(m_value_max[0], 7.0f);
    EXPECT_EQ(m_value_min[1], 4.0f);
    EXPECT_EQ(m_value_max[1], 4.0f);
}

} // namespace
