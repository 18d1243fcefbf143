/*
 * Tests a list of (object id, renderer id) pairs and the separate index table through which they
 * can be read in a changed order. The helpers give two views of one manager: `listed` walks the
 * stored pairs and `indexed` goes through the table, so comparing them shows whether the table is
 * back in its plain order. Flipping moves only the table, while inserting and erasing also reset
 * it. A missing pair reads as (-1, -1).
 */
#include "lib/core/IDManager.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using orvi::IDManager;
using Pair = std::pair<int, int>;
using Pairs = std::vector<Pair>;

IDManager make(const Pairs& pairs)
{
    IDManager ids;
    for (const Pair& p : pairs)
        ids.insert(p.first, p.second);
    return ids;
}

Pairs listed(const IDManager& ids)
{
    return Pairs(ids.begin(), ids.end());
}

// The pairs in the order the flip table gives them.
Pairs indexed(const IDManager& ids)
{
    Pairs result;
    for (size_t i = 0; i < ids.size(); ++i)
        result.push_back(ids[i]);
    return result;
}

TEST(IDManager, FlipCyclesThroughEveryOrder)
{
    // Three pairs give 3! = 6 orders, so six flips visit each one and end where they began.
    IDManager ids = make({{1, 10}, {2, 20}, {3, 30}});
    EXPECT_STREQ(ids.className(), "orvi::IDManager");
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids[1], Pair(2, 20));

    // Table 0 1 2 -> 0 2 1 -> 1 0 2 -> 1 2 0 -> 2 0 1 -> 2 1 0 -> 0 1 2.
    const int orders[][3] = {{0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}, {0, 1, 2}};
    // The stored order does not change under `flip`, so one copy taken here serves as the
    // reference for all six steps.
    const Pairs all = listed(ids);
    for (const auto& order : orders) {
        ids.flip();
        EXPECT_EQ(indexed(ids), (Pairs{all[order[0]], all[order[1]], all[order[2]]}))
            << order[0] << order[1] << order[2];
    }

    // The seventh flip starts a new cycle with 0 2 1, which puts the third pair at index 1. The
    // insertion after it must discard that order.
    ids.flip();
    EXPECT_EQ(ids[1], Pair(3, 30));
    ids.insert(4, 40);
    EXPECT_EQ(indexed(ids), listed(ids));

    ids.flip();
    ids.update_flip_table();
    EXPECT_EQ(indexed(ids), listed(ids));
}

TEST(IDManager, IndexOutsideTheTableGivesNoPair)
{
    IDManager ids = make({{1, 10}});
    EXPECT_EQ(ids[1], Pair(-1, -1));
    // Pairs removed from the list directly leave the table stale.
    ids.pop_back();
    // The table still has one entry but the list is empty, so the index must be checked against
    // the list as well as the table.
    EXPECT_EQ(ids[0], Pair(-1, -1));
    ids.update_flip_table();
    EXPECT_EQ(ids[0], Pair(-1, -1));
}

TEST(IDManager, LookupsByEitherId)
{
    // Renderer 10 and object 1 both occur twice, so the lookups by id return several results, in
    // list order. The calls without an argument read the last pair, (1, 20).
    const IDManager ids = make({{1, 10}, {2, 10}, {1, 20}});
    EXPECT_EQ(ids.objectID(10), (std::vector<int>{1, 2}));
    EXPECT_EQ(ids.objectID(30), std::vector<int>());
    EXPECT_EQ(ids.rendererID(1), (std::vector<int>{10, 20}));
    EXPECT_EQ(ids.objectID(), 1);
    EXPECT_EQ(ids.rendererID(), 20);
}

TEST(IDManager, ChangesActOnThePairNearestTheEnd)
{
    struct Case {
        const char* name;
        void (*change)(IDManager&);
        Pairs expected;
    };
    const Case cases[] = {
        {"object by renderer", [](IDManager& m) { m.changeObject(10, 5); },
         {{1, 10}, {5, 10}, {3, 30}}},
        {"object by pair", [](IDManager& m) { m.changeObject(Pair(1, 10), 5); },
         {{5, 10}, {2, 10}, {3, 30}}},
        {"object of last", [](IDManager& m) { m.changeObject(5); },
         {{1, 10}, {2, 10}, {5, 30}}},
        {"renderer by object", [](IDManager& m) { m.changeRenderer(3, 50); },
         {{1, 10}, {2, 10}, {3, 50}}},
        {"renderer by pair", [](IDManager& m) { m.changeRenderer(Pair(2, 10), 50); },
         {{1, 10}, {2, 50}, {3, 30}}},
        {"renderer of last", [](IDManager& m) { m.changeRenderer(50); },
         {{1, 10}, {2, 10}, {3, 50}}},
        {"no match", [](IDManager& m) {
             // Object 3 and renderer 10 both exist, but not in the same pair, so the pair forms
             // must compare both halves.
             m.changeObject(99, 5);
             m.changeRenderer(99, 5);
             m.changeObject(Pair(3, 10), 5);
             m.changeRenderer(Pair(3, 10), 5);
         },
         {{1, 10}, {2, 10}, {3, 30}}},
    };
    for (const Case& c : cases) {
        // Renderer 10 matches the first two pairs. Only the second, nearer the end, becomes (5,
        // 10) in the first case.
        IDManager ids = make({{1, 10}, {2, 10}, {3, 30}});
        c.change(ids);
        EXPECT_EQ(listed(ids), c.expected) << c.name;
    }
}

TEST(IDManager, ErasuresRemoveEveryMatchAndRestoreTheOrder)
{
    struct Case {
        const char* name;
        void (*erase)(IDManager&);
        Pairs expected;
    };
    const Case cases[] = {
        {"by renderer", [](IDManager& m) { m.eraseByRendererID(10); }, {{2, 20}}},
        {"by object", [](IDManager& m) { m.eraseByObjectID(1); }, {{2, 20}, {3, 10}}},
        {"by pair", [](IDManager& m) { m.erase(1, 10); }, {{2, 20}, {3, 10}}},
        {"absent", [](IDManager& m) { m.erase(2, 10); }, {{1, 10}, {2, 20}, {3, 10}, {1, 10}}},
        {"all", [](IDManager& m) { m.erase(); }, {}},
    };
    for (const Case& c : cases) {
        IDManager ids = make({{1, 10}, {2, 20}, {3, 10}, {1, 10}});
        // Starts from table 0 1 3 2, so even the case that erases nothing has an order to restore.
        ids.flip();
        c.erase(ids);
        EXPECT_EQ(listed(ids), c.expected) << c.name;
        EXPECT_EQ(indexed(ids), c.expected) << c.name;
    }
}

TEST(IDManager, LastPairOperationsOnAnEmptyManager)
{
    IDManager ids;
    // With no last pair to take the other id from, these calls add and change nothing.
    ids.insertObjectID(1);
    ids.insertRendererID(10);
    ids.changeObject(1);
    ids.changeRenderer(10);
    ids.flip();
    EXPECT_EQ(ids.size(), 0u);
    EXPECT_EQ(ids.objectID(), -1);
    EXPECT_EQ(ids.rendererID(), -1);
    EXPECT_EQ(ids[0], Pair(-1, -1));

    ids.insert(1, 10);
    // The missing half is copied from the last pair: (1, 10) gives (2, 10), and that in turn gives
    // (2, 20).
    ids.insertObjectID(2);
    ids.insertRendererID(20);
    EXPECT_EQ(listed(ids), (Pairs{{1, 10}, {2, 10}, {2, 20}}));
    EXPECT_EQ(indexed(ids), listed(ids));
}

} // namespace
