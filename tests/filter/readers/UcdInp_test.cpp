// The AVS UCD text reader: meshio's mesh rewritten into the multi-step
// form (gen_ucdinp.py), hand-written files with the format's corners, and
// the files it refuses.
#include "filter/filter_mesh.h"
#include "filter/filter_param.h"
#include "filter/filter_range.h"
#include "tests/filter/readers/UcdBinFixture.h"
#include "tests/support/OmpThreads.h"

#include "filter/readers/filter_ucdinp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <filesystem>
#include <string>
#include <utility>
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
            if (ucd_ascii_step_has_geometry(s) && skip_ucd_ascii_geom() != 0)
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
        {"empty file", "", 1, file + " : the file holds no step count.\n"},
        {"comments and empty lines only", "# c\n\n\r\n#\n", 1,
         file + " : the file holds no step count.\n"},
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

// A step's line holds "step<N>" as a whole token: the line of step 10 is not
// that of step 1, nor that of step 20 the line of step 2, for the reader and
// for the scan before a conversion, while files of many steps convert as
// before. Each step's value is its number.
TEST_F(UcdInp, StepLinesHoldTheWholeToken)
{
    const std::string geometry = "3 1\n1 0 0 0\n2 1 0 0\n3 0 1 0\n1 1 tri 1 2 3\n";
    const auto data = [](int step) {
        const std::string v = std::to_string(step);
        return "1 0\n1 1\nv, m\n1 " + v + "\n2 " + v + "\n3 " + v + "\n";
    };
    // Steps `lines` with their step line texts, every one with a geometry
    // block (data_geom) or only the first (data).
    const auto file = [&](const std::vector<std::pair<int, std::string>>& lines, bool every) {
        std::string text = std::to_string(lines.size()) + (every ? "\ndata_geom\n" : "\ndata\n");
        for (size_t i = 0; i < lines.size(); ++i)
            text += lines[i].second + "\n" + (every || i == 0 ? geometry : "") +
                    data(lines[i].first);
        return text;
    };
    const std::string name = path("case.inp");
    const auto prescan = [&](int64_t first, int64_t last) {
        std::remove(path("err.0000").c_str());
        std::snprintf(Fparam.in_dir, sizeof Fparam.in_dir, "%s", m_dir.c_str());
        std::snprintf(Fparam.ucd_inp, sizeof Fparam.ucd_inp, "case.inp");
        const int status = check_ucd_ascii_steps(first, last);
        return std::to_string(status) + errText();
    };

    // Steps 10 to 12 hold no line of step 1.
    const std::string late = file({{10, "step10"}, {11, "step11"}, {12, "step12"}}, true);
    EXPECT_EQ(convertText(late, 1, 1), 2);
    EXPECT_EQ(errText(), " " + name + " : no line of step1 follows.\n");
    EXPECT_EQ(prescan(1, 1),
              "255 " + name + " holds no line of step1, the first step to convert.\n");
    // Steps 1 and 20 hold no line of step 2.
    const std::string gap = file({{1, "step1"}, {20, "step20"}}, false);
    EXPECT_EQ(convertText(gap, 1, 2), 3);
    EXPECT_EQ(errText(), " " + name + " : no line of step2 follows.\n");
    EXPECT_EQ(prescan(1, 2), "255 " + name +
                                 " holds no line of step2 after that of step1: it ends before "
                                 "end_step 2.\n");

    // Twelve steps whose lines end in a blank, a '\r', text or a number that
    // is not a digit of the step's: every one converts, from the first step
    // or from the last alone, in both cycle types.
    std::vector<std::pair<int, std::string>> twelve;
    for (int s = 1; s <= 12; ++s) {
        const std::string token = "step" + std::to_string(s);
        const std::string forms[] = {token, token + " t=0." + std::to_string(s), token + "\r",
                                     "  " + token + "\t", token + ".5", "run " + token};
        twelve.emplace_back(s, forms[s % 6]);
    }
    for (bool every : {true, false}) {
        const std::string text = file(twelve, every);
        ASSERT_EQ(convertText(text, 1, 12), 0) << every << errText();
        ASSERT_EQ(steps.size(), 12u);
        for (int s = 1; s <= 12; ++s)
            EXPECT_EQ(steps[size_t(s - 1)], std::vector<float>(3, float(s))) << every << s;
        ASSERT_EQ(convertText(text, 12, 12), 0) << every << errText();
        ASSERT_EQ(steps.size(), 1u);
        EXPECT_EQ(steps[0], std::vector<float>(3, 12.0f)) << every;
        EXPECT_EQ(prescan(1, 12), "0");
        EXPECT_EQ(prescan(12, 12), "0");
        EXPECT_EQ(prescan(12, 13), "255 " + name +
                                       " holds no line of step13 after that of step12: it ends "
                                       "before end_step 13.\n");
    }
}

