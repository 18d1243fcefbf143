// The sub-volume octree: shape and numbering, octant boxes, the descent
// against an independent numpy descent, and the debugging dumps.
#include "FilterTestSupport.h"
#include "filter/filter_param.h"
#include "filter/filter_subvolume.h"

#include "filter/filter_tree.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <random>
#include <vector>

namespace {

using FilterTreeTest = filtertest::ScratchTest;

// Owns the node array that create_tree_struct allocates and frees it with std::free in the
// destructor. Keep it as a local and do not copy it, because two copies would free the same array.
struct Tree {
    int64_t count = 0;
    OctreeNode* nodes = nullptr;
    Tree(int depth, const float lo[3], const float hi[3])
    {
        // EXPECT is used because gtest's ASSERT macros return from the function and so cannot
        // stand in a constructor. A failed build therefore does not stop the test here.
        EXPECT_EQ(create_tree_struct(depth, &count, &nodes, lo, hi), 0);
    }
    ~Tree() { std::free(nodes); }
};

// The root box spans 4, 2 and 8, so its midpoints 1, 3 and 4 differ from axis to axis and a
// mixed-up axis shows. They are exact in float, which lets the box tests compare without a
// tolerance.
const float kLo[3] = {-1.0f, 2.0f, 0.0f};
const float kHi[3] = {3.0f, 4.0f, 8.0f};

void expectBox(const OctreeNode& n, std::array<float, 3> lo, std::array<float, 3> hi)
{
    for (int a = 0; a < 3; a++) {
        EXPECT_EQ(n.min[a], lo[a]) << "axis " << a;
        EXPECT_EQ(n.max[a], hi[a]) << "axis " << a;
    }
}

// The counts are sums of powers of eight: depth 2 gives 1 + 8 + 64 = 73 nodes. A depth of -1 gives
// the lone root, as depth 0 does.
TEST_F(FilterTreeTest, ShapeAndNumbering)
{
    struct Case {
        int depth;
        int64_t nodes;
    };
    for (const Case& c : {Case{-1, 1}, Case{0, 1}, Case{1, 9}, Case{2, 73}, Case{3, 585}}) {
        Tree t(c.depth, kLo, kHi);
        ASSERT_EQ(t.count, c.nodes) << c.depth;
        EXPECT_EQ(t.nodes[0].parent, -1);
        for (int64_t j = 1; j < t.count; j++) {
            // Nodes are numbered level by level, so the children of node p are 8p + 1 to 8p + 8.
            // Node 10, for example, has parent 9 / 8 = 1 and sits in child slot 9 % 8 = 1.
            ASSERT_EQ(t.nodes[j].parent, (j - 1) / 8);
            ASSERT_EQ(t.nodes[(j - 1) / 8].child[(j - 1) % 8], j);
        }
        for (int64_t j = 0; j < t.count; j++)
            ASSERT_EQ(t.nodes[j].nchild, 8 * j + 1 < t.count ? 8 : 0) << j;
    }
    // Only the count is asked for here, (8^9 - 1) / 7 = 19173961, so no tree of that size is
    // built.
    EXPECT_EQ(octree_node_count(8), 19173961);
}

TEST_F(FilterTreeTest, OctantBoxes)
{
    // Each child differs from the one before it in a single axis: 0 to 3 go round the lower z
    // half, 4 to 7 round the upper one. Child 4 therefore lies above child 3, not above child 0.
    Tree t(2, kLo, kHi);
    expectBox(t.nodes[0], {-1, 2, 0}, {3, 4, 8});
    expectBox(t.nodes[1], {-1, 2, 0}, {1, 3, 4});   // child 0
    expectBox(t.nodes[2], {1, 2, 0}, {3, 3, 4});    // child 1
    expectBox(t.nodes[3], {1, 3, 0}, {3, 4, 4});    // child 2
    expectBox(t.nodes[4], {-1, 3, 0}, {1, 4, 4});   // child 3
    expectBox(t.nodes[5], {-1, 3, 4}, {1, 4, 8});   // child 4
    expectBox(t.nodes[6], {1, 3, 4}, {3, 4, 8});    // child 5
    expectBox(t.nodes[7], {1, 2, 4}, {3, 3, 8});    // child 6
    expectBox(t.nodes[8], {-1, 2, 4}, {1, 3, 8});   // child 7
    expectBox(t.nodes[9], {-1, 2, 0}, {0, 2.5f, 2});  // child 0 of node 1
    // A box of no thickness gives flat children on that axis.
    const float flatHi[3] = {3.0f, 2.0f, 8.0f};
    // Only the y extent is empty, so the lower and upper y halves both collapse onto the plane y =
    // 2.
    Tree flat(1, kLo, flatHi);
    for (int j = 1; j < 9; j++) {
        EXPECT_EQ(flat.nodes[j].min[1], 2.0f);
        EXPECT_EQ(flat.nodes[j].max[1], 2.0f);
    }
}

// A depth whose sub-volumes outnumber both the elements and 4096 is
// refused, naming the largest depth that fits; up to 4096 any model may
// have, and as many as its elements.
TEST_F(FilterTreeTest, DepthThatFloodsTheDiskIsRefused)
{
    struct Case {
        int64_t depth, elements;
        bool fits;
        int64_t largest;
    };
    // The limit is the larger of 4096 and the element count. Depth 5 needs 8^5 = 32768
    // sub-volumes, so 32767 elements miss it by one and 32768 just reach it. The largest depth
    // stays at 8 even for 2^40 elements.
    const Case cases[] = {
        {4, 1, true, 4},           {5, 216, false, 4},      {8, 216, false, 4},
        {5, 32767, false, 4},      {5, 32768, true, 5},     {8, 16777215, false, 7},
        {8, 16777216, true, 8},    {8, int64_t(1) << 40, true, 8},
        {0, 0, true, 4},           {-2, 0, true, 4},        {6, 300000, true, 6},
        {7, 300000, false, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.depth) + " for " + std::to_string(c.elements));
        // Removing the error file makes errText() show this case's message alone, so an accepted
        // depth can be checked for silence.
        std::filesystem::remove(path("err.0000"));
        EXPECT_EQ(largest_fitting_depth(c.elements), c.largest);
        EXPECT_EQ(check_depth(c.depth, c.elements), c.fits ? 0 : 255);
        EXPECT_EQ(errText().empty(), c.fits) << errText();
    }
    EXPECT_EQ(check_depth(8, 216), 255);
    EXPECT_NE(errText().find(" n_layer 8 gives 16777216 sub-volumes for 216 elements, more than "
                             "the elements and more than 4096: the largest n_layer that fits is 4 "
                             "(4096 sub-volumes).\n"),
              std::string::npos)
        << errText();
}

