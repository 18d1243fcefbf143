// Whole PLOT3D conversions by dravo_filter of the two-block fixtures of
// gen_plot3d.py: one data set audited against the model (the function
// variable that numbers the points maps every sub-volume node back), every
// sub-volume of every step loaded by the server's index reader and the
// importer, the console text, one depth for all blocks, and the inputs
// refused before anything is written.
#include "tests/filter/FilterTestSupport.h"
#include "tests/filter_output/LoadSubVolume.h"

#include "lib/importer/SubvolumeIndex.h"
#include "lib/importer/UnstructuredVolumeImporter.h"
#include "server/FilterInfo.h"

#include <sys/wait.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using filtertest::readAll;
using filtertest::writeAll;

class Plot3dConvertTest : public filtertest::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        std::filesystem::create_directory(path("in"));
        ASSERT_EQ(shell(filtertest::python() + " " ORVI_TEST_SOURCE_DIR
                        "/tests/filter_io_plot3d/gen_plot3d.py in"),
                  0);
    }
    void writeParams(const std::string& config, const std::string& prefix, int start, int end,
                     const std::string& extra) const
    {
        writeAll(path("p.txt"), "in_dir=in\nplot3d_config_file=" + config + "\nout_dir=out\nout_prefix=" +
                                    prefix + "\nstart_step=" + std::to_string(start) +
                                    "\nend_step=" + std::to_string(end) + "\n" + extra);
    }
    int convert(const std::string& launcher = "", const std::string& exe = DRAVO_FILTER_EXE) const
    {
        return shell(launcher + "'" + exe + "' p.txt >stdout.txt 2>stderr.txt");
    }
    std::string audit(const std::string& model, const std::string& outputs) const
    {
        shell(filtertest::python() + " " ORVI_TEST_SOURCE_DIR "/tests/filter_output/audit_output.py in/" +
              model + " out " + outputs + " >audit.txt");
        return readAll(path("audit.txt"));
    }
    std::string errors() const { return readAll(path("dravo_filter.err.0000")); }
    std::string console() const { return readAll(path("stdout.txt")); }
};

// Every sub-volume of every step through the server's index reader and the
// importer: the counts the index gives, seven kinds, kind 5 (the point
// number) rising, connections in range.
void expectLoads(const std::string& prefix, int fileType, int steps, int first)
{
    FilterInfo info;
    ASSERT_EQ(info.LoadPFI(prefix + ".pfi"), 0);
    const int nvol = info.numberOfSubvolumes;
    EXPECT_EQ(info.fileType, fileType);
    EXPECT_EQ(info.numberOfComponents, 7);
    EXPECT_EQ(info.numberOfSteps, steps);
    orvi::SubvolumeIndex index;
    ASSERT_TRUE(index.open(prefix));
    std::vector<std::uint64_t> nodes, cells;
    ASSERT_TRUE(index.counts(0, nvol - 1, nodes, cells));
    for (int s = first; s < first + steps; s++) {
        for (int v = 0; v < nvol; v++) {
            SCOPED_TRACE("step " + std::to_string(s) + " sub-volume " + std::to_string(v));
            std::string messages;
            const orvi::UnstructuredVolumeImporter volume =
                filtertest::loadSubVolume(prefix, fileType, s, v, nvol, messages);
            ASSERT_TRUE(volume.isSuccess()) << messages;
            ASSERT_EQ(volume.nnodes(), nodes[v]);
            ASSERT_EQ(volume.ncells(), cells[v]);
            if (volume.nnodes() == 0)
                continue;
            EXPECT_EQ(volume.veclen(), 7u);
            const float* number = static_cast<const float*>(volume.values().pointer()) + 5 * volume.nnodes();
            for (size_t i = 1; i < volume.nnodes(); i++)
                ASSERT_LT(number[i - 1], number[i]);
            const unsigned int* conns = volume.connections().pointer();
            for (size_t i = 0; i < volume.connections().size(); i++)
                ASSERT_LT(conns[i], volume.nnodes());
        }
    }
}

// The console with standard error not a terminal: the reader's two lines,
// and the last block's value files concatenated per step and sub-volume;
// the progress line, "\r" and all, is for a terminal only.
std::string expectedConsole(int blocks, int steps, int nvol)
{
    std::string out = "Initializing\nReading Grid Coordinates\n";
    if (blocks > 1)
        for (int n = 0; n < steps * nvol; n++)
            out += "\nConcatenating multi grid components...\n";
    return out;
}