// The scan before a conversion finds the lines the reader finds: a line
// that begins with a carriage return is a step line, a comment line longer
// than the scan's chunks is none wherever its token stands, and a long step
// line is one by a token at its start.
TEST_F(UcdInp, TheScanBeforeAConversionFindsTheReadersLines)
{
    const std::string block = "3 1\n1 0 0 0\n2 1 0 0\n3 0 1 0\n1 1 tri 1 2 3\n"
                              "1 0\n1 1\nv, m\n1 1\n2 2\n3 3\n";
    const std::string data = "1 0\n1 1\nv, m\n1 4\n2 5\n3 6\n";
    const std::string name = path("case.inp");
    const std::string long_tail(size_t(5) << 20, ' ');
    struct Case {
        const char* what;
        std::string text;
        int failing;  // of the conversion of steps 1 and 2
    };
    const Case cases[] = {
        {"a carriage return first", "2\ndata\n\rstep1\n" + block + "\rstep2\n" + data, 0},
        {"a long comment line", "2\ndata\nstep1\n" + block + "#" + long_tail + "step2\n" + data, 3},
        {"a long step line", "2\ndata\nstep1\n" + block + "step2" + long_tail + "\n" + data, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(convertText(c.text, 1, 2), c.failing) << c.what << errText();
        std::remove(path("err.0000").c_str());
        std::snprintf(Fparam.ucd_inp, sizeof Fparam.ucd_inp, "case.inp");
        EXPECT_EQ(check_ucd_ascii_steps(1, 2), c.failing == 0 ? 0 : 255) << c.what;
        EXPECT_EQ(errText(), c.failing == 0 ? std::string()
                                            : " " + name + " holds no line of step2 after that of "
                                                           "step1: it ends before end_step 2.\n")
            << c.what;
    }
}

// The last line of a file needs no line end, also where the file is read
// in several chunks: its number ends with the file (the rows before it are
// full of digits, which a chunk read before may leave behind it), for files
// whose last chunk is short and long.
TEST_F(UcdInp, TheLastLineNeedsNoLineEnd)
{
    for (int nodes = 4000; nodes <= 40000; nodes += 3000) {
        std::string text = "1\ndata\nstep1\n" + std::to_string(nodes) + " 1\n";
        for (int i = 1; i <= nodes; ++i)
            text += std::to_string(i) + " 0.1111111111 0.1111111111 0.1111111111\n";
        text += "1 1 pt 1\n1 0\n1 1\nv, m\n";
        for (int i = 1; i < nodes; ++i)
            text += std::to_string(i) + " 1.1111111111111\n";
        for (const char* last : {"5", "-7e1", "0x1p2"}) {
            ASSERT_EQ(convertText(text + std::to_string(nodes) + " " + last), 0)
                << nodes << " " << last << errText();
            EXPECT_EQ(m_values[nodes - 1], float(std::strtod(last, nullptr))) << nodes << " " << last;
        }
    }
}

// A NUL byte does not belong in a text file: the line that holds one is
// refused by its number once the reading reaches it (lines after the last
// converted step are not read), and by the scan before a conversion when it
// comes before the last step's line.
TEST_F(UcdInp, ALineWithANulByteIsRefused)
{
    const std::string head = "2\ndata\n# a comment\nstep1\n3 1\n1 0 0 0\n";
    const std::string rest = "3 0 1 0\n1 1 tri 1 2 3\n1 0\n1 1\nv, m\n1 1\n2 2\n3 3\nstep2\n"
                             "1 0\n1 1\nv, m\n1 4\n2 5\n3 6\n";
    const std::string name = path("case.inp");
    const std::string in_nodes = head + std::string("2 1\0 0 0\n", 9) + rest;
    EXPECT_EQ(convertText(in_nodes, 1, 2), 2);
    EXPECT_EQ(errText(), " " + name + " : line 7 holds a NUL byte: the file is not text.\n");
    std::snprintf(Fparam.ucd_inp, sizeof Fparam.ucd_inp, "case.inp");
    std::remove(path("err.0000").c_str());
    EXPECT_EQ(check_ucd_ascii_steps(1, 2), 255);
    EXPECT_EQ(errText(), " " + name + " : line 7 holds a NUL byte: the file is not text.\n");

    const std::string at_end = head + "2 1 0 0\n" + rest + std::string("# \0\n", 4);
    EXPECT_EQ(convertText(at_end, 1, 2), 0) << errText();
    EXPECT_EQ(steps.at(1), (std::vector<float>{4, 5, 6}));
    EXPECT_EQ(errText(), "");
}

/// Bits of floats, NaNs compared as they are.
std::vector<uint32_t> bitsOf(const float* p, int64_t n)
{
    std::vector<uint32_t> bits(size_t(n > 0 ? n : 0));
    if (n > 0)
        std::memcpy(bits.data(), p, sizeof(float) * size_t(n));
    return bits;
}

/// A lattice of n^3 hexahedra in the "data" form with two steps of three
/// node values and one cell value, as lines: numbers in the forms strtod
/// reads (long digit strings, exponents, hex floats, infinities, NaNs, text
/// after the number, values beyond the float range), comments, empty lines,
/// '\r\n' ends and tabs strewn over them, a comment line of 5 MB and a node
/// line padded by 100 k blanks, a vertical tab before some numbers, no line
/// end after the last line. `values` gets each value's text in the order
/// of the model's arrays (coordinates, then per step the node values with
/// the cell values), `node`, `cell` and `row` the line of each node, cell
/// and data row (rows of step 2 after those of step 1).
struct TextModel {
    std::vector<std::string> lines;
    std::vector<std::string> coords, values1, values2;
    std::vector<size_t> node, cell, row;
    int64_t nodes = 0, cells = 0;

    explicit TextModel(int n)
    {
        std::mt19937_64 random(46);
        const auto pick = [&](int m) { return int(random() % uint64_t(m)); };
        const auto uniform = [&] { return double(random() >> 11) * 0x1p-53; };
        char text[128];
        const auto number = [&](bool finite) -> std::string {
            const double x = (uniform() - 0.5) * 2000.0;
            switch (pick(finite ? 6 : 12)) {
            case 0: std::snprintf(text, sizeof text, "%.6e", x); return text;
            case 1: std::snprintf(text, sizeof text, "%a", x); return text;
            case 2: return "123456789012345678901234567890.123456789e-28";
            case 3: std::snprintf(text, sizeof text, pick(2) ? "%+.3f" : "\v%.4f", x); return text;
            case 4: std::snprintf(text, sizeof text, "%.25g", x * 1e-30); return text;
            case 5: std::snprintf(text, sizeof text, "%.17g", x); return text;
            case 6: return pick(2) ? "inf" : "-Infinity";
            case 7: return pick(2) ? "nan" : "-nan(0x1f)";
            case 8: return pick(2) ? "1e40" : "-3.5e400";
            case 9: return "4.9e-324";
            case 10: std::snprintf(text, sizeof text, "%.9gabc", x); return text;
            default: return "0x1.fffffep+127";
            }
        };
        // Adds a line, now and then after a comment or an empty line, with
        // a '\r\n' end or with tabs for blanks; its index.
        const auto add = [&](std::string line) {
            const int extra = pick(64);
            if (extra == 0)
                lines.push_back("# a comment with step1 in it");
            if (extra == 1)
                lines.push_back(pick(2) ? "" : "\r");
            if (extra == 2)
                line += "\r";
            if (extra == 3)
                for (char& c : line)
                    c = c == ' ' ? '\t' : c;
            lines.push_back(line);
            return lines.size() - 1;
        };
        const int side = n + 1;
        nodes = int64_t(side) * side * side;
        cells = int64_t(n) * n * n;
        lines = {"# a text model", "2", "data", "step1", std::to_string(nodes) + " " +
                                                         std::to_string(cells)};
        for (int64_t i = 0; i < nodes; ++i) {
            std::string line = std::to_string(i + 1);
            for (int a = 0; a < 3; ++a) {
                coords.push_back(number(true));
                line += " " + coords.back();
            }
            if (i == nodes / 3)
                lines.push_back("#" + std::string(5 << 20, 'x'));
            if (i == nodes / 2)
                line += std::string(100000, ' ');
            node.push_back(add(line));
        }
        for (int z = 0; z < n; ++z)
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    const int64_t f = int64_t(z) * side * side + int64_t(y) * side + x + 1;
                    const int64_t d = int64_t(side) * side;
                    const int64_t corner[8] = {f,         f + 1,         f + side + 1,     f + side,
                                               f + d,     f + d + 1,     f + d + side + 1, f + d + side};
                    std::string line = std::to_string(cell.size() + 1) + " 1 hex";
                    for (int64_t c : corner)
                        line += " " + std::to_string(c) + (pick(16) == 0 ? ".75" : "");
                    cell.push_back(add(line));
                }
        for (int step = 1; step <= 2; ++step) {
            if (step == 2)
                lines.push_back("step2 t=1");
            std::vector<std::string>& values = step == 1 ? values1 : values2;
            lines.insert(lines.end(), {"3 1", "2 1 2", "p, Pa", "u, m/s"});
            for (int64_t i = 0; i < nodes; ++i) {
                std::string line = std::to_string(i + 1);
                for (int k = 0; k < 3; ++k) {
                    values.push_back(number(false));
                    line += " " + values.back();
                }
                row.push_back(add(line));
            }
            lines.insert(lines.end(), {"1 1", "rho, kg"});
            for (int64_t e = 0; e < cells; ++e) {
                values.push_back(number(false));
                row.push_back(add(std::to_string(e + 1) + " " + values.back()));
            }
        }
    }
    /// The lines, the last without a line end.
    std::string text() const
    {
        std::string all;
        for (const std::string& line : lines)
            all += line + "\n";
        all.pop_back();
        return all;
    }
};

