// The parameter file: keys matched by substring in their fixed order,
// blanks dropped, numbers cut to 32 and 8 bits, the checks and the log.
#include "FilterTestSupport.h"

#include "filter/filter_param.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Runs read_parameters on small parameter files and checks what it leaves in the global Fparam, in
// the log and error files, and on the standard streams. The fixture's read() writes the text to
// run.param in the scratch directory and parses it, so a test is a text, a return code (0 taken,
// 255 refused) and the state afterwards. Larger tests loop over tables of cases. As Fparam and the
// scratch files outlive a single read, a case has to be checked before the next read, and loops
// that look into the log or error file delete it first.
class FilterParamTest : public filtertest::ScratchTest {
protected:
    // Overwrites run.param, so messages name the same path in all cases. With mpi_keys false the
    // parser behaves as in the single-process build, which ignores the mpi_ keys.
    int read(const std::string& text, bool mpi_keys = true)
    {
        filtertest::writeAll(path("run.param"), text);
        return read_parameters(path("run.param").c_str(), mpi_keys);
    }
};

TEST_F(FilterParamTest, OutPrefixAloneGivesDefaults)
{
    // ASSERT stops here on a refusal, since the comparisons below would then say nothing about the
    // defaults.
    ASSERT_EQ(read("out_prefix=case\n"), 0) << errText();
    EXPECT_STREQ(Fparam.in_dir, ".");
    EXPECT_STREQ(Fparam.out_dir, ".");
    EXPECT_STREQ(Fparam.tmp_dir, ".");
    EXPECT_STREQ(Fparam.format, "%05d");
    EXPECT_STREQ(Fparam.in_prefix, "");
    EXPECT_EQ(Fparam.component, -1);
    EXPECT_EQ(Fparam.mpi_volume_div, -1);
    EXPECT_EQ(Fparam.mpi_step_div, -1);
    EXPECT_EQ(Fparam.mpi_div, 2);
    EXPECT_EQ(Fparam.temp_delete, 1);
    EXPECT_EQ(Fparam.blocksize, 1024000);
    // Agrees with end_step - start_step + 1: both steps default to 0, which gives one step.
    EXPECT_EQ(Fparam.nstep, 1);
    EXPECT_EQ(Fparam.struct_grid, 0);
    EXPECT_EQ(Fparam.input_format, 0);
    EXPECT_EQ(Fparam.n_layer_given, 0);
}

