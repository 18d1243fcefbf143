// Whole conversions by dravo_filter of numpy-made AVS field grids (uniform,
// rectilinear and irregular, 3-D and 2-D): the output audited against the
// model in every file type (structured connectivity, boxes of the
// sub-volumes' own nodes, the model box), every sub-volume loaded through
// the server's index reader and the importer, how often the coordinates are
// read, and the inputs that end a run.
#include "tests/filter/FilterTestSupport.h"
#include "tests/filter_output/LoadSubVolume.h"

#include "lib/importer/SubvolumeIndex.h"
#include "lib/importer/UnstructuredVolumeImporter.h"
#include "server/FilterInfo.h"

#include <sys/wait.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

using filtertest::readAll;
using filtertest::writeAll;

// Fixture for runs of the real program in the test's directory. The model script writes the grid
// files and a parameter file, the converter turns them into output under out, and a second script
// compares that output with the model. The program's messages are read from its rank 0 log and
// error files, so a test that counts or searches them calls clean before each run.
class FilterFldTest : public filtertest::ProgramTest {
protected:
    int makeModel(const std::string& options) const
    {
        return shell(filtertest::python() + " " ORVI_TEST_SOURCE_DIR
                     "/tests/filter_output/gen_fld_model.py . " + options + " >/dev/null");
    }
    int convert(const std::string& params) const
    {
        return shell("'" DRAVO_FILTER_EXE "' " + params + " >stdout.txt 2>stderr.txt");
    }
    // The exit status of the script is not used. Its printed text is returned, so anything but
    // "audit ok" fails the comparison and is shown in the failure. Outputs is a list of
    // type:prefix pairs, such as "0:t0 1:t1".
    std::string audit(const std::string& model, const std::string& outputs) const
    {
        shell(filtertest::python() + " " ORVI_TEST_SOURCE_DIR
              "/tests/filter_output/audit_output.py " + model + " out " + outputs + " >audit.txt");
        return readAll(path("audit.txt"));
    }
    std::string errors() const { return readAll(path("dravo_filter.err.0000")); }
    std::string log() const { return readAll(path("dravo_filter.log.0000")); }
    void clean() const
    {
        std::filesystem::remove(path("dravo_filter.err.0000"));
        std::filesystem::remove(path("dravo_filter.log.0000"));
    }
};

// Every sub-volume of every step through the server's index reader and the
// importer, with the index's counts; the number of empty sub-volumes.
int expectLoads(const std::string& prefix, int fileType, bool threeD, int steps)
{
    FilterInfo info;
    // Plain EXPECT checks are used throughout because GoogleTest's ASSERT macros need a function
    // returning void, and this one returns a count. After a failure here the rest still runs.
    EXPECT_EQ(info.LoadPFI(prefix + ".pfi"), 0);
    EXPECT_EQ(info.fileType, fileType);
    EXPECT_EQ(info.numberOfComponents, 2);
    EXPECT_EQ(info.elementType, threeD ? 7 : 3);
    const int nvol = info.numberOfSubvolumes;
    orvi::SubvolumeIndex index;
    EXPECT_TRUE(index.open(prefix));
    std::vector<std::uint64_t> nodes, cells;
    // Both ends of the range are included. The counts come from the index, so the comparison below
    // checks the index and the data files against each other.
    EXPECT_TRUE(index.counts(0, nvol - 1, nodes, cells));
    int empty = 0;
    for (int s = 1; s <= steps; s++) {
        for (int v = 0; v < nvol; v++) {
            SCOPED_TRACE("type " + std::to_string(fileType) + " step " + std::to_string(s) +
                         " sub-volume " + std::to_string(v));
            std::string messages;
            const orvi::UnstructuredVolumeImporter volume =
                filtertest::loadSubVolume(prefix, fileType, s, v, nvol, messages);
            EXPECT_TRUE(volume.isSuccess()) << messages;
            EXPECT_EQ(volume.nnodes(), nodes[v]);
            EXPECT_EQ(volume.ncells(), cells[v]);
            if (volume.nnodes() == 0) {
                // The same sub-volumes are empty in every step, so they are counted in the first
                // one only.
                empty += s == 1 ? 1 : 0;
                continue;
            }
            EXPECT_EQ(volume.veclen(), 2u);
            if (threeD) {
                EXPECT_EQ(volume.cellType(), orvi::VolumeObjectBase::Hexahedra);
            }
            // Connections are local to the sub-volume: each must be below its own node count,
            // whatever the size of the whole grid.
            for (unsigned int c : volume.connections())
                EXPECT_LT(c, volume.nnodes());
        }
    }
    return empty;
}

