// Node renumbering from ids to positions: the Part's cases, duplicates,
// sparse ids, unknown ids and the per-process shares.
#include "FilterTestSupport.h"
#include "ModelFixture.h"
#include "filter/filter_mesh.h"
#include "filter/filter_ranks.h"
#include "filter/filter_subvolume.h"

#include "filter/filter_renumber.h"

#include <vector>

namespace {

// Checks connect_sort, which replaces the node ids in m_connections by the 1-based positions of
// those ids in m_ids, and realloc_work, which resizes the two subvolume work arrays. The model
// lives in globals: setModel fills them, connect_sort rewrites the connections in place, and
// connections() copies them out for comparison. Process counts are imitated by setting numpe and
// mype, without starting further processes.
class FilterRenumberTest : public filtertest::ScratchTest {
protected:
    // numpe and mype are globals that outlive a test, and SharesPerProcess leaves them at 8 and 5,
    // so they go back to a single process here.
    void TearDown() override
    {
        numpe = 1;
        mype = 0;
        filtertest::releaseModel();
        filtertest::ScratchTest::TearDown();
    }
    // Releases the previous model first, so a loop may call it repeatedly. An empty conns gives a
    // model with m_connectsize 0.
    void setModel(const std::vector<int>& ids, const std::vector<int>& conns)
    {
        filtertest::releaseModel();
        m_nnodes = static_cast<int64_t>(ids.size());
        m_ids = filtertest::allocate<int>(m_nnodes);
        std::copy(ids.begin(), ids.end(), m_ids);
        m_connectsize = static_cast<int64_t>(conns.size());
        m_connections = filtertest::allocate<int>(m_connectsize);
        std::copy(conns.begin(), conns.end(), m_connections);
    }
    std::vector<int> connections() const
    {
        return std::vector<int>(m_connections, m_connections + m_connectsize);
    }
};

TEST_F(FilterRenumberTest, IdsToPositions)
{
    struct Case {
        const char* name;
        std::vector<int> ids;
        std::vector<int> conns;
        std::vector<int> expected;
    };
    // With duplicates the first position counts, but the later one still takes up its place: in 7
    // 8 7 9 the id 7 becomes 1 and 9 becomes 4. The sparse ids span 4000000000, more than a signed
    // 32-bit difference can hold.
    const Case cases[] = {
        {"ids in order", {1, 2, 3, 4}, {4, 1, 2, 3, 3}, {4, 1, 2, 3, 3}},
        {"ids 10 20 30", {10, 20, 30}, {30, 10, 20}, {3, 1, 2}},
        {"duplicate ids, first wins", {7, 8, 7, 9}, {7, 9, 8}, {1, 4, 2}},
        {"sparse ids through the hash", {-2000000000, 5, 2000000000, 17},
         {2000000000, 17, -2000000000, 5}, {3, 4, 1, 2}},
        {"sparse duplicates", {1000000000, -1, 1000000000}, {1000000000, -1}, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setModel(c.ids, c.conns);
        ASSERT_EQ(connect_sort(), 0);
        EXPECT_EQ(connections(), c.expected);
        EXPECT_EQ(m_connections_o, nullptr);
    }
    // A model without connections succeeds.
    setModel({1}, {});
    EXPECT_EQ(connect_sort(), 0);
}

TEST_F(FilterRenumberTest, UnknownIdIsNamed)
{
    // The same refusal for ids close together and for ids far apart. The connection is counted
    // from 0, and only the first unknown id is named although 26 is unknown too.
    for (const std::vector<int>& ids : {std::vector<int>{10, 20, 30}, std::vector<int>{10, 2000000000, 30}}) {
        std::filesystem::remove(path("err.0000"));
        setModel(ids, {30, 10, 25, 20, 26});
        EXPECT_EQ(connect_sort(), 255);
        EXPECT_EQ(errText(), " connection 2 names the node id 25, which no node has.\n");
        // 0 cannot be mistaken for a position, since positions start at 1.
        EXPECT_EQ(connections()[2], 0);
    }
}

TEST_F(FilterRenumberTest, SharesPerProcess)
{
    // Ten entries on six processes: shares of two; the sixth has none and
    // contributes zeros to the reduction.
    const std::vector<int> ids = {10, 20, 30, 40, 50};
    const std::vector<int> conns = {50, 40, 30, 20, 10, 10, 20, 30, 40, 50};
    numpe = 6;
    for (int rank = 0; rank < 6; rank++) {
        SCOPED_TRACE(rank);
        mype = rank;
        // Rebuilt for each rank because connect_sort overwrites the ids with positions.
        setModel(ids, conns);
        ASSERT_EQ(connect_sort(), 0);
        std::vector<int> expected(10, 0);
        // Rank 1 owns entries 2 and 3, the ids 30 and 20, which become 3 and 2. Rank 5 would start
        // at entry 10, so the bound leaves it all zeros.
        for (int i = 2 * rank; i < 2 * rank + 2 && i < 10; i++)
            expected[i] = conns[i] / 10;
        EXPECT_EQ(connections(), expected);
    }
    // Four entries on eight processes: processes 4 to 7 contribute zeros.
    numpe = 8;
    // The share is one entry, so rank 5 starts beyond the four that exist.
    mype = 5;
    setModel(ids, {10, 20, 30, 40});
    ASSERT_EQ(connect_sort(), 0);
    EXPECT_EQ(connections(), std::vector<int>(4, 0));
}

TEST_F(FilterRenumberTest, ReallocWork)
{
    int64_t capacity = 4;
    m_subvolume_nodes = filtertest::allocate<int>(4);
    m_subvolume_trans = filtertest::allocate<int>(4);
    for (int i = 0; i < 4; i++)
        m_subvolume_nodes[i] = m_subvolume_trans[i] = i + 1;
    // Shrinking keeps the leading values of both arrays.
    ASSERT_EQ(realloc_work(&capacity, 2), 0);
    EXPECT_EQ(capacity, 2);
    EXPECT_EQ(m_subvolume_nodes[1], 2);
    EXPECT_EQ(m_subvolume_trans[1], 2);
    // 2 to the power 60 ints cannot be allocated. The capacity must stay 2, so that it still
    // describes the arrays, and the message names the array that failed.
    EXPECT_EQ(realloc_work(&capacity, int64_t(1) << 60), 255);
    EXPECT_EQ(capacity, 2);
    EXPECT_EQ(errText(), " can not allocate memory(m_subvolume_nodes).\n");
}

}  // namespace
