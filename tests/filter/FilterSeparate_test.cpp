// The element-type separation in one process, over the mixed models of
// gen_ucdbin.py: which temporaries a model gives, what the UCD reader makes
// of them, their layout read by numpy, the renumbering of node ids, and the
// failures that end it.
#include "tests/filter/FilterTestSupport.h"

#include "filter/filter_mesh.h"
#include "filter/filter_model.h"
#include "filter/filter_param.h"
#include "filter/filter_separate.h"
#include "filter/filter_subvolume.h"
#include "filter/readers/filter_ucdbin.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

using filtertest::readAll;

// Small generated models are split into one temporary per element type and step, and the results
// are checked by reading them back, by comparing directories or by running the filter programs.
// SetUp fills a fresh scratch directory, and useModel resets the filter's globals and points its
// parameters at one model, so it has to precede each separate_files call made in this process. To
// read a temporary back, a test clears the model, calls set_type_pass_prefixes, reads the
// geometry, allocates the step tables and only then reads a step. The tests of the MPI program
// take their parameters from a text file instead and look at its logs, exit status and output.
class FilterSeparateTest : public filtertest::ScratchTest {
protected:
    void SetUp() override
    {
        // The base class creates m_dir, which path and shell both need.
        ScratchTest::SetUp();
        std::filesystem::create_directory(path("out"));
        ASSERT_EQ(shell(filtertest::python() + " " ORVI_TEST_SOURCE_DIR
                        "/tests/filter/readers/gen_ucdbin.py . >/dev/null"),
                  0);
    }
    // The parameters of a run over PREFIX%05d.bin, steps 1..steps, into OUT
    // under the output prefix "m"; the model and m_types emptied.
    void useModel(const std::string& prefix, int steps, const std::string& out = "out")
    {
        filtertest::resetFilterState();
        std::memset(m_types, 0, sizeof m_types);
        std::strcpy(Fparam.in_dir, m_dir.c_str());
        std::strcpy(Fparam.in_prefix, prefix.c_str());
        std::strcpy(Fparam.in_suffix, ".bin");
        std::strcpy(Fparam.format, "%05d");
        std::strcpy(Fparam.out_dir, path(out).c_str());
        // Both directories are the same here, so one listing shows temporaries and final output
        // together.
        std::strcpy(Fparam.tmp_dir, path(out).c_str());
        std::strcpy(Fparam.out_prefix, "m");
        Fparam.start_step = 1;
        Fparam.end_step = steps;
        Fparam.blocksize = 1024000;
        Fparam.mult_element_type = 1;
        Fparam.temp_delete = 1;
        m_elementsize = ucd_elementsize;
        m_ucdbin = 1;
        m_multi_element = 1;
    }
    // A set compares independently of the order in which the directory is iterated.
    std::set<std::string> filesIn(const std::string& dir) const
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path(dir)))
            names.insert(entry.path().filename());
        return names;
    }
    // Allocates what the step reader fills, as the driver does.
    void allocateStepTables()
    {
        // One cell for each step and value: steps 1 to 2 with five values per node make 10. The
        // counts come from the geometry, so read_ucdbin_geom has to run before this.
        const size_t cells = size_t(Fparam.end_step - Fparam.start_step + 1) * size_t(m_nkinds);
        // Holds one step at a time, node by node, so value j of node k is at m_nkinds * k + j; the
        // prism file needs 6 * 5 = 30 floats.
        m_values = static_cast<float*>(std::calloc(size_t(m_nnodes * m_nkinds), sizeof(float)));
        m_value_min = static_cast<float*>(std::calloc(cells, sizeof(float)));
        m_value_max = static_cast<float*>(std::calloc(cells, sizeof(float)));
        mt_nulldata = static_cast<float*>(std::calloc(cells, sizeof(float)));
        mt_nullflag = static_cast<int*>(std::calloc(cells, sizeof(int)));
    }
};

