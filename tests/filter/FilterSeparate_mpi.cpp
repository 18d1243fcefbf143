// The element-type separation of the MPI build, run by mpirun on three
// processes over the four steps of the mixed model of gen_ucdbin.py: steps
// dealt round-robin (rank 0 steps 1 and 4, rank 1 step 2, rank 2 step 3,
// each logging the files it wrote), the temporaries checked by numpy, and
// node ids renumbered collectively to the same bytes.
#include "tests/filter/FilterTestSupport.h"

#include "filter/filter_comm.h"
#include "filter/filter_mesh.h"
#include "filter/filter_param.h"
#include "filter/filter_ranks.h"
#include "filter/filter_separate.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

using filtertest::readAll;

// Each rank runs the same single test: main starts the communicator and copies its size and the
// rank into the two globals here, since resetFilterState puts numpe and mype back to one process.
// Rank 0 makes the scratch directory and the models, the ranks separate the steps together, and
// each then checks its own log. The broadcast, the barriers and separate_files are joint calls, so
// every rank has to reach them in the same order.
int g_numpe = 1, g_mype = 0;

// The scratch directory of rank 0, known to every rank.
std::string sharedScratch()
{
    // The zero fill and the copy of at most 511 characters keep the buffer terminated. If rank 0
    // made no directory, the empty name is broadcast and the test stops on every rank.
    char dir[512] = {};
    if (g_mype == 0) {
        const std::string made = testsupport::makeScratchDir("filter_separate_mpi");
        std::strncpy(dir, made.c_str(), sizeof dir - 1);
    }
    EXPECT_EQ(filter_bcast(dir, sizeof dir, 0, FILTER_COMM_WORLD), 0);
    return dir;
}

void useModel(const std::string& dir, const std::string& prefix, const std::string& out)
{
    // The reset comes first because it sets numpe to 1 and mype to 0; the true values are put back
    // right after it.
    filtertest::resetFilterState();
    numpe = g_numpe;
    mype = myrank = g_mype;
    // resetFilterState leaves m_types alone, so counts of an earlier separation would carry over
    // without this.
    std::memset(m_types, 0, sizeof m_types);
    std::strcpy(Fparam.in_dir, dir.c_str());
    std::strcpy(Fparam.in_prefix, prefix.c_str());
    std::strcpy(Fparam.in_suffix, ".bin");
    std::strcpy(Fparam.format, "%05d");
    std::strcpy(Fparam.out_dir, (dir + "/" + out).c_str());
    std::strcpy(Fparam.out_prefix, "m");
    Fparam.start_step = 1;
    Fparam.end_step = 4;
    Fparam.blocksize = 1024000;
    Fparam.mult_element_type = 1;
    m_elementsize = ucd_elementsize;
    m_ucdbin = 1;
    m_multi_element = 1;
}

TEST(FilterSeparateMpi, StepsAreDealtRoundRobinOverTheRanks)
{
    ASSERT_EQ(g_numpe, 3);
    const std::string dir = sharedScratch();
    ASSERT_FALSE(dir.empty());
    if (g_mype == 0) {
        ASSERT_EQ(std::system((filtertest::python() + " " ORVI_TEST_SOURCE_DIR
                               "/tests/filter/readers/gen_ucdbin.py " + dir + " >/dev/null")
                                  .c_str()),
                  0);
        std::filesystem::create_directory(dir + "/out");
        std::filesystem::create_directory(dir + "/ids");
    }
    ::setenv("FILTER_LOGFILE", (dir + "/log").c_str(), 1);
    ::setenv("FILTER_ERRFILE", (dir + "/err").c_str(), 1);
    // Ranks 1 and 2 wait here until rank 0 has generated the models and the output directories.
    ASSERT_EQ(filter_barrier(FILTER_COMM_WORLD), 0);

    useModel(dir, "solid_", "out");
    ASSERT_EQ(separate_files(), 0);
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, ".%04d", g_mype);
    const std::string log = readAll(dir + "/log" + suffix);
    for (int step = 1; step <= 4; step++) {
        SCOPED_TRACE("rank " + std::to_string(g_mype) + " step " + std::to_string(step));
        // Step 4 gives (4 - 1) % 3 = 0 and so belongs to rank 0; step 3 gives 2.
        const bool mine = (step - 1) % 3 == g_mype;
        const std::string started = " <><> time_step " + std::to_string(step) + " start.\n";
        // The comparison works both ways: a rank must log its own steps and must not log those of
        // another.
        EXPECT_EQ(log.find(started) != std::string::npos, mine) << log;
        for (int type : {4, 6, 7}) {
            char line[1024];
            std::snprintf(line, sizeof line, " |||| filename          : %s/out/%02d-m%05d.bin\n",
                          dir.c_str(), type, step);
            EXPECT_EQ(log.find(line) != std::string::npos, mine) << line;
        }
    }
    // Every temporary exists once separate_files returns on any rank.
    if (g_mype == 2) {
        // Rank 2 wrote step 3 alone, so this check passes only if the call also waited for the
        // files of ranks 0 and 1.
        EXPECT_EQ(std::system((filtertest::python() + " " ORVI_TEST_SOURCE_DIR
                               "/tests/filter/check_temporaries.py " + dir + "/solid_.npz " +
                               dir + "/out m .bin 1 2 3 4 >" + dir + "/check.txt")
                                  .c_str()),
                  0);
        EXPECT_EQ(readAll(dir + "/check.txt"), "temporaries ok\n");
    }

    // Node ids renumbered over the ranks give the same files.
    useModel(dir, "solidid_", "ids");
    ASSERT_EQ(separate_files(), 0);
    if (g_mype == 0) {
        int files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir + "/out")) {
            const std::string name = entry.path().filename();
            EXPECT_EQ(readAll(dir + "/ids/" + name), readAll(entry.path())) << name;
            files++;
        }
        // Three types times four steps; the count keeps an empty directory from passing the loop
        // unnoticed.
        EXPECT_EQ(files, 12);
    }
    EXPECT_EQ(readAll(dir + "/err" + std::string(suffix)), "");
    // No rank may still be reading its error file when rank 0 removes the directory.
    ASSERT_EQ(filter_barrier(FILTER_COMM_WORLD), 0);
    if (g_mype == 0) {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (filter_comm_start(&argc, &argv) != 0)
        return 1;
    // Taken after filter_comm_start and before the first test resets the filter's globals.
    g_numpe = numpe;
    g_mype = mype;
    const int result = RUN_ALL_TESTS();
    filter_comm_end();
    return result;
}
