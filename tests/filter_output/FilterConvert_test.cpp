// Whole conversions by dravo_filter of generated UCD binary models: the
// output audited against the model, every sub-volume of every step loaded
// through both index readers and the importer, the driver's log lines, the
// depth rule and the groups, and the failures that end a run.
#include "tests/filter/FilterTestSupport.h"
#include "tests/filter_output/LoadSubVolume.h"

#include "filter/filter_convert.h"
#include "lib/importer/SubvolumeIndex.h"
#include "lib/importer/UnstructuredVolumeImporter.h"
#include "server/FilterInfo.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using filtertest::readAll;
using filtertest::writeAll;

// Runs the filter program through the shell on models made in a scratch directory and judges it by
// exit status, standard error, error and log files and the contents of out. The helpers make a
// model, write a parameter file, convert, and hand the result to a script that compares it with
// the model's own arrays; a free function loads the output back through the readers. A test calls
// them in that order, since the conversion reads the generated files and the audit needs the
// finished output. Tests that loop over cases in one directory clear the output or the error file
// in between, so that nothing left by one case can satisfy the next. The depth rule alone is also
// called directly, without a process.
class FilterConvertTest : public filtertest::ProgramTest {
protected:
    int makeModel(const std::string& options = "") const
    {
        // The options go into the command line as they stand, so a caller can pass several at
        // once. A second call writes the model anew, which is how a test gets back a step file
        // that an earlier case cut short.
        return shell(filtertest::python() + " " ORVI_TEST_SOURCE_DIR
                     "/scripts/make_example_model.py . " + options + " >/dev/null");
    }
    // Writes the parameter file NAME converting model_ into out/PREFIX.
    void writeParams(const std::string& name, const std::string& prefix, const std::string& extra,
                     int steps = 3) const
    {
        // The steps argument moves end_step only and leaves the model alone: 1 converts
        // model_00001.bin and ignores the other step files. The extra text comes last, and each of
        // its lines needs its own line end.
        writeAll(path(name), "in_dir=.\nin_prefix=model_\nin_suffix=.bin\nformat=%05d\n"
                             "start_step=1\nend_step=" + std::to_string(steps) +
                                 "\nout_dir=out\nout_prefix=" + prefix + "\n" + extra);
    }
    int convert(const std::string& params, const std::string& prefix = "") const
    {
        // The prefix stands before the quoted program in the same shell line, so it may be a
        // launcher or whole statements such as a trap and a ulimit, which then hold for the
        // program too. The two redirections replace the files of the run before, so a test must
        // read them before it converts again.
        return shell(prefix + "'" DRAVO_FILTER_EXE "' " + params + " >stdout.txt 2>stderr.txt");
    }
    std::string audit(const std::string& outputs) const
    {
        // The script's exit status is dropped because the verdict is its text: callers compare
        // with "audit ok\n", so a script that dies early leaves something else in audit.txt and
        // fails them as well. The outputs are words of file type and prefix, as in " 0:t0l1
        // 1:t1l1".
        shell(filtertest::python() + " " ORVI_TEST_SOURCE_DIR
              "/tests/filter_output/audit_output.py model_.npz out " + outputs + " >audit.txt");
        return readAll(path("audit.txt"));
    }
    std::string errors() const { return readAll(path("dravo_filter.err.0000")); }
    std::string log() const { return readAll(path("dravo_filter.log.0000")); }
};

// Every sub-volume of every step through the server's and the library's
// index readers and the importer (file type 0 through its documents): counts from the index, node kind 0 (the
// model node index) locating each node's coordinates in the model.
void expectLoads(const std::string& prefix, int fileType, int layers)
{
    // One layer splits a volume into eight, so two layers give 1 << 6 = 64. A failed ASSERT below
    // leaves this function only; the calling test goes on to its next conversion and its audit.
    const int nvol = 1 << (3 * layers);
    FilterInfo info;
    ASSERT_EQ(info.LoadPFI(prefix + ".pfi"), 0);
    EXPECT_EQ(info.fileType, fileType);
    EXPECT_EQ(info.numberOfSubvolumes, nvol);
    EXPECT_EQ(info.numberOfComponents, 5);
    EXPECT_EQ(info.numberOfSteps, 3);
    orvi::SubvolumeIndex index;
    ASSERT_TRUE(index.open(prefix));
    std::vector<std::uint64_t> nodes, cells;
    // Both ends of the range count, so the last argument is nvol - 1 and the vectors can then be
    // indexed by sub-volume number.
    ASSERT_TRUE(index.counts(0, nvol - 1, nodes, cells));
    std::uint64_t total_cells = 0;
    for (int s = 1; s <= 3; s++) {
        for (int v = 0; v < nvol; v++) {
            SCOPED_TRACE("type " + std::to_string(fileType) + " step " + std::to_string(s) +
                         " sub-volume " + std::to_string(v));
            std::string messages;
            const orvi::UnstructuredVolumeImporter volume =
                filtertest::loadSubVolume(prefix, fileType, s, v, nvol, messages);
            ASSERT_TRUE(volume.isSuccess()) << messages;
            ASSERT_EQ(volume.nnodes(), nodes[v]);
            ASSERT_EQ(volume.ncells(), cells[v]);
            // The index gives one element count per sub-volume for all steps, so the sum is taken
            // in step 1 alone; adding up three steps would give three times the model's elements.
            if (s == 1)
                total_cells += cells[v];
            // An empty sub-volume is a valid result: it must still load and agree with the index,
            // but it has no values or connections to look at.
            if (volume.nnodes() == 0)
                continue;
            EXPECT_EQ(volume.veclen(), 5u);
            // The kinds lie one after another, so the first nnodes values are kind 0, the model
            // node index. Strictly rising values mean that no node occurs twice in a sub-volume
            // and that the order of the model is kept.
            const float* values = static_cast<const float*>(volume.values().pointer());
            for (size_t i = 1; i < volume.nnodes(); i++)
                ASSERT_LT(values[i - 1], values[i]) << "node kind 0 rises in each sub-volume";
            // Connections count from 0 within their own sub-volume, so each must stay below its
            // node count; a node number of the whole model left in place would soon exceed it.
            const unsigned int* conns = volume.connections().pointer();
            for (size_t i = 0; i < volume.connections().size(); i++)
                ASSERT_LT(conns[i], volume.nnodes());
        }
    }
    // The sum matches only if no element is lost and none is put into two sub-volumes, however
    // many nodes neighbouring sub-volumes share.
    EXPECT_EQ(total_cells, std::uint64_t(info.numberOfElements));
}

