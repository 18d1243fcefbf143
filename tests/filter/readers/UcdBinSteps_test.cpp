// The AVS UCD binary step reader over several steps (full first file,
// short files, full later files), and the log lines of both readers.
#include "tests/filter/readers/UcdBinFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using ucdtest::Expect;
using ucdtest::Fixtures;
using ucdtest::UcdBinTest;

using UcdBinSteps = UcdBinTest;

std::string stepFile(int markers, int step)
{
    char name[64];
    std::snprintf(name, sizeof name, "steps_m%d_%05d.ucd", markers, step);
    return Fixtures::file(name);
}

// Step 0 is read full; step 1 is short (five header records, then the
// sections); step 2 has exactly the first file's size and is read full, its
// coordinates replacing the model's; step 3 has the other marker
// convention and is read full; step 4 carries no node components and
// leaves the node columns as they were.
TEST_F(UcdBinSteps, ShortAndFullLaterSteps)
{
    for (int markers : {0, 1}) {
        resetModel();
        select(Fixtures::dir(), "steps_m" + std::to_string(markers) + "_", 0, 4);
        ASSERT_EQ(read_ucdbin_geom(), 0) << errText();
        prepareValues();
        const std::vector<float> first_coords(m_coords, m_coords + 3 * m_nnodes);
        for (int step = 0; step <= 3; ++step) {
            const std::string label = "markers " + std::to_string(markers) + " step " +
                                      std::to_string(step);
            ASSERT_EQ(read_ucdbin_data(step), 0) << label << "\n" << errText();
            const Expect x = ucdtest::readExpect(stepFile(markers, step) + ".expect");
            expectModelIs(x, label, step, false);
            const std::vector<double> coords(m_coords, m_coords + 3 * m_nnodes);
            const std::vector<double> box = {min[0], min[1], min[2], max[0], max[1], max[2]};
            if (step == 1) {
                EXPECT_EQ(coords, ucdtest::asDoubles(first_coords)) << label;
            } else {
                EXPECT_EQ(coords, x["coords"]) << label;
                EXPECT_EQ(box, x["box"]) << label;
            }
        }
        EXPECT_NE(m_coords[0], first_coords[0]);

        // The short file's missing records are the logged geometry size.
        const int64_t gap = int64_t(std::filesystem::file_size(stepFile(markers, 0)) -
                                    std::filesystem::file_size(stepFile(markers, 1)));
        char line[64];
        std::snprintf(line, sizeof line, " |||+ geom_size         : %10ld\n", long(gap));
        EXPECT_NE(logText().find(line), std::string::npos) << line;

        const std::vector<float> before(m_values, m_values + m_nnodes * m_nkinds);
        ASSERT_EQ(read_ucdbin_data(4), 0) << errText();
        const Expect x = ucdtest::readExpect(stepFile(markers, 4) + ".expect");
        for (int64_t i = 0; i < m_nnodes; ++i) {
            for (int k = 0; k < m_nkinds; ++k) {
                const int64_t at = i * m_nkinds + k;
                if (k < m_nnodekinds)
                    EXPECT_EQ(m_values[at], before[size_t(at)]) << i << " " << k;
                else
                    EXPECT_EQ(m_values[at], x["values"][size_t(at)]) << i << " " << k;
            }
        }
        EXPECT_EQ(m_stepn, 4);
        EXPECT_EQ(errText(), "");
    }
}

// What the reading of a step leaves in the model: the values, the headers'
// null settings and the step's rows of the per-step tables.
struct StepState {
    std::vector<float> values, nulldatas, lo, hi, row_nulls;
    std::vector<int> nullflags, row_flags;
    bool operator==(const StepState& o) const
    {
        return values == o.values && nulldatas == o.nulldatas && lo == o.lo && hi == o.hi &&
               row_nulls == o.row_nulls && nullflags == o.nullflags && row_flags == o.row_flags;
    }
};