TEST_F(Plot3dConvertTest, TwoBlocksBecomeOneDataSet)
{
    struct Case {
        const char* name;
        const char* config;
        const char* model;
        int start, end, layers;
    };
    const Case cases[] = {
        {"binary, steps 1..2, depth 1", "e2e_steps.cfg", "e2e.npz", 1, 2, 1},
        {"binary, steps 1..2, depth 0", "e2e_steps.cfg", "e2e.npz", 1, 2, 0},
        {"text, one step, depth 2", "e2e_text.cfg", "e2e_text.npz", 0, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(path("out"));
        std::filesystem::create_directory(path("out"));
        writeParams(c.config, "p", c.start, c.end, "n_layer=" + std::to_string(c.layers) + "\nfile_type=0\n");
        ASSERT_EQ(convert(), 0) << errors();
        const int nvol = 1 << (3 * c.layers), steps = c.end - c.start + 1;
        // Index totals, box, per sub-volume counts and boxes, ranges over
        // both blocks, every hexahedron back in the model.
        EXPECT_EQ(audit(c.model, "0:p"), "audit ok\n");
        expectLoads(path("out/p"), 0, steps, c.start);
        EXPECT_EQ(console(), expectedConsole(2, steps, nvol));
    }
}

// The MPI build holds MPI for all blocks and writes the files of the
// single-process build, on one rank and on two sharing the steps or the
// sub-volumes (the second rank then writes geometry it only received).
TEST_F(Plot3dConvertTest, MpiBuildWritesTheSameFiles)
{
    writeParams("e2e_steps.cfg", "m", 1, 2, "n_layer=1\nfile_type=0\n");
    ASSERT_EQ(convert(), 0) << errors();
    std::filesystem::rename(path("out"), path("serial"));
    struct Case {
        const char* name;
        int ranks;
        const char* split;
    };
    const Case cases[] = {
        {"one rank", 1, ""},
        {"two ranks, steps shared", 2, "mpi_volume_div=1\nmpi_step_div=2\n"},
        {"two ranks, sub-volumes shared", 2, "mpi_volume_div=2\nmpi_step_div=1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(path("out"));
        std::filesystem::create_directory(path("out"));
        writeParams("e2e_steps.cfg", "m", 1, 2, std::string("n_layer=1\nfile_type=0\n") + c.split);
        ASSERT_EQ(convert(testsupport::mpiLaunch(MPIEXEC_EXE, c.ranks), DRAVO_FILTER_MPI_EXE),
                  0)
            << readAll(path("stderr.txt")) << errors();
        if (c.ranks == 1) {
            EXPECT_EQ(console(), expectedConsole(2, 2, 8));
        }
        size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(path("serial"))) {
            const std::string name = entry.path().filename().string();
            EXPECT_EQ(readAll(path("out/" + name)), readAll(entry.path().string())) << name;
            files++;
        }
        EXPECT_EQ(files, size_t(1 + 8 * 2 + 2 * 8 * 2));
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path("out")),
                                std::filesystem::directory_iterator()),
                  std::ptrdiff_t(files));
    }
}

// An element average fixes one depth from the cells of all blocks: 84
// cells / 8 <= 30 gives depth 1, while block 1 alone (24 cells) would give 0.
TEST_F(Plot3dConvertTest, ElementAverageCountsAllBlocks)
{
    writeParams("e2e_steps.cfg", "a", 1, 2, "element_average=30\nfile_type=0\n");
    ASSERT_EQ(convert(), 0) << errors();
    FilterInfo info;
    ASSERT_EQ(info.LoadPFI(path("out/a.pfi")), 0);
    EXPECT_EQ(info.numberOfSubvolumes, 8);
    EXPECT_EQ(audit("e2e.npz", "0:a"), "audit ok\n");
}

// One block converts in every file type.
TEST_F(Plot3dConvertTest, OneBlockInEveryFileType)
{
    std::string outputs;
    for (int type = 0; type <= 2; type++) {
        SCOPED_TRACE("file type " + std::to_string(type));
        const std::string prefix = "s" + std::to_string(type);
        writeParams("single.cfg", prefix, 0, 0, "n_layer=1\nfile_type=" + std::to_string(type) + "\n");
        ASSERT_EQ(convert(), 0) << errors();
        outputs += " " + std::to_string(type) + ":" + prefix;
        expectLoads(path("out/" + prefix), type, 1, 0);
        EXPECT_EQ(console(), expectedConsole(1, 1, 8));
    }
    EXPECT_EQ(audit("single.npz", outputs), "audit ok\n");
}

