// The process split's rules without MPI: the plan for given counts, the
// shares a process of a given place in the groups handles, and the
// assembly of grouped files from their step pieces.
#include "FilterTestSupport.h"
#include "filter/filter_mesh.h"
#include "filter/filter_param.h"
#include "filter/filter_ranks.h"
#include "filter/filter_subvolume.h"

#include "filter/filter_split.h"
#include "filter/filter_write.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// These tests pin down how work is divided among processes, with plain numbers in place of MPI.
// plan_split is checked as a function of its arguments; the shares are checked by writing group
// sizes and places straight into the globals that share_volumes, share_files and in_step_share
// depend on. The assembly tests build on the same grouping: they write small pieces per file and
// step, then compare the joined file byte by byte. The group ranges have to be set before any
// share or piece is worked out.
TEST(FilterSplitPlan, WorkedExamples)
{
    struct Case {
        const char* name;
        int processes, volumes, steps, file_type, volume_div, step_div, mpi_div;
        bool ok;
        int working, block;
        bool blocks_share_volumes;
        int chosen;
    };
    // With 10 processes and 4 steps, two whole blocks of 4 fit, so 8 work and 2 stay idle. Fewer
    // processes than a block all work, as with 4 processes and 9 steps. For 12 processes with 8
    // sub-volumes and 5 steps, blocks of 8 leave 4 idle and blocks of 5 leave 2, so steps win;
    // with 7 steps 5 would be idle and sub-volumes win. File type 1 takes sub-volumes although
    // steps would leave fewer idle. Explicit factors 2 and 3 need 6 processes, so 5 are refused.
    const Case cases[] = {
        {"10 ranks, 4 steps, mpi_div 2", 10, 8, 4, 0, -1, -1, 2, true, 8, 4, false, 2},
        {"10 ranks, mpi_div 1, 8 sub-volumes", 10, 8, 4, 0, -1, -1, 1, true, 8, 8, true, 1},
        {"6 ranks as 2 x 3", 6, 8, 4, 0, 2, 3, 2, true, 6, 2, true, 2},
        {"5 ranks with 2 x 3", 5, 8, 4, 0, 2, 3, 2, false, 0, 0, false, 0},
        {"one explicit factor alone is automatic", 4, 8, 4, 0, 2, -1, 1, true, 4, 8, true, 1},
        {"mpi_div 0, file type 1", 12, 8, 5, 1, -1, -1, 0, true, 8, 8, true, 1},
        {"mpi_div 0, 12 ranks, 8 sub-volumes, 5 steps", 12, 8, 5, 0, -1, -1, 0, true, 10, 5, false, 2},
        {"mpi_div 0, 12 mod 8 < 12 mod 5", 12, 8, 7, 0, -1, -1, 3, true, 8, 8, true, 1},
        {"more steps than processes: all work", 4, 8, 9, 0, -1, -1, 2, true, 4, 9, false, 2},
        {"one sub-volume shared by volumes", 3, 1, 4, 0, -1, -1, 1, true, 3, 1, true, 1},
        {"one process", 1, 8, 3, 2, -1, -1, 2, true, 1, 3, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SplitPlan plan;
        ASSERT_EQ(plan_split(c.processes, c.volumes, c.steps, c.file_type, c.volume_div, c.step_div,
                             c.mpi_div, &plan),
                  c.ok);
        // A refused split leaves no plan to compare.
        if (!c.ok)
            continue;
        EXPECT_EQ(plan.working, c.working);
        EXPECT_EQ(plan.block, c.block);
        EXPECT_EQ(plan.blocks_share_volumes, c.blocks_share_volumes);
        // The plan holds the division finally chosen, 1 or 2, even where 0 or 3 was asked for.
        EXPECT_EQ(plan.mpi_div, c.chosen);
    }
}

class FilterShares : public filtertest::ScratchTest {
protected:
    void TearDown() override
    {
        // resetFilterState does not touch these, so without this a place set by one test would
        // carry over into the next.
        numpe_f = numpe_s = numpe_v = mpidiv_s = mpidiv_v = 1;
        mype_f = mype_s = mype_v = 0;
        ScratchTest::TearDown();
    }
    // 8 sub-volumes in 3 grouped files: 0..2, 3..5, 6..7.
    void groupFiles()
    {
        m_nvolumes = 8;
        Fparam.file_type = 1;
        Fparam.out_num = 3;
        // Reads the three values set above; 8 = 3 * 2 + 2, so the first two files take one
        // sub-volume more than the last.
        ASSERT_EQ(set_group_ranges(), 0);
    }
};

TEST_F(FilterShares, OneProcessHandlesEverything)
{
    groupFiles();
    for (Share s : {Share::Counting, Share::Geometry, Share::Value}) {
        EXPECT_EQ(share_volumes(s), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
        EXPECT_EQ(share_files(s), (std::vector<int>{0, 1, 2}));
    }
    // With a step group of one, every step from start_step on is in the share.
    Fparam.start_step = 3;
    for (int step : {3, 4, 9})
        EXPECT_TRUE(in_step_share(step));
    EXPECT_TRUE(is_reader());
}

TEST_F(FilterShares, RulesByPlaceInTheGroups)
{
    struct Case {
        const char* name;
        int file_type, numpe_f, mype_f, numpe_s, mype_s, numpe_v, mype_v;
        std::vector<int> counting, geometry, value, steps;
        bool reader;
    };
    // Steps 1..5; mpidiv_s and mpidiv_v equal the group sizes.
    const Case cases[] = {
        {"volumes shared, file type 0", 0, 4, 2, 1, 0, 4, 2, {2, 6}, {2, 6}, {2, 6}, {1, 2, 3, 4, 5}, false},
        {"volumes shared, grouped files", 1, 2, 1, 1, 0, 2, 1, {3, 4, 5}, {3, 4, 5}, {3, 4, 5}, {1, 2, 3, 4, 5}, false},
        {"steps shared, file type 2", 2, 8, 5, 4, 1, 2, 1, {5}, {5}, {1, 3, 5, 7}, {2}, false},
        // Counting by sub-volume over all working ranks, geometry by files
        // over all, values by files within the volume group.
        {"steps shared, grouped files", 1, 6, 4, 3, 2, 2, 0, {4}, {}, {0, 1, 2, 6, 7}, {3}, true},
        {"steps shared, grouped files, rank 1", 1, 6, 1, 3, 1, 2, 0, {1, 7}, {3, 4, 5}, {0, 1, 2, 6, 7}, {2, 5}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_nvolumes = 8;
        Fparam.file_type = static_cast<signed char>(c.file_type);
        Fparam.out_num = 3;
        ASSERT_EQ(set_group_ranges(), 0);
        Fparam.start_step = 1;
        numpe_f = c.numpe_f;
        mype_f = c.mype_f;
        numpe_s = mpidiv_s = c.numpe_s;
        mype_s = c.mype_s;
        numpe_v = mpidiv_v = c.numpe_v;
        mype_v = c.mype_v;
        EXPECT_EQ(share_volumes(Share::Counting), c.counting);
        EXPECT_EQ(share_volumes(Share::Geometry), c.geometry);
        EXPECT_EQ(share_volumes(Share::Value), c.value);
        std::vector<int> steps;
        for (int s = 1; s <= 5; s++)
            if (in_step_share(s))
                steps.push_back(s);
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(is_reader(), c.reader);
    }
}

// Grouped files of two steps assembled from ".tmp0" and ".tmp1" pieces.
class FilterAssembly : public FilterShares {
protected:
    void SetUp() override
    {
        FilterShares::SetUp();
        // Has to precede the writing of the pieces, since values takes each file's range from
        // m_vol_sta and m_vol_end.
        groupFiles();
        std::snprintf(Fparam.out_dir, sizeof Fparam.out_dir, "%s", m_dir.c_str());
        std::snprintf(Fparam.out_prefix, sizeof Fparam.out_prefix, "g");
        Fparam.component = -1;
        Fparam.start_step = 1;
        Fparam.end_step = 2;
        m_nkinds = 1;
        m_nodes_per_subvolume = static_cast<unsigned int*>(std::calloc(8, sizeof(unsigned int)));
        for (int v = 0; v < 8; v++)
            m_nodes_per_subvolume[v] = v % 3;  // 0, 1, 2, 0, 1, 2, 0, 1 nodes
        for (int g = 0; g < 3; g++) {
            // One ".tmp0" piece per file holds what comes before the values, and one ".tmp1" piece
            // per step holds that step's values.
            filtertest::writeAll(name(g, ".tmp0"), "head" + std::to_string(g));
            for (int s = 1; s <= 2; s++)
                filtertest::writeAll(piece(g, s), values(g, s));
        }
    }
    std::string name(int g, const std::string& suffix) const
    {
        return path("g_000000" + std::to_string(g + 1) + "_0000003" + suffix);
    }
    // File 1 in step 2 gives g_0000002_0000003-00002.tmp1; g counts from 0, the name from 1.
    std::string piece(int g, int s) const
    {
        return name(g, "-0000" + std::to_string(s) + ".tmp1");
    }
    // The float bytes of file g's sub-volumes in step s.
    std::string values(int g, int s) const
    {
        std::string bytes;
        for (int v = m_vol_sta[g]; v <= m_vol_end[g]; v++)
            for (unsigned int n = 0; n < m_nodes_per_subvolume[v]; n++) {
                // Step, sub-volume and node can each be read off the number: step 2, sub-volume 5,
                // node 1 gives 251. No two values are equal, so a piece joined in the wrong order
                // changes the bytes.
                const float f = 100.0f * s + 10.0f * v + n;
                bytes.append(reinterpret_cast<const char*>(&f), 4);
            }
        return bytes;
    }
};

TEST_F(FilterAssembly, AppendsEveryStepAndLeavesNoPiece)
{
    ASSERT_EQ(assemble_group_files(), 0) << errText();
    for (int g = 0; g < 3; g++) {
        // The head comes once, followed by the steps in ascending order.
        EXPECT_EQ(filtertest::readAll(name(g, ".dat")), "head" + std::to_string(g) + values(g, 1) + values(g, 2));
        EXPECT_FALSE(std::filesystem::exists(name(g, ".tmp0")));
        for (int s = 1; s <= 2; s++)
            EXPECT_FALSE(std::filesystem::exists(piece(g, s)));
    }
    EXPECT_EQ(errText(), "");
}

TEST_F(FilterAssembly, BadPiecesFail)
{
    struct Case {
        const char* name;
        int group, step;
        std::string content;  // "" removes the piece
        std::string message;
    };
    // File 2 holds sub-volumes 6 and 7 with 0 and 1 nodes, so a step needs 4 bytes and "abc" is
    // one short. File 0 needs 12 bytes a step and gets 13 in the long case.
    const Case cases[] = {
        {"missing", 1, 2, "", " file open error. %s\n"},
        {"short", 2, 1, "abc", " can not read %s.\n"},
        {"long", 0, 2, "", " %s is longer than its sub-volumes' values.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new directory with intact pieces, whatever the one before
        // damaged or assembled.
        TearDown();
        SetUp();
        // Worked out after SetUp, because the scratch directory has just changed.
        const std::string p = piece(c.group, c.step);
        if (std::string(c.name) == "missing")
            std::filesystem::remove(p);
        else if (std::string(c.name) == "long")
            filtertest::writeAll(p, values(c.group, c.step) + "x");
        else
            filtertest::writeAll(p, c.content);
        EXPECT_EQ(assemble_group_files(), 255);
        std::string want = c.message;
        // The message must name the very piece that was damaged.
        want.replace(want.find("%s"), 2, p);
        const std::string errors = errText();
        EXPECT_NE(errors.find(want), std::string::npos) << errors;
        // No grouped file appears under its final name.
        EXPECT_FALSE(std::filesystem::exists(name(c.group, ".dat")));
    }
}

}  // namespace
