// The PLOT3D configuration file: defaults, the line syntax, the keys and
// the refusals.
#include "filter/filter_param.h"
#include "filter_io_plot3d/filter_io_plot3d_config.h"

#include "tests/filter/FilterTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Each test writes a small configuration into the scratch directory, has plot3d_config_read()
// parse it, and then looks at the global sParams or at the log and error text. Accepted input goes
// through read(). Refused input goes through write() alone, because the reader must then run
// inside a death test.
class Plot3dConfigFile : public filtertest::ScratchTest {
protected:
    // Writes `text` as the configuration and reads it.
    void read(const std::string& text)
    {
        write(text);
        // A failed ASSERT here leaves this helper and not the calling test, so the caller's own
        // checks still run, on the poisoned parameters.
        ASSERT_EQ(plot3d_config_read(), 0);
    }
    void write(const std::string& text)
    {
        filtertest::writeAll(path("plot3d.conf"), text);
        std::snprintf(Fparam.in_dir, sizeof Fparam.in_dir, "%s", m_dir.c_str());
        std::snprintf(Fparam.plot3d_config_file, sizeof Fparam.plot3d_config_file, "plot3d.conf");
        // Poisoning makes an unset default visible: an int the reader skips would show 0x5a5a5a5a
        // (1515870810) and a string would begin with 'Z'. It also keeps values from the previous
        // case of a table from leaking into the next.
        std::memset(&sParams, 0x5a, sizeof sParams);
    }
};

TEST_F(Plot3dConfigFile, EmptyFileGivesTheDefaults)
{
    read("");
    // The order matters, since the loop index is compared with section_kind: coordinate is 0,
    // solution 1 and function 2.
    const Plot3dConfigBlock* sections[] = {&sParams.coordinate, &sParams.solution,
                                           &sParams.function};
    const int num_vars[] = {3, 5, 0};
    for (int s = 0; s < 3; s++) {
        const Plot3dConfigBlock& b = *sections[s];
        EXPECT_STREQ(b.file_prefix, "") << s;
        EXPECT_STREQ(b.file_suffix, "") << s;
        EXPECT_EQ(b.iblanks, 0) << s;
        EXPECT_EQ(b.read_mode, 0) << s;
        EXPECT_EQ(b.precision, 3) << s;
        EXPECT_EQ(b.use_bytecount, 1) << s;
        EXPECT_EQ(b.endian, 0) << s;
        EXPECT_EQ(b.section_kind, s) << s;
        EXPECT_EQ(b.num_vars, num_vars[s]) << s;
        EXPECT_EQ(b.use_blockcount, 1) << s;
        EXPECT_EQ(b.file_given, 0) << s;
    }
    // The field type is a single value for the whole configuration, not one per section, so it is
    // checked outside the loop.
    EXPECT_STREQ(sParams.field_type, "irregular");
    EXPECT_NE(logText().find("Reading PLOT3D config file:" + path("plot3d.conf") + "\n"),
              std::string::npos);
    EXPECT_NE(logText().find("## PLOT3D Function params:\n"), std::string::npos);
}

TEST_F(Plot3dConfigFile, Lines)
{
    // The predicates capture nothing, so they convert to plain function pointers and take their
    // input from the global sParams, which read() has just filled.
    struct Case {
        const char* name;
        const char* text;
        bool (*holds)();
    };
    // The comment line is 701 characters long and is followed by a normal key, so the case passes
    // only if reading resumes exactly at the next line. The string outlives the table, which keeps
    // just its c_str() pointer.
    static const std::string longComment =
        "#" + std::string(700, 'c') + "\nfunction_file_suffix=fun\n";
    const Case cases[] = {
        {"a whole grid section",
         "coordinate_file_prefix=grid\ncoordinate_file_suffix=xyz\ncoordinate_read_mode=binary\n"
         "coordinate_mode_precision=float\ncoordinate_mode_endian=big\n"
         "coordinate_mode_iblanks=1\ncoordinate_mode_usebytecount=0\n"
         "coordinate_mode_useblockcount=0\n",
         [] {
             // The words map to numbers here: binary to 1, float to 2, big to 1. The last
             // condition shows that naming coordinate files does not mark the solution files as
             // given.
             const Plot3dConfigBlock& c = sParams.coordinate;
             return std::strcmp(c.file_prefix, "grid") == 0 &&
                    std::strcmp(c.file_suffix, "xyz") == 0 && c.read_mode == 1 &&
                    c.precision == 2 && c.endian == 1 && c.iblanks == 1 &&
                    c.use_bytecount == 0 && c.use_blockcount == 0 && c.file_given == 1 &&
                    sParams.solution.file_given == 0;
         }},
        {"blanks around '=' skip the line", "coordinate_file_prefix = grid\n",
         [] { return sParams.coordinate.file_given == 0 && sParams.coordinate.file_prefix[0] == 0; }},
        {"a '#' line is ignored", "#solution_file_prefix=flow\n",
         [] { return sParams.solution.file_given == 0; }},
        {"double keeps 3, float gives 2, little keeps 0",
         "solution_mode_precision=double\nfunction_mode_precision=float\n"
         "function_mode_endian=little\n",
         [] {
             // Since 3 and 0 are also the defaults, only the float half of this case proves that a
             // key changed something.
             return sParams.solution.precision == 3 && sParams.function.precision == 2 &&
                    sParams.function.endian == 0;
         }},
        {"no key resets a setting", "coordinate_read_mode=binary\ncoordinate_read_mode=text\n",
         [] { return sParams.coordinate.read_mode == 1; }},
        {"a suffix alone makes the files present", "solution_file_suffix=q\n",
         [] {
             return sParams.solution.file_given == 1 && sParams.solution.file_prefix[0] == 0 &&
                    std::strcmp(sParams.solution.file_suffix, "q") == 0;
         }},
        {"field type from the grid section", "coordinate_field_type=uniform\n",
         [] { return std::strcmp(sParams.field_type, "uniform") == 0; }},
        {"field type from the solution section", "solution_field_type=uniform\n",
         [] { return std::strcmp(sParams.field_type, "uniform") == 0; }},
        {"section word by substring", "coordinatesX_file_prefix=g2\n",
         [] { return std::strcmp(sParams.coordinate.file_prefix, "g2") == 0; }},
        {"unknown section word", "velocity_file_prefix=v\n",
         [] {
             // An unknown section is passed over without an error: read() has already required a
             // return value of 0.
             return !sParams.coordinate.file_given && !sParams.solution.file_given &&
                    !sParams.function.file_given;
         }},
        {"num_vars takes the leading integer", "function_num_vars=12abc\n",
         [] { return sParams.function.num_vars == 12; }},
        {"carriage returns end the value", "function_file_prefix=f\r\n",
         [] { return std::strcmp(sParams.function.file_prefix, "f") == 0; }},
        {"a long comment line", longComment.c_str(),
         [] { return std::strcmp(sParams.function.file_suffix, "fun") == 0; }},
    };
    for (const Case& c : cases) {
        read(c.text);
        EXPECT_TRUE(c.holds()) << c.name;
    }
}