// Inputs the output files cannot hold end the run with status 1 before
// anything is written.
TEST_F(Plot3dConvertTest, RefusedBeforeAnythingIsWritten)
{
    struct Case {
        const char* name;
        const char* config;
        std::string extra;
        const char* message;
    };
    const Case cases[] = {
        {"two blocks, file type 1", "e2e_steps.cfg", "file_type=1\n", "file_type 0 takes several blocks"},
        {"two blocks, file type 2", "e2e_steps.cfg", "file_type=2\n", "file_type 0 takes several blocks"},
        {"function variables differ", "nvars.cfg", "file_type=0\n", "function block 1 holds 1 variables, block 0 2"},
        // Function files are given: their blocks hold no variables.
        {"function files without variables", "novars_fun.cfg", "file_type=0\n",
         "the blocks of the function files hold 0 variables and no solution files are given"},
        {"no coordinate file", "empty.cfg", "file_type=0\n", "Cannot work without a coordinate data file"},
        {"four solution variables", "vars4.cfg", "file_type=0\n", "solution_num_vars is 4"},
        // The variables are the kinds of one component.
        {"component 1", "e2e_steps.cfg", "file_type=0\ncomponent=1\n",
         "component 1 does not exist: the model has 1 component.\n"},
        {"depth beyond the blocks' cells", "e2e_steps.cfg", "file_type=0\nn_layer=5\n",
         "n_layer 5 gives 32768 sub-volumes for 84 elements, more than the elements and more than "
         "4096: the largest n_layer that fits is 4 (4096 sub-volumes).\n"},
    };
    writeAll(path("in/empty.cfg"), "# nothing\n");
    std::string vars4 = readAll(path("in/e2e_steps.cfg"));
    vars4.replace(vars4.find("solution_num_vars=5"), 19, "solution_num_vars=4");
    writeAll(path("in/vars4.cfg"), vars4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path("dravo_filter.err.0000"));
        writeParams(c.config, "r", 1, 2, "n_layer=1\n" + c.extra);
        if (std::string(c.config) == "nvars.cfg" || std::string(c.config) == "empty.cfg" ||
            std::string(c.config) == "novars_fun.cfg")
            writeParams(c.config, "r", 0, 0, "n_layer=1\n" + c.extra);
        EXPECT_EQ(convert(), 1);
        EXPECT_NE(errors().find(c.message), std::string::npos) << errors();
        EXPECT_TRUE(std::filesystem::is_empty(path("out")));
    }
}