/// What the reader made of a model: its arrays and each step's values and
/// ranges, floats by their bits.
struct Read {
    ucdtest::Model model;
    std::vector<uint32_t> coords, values, ranges;
};

// A model of several megabytes, whose blocks are read in many chunks and
// parsed on the threads, reads to the same bits at 1, 2, 4, 8 and 15
// threads: the values strtod gives for each field's text.
TEST_F(UcdInp, LongBlocksReadTheSameOnAnyThreads)
{
    const TextModel model(30);
    const std::string text = model.text();
    ASSERT_GT(text.size(), size_t(8) << 20);
    std::vector<Read> reads;
    for (int threads : {1, 2, 4, 8, 15}) {
        testsupport::Threads scope(threads);
        ASSERT_EQ(convertText(text, 1, 2), 0) << threads << errText();
        Read read;
        read.model = ucdtest::snapshot();
        read.model.values.clear();  // NaNs: compared by their bits
        read.coords = bitsOf(m_coords, 3 * m_nnodes);
        for (const std::vector<float>& step : steps) {
            const std::vector<uint32_t> bits = bitsOf(step.data(), int64_t(step.size()));
            read.values.insert(read.values.end(), bits.begin(), bits.end());
        }
        read.ranges = bitsOf(m_value_min, 2 * m_nkinds);
        const std::vector<uint32_t> max_bits = bitsOf(m_value_max, 2 * m_nkinds);
        read.ranges.insert(read.ranges.end(), max_bits.begin(), max_bits.end());
        reads.push_back(read);
    }
    const Read& one = reads[0];
    EXPECT_EQ(one.model.nnodes, model.nodes);
    EXPECT_EQ(one.model.nelements, model.cells);
    EXPECT_EQ(one.model.connectsize, 8 * model.cells);
    EXPECT_EQ(one.model.types[7], model.cells);
    // The coordinates as strtod gives them.
    std::vector<float> coords;
    for (const std::string& t : model.coords)
        coords.push_back(float(std::strtod(t.c_str(), nullptr)));
    EXPECT_EQ(one.coords, bitsOf(coords.data(), int64_t(coords.size())));
    // The node values of both steps.
    for (int step = 0; step < 2; ++step) {
        const std::vector<std::string>& texts = step == 0 ? model.values1 : model.values2;
        std::vector<float> node_values;
        for (int64_t i = 0; i < 3 * model.nodes; ++i)
            node_values.push_back(to_float_or_infinity(std::strtod(texts[size_t(i)].c_str(), nullptr)));
        for (int64_t i = 0; i < model.nodes; ++i)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(one.values[size_t(step * 4 * model.nodes + 4 * i + k)],
                          bitsOf(&node_values[size_t(3 * i + k)], 1)[0])
                    << "step " << step + 1 << " node " << i + 1 << " kind " << k;
    }
    for (size_t t = 1; t < reads.size(); ++t) {
        ucdtest::expectSameModel(one.model, reads[t].model, "read " + std::to_string(t), false);
        EXPECT_EQ(one.coords, reads[t].coords) << t;
        EXPECT_EQ(one.values, reads[t].values) << t;
        EXPECT_EQ(one.ranges, reads[t].ranges) << t;
    }
}