TEST_F(FilterConvertTest, EveryFileTypeAndDepthAuditsAndLoads)
{
    ASSERT_EQ(makeModel(), 0);
    for (int layers = 0; layers <= 3; layers++) {
        std::string outputs;
        for (int type = 0; type <= 2; type++) {
            SCOPED_TRACE("n_layer " + std::to_string(layers) + " file type " + std::to_string(type));
            // Type and depth are both part of the prefix, as in t1l2, so the outputs of the three
            // types lie side by side in out and one audit call can take them together.
            const std::string prefix = "t" + std::to_string(type) + "l" + std::to_string(layers);
            // Grouping into three files is asked for with file type 1 only. At depth 0 this gives
            // more files than there are sub-volumes, at depth 1 three files for eight.
            writeParams("p.txt", prefix,
                        "n_layer=" + std::to_string(layers) + "\nfile_type=" +
                            std::to_string(type) + "\n" + (type == 1 ? "file_number=3\n" : ""));
            ASSERT_EQ(convert("p.txt"), 0) << errors();
            EXPECT_EQ(errors(), "");
            outputs += " " + std::to_string(type) + ":" + prefix;
            expectLoads(path("out/" + prefix), type, layers);
        }
        EXPECT_EQ(audit(outputs), "audit ok\n") << "n_layer " << layers;
    }
}

TEST_F(FilterConvertTest, DriverLogsItsPhasesInOrder)
{
    ASSERT_EQ(makeModel(), 0);
    // Two of the model's three steps are converted, so the logged step count must follow the
    // parameters and not the files that happen to be there.
    writeParams("p.txt", "m", "n_layer=1\nfile_type=1\n", 2);
    ASSERT_EQ(convert("p.txt"), 0);
    const std::string text = log();
    // Entries without a line end stop where the text begins to depend on the machine or the model,
    // such as the thread count or the extents. The five kinds are the four of the nodes and the
    // one of the elements.
    const char* lines[] = {
        " #### numpe   :   1, mype   :   0\n",
        " #### Thread parallel : 0 / ",
        " |||| Fparam.ucd_inp : , m_multi_element : 0\n",
        " ||   read ucd binary data start.\n",
        " ||   read ucd binary data end.\n",
        " #### m_nsteps         = 2, m_nvolumes  = 8\n",
        " #### m_ncomponents    = 3, m_nkinds    = 5\n",
        " #### m_nnodecomponents= 2, m_nnodekinds= 4\n",
        " #### m_nelemcomponents= 1, m_nelemkinds= 1\n",
        "  total number of grids       :        210\n",
        "  total number of elements    :        120\n",
        "  total number of sub-volumes :          8\n",
        "  total number of steps       :          2\n",
        "  min.x                       : ",
        "  max.z                       : ",
        " |||| set sub-volume informations start.\n",
        "      rank_nodes  : ",
        " |||| set sub-volume informations end.\n",
        " |||| output (file_type=1) start.\n",
        " |||| output (file_type=1) end.\n",
        " |||| output pfi file start.\n",
        " |||| output pfi file end.\n",
        " |||| m_nelemcomponents.\n",
        " :::: time_step 1 start.\n",
        " |||| read variable data start.\n",
        " |||| read variable data end.\n",
        " :::: time_step 1 end.\n",
        " :::: time_step 2 start.\n",
        " :::: time_step 2 end.\n",
        " Fparam.file_type 1\n",
        " mpidiv_v         1\n",
    };
    size_t at = 0;
    for (const char* line : lines) {
        // Each search starts behind the match before it, so the entries must appear in this order
        // while other lines may stand between them. Starting from 0 again would let the second
        // step's lines match out of order.
        const size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line;
        at = found + std::strlen(line);
    }
    EXPECT_EQ(text.find("mpi_allreduce"), std::string::npos);
    EXPECT_EQ(text.find("MPI_Bcast"), std::string::npos);
}