StepState stateOf(int64_t row)
{
    StepState s;
    s.values.assign(m_values, m_values + m_nnodes * m_nkinds);
    s.nulldatas.assign(m_nulldatas, m_nulldatas + m_nkinds);
    s.nullflags.assign(m_nullflags, m_nullflags + m_nkinds);
    s.lo.assign(m_value_min + row * m_nkinds, m_value_min + (row + 1) * m_nkinds);
    s.hi.assign(m_value_max + row * m_nkinds, m_value_max + (row + 1) * m_nkinds);
    s.row_nulls.assign(mt_nulldata + row * m_nkinds, mt_nulldata + (row + 1) * m_nkinds);
    s.row_flags.assign(mt_nullflag + row * m_nkinds, mt_nullflag + (row + 1) * m_nkinds);
    return s;
}

// A process that shares the steps with others reads only some of them: a
// section of count 0 (step 4's node section, both of step 5's) leaves the
// values and headers of the most recent earlier step whose section has
// them (step 3's nodes, with their other null value, and step 4's
// elements), whichever steps the process read before, as reading every
// step in order leaves them. That step's file must be there.
TEST_F(UcdBinSteps, ACountOfZeroKeepsTheLastValuesWhicheverStepsWereRead)
{
    for (int markers : {0, 1}) {
        const std::string prefix = "steps_m" + std::to_string(markers) + "_";
        resetModel();
        select(Fixtures::dir(), prefix, 0, 5);
        ASSERT_EQ(read_ucdbin_geom(), 0) << errText();
        prepareValues();
        StepState in_order[6];
        for (int step = 0; step <= 5; ++step) {
            ASSERT_EQ(read_ucdbin_data(step), 0) << errText();
            in_order[step] = stateOf(step);
        }
        EXPECT_NE(in_order[5].nulldatas, in_order[0].nulldatas);
        const std::vector<std::vector<int>> orders = {{4}, {5}, {2, 5}, {3, 5}, {1, 4, 5}, {0, 2, 4}, {4, 5}};
        for (const std::vector<int>& order : orders) {
            std::string label = "markers " + std::to_string(markers) + ", steps";
            for (int step : order)
                label += " " + std::to_string(step);
            resetModel();
            select(Fixtures::dir(), prefix, 0, 5);
            ASSERT_EQ(read_ucdbin_geom(), 0) << errText();
            prepareValues();
            for (int step : order) {
                ASSERT_EQ(read_ucdbin_data(step), 0) << label << "\n" << errText();
                EXPECT_TRUE(stateOf(step) == in_order[step]) << label << ": step " << step;
            }
            EXPECT_EQ(errText(), "") << label;
        }
    }

    // Step 5 alone with step 3's file gone: step 4 has no node values, and
    // the step before cannot be opened.
    for (int step = 0; step <= 5; ++step) {
        char name[64];
        std::snprintf(name, sizeof name, "steps_m0_%05d.ucd", step);
        char copy[64];
        std::snprintf(copy, sizeof copy, "steps_%05d.ucd", step);
        if (step != 3)
            ucdtest::patchedCopy(name, path(copy), 0, "");
    }
    resetModel();
    select(m_dir, "steps_", 0, 5);
    ASSERT_EQ(read_ucdbin_geom(), 0) << errText();
    prepareValues();
    EXPECT_EQ(read_ucdbin_data(5), 255);
    EXPECT_EQ(errText(), " can not open " + path("steps_00003.ucd") + ".\n");
}