// Accepted files, one rule per case. The order of the cases also shows that a read starts again
// from the defaults: the first case sets in_dir, and the next one expects "." again.
TEST_F(FilterParamTest, Lines)
{
    struct Case {
        const char* name;
        const char* text;
        // The lambdas need no captures because the result lies in the global Fparam.
        std::function<void()> check;
    };
    const Case cases[] = {
        {"blanks dropped, tabs kept", "in_dir = /data/my run\t/x\n",
         [] { EXPECT_STREQ(Fparam.in_dir, "/data/myrun\t/x"); }},
        {"empty in_dir ignored", "in_dir=\n", [] { EXPECT_STREQ(Fparam.in_dir, "."); }},
        {"empty out_dir ignored", "out_dir=  \n", [] { EXPECT_STREQ(Fparam.out_dir, "."); }},
        {"empty in_prefix set", "in_prefix=abc\nin_prefix=\n",
         [] { EXPECT_STREQ(Fparam.in_prefix, ""); }},
        {"one point trimmed", "out_prefix=run..\nout_suffix=..inp\n",
         [] {
             // One point is dropped where prefix and suffix meet the rest of the name: the last of
             // "run.." and the first of "..inp". A second point stays.
             EXPECT_STREQ(Fparam.out_prefix, "run.");
             EXPECT_STREQ(Fparam.out_suffix, ".inp");
         }},
        {"carriage return ends the value", "out_prefix=case\r\n",
         [] { EXPECT_STREQ(Fparam.out_prefix, "case"); }},
        {"vtk_in_prefix before in_prefix", "vtk_in_prefix=v\n",
         [] {
             // The text "vtk_in_prefix" also contains "in_prefix". Were the shorter key tried
             // first, the prefix would still be "v" but input_format would stay 0, so the format
             // is what proves the order.
             EXPECT_STREQ(Fparam.in_prefix, "v");
             EXPECT_EQ(Fparam.input_format, 5);
         }},
        {"value holding an earlier key", "geom_file=/x/in_dir/g.dat\n",
         [] {
             // Keys are looked for in the whole line, value included. Here in_dir is found inside
             // the path and is tried before geom_file, so the value goes to in_dir and geom_file
             // stays empty. Changing the order of the keys changes how such lines are read.
             EXPECT_STREQ(Fparam.in_dir, "/x/in_dir/g.dat");
             EXPECT_STREQ(Fparam.geom_file, "");
             EXPECT_EQ(Fparam.struct_grid, 0);
         }},
        {"field_file marks a structured grid", "field_file=a.fld\n",
         [] { EXPECT_EQ(Fparam.struct_grid, 1); }},
        {"geom_file marks a structured grid", "geom_file=g.dat\n",
         [] {
             // The key sets the file name and struct_grid but leaves input_format at its default.
             EXPECT_STREQ(Fparam.geom_file, "g.dat");
             EXPECT_EQ(Fparam.struct_grid, 1);
             EXPECT_EQ(Fparam.input_format, 0);
         }},
        {"vtk keys select vtk", "vtk_file=v.vtk\nvtk_in_suffix=.vtk\n",
         [] {
             // vtk_file shares the field_file member with the key field_file, yet must not mark a
             // structured grid as that key does.
             EXPECT_STREQ(Fparam.field_file, "v.vtk");
             EXPECT_STREQ(Fparam.in_suffix, ".vtk");
             EXPECT_EQ(Fparam.input_format, 5);
             EXPECT_EQ(Fparam.struct_grid, 0);
         }},
        {"stl file is not a structured grid", "stl_ascii_file=s.stl\n",
         [] {
             EXPECT_EQ(Fparam.input_format, 2);
             // The STL name is stored in geom_file, so a filled geom_file alone does not mean a
             // structured grid; struct_grid has to be asked.
             EXPECT_STREQ(Fparam.geom_file, "s.stl");
             EXPECT_EQ(Fparam.struct_grid, 0);
         }},
        {"stl binary", "stl_bin_file=b.stl\n", [] { EXPECT_EQ(Fparam.input_format, 3); }},
        {"plot3d", "plot3d_config_file=p.cfg\n",
         [] {
             EXPECT_EQ(Fparam.input_format, 4);
             EXPECT_STREQ(Fparam.plot3d_config_file, "p.cfg");
         }},
        {"comment and empty line", "#n_layer=3\n\n", [] { EXPECT_EQ(Fparam.n_layer_given, 0); }},
        {"indented hash is no comment", "  #n_layer=3\n",
         [] {
             // A line is a comment if "#" stands in its first column. With blanks before it the
             // key is still found and the value is set.
             EXPECT_EQ(Fparam.n_layer, 3);
             EXPECT_EQ(Fparam.n_layer_given, 1);
         }},
        {"layer_number alias", "layer_number=3\n",
         [] {
             EXPECT_EQ(Fparam.n_layer, 3);
             EXPECT_EQ(Fparam.n_layer_given, 1);
         }},
        {"n_layer clamped", "n_layer=12\n", [] { EXPECT_EQ(Fparam.n_layer, 8); }},
        {"negative n_layer kept", "n_layer=-2\n", [] { EXPECT_EQ(Fparam.n_layer, -2); }},
        {"output_type alias", "output_type=2\n", [] { EXPECT_EQ(Fparam.file_type, 2); }},
        {"32-bit limits", "start_step=-2147483648\nend_step=2147483647\ncomponent=-2147483648\n",
         [] {
             // Both ends of the 32-bit range are accepted; the refused cases below go beyond them.
             EXPECT_EQ(Fparam.start_step, INT32_MIN);
             EXPECT_EQ(Fparam.end_step, INT32_MAX);
             EXPECT_EQ(Fparam.component, INT32_MIN);
         }},
        {"number from raw text", "end_step=  +7 \t\r\nelement_average=-0\n",
         [] {
             // Blanks, a tab and a carriage return around the number are allowed, and so is a plus
             // sign. Blanks between two numbers are not, see "two numbers" among the refused
             // files.
             EXPECT_EQ(Fparam.end_step, 7);
             EXPECT_EQ(Fparam.elem_ave, 0);
         }},
        {"8-bit flags", "avsucd=-1\nnodesearch=1\nheadfoot=2\ntemp_delete=0\n"
                        "multi_element_type=1\n",
         [] {
             // Flags are signed, so -1 must come back as -1 and not as 255.
             EXPECT_EQ(Fparam.avsucd, -1);
             EXPECT_EQ(Fparam.nodesearch, 1);
             EXPECT_EQ(Fparam.headfoot, 2);
             EXPECT_EQ(Fparam.temp_delete, 0);
             EXPECT_EQ(Fparam.mult_element_type, 1);
         }},
        {"out_num aliases", "output_number=4\n", [] { EXPECT_EQ(Fparam.out_num, 4); }},
        {"later line wins", "out_dir=a\nout_dir=b\n",
         [] {
             EXPECT_STREQ(Fparam.out_dir, "b");
             // Without a tmp_dir key the temporary directory follows out_dir, and it takes the
             // final value "b", not the "a" of the first line.
             EXPECT_STREQ(Fparam.tmp_dir, "b");
         }},
        {"mpi keys stored", "mpi_volume_div=2\nmpi_step_div=3\nmpi_div=1\n",
         [] {
             // Stored because read() passes mpi_keys as true by default;
             // SingleProcessBuildIgnoresMpiKeys holds the opposite case.
             EXPECT_EQ(Fparam.mpi_volume_div, 2);
             EXPECT_EQ(Fparam.mpi_step_div, 3);
             EXPECT_EQ(Fparam.mpi_div, 1);
         }},
        {"last line without newline", "blocksize=77", [] { EXPECT_EQ(Fparam.blocksize, 77); }},
        {"line without key ignored", "hello world\n", [] {}},
        {"format with flags and percent", "format=%%_%-8x\n",
         [] { EXPECT_STREQ(Fparam.format, "%%_%-8x"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every run names its output; a case's own out_prefix comes later.
        ASSERT_EQ(read(std::string("out_prefix=case\n") + c.text), 0) << errText();
        c.check();
    }
}

// Files that must be refused with 255 and a message that names the reason.
TEST_F(FilterParamTest, RefusedFiles)
{
    // Text and message are std::string because some are built at run time, from a repeated
    // character or from the scratch path.
    struct Case {
        const char* name;
        std::string text;
        std::string message;
    };
    // Several numbers are chosen so that silent narrowing would turn them into valid ones:
    // 4294967297 would become 1 in 32 bits, 257 would become file_type 1 and 256 would become
    // temp_delete 0. The range therefore has to be checked before the value is stored. The long
    // line has 7 + 505 = 512 characters before its newline, and the quoted number values keep
    // their blanks.
    const Case cases[] = {
        {"reversed steps", "start_step=5\nend_step=3\n",
         " The laege and small relation is wrong.\n start_step 5 is above end_step 3.\n"},
        {"no out_prefix", "in_dir=.\n",
         " param->out_prefix must not be empty: give the key out_prefix, which begins every "
         "output file name.\n"},
        {"empty out_prefix", "out_prefix=case\nout_prefix=\n", "out_prefix must not be empty"},
        {"out_prefix of blanks", "out_prefix=   \n", "out_prefix must not be empty"},
        {"out_prefix of one point", "out_prefix=.\n", "out_prefix must not be empty"},
        {"empty file", "", "out_prefix must not be empty"},
        {"long line", "in_dir=" + std::string(505, 'a') + "\n", "longer than 511 characters"},
        {"key without =", "n_layer 3\n", "names n_layer but has no \"=\""},
        {"two conversions", "format=%d%d\n", "format must hold exactly one integer"},
        {"no conversion", "format=step\n", "format must hold exactly one integer"},
        {"string conversion", "format=%s\n", "format must hold exactly one integer"},
        {"length modifier", "format=%ld\n", "format must hold exactly one integer"},
        {"oversized width", "format=%600d\n", "format must hold exactly one integer"},
        {"negative out_num", "file_number=-1\n", "out_num must not be negative"},
        {"zero blocksize", "blocksize=0\n", "blocksize must lie in 1 to 2147483647"},
        {"blocksize beyond int32", "blocksize=4294967297\n", "blocksize must lie in 1"},
        {"file_type 7", "file_type=7\n", "file_type must be 0, 1 or 2 : 7"},
        {"file_type negative", "file_type=-1\n", "file_type must be 0, 1 or 2 : -1"},
        {"beyond 32 bits", "end_step=99999999999\n",
         "line 1 of " + path("run.param") +
             ": the value of end_step lies outside -2147483648 to 2147483647.\n"},
        {"beyond 64 bits", "start_step=-99999999999999999999\n",
         "the value of start_step lies outside -2147483648 to 2147483647"},
        {"flag beyond 8 bits", "temp_delete=256\n", "the value of temp_delete lies outside -128 to 127"},
        {"file_type beyond 8 bits", "file_type=257\n", "the value of file_type lies outside -128 to 127"},
        {"number with a tail", "in_dir=.\nn_layer=1x\n",
         "line 2 of " + path("run.param") +
             ": the value \"1x\" of n_layer is not a whole number.\n"},
        {"word for a number", "start_step=abc\n", "the value \"abc\" of start_step is not"},
        {"empty number", "end_step=\r\n", "line 1 of " + path("run.param") +
                                              ": the value \"\" of end_step is not"},
        {"blank number", "blocksize=  \n", "the value \"  \" of blocksize is not"},
        {"sign alone", "component=-\n", "the value \"-\" of component is not"},
        {"two numbers", "file_type=1 2\n", "the value \"1 2\" of file_type is not"},
        {"exponent", "element_average=1e3\n", "of element_average is not"},
        {"alias named", "layer_number=three\n", "of layer_number is not"},
        {"trailing comment", "n_layer=3 # depth\n", "the value \"3 # depth\" of n_layer is not"},
        {"ignored key checked too", "mpi_div=two\n", "of mpi_div is not"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this a message left by an earlier case could satisfy the search below.
        std::filesystem::remove(path("err.0000"));
        EXPECT_EQ(read(c.text), 255);
        // Many of these texts also lack out_prefix, which is refused in its own right, so the code
        // 255 alone does not show that the intended check fired. The message does.
        EXPECT_NE(errText().find(c.message), std::string::npos) << errText();
        // The single-process build refuses the same files.
        EXPECT_EQ(read(c.text, false), 255);
    }
}

// A line that names no key is ignored with a warning naming the file, the
// line and its text, in the log and on standard error; blank lines and
// comments pass silently, and so does an indented "#" line without a key.
TEST_F(FilterParamTest, LinesWithoutAKeyAreWarnedAbout)
{
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::string> warnings;  // "line: text" of each warned line
    };
    // "out_prefx" and "step" contain no complete key, so they are ignored. The carriage return
    // after "hello world" is not part of the quoted text. The last case differs from the others:
    // its line takes effect, and the warning says so.
    const Case cases[] = {
        {"misspelt key", "in_dir=.\nout_prefx=mine\n",
         {"2 names no key and is ignored: out_prefx=mine"}},
        {"two of them", "hello world\r\nn_layer=1\nstep=3\n",
         {"1 names no key and is ignored: hello world", "3 names no key and is ignored: step=3"}},
        {"blank and comment lines", "\n   \n\t\r\n\r\n#out_prefx=x\n  # a note\nn_layer=1\n", {}},
        {"indented hash that names a key", "  #n_layer=3\n",
         {"1 sets n_layer: only a \"#\" in the first column makes a comment."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The comparison below expects this case's warnings at the very start of the log.
        std::filesystem::remove(path("log.0000"));
        testing::internal::CaptureStderr();
        // out_prefix goes last here, unlike in Lines, so that the line numbers in the warnings
        // count from the case's own first line.
        EXPECT_EQ(read(std::string(c.text) + "out_prefix=case\n"), 0);
        const std::string stderrText = testing::internal::GetCapturedStderr();
        std::string expectedStderr, expectedLog;
        for (const std::string& w : c.warnings) {
            const std::string line = "warning: line " + w.substr(0, w.find(' ')) + " of " +
                                     path("run.param") + w.substr(w.find(' ')) + "\n";
            // The two places differ in their start: standard error carries the program name, the
            // log a single blank.
            expectedStderr += "dravo_filter: " + line;
            expectedLog += " " + line;
        }
        EXPECT_EQ(stderrText, expectedStderr);
        // The warnings come before the logged values, and the next check finds no further one
        // behind them. Without expected warnings the prefix is empty and that search covers the
        // whole log.
        EXPECT_EQ(logText().substr(0, expectedLog.size()), expectedLog);
        EXPECT_EQ(logText().find("warning", expectedLog.size()), std::string::npos) << logText();
        EXPECT_EQ(errText(), "");
    }
}

// A depth above 8 is cut to 8 and the user told so, on standard error and
// in the log; 8 itself passes silently.
TEST_F(FilterParamTest, DepthAboveEightIsCutWithAWarning)
{
    // The depth as written in the file and as the warning prints it; nullptr stands for no
    // warning. "+2147483647" comes back without its sign because the parsed number is printed.
    const std::pair<const char*, const char*> cases[] = {
        {"9", "9"}, {"12", "12"}, {"+2147483647", "2147483647"}, {"8", nullptr}};
    for (const auto& [given, named] : cases) {
        SCOPED_TRACE(given);
        std::filesystem::remove(path("log.0000"));
        testing::internal::CaptureStderr();
        ASSERT_EQ(read("out_prefix=case\nn_layer=" + std::string(given) + "\n"), 0) << errText();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(Fparam.n_layer, 8);
        // 16777216 is 8 to the power 8, eight levels of an octree.
        const std::string warning = named == nullptr ? ""
                                                     : "warning: n_layer " + std::string(named) +
                                                           " is cut to 8, the deepest octree "
                                                           "(16777216 sub-volumes).\n";
        // For depth 8 standard error must be entirely empty, not just free of this warning.
        EXPECT_EQ(err, warning.empty() ? "" : "dravo_filter: " + warning);
        if (warning.empty())
            EXPECT_EQ(logText().find("warning"), std::string::npos) << logText();
        else
            EXPECT_NE(logText().find(" " + warning), std::string::npos) << logText();
    }
}

TEST_F(FilterParamTest, LineOf511CharactersIsRead)
{
    // "out_dir=/" has 9 characters and the value 501, which makes 510; the newline is the 511th.
    const std::string value(511 - 10, 'a');
    ASSERT_EQ(read("out_dir=/" + value + "\nout_prefix=case\n"), 0);
    EXPECT_EQ(std::string(Fparam.out_dir), "/" + value);
}

TEST_F(FilterParamTest, ReversedStepsAreLoggedFirst)
{
    // The steps are logged before they are compared, so a refused file still shows the values that
    // caused the refusal.
    EXPECT_EQ(read("start_step=5\nend_step=3\n"), 255);
    EXPECT_NE(logText().find(" param->start_step : 5\n param->end_step   : 3\n"), std::string::npos);
    // 3 - 5 + 1 = -1: the count is set even though the file is refused.
    EXPECT_EQ(Fparam.nstep, -1);
}

TEST_F(FilterParamTest, LogHoldsEveryValueInOrder)
{
    // The plot3d key stands last in the file, yet its input_format 4 opens the log, so the values
    // are written after the whole file has been read.
    ASSERT_EQ(read("out_prefix=run\nn_layer=12\nfile_type=1\ncomponent=2\nnodesearch=1\n"
                   "headfoot=-3\nplot3d_config_file=case.cfg\n"),
              0);
    // Compared as a whole, so a new, moved or reworded log line has to be entered here too.
    // n_layer appears as the 12 that was given, because the cut to 8 is made and reported after
    // the values; struct_grid follows that report.
    const std::string expected =
        " NEW:param->input_format     : 4\n"
        " param->in_dir     : .\n"
        " param->in_prefix  : \n"
        " param->in_suffix  : \n"
        " param->out_dir    : .\n"
        " param->out_prefix : run\n"
        " param->out_suffix : \n"
        " param->tmp_dir    : .\n"
        " param->format     : %05d\n"
        " param->start_step : 0\n"
        " param->end_step   : 0\n"
        " param->n_layer    : 12\n"
        " param->elem_ave   : 0\n"
        " param->file_type  : 1\n"
        " param->out_num    : 0\n"
        " param->field_file : \n"
        " param->ucd_inp    : \n"
        " param->geom_file  : \n"
        " param->avsucd     : 0\n"
        " param->mpi_div          : 2\n"
        " param->mpi_volume_div   : -1\n"
        " param->mpi_step_div     : -1\n"
        " param->mult_element_type: 0\n"
        " param->temp_delete      : 1\n"
        " param->blocksize        : 1024000\n"
        " param->component        : 2\n"
        " param->nodesearch       : 1\n"
        " param->headfoot         : -3\n"
        " param->plot3d_config_file: case.cfg\n"
        " warning: n_layer 12 is cut to 8, the deepest octree (16777216 sub-volumes).\n"
        " The value of specified n_layer exceeded the limit value.\n"
        " param->struct_grid      : 0\n";
    EXPECT_EQ(logText(), expected);
}

TEST_F(FilterParamTest, SingleProcessBuildIgnoresMpiKeys)
{
    // The keys are accepted without effect, so the three members keep their defaults.
    ASSERT_EQ(read("mpi_volume_div=2\nmpi_step_div=3\nmpi_div=1\nout_prefix=case\n", false), 0);
    EXPECT_EQ(Fparam.mpi_volume_div, -1);
    EXPECT_EQ(Fparam.mpi_step_div, -1);
    EXPECT_EQ(Fparam.mpi_div, 2);
    const std::string log = logText();
    // rfind with position 0 can match at the start alone, so the notices must open the log, in the
    // order of the file's lines.
    EXPECT_EQ(log.rfind(" paramter (mpi_volume_div) is ignored.\n"
                        " paramter (mpi_step_div) is ignored.\n"
                        " paramter (mpi_div) is ignored.\n", 0), 0u) << log;
}

TEST_F(FilterParamTest, MissingFile)
{
    testing::internal::CaptureStdout();
    // Calls the parser directly because read() would create the file. The failure is reported on
    // standard output.
    EXPECT_EQ(read_parameters(path("none.param").c_str(), true), 255);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "can not open " + path("none.param") + " .\n");
    // The defaults are in place even when the file cannot be opened.
    EXPECT_STREQ(Fparam.format, "%05d");
}

}  // namespace