TEST_F(FilterTreeTest, MidpointGoesToTheLowerHalf)
{
    // At depth 1 the leaves are nodes 1 to 8. The point (1, 3, 4) equals all three midpoints and
    // lands in child 0, node 1; (1.5, 2.5, 5) is high, low, high, which is child 6, node 7.
    Tree t(1, kLo, kHi);
    EXPECT_EQ(find_leaf(t.nodes, 1, 1.0f, 3.0f, 4.0f), 1);
    EXPECT_EQ(find_leaf(t.nodes, 1, 1.5f, 2.5f, 5.0f), 7);
    // At depth 0 there is nothing to descend, so the root is returned although x = 100 lies
    // outside its box.
    EXPECT_EQ(find_leaf(t.nodes, 0, 100.0f, 3.0f, 4.0f), 0);
    // Outside the root box: the leaf on the point's side of each midpoint.
    EXPECT_EQ(find_leaf(t.nodes, 1, 100.0f, -50.0f, -1.0f), 2);
}

TEST_F(FilterTreeTest, DescentAgreesWithNumpy)
{
    const int depth = 4;
    const float lo[3] = {-3.25f, 0.1f, 1e-3f};
    const float hi[3] = {7.5f, 0.7f, 12345.0f};
    Tree t(depth, lo, hi);
    std::mt19937 rng(7);
    std::vector<float> points;
    // The 8^4 = 4096 leaves are the last nodes of the array, which puts the first one at 4681 -
    // 4096 = 585.
    const int64_t firstLeaf = t.count - 4096;
    for (int i = 0; i < 3000; i++) {
        float p[3];
        // Points rotate through three kinds, 1000 of each: inside the box, on node boundaries, and
        // up to half a span outside the box.
        const int kind = i % 3;
        for (int a = 0; a < 3; a++) {
            const float span = hi[a] - lo[a];
            if (kind == 0) {
                p[a] = lo[a] + span * std::uniform_real_distribution<float>(0, 1)(rng);
            } else if (kind == 1) {
                // A corner of a random node: on a midplane of some level.
                const OctreeNode& n = t.nodes[rng() % t.count];
                // A node is drawn afresh for each axis, so the three coordinates can come from
                // different nodes and levels. They are copied, not computed, and so equal the
                // stored bounds bit for bit.
                p[a] = (rng() & 1) ? n.min[a] : n.max[a];
            } else {
                p[a] = lo[a] + span * std::uniform_real_distribution<float>(-0.5f, 1.5f)(rng);
            }
        }
        points.insert(points.end(), p, p + 3);
    }
    // The script's input is packed by hand: int32 depth, three floats lo, three floats hi, int32
    // point count, then x, y, z per point. That is 32 bytes before the points.
    std::string in;
    const int32_t header[1] = {depth};
    const int32_t count = static_cast<int32_t>(points.size() / 3);
    in.append(reinterpret_cast<const char*>(header), 4);
    in.append(reinterpret_cast<const char*>(lo), 12);
    in.append(reinterpret_cast<const char*>(hi), 12);
    in.append(reinterpret_cast<const char*>(&count), 4);
    in.append(reinterpret_cast<const char*>(points.data()), points.size() * 4);
    filtertest::writeAll(path("points.bin"), in);
    const std::string command = filtertest::python() + " " ORVI_TEST_SOURCE_DIR
                                "/tests/filter/octree_leaves.py " + path("points.bin") + " " +
                                path("leaves.bin");
    // Fatal, because the comparison below has nothing to read unless the script succeeded.
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string out = filtertest::readAll(path("leaves.bin"));
    ASSERT_EQ(out.size(), static_cast<size_t>(count) * 8);
    for (int32_t i = 0; i < count; i++) {
        int64_t expected;
        // The reply is one int64 per point. It is copied out with memcpy because the bytes of a
        // string need not be aligned for an int64_t.
        std::memcpy(&expected, out.data() + 8 * i, 8);
        const int64_t leaf = find_leaf(t.nodes, depth, points[3 * i], points[3 * i + 1], points[3 * i + 2]);
        ASSERT_EQ(leaf, expected) << "point " << i << ": " << points[3 * i] << " "
                                  << points[3 * i + 1] << " " << points[3 * i + 2];
        ASSERT_GE(leaf, firstLeaf);
    }
}