// Refusals end the run with status 1; nothing is cut silently.
TEST_F(Plot3dConfigFile, Refusals)
{
    // One character more than the 1023 that fit, so this is the shortest prefix that is refused.
    // The suffix case works the same way with 12 characters against 11, and the key case with 51
    // against 50.
    const std::string longPrefix(1024, 'p');
    struct Case { const char* name; std::string text; const char* message; };
    const Case cases[] = {
        {"prefix longer than its field", "coordinate_file_prefix=" + longPrefix + "\n",
         "value longer than 1023 characters"},
        {"suffix longer than its field", "coordinate_file_suffix=abcdefghijkl\n",
         "value longer than 11 characters"},
        {"field type longer than its field", "coordinate_field_type=irregularirregular\n",
         "value longer than 15 characters"},
        {"key longer than 50 characters",
         "coordinate_" + std::string(51, 'k') + "=1\n", "section word or key longer"},
        {"line longer than 2047 characters",
         "coordinate_file_prefix=g" + std::string(2100, ' ') + "\n", "line longer than 2047"},
        {"solution num_vars other than 5", "solution_file_prefix=q\nsolution_num_vars=4\n",
         "solution_num_vars is 4; solution files hold 5 variables per point"},
        {"num_vars out of range", "function_num_vars=99999999999\n", "num_vars out of range"},
    };
    for (const Case& c : cases) {
        write(c.text);
        // Dropping the error file first keeps a message left by the preceding case from satisfying
        // the search below.
        std::remove(path("err.0000").c_str());
        // The reader exits in a child process, so this process carries on with the next case. The
        // stderr pattern is empty because the message is looked up afterwards through errText().
        EXPECT_EXIT(plot3d_config_read(), testing::ExitedWithCode(1), "") << c.name;
        EXPECT_NE(errText().find(c.message), std::string::npos) << c.name << ":\n" << errText();
    }
    // A prefix fills its field, far beyond the other values.
    read("solution_file_prefix=" + std::string(1023, 'q') + "\n");
    // This is the accepted side of the limit: 1023 characters plus the closing zero, where the
    // table above refuses 1024.
    EXPECT_EQ(std::string(sParams.solution.file_prefix), std::string(1023, 'q'));
    // Without solution files their num_vars is not used.
    read("solution_num_vars=4\n");
    // The same line is refused in the table when solution_file_prefix=q precedes it. Here the
    // value is stored as written and the run goes on.
    EXPECT_EQ(sParams.solution.num_vars, 4);
}

TEST_F(Plot3dConfigFile, MissingFileIsFatal)
{
    // The names are set by hand because write() would create the file whose absence is being
    // tested.
    std::snprintf(Fparam.in_dir, sizeof Fparam.in_dir, "%s", m_dir.c_str());
    std::snprintf(Fparam.plot3d_config_file, sizeof Fparam.plot3d_config_file, "none.conf");
    EXPECT_EXIT(plot3d_config_read(), testing::ExitedWithCode(1), "");
    const std::string err = errText();
    EXPECT_NE(err.find("can not open PLOT3D config: " + path("none.conf") + " .\n"),
              std::string::npos);
    // The expected text stops before the line number, so edits to the reader's source do not break
    // the test.
    EXPECT_NE(err.find(" ##!! Error: Cannot open config file.. !!## | Aborting at line "),
              std::string::npos);
}

}  // namespace