// Every log line of both readers, byte for byte, each led by the log's blank.
TEST_F(UcdBinSteps, LogLines)
{
    select(Fixtures::dir(), "hex_m0_d1_n1_e1_");
    ASSERT_EQ(read_ucdbin_geom(), 0) << errText();
    const std::string file = Fixtures::file("hex_m0_d1_n1_e1_00000.ucd");
    std::string geometry =
        " |||| headder           :  542332481\n"
        " |||| filename          : " + file + "\n"
        " |||| m_headfoot        :          0\n"
        " |||| keyword           : AVS UCD\n"
        " |||| version           :      1.000\n"
        " |||| step_no           :          0\n"
        " |||| step_time         :      0.500\n"
        " |||| m_nnodes          :         12\n"
        " |||| m_desctype        :          1\n"
        " |||| max ->    -1.00,     1.25,     2.00\n"
        " |||| min ->    -2.00,     0.00,     0.00\n"
        " |||| m_nelements       :          2\n"
        " |||| element id read         \n"
        " |||| element material read   \n"
        " |||| element_type      :          7\n"
        " |||| m_element_type    :          7\n"
        " |||| m_elemcoms        :          8\n"
        " |||| m_nelements       :          2\n"
        " |||| m_connectsize     :         16\n"
        " |||| Trai    (type 2)  :          0\n"
        " |||| Quad    (type 3)  :          0\n"
        " |||| Tetra   (type 4)  :          0\n"
        " |||| Pyramid (type 5)  :          0\n"
        " |||| Prism   (type 6)  :          0\n"
        " |||| Hexa    (type 7)  :          2\n"
        " |||| Trai2   (type 9)  :          0\n"
        " |||| Quad2   (type10)  :          0\n"
        " |||| Tetra2  (type11)  :          0\n"
        " |||| Pyramid2(type12)  :          0\n"
        " |||| Prism2  (type13)  :          0\n"
        " |||| Hexa2   (type14)  :          0\n"
        " |||| m_nnodecomponents :          3\n"
        " ||||  m_datatype        :          1\n";
    const struct {
        const char* name;
        const char* unit;
        int veclen, flag;
        const char* null;
    } headers[] = {
        {"pressure        ", "Pa              ", 1, 0, "   0.00000"},
        {"velocity        ", "m/s             ", 3, 1, "-999.00000"},
        {"empty           ", "none            ", 1, 1, "  -1.00000"},
        {"stress          ", "MPa             ", 2, 1, "   0.00000"},
        {"count           ", "1               ", 1, 0, "   3.00000"},
    };
    for (int c = 0; c < 5; ++c) {
        if (c == 3)
            geometry += " |||| m_nnodekinds      :          5\n"
                        " |||| m_nelemcomponents :          2\n"
                        " ||||  m_datatype        :          1\n";
        char lines[512];
        std::snprintf(lines, sizeof lines,
                      " ||||  i  : %2d\n ||||  component_name    : %s\n"
                      " ||||  unit              : %s\n ||||  veclen            :          %d\n"
                      " ||||  null_flag         :          %d\n ||||  null_data         : %s\n",
                      c < 3 ? c : c - 3, headers[c].name, headers[c].unit, headers[c].veclen,
                      headers[c].flag, headers[c].null);
        geometry += lines;
    }
    geometry += " |||| m_nelemkinds      :          3\n"
                " |||| m_ncomponents     :          5\n"
                " |||| m_nkinds          :          8\n"
                " |||| m_filesize        :        875\n";
    EXPECT_EQ(logText(), geometry);

    prepareValues();
    ASSERT_EQ(read_ucdbin_data(0), 0) << errText();
    const std::string step =
        " |||+ header            :  542332481\n"
        " |||+ filename          : " + file + "\n"
        " |||+ m_headfoot        :          0\n"
        " |||+ headfoot          :          0\n"
        " |||+ f_size            :        875\n"
        " |||+ m_filesize        :        875\n"
        " |||+ geom_size         :          0\n"
        " |||+ keyword           : AVS UCD\n"
        " |||+ version           :      1.000\n"
        " |||+ step_no           :          0\n"
        " |||+ step_time         :      0.500\n"
        " |||+ nnodes            :         12\n"
        " |||+ desc_type         :          1\n"
        " |||+  max ->    -1.00,     1.25,     2.00\n"
        " |||+  min ->    -2.00,     0.00,     0.00\n"
        " |||+ ncomponents       :          3\n"
        " |||+ m_nnodes          :         12\n"
        " |||+ m_nnodekinds      :          5\n"
        " |||+ datatype          :          1\n"
        " ||||  component_name    : pressure        \n"
        " ||||  component_name    : velocity        \n"
        " ||||  component_name    : empty           \n"
        " |||+ ncomponents       :          2\n"
        " |||+ m_nelements       :          2\n"
        " |||+ m_nelemkinds      :          3\n"
        " |||+ datatype          :          1\n";
    EXPECT_EQ(logText(), geometry + step);
    EXPECT_EQ(errText(), "");
}

} // namespace