TEST_F(FilterTreeTest, Dumps)
{
    // The dump functions are given no directory, so the test moves into the scratch directory and
    // back. Only EXPECT checks stand in between, which keeps a failed check from skipping the
    // return.
    const std::string cwd = std::filesystem::current_path();
    std::filesystem::current_path(m_dir);
    Tree t(1, kLo, kHi);
    FilterParam param{};
    param.n_layer = 1;
    param.start_step = 2;
    param.end_step = 3;
    EXPECT_EQ(write_tree_struct(&param, t.count, t.nodes, 9), 0);
    const float a[2] = {1, 2}, b[2] = {3, 4};
    const TreeDataRecord records[1] = {{"title", a, b}};
    // The records follow the tree in the same file. Values are written one row per index with a
    // column per array, so a = {1, 2} and b = {3, 4} give the rows "1 3" and "2 4".
    EXPECT_EQ(write_tree_data(0, 2, 1, records), 0);
    std::filesystem::current_path(cwd);
    const std::string text = filtertest::readAll(path("tree_struct.damp"));
    EXPECT_EQ(text.substr(0, 8), "1\n2\n3\n9\n");
    EXPECT_NE(text.find("-1 -1.000000e+00 2.000000e+00 0.000000e+00 3.000000e+00 4.000000e+00 "
                        "8.000000e+00 0\n"),
              std::string::npos);
    EXPECT_NE(text.find("title\n1.000000e+00 3.000000e+00 \n2.000000e+00 4.000000e+00 \n"),
              std::string::npos);
}

}  // namespace