// In a long block the refusal names the first bad line in file order, or
// the file's end, whatever the threads.
TEST_F(UcdInp, TheFirstBadLineOfALongBlockIsRefusedOnAnyThreads)
{
    const TextModel model(24);
    const std::string name = path("case.inp");
    const size_t late_node = size_t(model.nodes * 3 / 4), late_cell = size_t(model.cells * 3 / 4);
    struct Case {
        const char* what;
        std::vector<std::pair<size_t, std::string>> lines;  // replaced lines
        size_t cut;                                         // lines kept, 0 all
        int failing;
        std::string message;
    };
    const std::string late_id = std::to_string(late_node + 1);
    const Case cases[] = {
        {"infinite coordinate before a bad node line",
         {{model.node[late_node], late_id + " 1 inf 2"},
          {model.node[late_node + 900], "1 2 x 3"}},
         0, 2,
         name + " : node " + late_id + " (id " + late_id +
             ") has the y coordinate inf, which is not a finite float.\n"},
        {"bad node line before an infinite coordinate",
         {{model.node[late_node], late_id + " 1 x 2"}, {model.node[late_node + 900], "1 2 nan 3"}},
         0, 2, name + " : bad node line : " + late_id + " 1 x 2\n"},
        {"bad cell lines", {{model.cell[late_cell], "7 1 hex 1 2 3"}, {model.cell[late_cell + 3], "x"}},
         0, 2, name + " : bad cell line : 7 1 hex 1 2 3\n"},
        {"cut inside the cells", {}, model.cell[late_cell], 2,
         name + " : the file ends inside the cell lines.\n"},
        {"bad data row of step 2",
         {{model.row[model.row.size() - 100], "5 x"}, {model.row[model.row.size() - 50], "6"}},
         0, 3, name + " : bad cell data line : 5 x\n"},
        {"NUL in a data row", {{model.row[model.row.size() / 4], std::string("9 1 2\0 3", 8)}}, 0, 2,
         name + " : line " + std::to_string(model.row[model.row.size() / 4] + 1) +
             " holds a NUL byte: the file is not text.\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines = model.lines;
        for (const auto& replaced : c.lines)
            lines[replaced.first] = replaced.second;
        if (c.cut > 0)
            lines.resize(c.cut);
        std::string text;
        for (const std::string& line : lines)
            text += line + "\n";
        for (int threads : {1, 4, 8, 15}) {
            testsupport::Threads scope(threads);
            EXPECT_EQ(convertText(text, 1, 2), c.failing) << c.what << ", threads " << threads;
            EXPECT_EQ(errText(), " " + c.message) << c.what << ", threads " << threads;
        }
    }
}

} // namespace