TEST(FilterConvertDepth, ElementAverageRule)
{
    struct Case {
        int64_t elements, average, current, layers;
    };
    // The depth is the first one whose elements per sub-volume, rounded down, are at most the
    // average: 1,000,000 / 512 is 1953.125 and still passes for 1953. Where a depth qualifies, the
    // current value differs from the expected one, so a function that merely returned its input
    // would fail.
    const Case cases[] = {
        {120, 200, 5, 0},                 // the average covers the model: one sub-volume
        {120, 120, 5, 0},                 // "at most" includes equality
        {120, 15, 5, 1},                  // 120 / 8 = 15
        {120, 14, 5, 2},                  // 120 / 64 = 1
        {1000000, 5000, 0, 3},            // 1,000,000 / 512 = 1953
        {1000000, 1953, 0, 3},
        {1000000, 1952, 0, 4},
        {int64_t(1) << 40, 100, 2, 2},    // no depth up to 8 qualifies: kept
        {16777216, 1, 0, 8},              // exactly one element per leaf at depth 8
        {8192, 1, 0, 5},                  // 32768 sub-volumes: four an element
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.elements) + " / " + std::to_string(c.average));
        EXPECT_EQ(layers_for_average(c.elements, c.average, c.current), c.layers);
    }
}

TEST_F(FilterConvertTest, ElementAverageAndGroupsInTheOutput)
{
    ASSERT_EQ(makeModel(), 0);
    struct Case {
        const char* name;
        std::string extra;
        int volumes, files;
    };
    // The model has 120 elements: an average of 15 is met by 8 sub-volumes, 14 needs 64. In the
    // case where n_layer wins, the average of 1 would have led to 64 sub-volumes, so 8 shows which
    // key decided. Without file_number there is one file per sub-volume; a file_number above that
    // is kept, giving 11 files for 8.
    const Case cases[] = {
        {"average covers the model", "element_average=500\nn_layer=0\n", 1, 1},
        {"average picks depth 1", "element_average=15\n", 8, 8},
        {"average picks depth 2", "element_average=14\n", 64, 64},
        {"average 0 keeps n_layer", "element_average=0\nn_layer=1\n", 8, 8},
        {"given n_layer wins", "n_layer=1\nelement_average=1\n", 8, 8},
        {"out_num 3 of 8", "n_layer=1\nfile_number=3\n", 8, 3},
        {"out_num beyond N", "n_layer=1\nfile_number=11\n", 8, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeParams("p.txt", "g", c.extra + "file_type=1\n");
        ASSERT_EQ(convert("p.txt"), 0) << errors();
        FilterInfo info;
        ASSERT_EQ(info.LoadPFI(path("out/g.pfi")), 0);
        EXPECT_EQ(info.numberOfSubvolumes, c.volumes);
        EXPECT_EQ(info.numberOfFiles, c.files);
        EXPECT_EQ(audit("1:g"), "audit ok\n");
        // The cases share the prefix g, so files of a finer grouping would otherwise stay behind
        // and mix with those of the next case.
        std::filesystem::remove_all(path("out"));
        std::filesystem::create_directory(path("out"));
    }
}

TEST_F(FilterConvertTest, MpiKeysAreIgnoredInOneProcess)
{
    ASSERT_EQ(makeModel(), 0);
    writeParams("p.txt", "m", "n_layer=1\nfile_type=1\nmpi_volume_div=2\nmpi_step_div=3\n");
    ASSERT_EQ(convert("p.txt"), 0) << errors();
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(audit("1:m"), "audit ok\n");
    // Only data files and the index may remain, so a temporary or a partial file left behind by
    // the run shows up here by its extension.
    for (const auto& entry : std::filesystem::directory_iterator(path("out"))) {
        const std::string ext = entry.path().extension();
        EXPECT_TRUE(ext == ".dat" || ext == ".pfi") << entry.path();
    }
}

// A failure ends the run with status 1, its messages in the error file and
// one line on standard error naming the first of them and the file; the
// index being written goes too (both fail after its header).
TEST_F(FilterConvertTest, FailuresEndWithStatusOneAndTheirMessage)
{
    ASSERT_EQ(makeModel(), 0);
    struct Case {
        const char* name;
        std::string extra;
        std::string setup;
        std::string message;
        std::string reason;  // on standard error
    };
    // The cut file keeps 50 bytes, of which 11 are read before the title record; that leaves the
    // 39 of the message. On Linux /dev/full can be opened but refuses every write as if the disk
    // were full, so the second case fails in the middle of the output and not at the opening.
    const Case cases[] = {
        {"cut step file", "", "head -c 50 model_00002.bin >cut && mv cut model_00002.bin",
         "read_ucdbin_data error.\n",
         "./model_00002.bin : file too short for the title record : 70 bytes needed, 39 left"},
        {"disk full", "", "ln -s /dev/full out/m_00001_value.dat",
         "can not write out/m_00001_value.dat", "can not write out/m_00001_value.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case cuts model_00002.bin for good, so the model is made again before each
        // setup; otherwise the second case would stop at the same short file and never reach its
        // write.
        ASSERT_EQ(makeModel(), 0);
        if (!c.setup.empty()) {
            ASSERT_EQ(shell(c.setup), 0);
        }
        writeParams("p.txt", "m", "n_layer=1\nfile_type=2\n" + c.extra);
        EXPECT_EQ(convert("p.txt"), 1);
        EXPECT_NE(errors().find(c.message), std::string::npos) << errors();
        // Standard error is compared as a whole, so any further line fails the test, while the
        // error file only has to contain the message among others.
        EXPECT_EQ(readAll(path("stderr.txt")),
                  "dravo_filter: " + c.reason + "; details in ./dravo_filter.err.0000\n");
        EXPECT_FALSE(std::filesystem::exists(path("out/m.pfi")));
        EXPECT_FALSE(std::filesystem::exists(path("out/m.pfi.tmp")));
        std::filesystem::remove(path("dravo_filter.err.0000"));
        // This removes the link to /dev/full and not the device behind it, since remove_all does
        // not follow symbolic links.
        std::filesystem::remove_all(path("out"));
        std::filesystem::create_directory(path("out"));
    }
}

TEST_F(FilterConvertTest, ReadOnlyOutputDirectory)
{
    ASSERT_EQ(makeModel(), 0);
    // Root writes into read-only directories: run the program as nobody.
    std::string as_user;
    if (::geteuid() == 0) {
        if (shell("command -v setpriv >/dev/null") != 0) {
            GTEST_SKIP() << "root without setpriv writes into read-only directories";
        }
        // The ids are given as numbers, so no account of that name has to exist. The supplementary
        // groups are dropped too, as one of them might still give access.
        as_user = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
        // The program writes its log and error files into the working directory under the changed
        // user id, so that directory must be open to it; otherwise the run would fail for a reason
        // other than out.
        ASSERT_EQ(::chmod(m_dir.c_str(), 0777), 0);
    }
    // Mode 0555 still lets the program enter and list the directory, so creating a file is the one
    // thing that is denied.
    ASSERT_EQ(::chmod(path("out").c_str(), 0555), 0);
    writeParams("p.txt", "m", "file_type=1\n");
    EXPECT_EQ(shell(as_user + "'" DRAVO_FILTER_EXE "' p.txt >stdout.txt 2>stderr.txt"), 1);
    // Refused before anything is read past the first step: nothing to write.
    EXPECT_NE(errors().find(" can not create files in the output directory out: Permission denied.\n"),
              std::string::npos)
        << errors();
    EXPECT_TRUE(std::filesystem::is_empty(path("out")));
    ::chmod(path("out").c_str(), 0755);
}

TEST_F(FilterConvertTest, FileSizeLimitFailsTheRun)
{
    ASSERT_EQ(makeModel("--cells 10 10 10"), 0);
    // Depth 0 with file type 1 puts everything into a single data file, which is what carries it
    // over the limit of 64 * 512 = 32768 bytes.
    writeParams("p.txt", "m", "n_layer=0\nfile_type=1\n");
    // 64 blocks of 512 bytes hold the index but not the one grouped file;
    // with SIGXFSZ ignored the write fails instead of killing the program.
    EXPECT_EQ(convert("p.txt", "trap '' XFSZ; ulimit -f 64; "), 1);
    EXPECT_NE(errors().find("can not write out/"), std::string::npos) << errors();
    EXPECT_FALSE(std::filesystem::exists(path("out/m.pfi")));
}

TEST_F(FilterConvertTest, AStaleIndexGoesBeforeTheDataFiles)
{
    ASSERT_EQ(makeModel(), 0);
    writeParams("p.txt", "m", "n_layer=1\nfile_type=2\n");
    ASSERT_EQ(convert("p.txt"), 0);
    ASSERT_TRUE(std::filesystem::exists(path("out/m.pfi")));
    // Step 3 opens, so the checks pass, but cannot be read.
    ASSERT_EQ(shell("head -c 50 model_00003.bin >cut && mv cut model_00003.bin"), 0);
    EXPECT_EQ(convert("p.txt"), 1);
    EXPECT_NE(errors().find("read_ucdbin_data error.\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(path("out/m.pfi")));
    EXPECT_TRUE(std::filesystem::exists(path("out/m_coord.dat")));  // data files stay
}

// A run refused by the checks before its first write leaves an earlier
// result in out/ as it was, file for file and byte for byte, whatever it
// would have read: status 1, the reason on standard error and in the
// error file.
TEST_F(FilterConvertTest, RefusedRunsLeaveTheOutputDirectoryAsItWas)
{
    ASSERT_EQ(makeModel("--inp"), 0);
    ASSERT_EQ(makeModel("--mixed --prefix mix_"), 0);
    ASSERT_EQ(shell(filtertest::python() + " " ORVI_TEST_SOURCE_DIR
                    "/tests/filter_output/gen_fld_model.py . --prefix f --kind rectilinear"),
              0);
    // The cases below append a second end_step or out_dir to these texts and rely on the later
    // line overriding the earlier one.
    const std::string binary = "in_dir=.\nin_prefix=model_\nin_suffix=.bin\nformat=%05d\n"
                               "start_step=1\nend_step=3\nout_dir=out\nout_prefix=m\nn_layer=1\n"
                               "file_type=1\n";
    const std::string text = "in_dir=.\nucd_inp=model_.inp\nstart_step=1\nend_step=3\nout_dir=out\n"
                             "out_prefix=t\nn_layer=1\nfile_type=1\n";
    const std::string mixed = "in_dir=.\nin_prefix=mix_\nin_suffix=.bin\nformat=%05d\n"
                              "start_step=1\nend_step=3\nout_dir=out\nout_prefix=x\nn_layer=1\n"
                              "file_type=2\nmulti_element_type=1\n";
    const std::string field = readAll(path("f.txt"));
    // One successful run per kind of input fills out with the earlier result. Each uses a prefix
    // of its own, so none replaces the files of another.
    for (const std::string& params : {binary, text, mixed, field}) {
        writeAll(path("q.txt"), params);
        ASSERT_EQ(convert("q.txt"), 0) << errors();
    }
    const auto before = filtertest::filesOf(path("out"));
    // Guards the comparisons below: an empty or nearly empty snapshot would agree with almost
    // anything.
    ASSERT_GT(before.size(), 20u);
    struct Case {
        const char* name;
        std::string params;
        std::string setup;  // undone by `undo`
        std::string undo;
        std::string reason;
    };
    // The missing middle step shows that the check goes through every step and not just the first
    // and last. The field case counts steps, 1 to 4 being four against the three described. In the
    // last case q.txt is the parameter file itself, which surely exists and is no directory.
    const Case cases[] = {
        {"the last step file missing", binary + "end_step=4\n", "", "",
         "can not open ./model_00004.bin (the input of step 4): No such file or directory"},
        {"a middle step file missing", binary, "mv model_00002.bin hidden", "mv hidden model_00002.bin",
         "can not open ./model_00002.bin (the input of step 2): No such file or directory"},
        {"a directory for a step file", binary + "end_step=4\n", "mkdir model_00004.bin",
         "rmdir model_00004.bin",
         "can not open ./model_00004.bin (the input of step 4): it is a directory"},
        {"a separated model's step file missing", mixed + "end_step=4\n", "", "",
         "can not open ./mix_00004.bin (the input of step 4): No such file or directory"},
        {"a text file without the last step", text + "end_step=4\n", "", "",
         "./model_.inp holds no line of step4 after that of step3: it ends before end_step 4"},
        {"a text file without the first step", text + "start_step=4\nend_step=4\n", "", "",
         "./model_.inp holds no line of step4, the first step to convert"},
        {"a field step beyond the table", field + "end_step=4\n", "", "",
         "./f.fld describes 3 steps; start_step 1 to end_step 4 asks for 4"},
        {"a field value file missing", field, "mv f_00003.bin hidden", "mv hidden f_00003.bin",
         "can not open ./f_00003.bin (the values of step 3): No such file or directory"},
        {"a field coordinate file missing", field, "mv f_y.bin hidden", "mv hidden f_y.bin",
         "can not open ./f_y.bin (the coordinates): No such file or directory"},
        {"a missing output directory", binary + "out_dir=missing\n", "", "",
         "the output directory missing does not exist: No such file or directory"},
        {"a file for the output directory", binary + "out_dir=q.txt\n", "", "",
         "the output directory q.txt is not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeAll(path("q.txt"), c.params);
        if (!c.setup.empty()) {
            ASSERT_EQ(shell(c.setup), 0);
        }
        EXPECT_EQ(convert("q.txt"), 1);
        EXPECT_EQ(readAll(path("stderr.txt")),
                  "dravo_filter: " + c.reason + "; details in ./dravo_filter.err.0000\n");
        EXPECT_NE(errors().find(" nothing was written: the files in "), std::string::npos) << errors();
        // Names and contents are compared at once; the plain comparison inside EXPECT_TRUE keeps a
        // failure from printing whole data files.
        EXPECT_TRUE(filtertest::filesOf(path("out")) == before);
        // The checks above are EXPECTs and do not stop the loop, so the hidden file is put back
        // even after a failed one and the next case starts from a full set of inputs.
        if (!c.undo.empty()) {
            ASSERT_EQ(shell(c.undo), 0);
        }
        std::filesystem::remove(path("dravo_filter.err.0000"));
    }
}

// The space of the output, from the counts of the sub-volumes, is an upper
// bound of what its files take and within a few percent of it.
TEST_F(FilterConvertTest, TheOutputSpaceIsACloseUpperBound)
{
    ASSERT_EQ(makeModel("--cells 20 20 20"), 0);
    for (int type = 0; type <= 2; type++) {
        SCOPED_TRACE("file type " + std::to_string(type));
        // The search below takes the first match in the log, so the log of the previous type must
        // not be there.
        std::filesystem::remove(path("dravo_filter.log.0000"));
        writeParams("p.txt", "m", "n_layer=2\nfile_number=5\nfile_type=" + std::to_string(type) + "\n");
        ASSERT_EQ(convert("p.txt"), 0) << errors();
        const std::string text = log();
        const std::string lead = " |||| the output needs about ";
        const size_t at = text.find(lead);
        ASSERT_NE(at, std::string::npos) << text;
        // The conversion to a number stops at the first character that does not belong to it, so
        // the rest of the log may follow.
        const double bound = std::stod(text.substr(at + lead.size()));
        double taken = 0;
        bool plain = true;  // every file takes whole blocks of its bytes
        for (const auto& entry : std::filesystem::directory_iterator(path("out"))) {
            struct stat info;
            ASSERT_EQ(::stat(entry.path().c_str(), &info), 0);
            // st_blocks counts units of 512 bytes whatever the block size of the file system, so
            // this is the space really taken, with the last block of each file rounded up.
            taken += 512.0 * double(info.st_blocks);
            plain = plain && 512 * info.st_blocks >= info.st_size;
        }
        EXPECT_GE(bound, taken);
        // Where a file takes fewer blocks than its bytes, as with compression or holes, the space
        // taken says little about the size, and only the upper bound is tested. Otherwise
        // 1,000,000 bytes taken allow a bound of at most 1,050,000.
        if (plain) {
            EXPECT_LE(bound, 1.05 * taken);
        }
        std::filesystem::remove_all(path("out"));
        std::filesystem::create_directory(path("out"));
    }
}

// On a file system of its own too small for the output, a run is refused
// before its first write, naming both figures, and the earlier result
// stays; the files of the same names count as free space, since the run
// replaces them.
TEST_F(FilterConvertTest, AnOutputThatDoesNotFitIsRefused)
{
    // A mount namespace of its own needs a privilege that many test machines do not give, so it is
    // tried first with a command that does nothing.
    if (shell("unshare -m true 2>/dev/null") != 0) {
        GTEST_SKIP() << "no mount namespace for a small file system";
    }
    ASSERT_EQ(makeModel("--cells 10 10 10"), 0);
    ASSERT_EQ(makeModel("--cells 10 10 10 --mixed --prefix mix_"), 0);
    // One grouped file: 48 kB of geometry and 26 kB per step, and the index.
    writeParams("one.txt", "m", "n_layer=0\nfile_type=1\n", 1);
    writeParams("three.txt", "m", "n_layer=0\nfile_type=1\n", 3);
    // The mixed model's temporaries, 88 kB per step, do not fit either.
    writeAll(path("mixed.txt"), "in_dir=.\nin_prefix=mix_\nin_suffix=.bin\nformat=%05d\nstart_step=1\n"
                                "end_step=3\nout_dir=out\nout_prefix=x\nn_layer=0\nfile_type=2\n"
                                "multi_element_type=1\n");
    const std::string filter = "'" DRAVO_FILTER_EXE "' ";
    // The mount is gone when the script ends, so every run and every listing of out happens inside
    // it, and the results go to files next to out, where they outlive it and use none of its
    // space. The listing and the checksum are taken before and after each refused run; the
    // one-step rerun comes last because it does change the files.
    const std::string script =
        "mount -t tmpfs -o size=128k tmpfs out || exit 99; " + filter + "one.txt >/dev/null 2>&1; echo $? >s1; "
        "ls -l out >ls1; cat out/* | md5sum >m1; " + filter + "three.txt >/dev/null 2>stderr.txt; echo $? >s3; "
        "cat out/* | md5sum >m3; ls -l out >ls3; " + filter + "mixed.txt >/dev/null 2>mixed.err; echo $? >s5; "
        "cat out/* | md5sum >m5; " + filter + "one.txt >/dev/null 2>&1; echo $? >s4";
    writeAll(path("fit.sh"), script + "\n");
    // The script ends with an echo, so its status is 0 even when a conversion fails; what makes it
    // nonzero is a failed mount, through the exit with 99. The conversions are judged by the
    // numbers they left in s1 to s5.
    ASSERT_EQ(shell("unshare -m sh fit.sh"), 0);
    EXPECT_EQ(readAll(path("s1")), "0\n");
    EXPECT_EQ(readAll(path("s3")), "1\n");
    EXPECT_EQ(readAll(path("m1")), readAll(path("m3")));
    EXPECT_EQ(readAll(path("ls1")), readAll(path("ls3")));
    const std::string reason = readAll(path("stderr.txt"));
    unsigned long long needed = 0, free = 0, with = 0;
    // The result is 3 only if the text matches up to the third number, so this checks the wording
    // and reads the figures in one go.
    ASSERT_EQ(std::sscanf(reason.c_str(),
                          "dravo_filter: the output needs about %llu bytes, but the file system of out "
                          "has %llu bytes free (%llu with the files the run would replace)",
                          &needed, &free, &with),
              3)
        << reason;
    EXPECT_GT(needed, with);
    // After the first run some 54 of the 128 kB are free. The last rerun needs about 74 kB and so
    // passes only because the files it replaces are counted as free.
    EXPECT_GT(with, free);
    EXPECT_EQ(readAll(path("s5")), "1\n");
    EXPECT_EQ(readAll(path("m5")), readAll(path("m1")));
    // Searching backwards from position 0 can match at the start only, so this tests how the text
    // begins and leaves the figures open.
    EXPECT_EQ(readAll(path("mixed.err")).rfind("dravo_filter: the element-type temporaries need about ", 0),
              0u)
        << readAll(path("mixed.err"));
    // The rerun of one step replaces its own files: it fits.
    EXPECT_EQ(readAll(path("s4")), "0\n");
}

TEST_F(FilterConvertTest, ModelsRefusedBeforeAnythingIsWritten)
{
    struct Case {
        const char* name;
        const char* options;
        std::string message;
    };
    // The model's nodes are numbered 1 to 210, so 215 is out of range at once. With the offset the
    // ids no longer equal the positions, the nodes have to be searched for, and the same bad id
    // ends in another message.
    const Case cases[] = {
        {"unknown connection id", "--bad-id", "names node 215 outside 1 to 210"},
        {"unknown connection id by node search", "--bad-id --id-offset 100",
         "connect_osrt error.\n"},
        {"mixed types in one pass", "--mixed", "multi_element_type=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(makeModel(c.options), 0);
        writeParams("p.txt", "m", "n_layer=1\nfile_type=2\nmulti_element_type=0\n");
        EXPECT_EQ(convert("p.txt"), 1);
        EXPECT_NE(errors().find(c.message), std::string::npos) << errors();
        EXPECT_TRUE(std::filesystem::is_empty(path("out")));
        std::filesystem::remove(path("dravo_filter.err.0000"));
    }
}

// Settings the model cannot take end the run with status 1 before anything
// is written, the temporaries of a separated model included: a component
// beyond the model's, a depth whose sub-volumes outnumber both the
// elements and 4096. The same settings within the model convert.
TEST_F(FilterConvertTest, SettingsTheModelCannotTakeAreRefusedBeforeAnythingIsWritten)
{
    struct Case {
        const char* name;
        const char* options;  // of make_example_model.py
        std::string extra;
        std::string reason;   // on standard error, empty: converts
        std::string warning;  // the standard error line before the reason
    };
    // Depth 5 has 8^5 = 32768 sub-volumes and depth 4 has 8^4 = 4096, the number up to which a
    // depth is accepted for a model of any size.
    const std::string depth5 = "n_layer 5 gives 32768 sub-volumes for ";
    const std::string fits4 = ", more than the elements and more than 4096: the largest n_layer "
                              "that fits is 4 (4096 sub-volumes)";
    // Components count from 0, so 2 is the last of three; the largest int is tried because adding
    // one to it would overflow. 9261 elements are fewer than 32768 and are refused, while exactly
    // 32768 convert. The warnings give the difference as the least number of empty sub-volumes:
    // 4096 - 120 = 3976 and 32768 - 9261 = 23507. An average of 1 leads to depth 5 because 9261 /
    // 4096 is still 2.
    const Case cases[] = {
        {"component 3 of 3", "", "component=3\n",
         "component 3 does not exist: the model has 3 components", ""},
        {"the largest component", "", "component=2147483647\n",
         "component 2147483647 does not exist: the model has 3 components", ""},
        {"component of a separated model", "--mixed", "component=3\nmulti_element_type=1\n",
         "component 3 does not exist: the model has 3 components", ""},
        {"depth 5 for 120 elements", "", "n_layer=5\n", depth5 + "120 elements" + fits4, ""},
        {"depth 9, cut to 8", "", "n_layer=9\n",
         "n_layer 8 gives 16777216 sub-volumes for 120 elements" + fits4,
         "dravo_filter: warning: n_layer 9 is cut to 8, the deepest octree (16777216 "
         "sub-volumes).\n"},
        {"depth 5 for each type of a separated model", "--mixed",
         "n_layer=5\nmulti_element_type=1\n", depth5 + "1 element" + fits4, ""},
        {"depth 5 for 9261 elements", "--cells 21 21 21", "n_layer=5\n",
         depth5 + "9261 elements" + fits4, ""},
        {"the last component", "", "component=2\n", "", ""},
        {"depth 4 for 120 elements", "", "n_layer=4\n", "",
         "warning: n_layer 4 gives 4096 sub-volumes for 120 elements: at least 3976 "
         "sub-volumes stay empty and are written all the same.\n"},
        {"depth 5 for 32768 elements", "--cells 32 32 32", "n_layer=5\n", "", ""},
        // The element average never gives more than four sub-volumes an
        // element: its depth is not refused.
        {"depth 5 by the element average", "--cells 21 21 21", "element_average=1\n", "",
         "warning: n_layer 5 gives 32768 sub-volumes for 9261 elements: at least 23507 "
         "sub-volumes stay empty and are written all the same.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(makeModel(c.options), 0);
        writeParams("p.txt", "m", "file_type=2\n" + c.extra, 1);
        std::filesystem::remove(path("dravo_filter.err.0000"));
        if (c.reason.empty()) {
            ASSERT_EQ(convert("p.txt"), 0) << errors();
            // For most of these cases the expected warning is empty, so a run that converts must
            // then leave standard error empty too; a warning alone does not change the status.
            EXPECT_EQ(readAll(path("stderr.txt")), c.warning);
            EXPECT_TRUE(std::filesystem::exists(path("out/m.pfi")));
        } else {
            EXPECT_EQ(convert("p.txt"), 1);
            EXPECT_EQ(readAll(path("stderr.txt")),
                      c.warning + "dravo_filter: " + c.reason + "; details in ./dravo_filter.err.0000\n");
            EXPECT_NE(errors().find(" " + c.reason + ".\n"), std::string::npos) << errors();
            EXPECT_TRUE(std::filesystem::is_empty(path("out")));
        }
        std::filesystem::remove_all(path("out"));
        std::filesystem::create_directory(path("out"));
        // The options change the size and the element types from case to case, so no step file of
        // one model may be left for the next to read.
        ASSERT_EQ(shell("rm -f model_*"), 0);
    }
}

}  // namespace

namespace {

using filtertest::filesOf;

TEST_F(FilterConvertTest, TextAndBinaryUcdConvertToTheSameBytes)
{
    ASSERT_EQ(makeModel("--inp"), 0);
    for (int type = 0; type <= 2; type++) {
        SCOPED_TRACE("file type " + std::to_string(type));
        for (const char* dir : {"out/bin", "out/inp"})
            std::filesystem::create_directories(path(dir));
        // Both runs use the prefix m and differ in their directory only, so the two sets have the
        // same file names and can be compared as they are.
        const std::string common = "start_step=1\nend_step=3\nn_layer=2\nout_prefix=m\nfile_type=" +
                                   std::to_string(type) + "\n";
        writeAll(path("bin.txt"), "in_dir=.\nin_prefix=model_\nin_suffix=.bin\nformat=%05d\n"
                                  "out_dir=out/bin\n" + common);
        writeAll(path("inp.txt"), "in_dir=.\nucd_inp=model_.inp\nout_dir=out/inp\n" + common);
        ASSERT_EQ(convert("bin.txt"), 0) << errors();
        ASSERT_EQ(convert("inp.txt"), 0) << errors();
        const auto bin = filesOf(path("out/bin"));
        // Two empty directories would be equal as well, so there must be something to compare.
        EXPECT_GT(bin.size(), 2u);
        EXPECT_TRUE(bin == filesOf(path("out/inp")));
        // The subdirectories go with out and are made again at the top of the loop, since each
        // file type leaves a different set of files under the same prefix.
        std::filesystem::remove_all(path("out"));
    }
}

TEST_F(FilterConvertTest, StlCopiesConvertToTheSameBytesWithTheSmallestNormalValue)
{
    ASSERT_EQ(shell(filtertest::python() + " " ORVI_TEST_SOURCE_DIR
                    "/tests/filter/readers/gen_stl.py . >/dev/null"),
              0);
    // Each pair holds the same triangles once as text and once in binary form, so any difference
    // in the output comes from the reader.
    const std::pair<const char*, const char*> copies[] = {
        {"tris_ascii.stl", "tris_bin.stl"}, {"cube_admesh_ascii.stl", "cube_admesh_bin.stl"}};
    for (const auto& [ascii, binary] : copies) {
        SCOPED_TRACE(ascii);
        for (const char* dir : {"out/a", "out/b"})
            std::filesystem::create_directories(path(dir));
        // An STL file holds geometry without values or steps, yet two steps are asked for: the run
        // must write a value file for each from the one input.
        const std::string common = "in_dir=.\nstart_step=1\nend_step=2\nn_layer=1\nfile_type=2\n"
                                   "out_prefix=s\n";
        writeAll(path("a.txt"), common + "out_dir=out/a\nstl_ascii_file=" + ascii + "\n");
        writeAll(path("b.txt"), common + "out_dir=out/b\nstl_bin_file=" + binary + "\n");
        ASSERT_EQ(convert("a.txt"), 0) << errors();
        ASSERT_EQ(convert("b.txt"), 0) << errors();
        const auto files = filesOf(path("out/a"));
        EXPECT_TRUE(files == filesOf(path("out/b")));
        for (const char* step : {"s_00001_value.dat", "s_00002_value.dat"}) {
            // A missing step file makes at() throw, which the test framework reports as a failure
            // of this test.
            const std::string& data = files.at(step);
            ASSERT_FALSE(data.empty());
            std::vector<float> values(data.size() / 4);
            // The bytes are copied into floats because a string's buffer must not be read through
            // a float pointer.
            std::memcpy(values.data(), data.data(), data.size());
            // The constant is the smallest normal float, 2^-126. The comparison is exact, so a
            // zero or a value that lost its last bit on the way would fail.
            for (float v : values)
                ASSERT_EQ(v, 1.1754944e-38F) << step;
        }
        std::filesystem::remove_all(path("out"));
    }
}

}  // namespace