TEST_F(FilterFldTest, EveryKindAuditsAndLoadsInEveryFileType)
{
    struct Case {
        const char* name;
        std::string options;
        bool threeD;
    };
    const Case cases[] = {
        {"uniform 3-D with extents", "--kind uniform --extents", true},
        {"uniform 3-D without extents", "--kind uniform --dims 5 4 3", true},
        // No extents: divided over the box of its coordinates.
        {"rectilinear 3-D from three files", "--kind rectilinear", true},
        // Divided in index space; the index carries its real box.
        {"irregular 3-D from one interleaved file", "--kind irregular --extents", true},
        {"irregular 3-D from three strided files", "--kind irregular --strided --dims 5 6 3", true},
        // Both variables node by node in one file, the coordinates by
        // item offsets: read by offset= and stride=.
        {"irregular 3-D read by offsets", "--kind irregular --offsets --dims 5 6 3", true},
        {"rectilinear 3-D, values read by offsets", "--kind rectilinear --offsets", true},
        {"irregular 2-D", "--kind irregular --dims 9 6", false},
        {"rectilinear 2-D with extents", "--kind rectilinear --extents --dims 6 7", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string outputs;
        int empty = 0;
        ASSERT_EQ(makeModel(c.options + " --layers 1 --prefix m"), 0);
        // Kept as the common part. Each file type gets its own parameter file, with its prefix and
        // type added at the end.
        const std::string params = readAll(path("m.txt"));
        for (int type = 0; type <= 2; type++) {
            SCOPED_TRACE("file type " + std::to_string(type));
            const std::string prefix = "t" + std::to_string(type);
            writeAll(path(prefix + ".txt"), params + "out_prefix=" + prefix + "\nfile_type=" +
                                                std::to_string(type) + "\n");
            ASSERT_EQ(convert(prefix + ".txt"), 0) << errors();
            EXPECT_EQ(errors(), "");
            // Collects " 0:t0 1:t1 2:t2", so one audit after the loop covers all three outputs of
            // the same model.
            outputs += " " + std::to_string(type) + ":" + prefix;
            empty += expectLoads(path("out/" + prefix), type, c.threeD, 3);
        }
        EXPECT_EQ(audit("m.npz", outputs), "audit ok\n");
        if (!c.threeD) {
            EXPECT_GT(empty, 0) << "a 2-D grid leaves octree leaves empty";
        }
        // The next case uses the prefixes t0 to t2 again, so its results must not mix with these.
        // The directory is made anew for the converter to write into.
        std::filesystem::remove_all(path("out"));
        std::filesystem::create_directory(path("out"));
    }
}

TEST_F(FilterFldTest, CoordinatesAreReadOnce)
{
    struct Case {
        const char* options;
        size_t reads;
    };
    // A 3-D irregular grid is divided in index space and read once after
    // the division; every other grid once before it.
    const Case cases[] = {
        {"--kind uniform", 0},
        {"--kind rectilinear", 1},
        {"--kind irregular --dims 7 5", 1},
        {"--kind irregular", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        // The reads are counted in the log, so lines of the previous case must be gone before this
        // run.
        clean();
        ASSERT_EQ(makeModel(std::string(c.options) + " --prefix m"), 0);
        ASSERT_EQ(convert("m.txt"), 0) << errors();
        const std::string text = log();
        size_t reads = 0;
        // Each search starts one character after the last hit, so the same line is not counted
        // twice.
        for (size_t at = text.find("|||| read geom data start."); at != std::string::npos;
             at = text.find("|||| read geom data start.", at + 1))
            reads++;
        EXPECT_EQ(reads, c.reads);
        EXPECT_EQ(audit("m.npz", "1:m"), "audit ok\n");
    }
}

TEST_F(FilterFldTest, BadInputEndsTheRunWithItsMessage)
{
    struct Case {
        const char* name;
        const char* options;
        std::string setup;
        std::string message;
    };
    // Each setup damages the freshly made files in one way. Twelve bytes are one node's three
    // floats: 120 nodes have 360 of them, and 357 remain. With three entries per node, a[4] is the
    // y of the second node. A value file loses 4 bytes for one node's single float.
    const Case cases[] = {
        {"missing coordinate file", "--kind irregular", "rm m_xyz.bin",
         "can not open ./m_xyz.bin (the coordinates): No such file or directory.\n"},
        {"coordinate file one node short", "--kind irregular",
         "head -c $(( $(stat -c %s m_xyz.bin) - 12 )) m_xyz.bin >c && mv c m_xyz.bin",
         "read error 357 != 360 ."},
        {"unknown data word", "--kind rectilinear", "sed -i 's/^data=float/data=int/' m.fld",
         "Not support data type : int\n"},
        // 4e9 nodes: refused before anything is allocated for them.
        {"grid beyond 32 bits", "--kind uniform",
         "sed -i 's/^dim1=.*/dim1=2000/; s/^dim2=.*/dim2=2000/; s/^dim3=.*/dim3=1000/' m.fld",
         "exceeds the limit"},
        // Node 2's y coordinate infinite: refused, named, before the division.
        {"infinite coordinate", "--kind irregular",
         filtertest::python() + " -c \"import numpy as np; a = np.fromfile('m_xyz.bin', '<f4'); "
                                "a[4] = np.inf; a.tofile('m_xyz.bin')\"",
         "m_xyz.bin : node 2 has the y coordinate inf, which is not a finite float.\n"},
        // Its variables are the kinds of one component.
        {"component 1", "--kind uniform", "echo component=1 >>m.txt",
         "component 1 does not exist: the model has 1 component.\n"},
        {"value file one node short", "--kind uniform",
         "head -c $(( $(stat -c %s m_00002.bin) - 4 )) m_00002.bin >c && mv c m_00002.bin",
         "read_variables_per_step error.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clean();
        // The model is made again for every case, which undoes the damage done by the setup of the
        // one before.
        ASSERT_EQ(makeModel(std::string(c.options) + " --prefix m"), 0);
        ASSERT_EQ(shell(c.setup), 0);
        EXPECT_EQ(convert("m.txt"), 1);
        EXPECT_NE(errors().find(c.message), std::string::npos) << errors();
        // The failed step is named as it is: no reader of another input.
        EXPECT_EQ(errors().find("read_ucdbin_geom"), std::string::npos) << errors();
        // The server reads the .pfi file to learn about a model, so a run that failed must not
        // leave one behind.
        EXPECT_FALSE(std::filesystem::exists(path("out/m.pfi")));
    }
    // The error file still belongs to the last case, because clean runs only at the start of a
    // round.
    EXPECT_NE(errors().find("read_variables_per_step error.\n"), std::string::npos);
}

}  // namespace

namespace {

using filtertest::filesOf;

// Adds runs of the MPI program to the single-process ones, on the same model files and in the same
// directory, so the results of both can be compared.
class FilterFldMpiTest : public FilterFldTest {
protected:
    int convertMpi(const std::string& params, int ranks) const
    {
        return shell(testsupport::mpiLaunch(MPIEXEC_EXE, ranks) + "'" DRAVO_FILTER_MPI_EXE "' " +
                     params + " >stdout.txt 2>stderr.txt");
    }
};

TEST_F(FilterFldMpiTest, TwoRanksWriteTheBytesOfOneProcess)
{
    const char* cases[] = {"--kind irregular", "--kind rectilinear --dims 5 4 6",
                           "--kind irregular --strided --dims 8 6",
                           "--kind irregular --offsets --dims 5 4 3"};
    for (const char* options : cases) {
        SCOPED_TRACE(options);
        ASSERT_EQ(makeModel(std::string(options) + " --layers 1 --prefix m"), 0);
        const std::string params = readAll(path("m.txt"));
        for (int type = 0; type <= 2; type++) {
            SCOPED_TRACE("file type " + std::to_string(type));
            // The two runs use the same prefix and type and therefore the same file names;
            // separate directories keep them apart for the comparison.
            for (const char* dir : {"out/one", "out/two"})
                std::filesystem::create_directories(path(dir));
            const std::string common = params + "file_type=" + std::to_string(type) + "\n";
            writeAll(path("one.txt"), common + "out_dir=out/one\n");
            // Both ranks share the sub-volumes: the second one writes
            // coordinates it only received.
            writeAll(path("two.txt"), common + "out_dir=out/two\nmpi_volume_div=2\nmpi_step_div=1\n");
            ASSERT_EQ(convert("one.txt"), 0) << errors();
            ASSERT_EQ(convertMpi("two.txt", 2), 0) << readAll(path("stderr.txt"));
            const auto one = filesOf(path("out/one"));
            // Without this, two empty directories would count as equal.
            EXPECT_GT(one.size(), 1u);
            EXPECT_TRUE(one == filesOf(path("out/two")));
            // The second rank worked but read no coordinate file.
            const std::string second = readAll(path("dravo_filter.log.0001"));
            EXPECT_NE(second.find(":::: time_step "), std::string::npos);
            EXPECT_EQ(second.find("read geom data start"), std::string::npos);
            // Removes out with both directories in it; create_directories at the top of the loop
            // makes them again. The second rank's log is deleted separately, since clean knows
            // only the files of rank 0.
            std::filesystem::remove_all(path("out"));
            clean();
            std::filesystem::remove(path("dravo_filter.log.0001"));
        }
    }
}

TEST_F(FilterFldMpiTest, AFailedReadOfRankZeroEndsTheJob)
{
    ASSERT_EQ(makeModel("--kind irregular --prefix m"), 0);
    // Cuts off the last node's three floats, so rank 0 finds 357 of the 360 it expects.
    ASSERT_EQ(shell("head -c $(( $(stat -c %s m_xyz.bin) - 12 )) m_xyz.bin >c && mv c m_xyz.bin"), 0);
    // The status is that of the MPI launcher, so only "not zero" is asked for. The call returns
    // once the whole job has ended, so the second rank must not go on waiting for coordinates.
    EXPECT_NE(convertMpi("m.txt", 2), 0);
    EXPECT_NE(errors().find("read error 357 != 360 ."), std::string::npos) << errors();
    EXPECT_FALSE(std::filesystem::exists(path("out/m.pfi")));
}

}  // namespace