// Several blocks are checked against the free space at the first, before
// anything is written: the first block by its counts, the later ones by
// their points and cells in the grid. On a file system of its own, with
// one step converted and the free space cut (by a filler file) to halfway
// between what the first block of four steps needs and what all its files
// take, the rerun of four steps is refused with the first step's result as
// it was; without the filler it fits.
TEST_F(Plot3dConvertTest, BlocksThatDoNotFitTogetherAreRefusedBeforeTheFirstWrite)
{
    if (shell("unshare -m true 2>/dev/null") != 0) {
        GTEST_SKIP() << "no mount namespace for a small file system";
    }
    ASSERT_EQ(shell(filtertest::python() + " " ORVI_TEST_SOURCE_DIR "/tests/filter_io_plot3d/gen_plot3d.py in "
                    "--blocks big 4 32 32 32 32 32 32"),
              0);
    writeParams("big.cfg", "m", 1, 1, "n_layer=1\nfile_type=0\n");
    std::filesystem::rename(path("p.txt"), path("one.txt"));
    writeParams("big.cfg", "m", 1, 4, "n_layer=1\nfile_type=0\n");
    const std::string filter = "'" DRAVO_FILTER_EXE "' ";
    const std::string script =
        "mount -t tmpfs -o size=64m tmpfs out || exit 99\n" + filter + "p.txt >/dev/null 2>&1 || exit 1\n"
        "first=$(sed -n 's/.*|||| the output needs about \\([0-9]*\\) bytes.*/\\1/p' dravo_filter.log.0000 | head -n 1)\n"
        "all=$(stat -c %b out/* | awk '{s += $1} END {print s * 512}')\n"
        "rm -f out/*\n" + filter + "one.txt >/dev/null 2>&1 || exit 2\n"
        "replaced=$(stat -c %b out/* | awk '{s += $1} END {print s * 512}')\n"
        "free=$(( $(stat -f -c '%a * %S' out) ))\n"
        "head -c $(( free - (first + all) / 2 + replaced )) /dev/zero >out/filler\n"
        "ls -l out/m* >ls1; cat out/m* | md5sum >m1\n" + filter + "p.txt >/dev/null 2>stderr.txt; echo $? >s4\n"
        "ls -l out/m* >ls4; cat out/m* | md5sum >m4\n"
        "rm out/filler\n" + filter + "p.txt >/dev/null 2>&1; echo $? >s5\n"
        "echo $first $all >figures\n";
    writeAll(path("fit.sh"), script);
    ASSERT_EQ(shell("unshare -m sh fit.sh"), 0) << readAll(path("stderr.txt"));
    unsigned long long first = 0, all = 0;
    ASSERT_EQ(std::sscanf(readAll(path("figures")).c_str(), "%llu %llu", &first, &all), 2);
    EXPECT_LT(first, all);
    EXPECT_EQ(readAll(path("s4")), "1\n");
    EXPECT_EQ(readAll(path("m4")), readAll(path("m1")));
    EXPECT_TRUE(readAll(path("ls4")) == readAll(path("ls1"))) << "the output directory changed";
    const std::string reason = readAll(path("stderr.txt"));
    unsigned long long needed = 0, free = 0, with = 0;
    ASSERT_EQ(std::sscanf(reason.c_str(),
                          "dravo_filter: the output of the 2 blocks needs about %llu bytes, but the file "
                          "system of out has %llu bytes free (%llu with the files the run would replace)",
                          &needed, &free, &with),
              3)
        << reason;
    // The figure is a lower bound, within a few percent of what the files take.
    EXPECT_GT(needed, with);
    EXPECT_LE(needed, all);
    EXPECT_GE(double(needed), 0.9 * double(all));
    EXPECT_EQ(readAll(path("s5")), "0\n");
}

// A block whose values cannot be read ends the run with status 1 after the
// blocks before it, and no index appears: block 1's data record in the
// step 1 solution file claims 4800 bytes where it holds 2400.
TEST_F(Plot3dConvertTest, FailureInALaterBlockEndsTheRun)
{
    std::string bytes = readAll(path("in/e2eq000001.q"));
    const int64_t block1 = 12 + 24 + 8 + 40 + (5 * 8 * 120 + 8);  // header record of block 1
    int32_t marker = 0;
    std::memcpy(&marker, &bytes[size_t(block1 + 40)], 4);
    ASSERT_EQ(marker, 5 * 8 * 60);
    marker = 4800;
    std::memcpy(&bytes[size_t(block1 + 40)], &marker, 4);
    writeAll(path("in/e2eq000001.q"), bytes);
    writeParams("e2e_steps.cfg", "f", 1, 2, "n_layer=1\nfile_type=0\n");
    EXPECT_EQ(convert(), 1);
    EXPECT_NE(errors().find("Incorrect FBLOCK size"), std::string::npos) << errors();
    EXPECT_EQ(console(), expectedConsole(1, 0, 0));
    EXPECT_NE(readAll(path("dravo_filter.log.0000")).find("for block: 000001, step:000001"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(path("out/f.pfi")));

    // Once MPI runs, the rank that reads the step aborts the whole job: the
    // other rank does not wait for it, and no index appears.
    std::filesystem::remove_all(path("out"));
    std::filesystem::create_directory(path("out"));
    std::filesystem::remove(path("dravo_filter.err.0000"));
    writeParams("e2e_steps.cfg", "f", 1, 2, "n_layer=1\nfile_type=0\nmpi_volume_div=1\nmpi_step_div=2\n");
    EXPECT_NE(convert(testsupport::mpiLaunch(MPIEXEC_EXE, 2), DRAVO_FILTER_MPI_EXE), 0);
    const std::string both = readAll(path("dravo_filter.err.0000")) + readAll(path("dravo_filter.err.0001"));
    EXPECT_NE(both.find("Incorrect FBLOCK size"), std::string::npos) << both;
    EXPECT_FALSE(std::filesystem::exists(path("out/f.pfi")));
}

}  // namespace