TEST_F(FilterSeparateTest, TwoTetrahedraAndAPrismReadBackAsModelsOfOneType)
{
    useModel("tetprism_", 2);
    ASSERT_EQ(separate_files(), 0) << errText();
    // Two steps times two types; the type number leads each name.
    EXPECT_EQ(filesIn("out"), (std::set<std::string>{"04-m00001.bin", "04-m00002.bin",
                                                      "06-m00001.bin", "06-m00002.bin"}));
    // Only the type counts survive; the model is released.
    EXPECT_EQ(std::vector<int>(m_types, m_types + 16),
              (std::vector<int>{0, 0, 0, 0, 2, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(m_nnodes, 0);
    EXPECT_EQ(m_coords, nullptr);
    EXPECT_EQ(m_values, nullptr);
    EXPECT_EQ(m_subvolume_nodes, nullptr);

    // The model (gen_ucdbin.py): elements tet [5 6 7 0], prism [2 4 1 6 7 5],
    // tet [1 2 4 3] (0-based positions) of materials 7, 42 and 9; step 2's
    // rho is 1, 2, 3 by element, averaged onto each node.
    const float xyz[8][3] = {{0.3F, 0.3F, 2}, {0, 0, 0}, {1, 0, 0}, {0.3F, 0.3F, -1},
                             {0, 1, 0},       {0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
    // What one temporary should contain; connections are 1-based positions within that file, while
    // nodes are 0-based positions in the whole model.
    struct Case {
        int type;
        std::vector<int> nodes;  // model positions, ascending
        std::vector<int> materials, connections;
        std::vector<float> rho;
    };
    // The prism [2 4 1 6 7 5] uses nodes 1 2 4 5 6 7, so node 2 becomes number 2, node 4 number 3
    // and node 1 number 1, giving 2 3 1 5 6 4. Rho is averaged over the whole model before the
    // split: node 1 touches the prism and the last tet, (2 + 3) / 2 = 2.5, although the prism's
    // own value is 2. Node 0 touches the first tet alone and keeps 1.
    const Case cases[] = {
        {6, {1, 2, 4, 5, 6, 7}, {42}, {2, 3, 1, 5, 6, 4}, {2.5F, 2.5F, 2.5F, 1.5F, 1.5F, 1.5F}},
        {4, {0, 1, 2, 3, 4, 5, 6, 7}, {7, 9}, {6, 7, 8, 1, 2, 3, 5, 4},
         {1, 2.5F, 2.5F, 3, 2.5F, 1.5F, 1.5F, 1.5F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        // The model of the previous type has to go before the next one is read.
        initialize_memory();
        initialize_value();
        // The base prefix is passed in because Fparam.out_prefix already carries a type after the
        // first pass; the second pass must give "04-m", with no trace of "06-".
        ASSERT_EQ(set_type_pass_prefixes(c.type, "m"), 0);
        EXPECT_STREQ(Fparam.in_dir, path("out").c_str());
        EXPECT_EQ(std::string(Fparam.out_prefix), "0" + std::to_string(c.type) + "-m");
        ASSERT_EQ(read_ucdbin_geom(), 0) << errText();
        const int64_t n = int64_t(c.nodes.size()), e = int64_t(c.materials.size());
        ASSERT_EQ(m_nnodes, n);
        ASSERT_EQ(m_nelements, e);
        EXPECT_EQ(m_headfoot, 0);
        EXPECT_EQ(m_desctype, 1);
        EXPECT_EQ(m_datatype, 1);
        // The temporaries number their nodes by position, so the reader needs no search by node
        // id.
        EXPECT_EQ(Fparam.nodesearch, 0);
        // useModel set this to 1; a temporary has one type, so it must read as an ordinary model.
        EXPECT_EQ(Fparam.mult_element_type, 0);
        EXPECT_EQ(m_element_type, c.type);
        EXPECT_EQ(m_nnodecomponents, 3);
        EXPECT_EQ(m_nelemcomponents, 0);
        EXPECT_EQ(m_nkinds, 5);
        std::vector<int> ids(static_cast<size_t>(e));
        // Element ids restart at 1 in each file: the tets are the first and third elements of the
        // model but get ids 1 and 2.
        for (int64_t i = 0; i < e; i++)
            ids[size_t(i)] = int(i + 1);
        EXPECT_EQ(std::vector<int>(m_elementids, m_elementids + e), ids);
        EXPECT_EQ(std::vector<int>(m_materials, m_materials + e), c.materials);
        EXPECT_EQ(std::vector<int>(m_connections, m_connections + m_connectsize), c.connections);
        // Node k of the file is compared with the model node it came from, which shows that the
        // coordinates moved together with the renumbering.
        for (int64_t k = 0; k < n; k++) {
            for (int a = 0; a < 3; a++)
                EXPECT_EQ(m_coords[3 * k + a], xyz[c.nodes[size_t(k)]][a]) << "node " << k;
        }
        allocateStepTables();
        ASSERT_EQ(read_ucdbin_data(2), 0) << errText();
        EXPECT_EQ(m_stepn, 2);
        EXPECT_EQ(m_stept, 2.5F);
        for (int64_t k = 0; k < n; k++) {
            // The first value of each node is its position in the whole model, so the prism file's
            // third node holds 4. A value row attached to the wrong node would show here.
            EXPECT_EQ(m_values[5 * k], float(c.nodes[size_t(k)])) << "nid of node " << k;
            EXPECT_EQ(m_values[5 * k + 4], c.rho[size_t(k)]) << "rho of node " << k;
        }
    }
}

TEST_F(FilterSeparateTest, TemporariesFollowTheLayoutAndNeedNoNodeIds)
{
    useModel("solid_", 4, "out");
    ASSERT_EQ(separate_files(), 0) << errText();
    EXPECT_EQ(shell(filtertest::python() + " " ORVI_TEST_SOURCE_DIR
                    "/tests/filter/check_temporaries.py solid_.npz out m .bin 1 2 3 4 "
                    ">check.txt"),
              0);
    EXPECT_EQ(readAll(path("check.txt")), "temporaries ok\n");
    // Three types times four steps.
    EXPECT_EQ(filesIn("out").size(), 12u);

    // Node ids 1000 + 3n are renumbered once, before the types are split.
    std::filesystem::create_directory(path("ids"));
    // A directory of its own is needed, since both runs give their temporaries the same names.
    useModel("solidid_", 4, "ids");
    ASSERT_EQ(separate_files(), 0) << errText();
    // The renumbering turns the search by node id off for everything that follows.
    EXPECT_EQ(Fparam.nodesearch, 0);
    // Equal name sets come first, so that the byte comparison below covers the files of both
    // directories.
    ASSERT_EQ(filesIn("ids"), filesIn("out"));
    for (const std::string& name : filesIn("out"))
        EXPECT_EQ(readAll(path("ids/" + name)), readAll(path("out/" + name))) << name;
}

TEST_F(FilterSeparateTest, AModelOfOneTypeIsCopiedWhole)
{
    ASSERT_EQ(shell(filtertest::python() + " " ORVI_TEST_SOURCE_DIR
                    "/scripts/make_example_model.py . >/dev/null"),
              0);
    useModel("model_", 3);
    ASSERT_EQ(read_ucdbin_geom(), 0);
    // Copied out because the next useModel releases the arrays; these are the values the temporary
    // must reproduce.
    const std::vector<float> coords(m_coords, m_coords + 3 * m_nnodes);
    const std::vector<int> connections(m_connections, m_connections + m_connectsize);
    // The direct read left a model loaded and its state set, so the separation starts from a fresh
    // reset.
    useModel("model_", 3);
    ASSERT_EQ(separate_files(), 0) << errText();
    EXPECT_EQ(filesIn("out"),
              (std::set<std::string>{"07-m00001.bin", "07-m00002.bin", "07-m00003.bin"}));
    initialize_memory();
    initialize_value();
    ASSERT_EQ(set_type_pass_prefixes(7, "m"), 0);
    ASSERT_EQ(read_ucdbin_geom(), 0) << errText();
    EXPECT_EQ(std::vector<float>(m_coords, m_coords + 3 * m_nnodes), coords);
    EXPECT_EQ(std::vector<int>(m_connections, m_connections + m_connectsize), connections);
}

// A failure returns 255 with its messages, releases the model and removes
// the temporaries written so far, unless temp_delete is 0.
TEST_F(FilterSeparateTest, FailuresReturn255WithTheirMessageAndReleaseTheModel)
{
    struct Case {
        const char* name;
        std::string setup;
        std::string out;
        std::vector<std::string> messages;
        int tempDelete;
        std::set<std::string> left;  // in out/
    };
    // Within a step, type 4 is written before type 6, so with /dev/full behind 06-m00002.bin three
    // temporaries are complete when the write fails. They are the ones left when temp_delete is 0.
    // With the step 2 file missing, those of step 1 already exist, and the empty set shows that
    // they were removed.
    const Case cases[] = {
        {"missing output directory", "", "missing",
         {"can not open " + path("missing/04-m00001.bin") + ".\n", "write_ucdbin error.\n"}, 1, {}},
        {"missing step file", "rm tetprism_00002.bin", "out", {"read_ucdbin_data error.\n"}, 1, {}},
        // A binary model names the binary reader.
        {"missing model", "rm tetprism_00001.bin", "out",
         {"tetprism_00001.bin .\n read_ucdbin_geom error.\n"}, 1, {}},
        {"disk full", "ln -s /dev/full out/06-m00002.bin", "out",
         {"can not write " + path("out/06-m00002.bin") + ".\n", "write_ucdbin error.\n"}, 1, {}},
        {"disk full, temporaries kept", "ln -s /dev/full out/06-m00002.bin", "out",
         {"can not write " + path("out/06-m00002.bin") + ".\n"}, 0,
         {"04-m00001.bin", "06-m00001.bin", "04-m00002.bin"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Earlier cases delete step files, so the models are generated again for each one.
        ASSERT_EQ(shell(filtertest::python() + " " ORVI_TEST_SOURCE_DIR
                        "/tests/filter/readers/gen_ucdbin.py . >/dev/null"),
                  0);
        if (!c.setup.empty()) {
            ASSERT_EQ(shell(c.setup), 0);
        }
        useModel("tetprism_", 2, c.out);
        // Set after useModel, which puts it to 1.
        Fparam.temp_delete = static_cast<signed char>(c.tempDelete);
        EXPECT_EQ(separate_files(), 255);
        const std::string errors = errText();
        for (const std::string& message : c.messages)
            EXPECT_NE(errors.find(message), std::string::npos) << errors;
        // The failure must not be reported under the name of the ASCII reader.
        EXPECT_EQ(errors.find("read_ucd_ascii_geom"), std::string::npos) << errors;
        EXPECT_EQ(m_nnodes, 0);
        EXPECT_EQ(m_coords, nullptr);
        EXPECT_EQ(m_values, nullptr);
        // The cut temporary goes in any case.
        EXPECT_EQ(filesIn("out"), c.left);
        // Removed so that a message of this case cannot satisfy the next one.
        std::filesystem::remove(path("err.0000"));
        // The next case expects an exact list, and ln -s would fail over a leftover name.
        // remove_all deletes a link itself, not what it points to.
        std::filesystem::remove_all(path("out"));
        std::filesystem::create_directory(path("out"));
    }
}

// dravo_filter_mpi on three processes over four steps: each rank logs the
// temporaries of its own steps (rank 0 steps 1 and 4), and the data sets
// are those of dravo_filter, with no temporary left.
TEST_F(FilterSeparateTest, TheMpiBuildDealsTheStepsAndWritesTheSameDataSets)
{
    // Both programs get the same parameters apart from out_dir, so a difference in the data sets
    // can only come from the program or its process count.
    const std::string params = "in_dir=.\nin_prefix=solid_\nin_suffix=.bin\nformat=%05d\n"
                               "start_step=1\nend_step=4\nout_prefix=m\nn_layer=1\n"
                               "file_type=2\nmulti_element_type=1\n";
    std::filesystem::create_directory(path("one"));
    filtertest::writeAll(path("p.txt"), params + "out_dir=out\n");
    filtertest::writeAll(path("one.txt"), params + "out_dir=one\n");
    ::unsetenv("FILTER_LOGFILE");
    ::unsetenv("FILTER_ERRFILE");
    // The one-process run supplies the reference that the MPI output is compared with.
    ASSERT_EQ(shell("'" DRAVO_FILTER_EXE "' one.txt >one.log 2>&1"), 0);
    ASSERT_EQ(shell(testsupport::mpiLaunch(DRAVO_MPIEXEC, 3) + "'" DRAVO_FILTER_MPI_EXE
                    "' p.txt >mpi.txt 2>&1"),
              0)
        << readAll(path("mpi.txt"));
    for (int rank = 0; rank < 3; rank++) {
        const std::string log = readAll(path("dravo_filter.log.000" + std::to_string(rank)));
        for (int step = 1; step <= 4; step++) {
            for (int type : {4, 6, 7}) {
                char line[64];
                std::snprintf(line, sizeof line, " |||| filename          : out/%02d-m%05d.bin\n",
                              type, step);
                // As in a separation run directly, step 4 goes back to rank 0, since (4 - 1) % 3 =
                // 0; a line in the log of any other rank fails too.
                EXPECT_EQ(log.find(line) != std::string::npos, (step - 1) % 3 == rank)
                    << "rank " << rank << ":" << line;
            }
        }
        EXPECT_EQ(readAll(path("dravo_filter.err.000" + std::to_string(rank))), "");
    }
    const std::set<std::string> names = filesIn("out");
    EXPECT_EQ(names, filesIn("one"));
    // This makes 21; the twelve temporaries, if left behind, would raise it to 33.
    EXPECT_EQ(names.size(), 3u * (1 + 2 + 4));  // per type: index, geometry, four steps
    for (const std::string& name : names)
        EXPECT_EQ(readAll(path("out/" + name)), readAll(path("one/" + name))) << name;
}

// One process's separation fails (its step's file is cut short) while the
// others succeed, with the temporaries of an earlier run in the output
// directory: the job ends with the failing rank's reason on standard error
// alone, nothing is converted, and every temporary this run wrote is gone;
// those of the failed step, which this run never wrote, stay.
TEST_F(FilterSeparateTest, AFailureOnOneRankEndsTheMpiJob)
{
    // Run in this process with the models still whole, to leave the twelve temporaries of an
    // earlier run.
    useModel("solid_", 4);
    ASSERT_EQ(separate_files(), 0) << errText();
    ASSERT_EQ(filesIn("out").size(), 12u);
    // Cut only after the first run has read it. Step 2 belongs to rank 1, so that rank fails while
    // ranks 0 and 2 have valid input.
    ASSERT_EQ(shell("head -c 50 solid_00002.bin >cut && mv cut solid_00002.bin"), 0);
    filtertest::writeAll(path("p.txt"),
                         "in_dir=.\nin_prefix=solid_\nin_suffix=.bin\nformat=%05d\n"
                         "start_step=1\nend_step=4\nout_dir=out\nout_prefix=m\nn_layer=1\n"
                         "file_type=2\nmulti_element_type=1\n");
    ::unsetenv("FILTER_LOGFILE");
    ::unsetenv("FILTER_ERRFILE");
    const int status = shell(testsupport::mpiLaunch(DRAVO_MPIEXEC, 3) + "'" DRAVO_FILTER_MPI_EXE
                             "' p.txt >mpi.txt 2>mpi.err");
    EXPECT_NE(status, 0);
    // 124 is the status timeout gives for a command it had to stop, which tells a deadlock from a
    // job that ended with an error.
    EXPECT_NE(status, 124) << "the job hung";
    const std::string errors = readAll(path("dravo_filter.err.0001"));
    EXPECT_NE(errors.find("read_ucdbin_data error.\n"), std::string::npos) << errors;
    EXPECT_NE(errors.find("separate_files error.\n"), std::string::npos) << errors;
    const std::string reports = readAll(path("mpi.err"));
    // Of the 50 bytes kept, 11 are consumed before the title record, hence 39 left.
    const std::string line = "dravo_filter_mpi: rank 1: ./solid_00002.bin : file too short for the "
                             "title record : 70 bytes needed, 39 left; details in "
                             "./dravo_filter.err.0001\n";
    EXPECT_NE(reports.find(line), std::string::npos) << reports;
    // The first and last occurrence coincide, so just one rank reports; the check above has
    // already ruled out that there is none.
    EXPECT_EQ(reports.find("dravo_filter_mpi: "), reports.rfind("dravo_filter_mpi: ")) << reports;
    // Steps 1, 3 and 4 were written again by ranks 0 and 2 and then removed, nine files in all;
    // the three of step 2 still date from the first run.
    EXPECT_EQ(filesIn("out"),
              (std::set<std::string>{"04-m00002.bin", "06-m00002.bin", "07-m00002.bin"}));
}

TEST_F(FilterSeparateTest, RemovingATemporaryIsChecked)
{
    useModel("tetprism_", 2);
    // The content does not matter, as the file is found by the name built from step 2, type 6 and
    // prefix "m".
    filtertest::writeAll(path("out/06-m00002.bin"), "x");
    EXPECT_EQ(remove_type_temporary(2, 6, "m"), 0);
    EXPECT_FALSE(std::filesystem::exists(path("out/06-m00002.bin")));
    EXPECT_EQ(errText(), "");
    // The file is gone by now, so the same call has to return 255 and leave a warning that names
    // the path.
    EXPECT_EQ(remove_type_temporary(2, 6, "m"), 255);
    EXPECT_NE(errText().find("warning: can not remove the temporary " +
                             path("out/06-m00002.bin")),
              std::string::npos)
        << errText();
}

}  // namespace
