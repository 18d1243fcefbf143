/*
 * Tests a tree whose top-level nodes form a ring through a head node, with child lists below them.
 * Small helpers turn a walk into a vector of values, forwards to check the next links and
 * backwards to check the previous links and the last-child pointers. Most tests build the same
 * eight-node sample, change it, and compare both directions, because a broken link may show in
 * just one of them. Others cover null iterators, a very deep chain, stored pointers, and node
 * allocation that fails on demand.
 */
#include "lib/core/Tree.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

namespace {

using IntTree = orvi::Tree<int>;
using Pre = IntTree::pre_order_iterator;
using Sib = IntTree::sibling_iterator;
using Values = std::vector<int>;

Values preOrder(const IntTree& tree)
{
    Values values;
    for (Pre it = tree.begin(); it != tree.end(); ++it)
        values.push_back(*it);
    return values;
}

// Walks backwards from the end; stops on reaching the head again.
Values reversePreOrder(const IntTree& tree)
{
    Values values;
    Pre it = tree.end();
    // The first step leaves the head for the last node of the walk. The null check ends the loop
    // as well if a broken link leads nowhere.
    for (--it; it.node && it != tree.end(); --it)
        values.push_back(*it);
    return values;
}

// Collects direct children and not their descendants, because a sibling iterator stays on one
// level. A childless node gives an empty range.
Values children(const IntTree& tree, const Pre& position)
{
    Values values;
    for (Sib it = tree.begin(position); it != tree.end(position); ++it)
        values.push_back(*it);
    return values;
}

// From past the last child back to the first: exercises previous links and
// the parent's last child.
Values childrenReversed(const IntTree& tree, const Pre& position)
{
    Values values;
    Sib it = tree.end(position);
    // Stepping back from the first child leaves a null node, which ends the loop. A childless node
    // gives null on the very first step.
    for (--it; it.node; --it)
        values.push_back(*it);
    return values;
}

Values descendants(const IntTree& tree, const Pre& position)
{
    Values values;
    // Holding the child range in pre-order iterators makes the same begin and end cover the whole
    // subtree, since each step may go down a level.
    const Pre last = tree.end(position);
    for (Pre it = tree.begin(position); it != last; ++it)
        values.push_back(*it);
    return values;
}

Pre find(const IntTree& tree, int value)
{
    for (Pre it = tree.begin(); it != tree.end(); ++it)
        if (*it == value)
            return it;
    // A value that is not in the tree gives an iterator with a null node, so callers pass values
    // they know are present.
    return Pre();
}

// 1 (children 2, 3, 4; 3 has 5 and 6; 5 has 7), then a second top-level 8.
void buildSample(IntTree& tree)
{
    // Values follow the order of creation, but 5, 6 and 7 hang below 3, so a pre-order walk gives
    // 1, 2, 3, 5, 7, 6, 4, 8. A test can thus tell walk order from insertion order.
    Pre a = tree.insert(tree.begin(), 1);
    tree.appendChild(a, 2);
    Pre c = tree.appendChild(a, 3);
    tree.appendChild(a, 4);
    Pre e = tree.appendChild(c, 5);
    tree.appendChild(c, 6);
    tree.appendChild(e, 7);
    tree.insert(tree.end(), 8);
}

TEST(Tree, NewTreeIsEmpty)
{
    IntTree tree;
    EXPECT_STREQ(tree.className(), "orvi::Tree");
    EXPECT_EQ(tree.size(), 0u);
    EXPECT_TRUE(tree.begin() == tree.end());
    // The end of an empty tree points at the head node, which is what sets it apart from a null
    // iterator.
    EXPECT_NE(tree.end().node, nullptr);
}

TEST(Tree, SingleTopLevelNode)
{
    IntTree tree;
    Pre it = tree.insert(tree.begin(), 42);
    ASSERT_NE(it.node, nullptr);
    EXPECT_EQ(*it, 42);
    EXPECT_EQ(tree.size(), 1u);
    EXPECT_TRUE(tree.begin() == it);

    Pre next = it;
    ++next;
    EXPECT_TRUE(next == tree.end());
    Pre previous = it;
    --previous;
    // Stepping back from the first node reaches the head, so the start and the end of the walk
    // meet there.
    EXPECT_TRUE(previous == tree.end());
}

TEST(Tree, TopLevelInsertKeepsRingOrder)
{
    IntTree tree;
    // New nodes go in before the given position: 2, then 2 3, then 1 2 3, and finally 9 before the
    // 3. Inserting at the end therefore appends.
    tree.insert(tree.end(), 2);
    tree.insert(tree.end(), 3);
    tree.insert(tree.begin(), 1);
    tree.insert(find(tree, 3), 9);
    EXPECT_EQ(preOrder(tree), (Values{1, 2, 9, 3}));
    EXPECT_EQ(reversePreOrder(tree), (Values{3, 9, 2, 1}));
}

TEST(Tree, PreOrderWalksBothWays)
{
    IntTree tree;
    buildSample(tree);
    EXPECT_EQ(tree.size(), 8u);
    EXPECT_EQ(preOrder(tree), (Values{1, 2, 3, 5, 7, 6, 4, 8}));
    // Going back from 8 must drop to the last descendant of node 1, which is 4. From 4 the walk
    // enters the subtree of 3 at 6, and from 6 it goes to 7 below 5.
    EXPECT_EQ(reversePreOrder(tree), (Values{8, 4, 6, 7, 5, 3, 2, 1}));
}

TEST(Tree, SiblingsKeepAppendOrder)
{
    IntTree tree;
    buildSample(tree);
    EXPECT_EQ(children(tree, find(tree, 1)), (Values{2, 3, 4}));
    EXPECT_EQ(childrenReversed(tree, find(tree, 1)), (Values{4, 3, 2}));
    EXPECT_EQ(children(tree, find(tree, 3)), (Values{5, 6}));
    EXPECT_EQ(children(tree, find(tree, 2)), Values{});
    EXPECT_EQ(childrenReversed(tree, find(tree, 2)), Values{});
}

TEST(Tree, ChildrenRangeAsPreOrderVisitsDescendants)
{
    IntTree tree;
    buildSample(tree);
    // Node 5 is the telling row: after 7 a pre-order walk goes on to 6, so the range has to end
    // exactly there and not run into the next sibling.
    const struct {
        int node;
        Values expected;
    } cases[] = {
        {1, {2, 3, 5, 7, 6, 4}}, {3, {5, 7, 6}}, {5, {7}},
        {2, {}}, {4, {}}, {7, {}}, {8, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(descendants(tree, find(tree, c.node)), c.expected) << "node " << c.node;
}

TEST(Tree, InsertAmongChildrenReturnsIteratorOfSameKind)
{
    struct Case {
        int before;
        Values expected;
    };
    const Case cases[] = {{2, {9, 2, 3, 4}}, {3, {2, 9, 3, 4}}, {4, {2, 3, 9, 4}}};
    for (const Case& c : cases) {
        IntTree tree;
        buildSample(tree);
        const Pre parent = find(tree, 1);
        Sib position = tree.begin(parent);
        while (*position != c.before)
            ++position;
        // A sibling iterator goes in and one comes back, with its parent set, so the caller can go
        // on walking the same child list.
        Sib inserted = tree.insert(position, 9);
        ASSERT_NE(inserted.node, nullptr);
        EXPECT_EQ(*inserted, 9);
        EXPECT_EQ(inserted.parent, parent.node);
        EXPECT_EQ(children(tree, parent), c.expected) << "before " << c.before;
        EXPECT_EQ(childrenReversed(tree, parent), Values(c.expected.rbegin(), c.expected.rend()))
            << "before " << c.before;
        EXPECT_EQ(tree.size(), 9u);
    }
}

TEST(Tree, EraseRelinksNeighbours)
{
    struct Case {
        int erased;
        Values preOrder;
        Values childrenOfOne;
    };
    // Erasing a node takes its subtree with it: removing 3 also removes 5, 7 and 6, so the tree
    // shrinks from eight nodes to four.
    const Case cases[] = {
        {3, {1, 2, 4, 8}, {2, 4}},          // middle child with its subtree
        {2, {1, 3, 5, 7, 6, 4, 8}, {3, 4}}, // first child
        {4, {1, 2, 3, 5, 7, 6, 8}, {2, 3}}, // last child
        {7, {1, 2, 3, 5, 6, 4, 8}, {2, 3, 4}},
    };
    for (const Case& c : cases) {
        IntTree tree;
        buildSample(tree);
        tree.erase(find(tree, c.erased));
        EXPECT_EQ(preOrder(tree), c.preOrder) << "erased " << c.erased;
        EXPECT_EQ(reversePreOrder(tree), Values(c.preOrder.rbegin(), c.preOrder.rend()))
            << "erased " << c.erased;
        EXPECT_EQ(children(tree, find(tree, 1)), c.childrenOfOne) << "erased " << c.erased;
        EXPECT_EQ(childrenReversed(tree, find(tree, 1)),
                  Values(c.childrenOfOne.rbegin(), c.childrenOfOne.rend()))
            << "erased " << c.erased;
        EXPECT_EQ(tree.size(), c.preOrder.size());
    }
}

TEST(Tree, EraseTopLevelNodes)
{
    IntTree tree;
    buildSample(tree);
    // Removes 1 and its six descendants, so 8 is left alone in the ring.
    tree.erase(tree.begin());
    EXPECT_EQ(preOrder(tree), Values{8});
    EXPECT_EQ(reversePreOrder(tree), Values{8});
    tree.erase(tree.begin());
    EXPECT_EQ(tree.size(), 0u);
    EXPECT_TRUE(tree.begin() == tree.end());
    // With the last top-level node gone the head must link to itself again, or this insertion
    // would attach to a freed node.
    tree.insert(tree.begin(), 5);
    EXPECT_EQ(preOrder(tree), Values{5});
}

TEST(Tree, EraseChildren)
{
    IntTree tree;
    buildSample(tree);

    const Pre leaf = find(tree, 2);
    tree.eraseChildren(leaf);
    // Both child pointers must be null afterwards, because a stale last child would be linked to
    // by the next append.
    EXPECT_EQ(leaf.node->firstChild, nullptr);
    EXPECT_EQ(leaf.node->lastChild, nullptr);
    EXPECT_EQ(preOrder(tree), (Values{1, 2, 3, 5, 7, 6, 4, 8}));

    const Pre inner = find(tree, 3);
    tree.eraseChildren(inner);
    EXPECT_EQ(inner.node->firstChild, nullptr);
    EXPECT_EQ(inner.node->lastChild, nullptr);
    EXPECT_EQ(preOrder(tree), (Values{1, 2, 3, 4, 8}));
    EXPECT_EQ(reversePreOrder(tree), (Values{8, 4, 3, 2, 1}));
    // The iterator is still usable, since the node it points at stays and just its children were
    // removed.
    tree.appendChild(inner, 10);
    EXPECT_EQ(preOrder(tree), (Values{1, 2, 3, 10, 4, 8}));
}

TEST(Tree, ClearEmptiesAndKeepsTreeUsable)
{
    IntTree tree;
    buildSample(tree);
    // Removes the nodes but keeps the head, which the next insertion needs.
    tree.clear();
    EXPECT_EQ(tree.size(), 0u);
    EXPECT_TRUE(tree.begin() == tree.end());
    tree.appendChild(tree.insert(tree.begin(), 1), 2);
    EXPECT_EQ(preOrder(tree), (Values{1, 2}));
}

TEST(Tree, StepCountsMatchSingleSteps)
{
    IntTree tree;
    buildSample(tree);

    Pre stepped = tree.begin();
    ++stepped;
    ++stepped;
    ++stepped;
    Pre jumped = tree.begin();
    // Three pre-order steps from 1 pass 2 and 3 and arrive at 5. Two steps back from there lead
    // over 3 to 2.
    jumped += 3;
    EXPECT_TRUE(jumped == stepped);
    EXPECT_EQ(*jumped, 5);

    Pre same = jumped;
    same += 0;
    EXPECT_TRUE(same == jumped);
    same -= 0;
    EXPECT_TRUE(same == jumped);
    jumped -= 2;
    EXPECT_EQ(*jumped, 2);

    // Through the base, the iterator's own step is used.
    Sib sibling = tree.begin(find(tree, 1));
    orvi::Tree<int>::iterator_base& base = sibling;
    // Two sibling steps go from 2 over 3 to 4. Pre-order steps would have ended at 5, so the value
    // shows which kind of step ran.
    base += 2;
    EXPECT_EQ(*sibling, 4);
    base -= 1;
    EXPECT_EQ(*sibling, 3);
    base += 0;
    EXPECT_EQ(*sibling, 3);
    orvi::Tree<int>::iterator_base& preBase = jumped;
    // Starts at 2, where the earlier steps back ended, and passes 3 and 5 to reach 7.
    preBase += 3;
    EXPECT_EQ(*jumped, 7);
}

TEST(Tree, NullPositionsAndHeadAreLeftAlone)
{
    IntTree tree;
    buildSample(tree);
    const Values before = preOrder(tree);

    // The head can have no children, so appending to it is refused. The null node in the result is
    // how the caller learns of it.
    EXPECT_EQ(tree.appendChild(tree.end(), 9).node, nullptr);
    EXPECT_EQ(tree.appendChild(Pre(), 9).node, nullptr);
    EXPECT_EQ(tree.insert(Pre(), 9).node, nullptr);
    // The head belongs to the tree and is not an element, so erasing at the end removes nothing.
    tree.erase(tree.end());
    tree.erase(Pre());
    tree.eraseChildren(Pre());
    EXPECT_EQ(preOrder(tree), before);
    EXPECT_EQ(tree.size(), before.size());

    Pre nullPre;
    ++nullPre;
    --nullPre;
    EXPECT_EQ(nullPre.node, nullptr);
    Sib nullSib;
    ++nullSib;
    --nullSib;
    EXPECT_EQ(nullSib.node, nullptr);
    EXPECT_EQ(Pre(nullSib).node, nullptr);
}

TEST(Tree, DeepChainIsFreedWithoutRecursion)
{
    // Deep enough that freeing it by recursion would overflow an 8 MiB stack.
    constexpr int kDepth = 1000000;
    IntTree tree;
    Pre node = tree.insert(tree.begin(), 0);
    for (int i = 1; i < kDepth; ++i)
        node = tree.appendChild(node, i);
    EXPECT_EQ(tree.size(), std::size_t(kDepth));
    // Frees 999999 nodes, each the single child of the one before, and keeps the top node.
    tree.eraseChildren(tree.begin());
    EXPECT_EQ(tree.size(), 1u);
    node = tree.begin();
    // Builds the chain again and leaves it in place, so the tree's destructor has to free the same
    // depth.
    for (int i = 1; i < kDepth; ++i)
        node = tree.appendChild(node, i);
}

struct Counted {
    static int destroyed;
    ~Counted() { ++destroyed; }
};
int Counted::destroyed = 0;

TEST(Tree, PointedToObjectsSurviveTheTree)
{
    Counted a, b, c;
    Counted::destroyed = 0;
    {
        orvi::Tree<Counted*> tree;
        // The tree stores addresses of local objects, so freeing a node must not delete what its
        // value points to.
        auto top = tree.insert(tree.begin(), &a);
        tree.appendChild(top, &b);
        tree.appendChild(top, &c);
        tree.erase(tree.begin(top));
        EXPECT_EQ(tree.size(), 2u);
    }
    // The three objects are still in scope here, so a count above zero could come just from the
    // tree.
    EXPECT_EQ(Counted::destroyed, 0);
}

// Successful allocations left before FailingAllocator fails.
int allocationsLeft = 1 << 30;

// Node storage that fails once allocationsLeft runs out.
template <typename T>
struct FailingAllocator {
    using value_type = T;

    FailingAllocator() = default;
    // The tree is given an allocator for int but needs storage for nodes. Allocators are converted
    // between element types for that, which calls for this constructor.
    template <typename U>
    FailingAllocator(const FailingAllocator<U>&) {}

    T* allocate(std::size_t n)
    {
        if (allocationsLeft <= 0)
            throw std::bad_alloc();
        // Falls with each allocation and is not raised when memory is freed, so the limit counts
        // allocations made and not nodes alive.
        --allocationsLeft;
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, std::size_t n) { std::allocator<T>().deallocate(p, n); }
};
// The allocators hold no state, so memory from one may be freed by another, and they compare equal
// for any pair of types.
template <typename T, typename U>
bool operator==(const FailingAllocator<T>&, const FailingAllocator<U>&) { return true; }
template <typename T, typename U>
bool operator!=(const FailingAllocator<T>&, const FailingAllocator<U>&) { return false; }

using FailingTree = orvi::Tree<int, FailingAllocator<int>>;

TEST(Tree, FailedNodeAllocationIsReportedAndChangesNothing)
{
    allocationsLeft = 3; // head and two nodes
    FailingTree tree;
    // The head took the first of the three allocations, and these two nodes use up the rest, so
    // the next two calls fail.
    auto top = tree.insert(tree.begin(), 1);
    tree.appendChild(top, 2);

    testing::internal::CaptureStderr();
    auto child = tree.appendChild(top, 3);
    auto sibling = tree.insert(tree.begin(), 0);
    const std::string errors = testing::internal::GetCapturedStderr();
    // The allowance is shared by the whole test program. It is restored before the checks, since a
    // failing ASSERT leaves the test at once and would keep it at zero.
    allocationsLeft = 1 << 30;

    EXPECT_EQ(child.node, nullptr);
    EXPECT_EQ(sibling.node, nullptr);
    const std::string text = "Cannot allocate memory for the appending node.";
    const std::size_t first = errors.find(text);
    ASSERT_NE(first, std::string::npos) << errors;
    // Searching from one position past the first match proves that both failed calls wrote the
    // message.
    EXPECT_NE(errors.find(text, first + 1), std::string::npos) << errors;
    EXPECT_EQ(tree.size(), 2u);
    Values values;
    for (auto it = tree.begin(); it != tree.end(); ++it)
        values.push_back(*it);
    EXPECT_EQ(values, (Values{1, 2}));
}

TEST(Tree, FailedHeadAllocationLeavesAnEmptyTree)
{
    allocationsLeft = 0;
    testing::internal::CaptureStderr();
    {
        FailingTree tree;
        // Memory is available again from here, so the insertion below fails for want of a head
        // node and not for want of memory.
        allocationsLeft = 1 << 30;
        EXPECT_EQ(tree.size(), 0u);
        EXPECT_TRUE(tree.begin() == tree.end());
        EXPECT_EQ(tree.insert(tree.begin(), 1).node, nullptr);
        // Clearing, and then destroying the tree at the end of the block, must both cope with a
        // missing head.
        tree.clear();
    }
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("Cannot allocate memory for the head node."), std::string::npos) << errors;
}

} // namespace
