// How dravo_filter and dravo_filter_mpi write their files: a rerun
// replaces the output files of an earlier run by new ones rather than
// rewriting them in place, and a deep tree converts under a small
// descriptor limit to the same bytes, with each data file opened at most
// twice.
#include "tests/filter/FilterTestSupport.h"

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using filtertest::filesOf;
using filtertest::readAll;
using filtertest::writeAll;

// A conversion of the model model_ into a directory of out/, by the serial
// build or by `ranks` processes of the MPI build.
struct Conversion {
    int fileType;
    int ranks;  // 0: dravo_filter
    std::string extra;
};

std::string label(const Conversion& r)
{
    return "file type " + std::to_string(r.fileType) +
           (r.ranks == 0 ? std::string(", serial") : ", " + std::to_string(r.ranks) + " ranks " + r.extra);
}

class FilterRewriteTest : public filtertest::ProgramTest {
protected:
    int makeModel(const std::string& options) const
    {
        return shell(filtertest::python() + " " ORVI_TEST_SOURCE_DIR "/scripts/make_example_model.py . " + options +
                     " >/dev/null");
    }
    // Converts model_ into `dir` (made afresh under out/), after `prefix`
    // in the shell (a limit, a tracer); the exit status.
    int convert(const Conversion& r, const std::string& dir, int layers, const std::string& prefix = "") const
    {
        shell("rm -rf out/" + dir + " && mkdir -p out/" + dir);
        writeAll(path("p.txt"), "in_dir=.\nin_prefix=model_\nin_suffix=.bin\nformat=%05d\nstart_step=1\n"
                                "end_step=3\nout_dir=out/" + dir + "\nout_prefix=m\nn_layer=" +
                                    std::to_string(layers) + "\nfile_type=" + std::to_string(r.fileType) + "\n" +
                                    r.extra);
        return again(r, prefix);
    }
    // Converts by the parameters of the last `convert` into its directory
    // as it is now.
    int again(const Conversion& r, const std::string& prefix = "") const
    {
        const std::string program = r.ranks == 0 ? std::string("'" DRAVO_FILTER_EXE "' ")
                                                 : testsupport::mpiLaunch(MPIEXEC_EXE, r.ranks) +
                                                       "'" DRAVO_FILTER_MPI_EXE "' ";
        return shell("export OMP_NUM_THREADS=2; " + prefix + program + "p.txt >stdout.txt 2>stderr.txt");
    }
    std::string errors() const { return readAll(path("dravo_filter.err.0000")); }
};

const std::vector<Conversion> kRuns = {
    {0, 0, ""},
    {1, 0, ""},
    {2, 0, ""},
    // The steps shared: step pieces joined at the end.
    {1, 2, "mpi_volume_div=1\nmpi_step_div=2\n"},
    // The sub-volumes shared: every process writes its share of the files.
    {1, 2, "mpi_volume_div=2\nmpi_step_div=1\n"},
    {2, 2, "mpi_volume_div=2\nmpi_step_div=1\n"},
};

// Another link to a file of an earlier run keeps that run's bytes: the
// rerun writes new files in the place of the old ones, whose pages the
// file system would otherwise write out once more, and a reader of the
// old result is not handed a mix of both. The new output is that of a run
// into an empty directory.
TEST_F(FilterRewriteTest, ARerunWritesNewFilesAndLeavesOtherLinksAlone)
{
    for (const Conversion& r : kRuns) {
        SCOPED_TRACE(label(r));
        ASSERT_EQ(makeModel("--cells 6 6 4 --steps 3"), 0);
        ASSERT_EQ(convert(r, "fresh", 1), 0) << errors();
        const std::map<std::string, std::string> before = filesOf(path("out/fresh"));
        std::filesystem::remove_all(path("links"));
        std::filesystem::create_directory(path("links"));
        for (const auto& [name, bytes] : before)
            std::filesystem::create_hard_link(path("out/fresh/" + name), path("links/" + name));

        // Another model under the same names, converted over the first.
        ASSERT_EQ(makeModel("--cells 7 5 4 --steps 3"), 0);
        ASSERT_EQ(again(r), 0) << errors();
        EXPECT_EQ(filesOf(path("links")), before);
        const std::map<std::string, std::string> rerun = filesOf(path("out/fresh"));
        ASSERT_EQ(convert(r, "empty", 1), 0) << errors();
        EXPECT_EQ(rerun, filesOf(path("out/empty")));
    }
}

// The files of a successful open of "out/..." in an strace log, with
// their counts.
std::map<std::string, int> openings(const std::string& trace)
{
    std::map<std::string, int> count;
    size_t at = 0;
    while ((at = trace.find("openat(", at)) != std::string::npos) {
        const size_t end = trace.find('\n', at);
        const std::string line = trace.substr(at, end - at);
        at = end;
        const size_t name = line.find("\"out/");
        if (name == std::string::npos || line.find("= -1") != std::string::npos)
            continue;
        count[line.substr(name + 1, line.find('"', name + 1) - name - 1)]++;
    }
    return count;
}

// 512 sub-volumes, each a file of its own (or two, for file type 0), with
// a limit of 64 descriptors: a writer opens no more files at a time than
// the limit leaves room for, the grouped files that cannot stay open hold
// their values until the last step, and the bytes are those of a run
// without the limit. Each data file is opened at most twice.
TEST_F(FilterRewriteTest, ADeepTreeConvertsUnderASmallDescriptorLimit)
{
    ASSERT_EQ(makeModel("--cells 16 16 16 --steps 3"), 0);
    const bool traced = shell("strace -f -o /dev/null true >/dev/null 2>&1") == 0;
    for (const Conversion& r : kRuns) {
        SCOPED_TRACE(label(r));
        ASSERT_EQ(convert(r, "unlimited", 3), 0) << errors();
        // The leak checker does not run under a tracer.
        const std::string tracer = traced && r.ranks == 0 ? "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" "
                                                            "strace -f -e trace=openat -o trace.txt "
                                                          : "";
        ASSERT_EQ(convert(r, "limited", 3, "ulimit -n 64 && " + tracer), 0) << errors();
        EXPECT_EQ(filesOf(path("out/limited")), filesOf(path("out/unlimited")));
        if (tracer.empty())
            continue;
        const std::map<std::string, int> opened = openings(readAll(path("trace.txt")));
        EXPECT_GE(opened.size(), r.fileType == 2 ? 6u : 512u);
        for (const auto& [name, times] : opened)
            EXPECT_LE(times, 2) << name;
        if (r.fileType != 1)
            continue;
        // Without the limit every grouped file stays open from its
        // geometry to its last step.
        ASSERT_EQ(convert(r, "unlimited", 3, tracer), 0) << errors();
        for (const auto& [name, times] : openings(readAll(path("trace.txt"))))
            EXPECT_TRUE(times == 1 || name == "out/unlimited/m.pfi.tmp") << name << " opened " << times << " times";
    }
}

}  // namespace
