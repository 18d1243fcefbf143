// Element distribution and sub-volume node lists against a brute-force
// reference, the node-to-element incidence and the per-type counting.
#include "FilterTestSupport.h"
#include "ModelFixture.h"
#include "filter/filter_mesh.h"
#include "filter/filter_param.h"
#include "filter/filter_subvolume.h"

#include "filter/filter_distribute.h"
#include "filter/filter_log.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using filtertest::allocate;

// Each test builds a small model in the library's global arrays and parameters (m_*, Fparam, min,
// max), divides it or calls the counting functions directly, and compares the global results with
// values worked out by hand or by plain loops. Since that state outlives a test, the fixture
// releases it afterwards.
class FilterDistributeTest : public filtertest::ScratchTest {
protected:
    void TearDown() override
    {
        // Runs even when an ASSERT has left the test early, so a half-checked model does not reach
        // the next test.
        filtertest::releaseModel();
        filtertest::ScratchTest::TearDown();
    }
};

// The 1-based nodes of element e, computed independently of the library.
std::vector<int> elementNodes(int64_t e, const std::vector<int64_t>& offsets)
{
    // A grid stores no connections, so the nodes follow from the element number, with x running
    // fastest; offsets is not read here. With dim1 = 5, element 5 has i = 1, j = 1 and f = 7,
    // giving nodes 7, 8, 13, 12.
    if (Fparam.struct_grid) {
        const int64_t d1 = Fparam.dim1, d2 = Fparam.dim2;
        if (Fparam.ndim == 2) {
            const int64_t i = e % (d1 - 1), j = e / (d1 - 1);
            const int f = static_cast<int>(j * d1 + i + 1), n = static_cast<int>(d1);
            return {f, f + 1, f + n + 1, f + n};
        }
        // D steps one layer up. With dim1 = 5 and dim2 = 4, element 13 has i = 1, j = 0, k = 1, so
        // f = 22 and D = 20: nodes 22, 23, 28, 27 and then 42, 43, 48, 47.
        const int64_t i = e % (d1 - 1), j = (e / (d1 - 1)) % (d2 - 1), k = e / ((d1 - 1) * (d2 - 1));
        const int f = static_cast<int>(k * d1 * d2 + j * d1 + i + 1), n = static_cast<int>(d1);
        const int D = static_cast<int>(d1 * d2);
        return {f, f + 1, f + n + 1, f + n, f + D, f + D + 1, f + D + n + 1, f + D + n};
    }
    // Elements of differing lengths lie end to end without separators, so both the type's size and
    // the running offset are needed.
    const int count = ucd_elementsize[m_elemtypes[e]];
    return std::vector<int>(m_connections + offsets[e], m_connections + offsets[e] + count);
}

TEST_F(FilterDistributeTest, MatchesBruteForce)
{
    enum Kind { Tet, Hex, Mixed, Grid2, Grid3 };
    struct Case {
        const char* name;
        Kind kind;
        int size;
        int layers;
    };
    const Case cases[] = {
        {"tetrahedra L0", Tet, 60, 0},      {"tetrahedra L1", Tet, 200, 1},
        {"tetrahedra L2", Tet, 300, 2},     {"tetrahedra L3, empty leaves", Tet, 100, 3},
        {"hexahedra L1", Hex, 150, 1},      {"hexahedra L2", Hex, 400, 2},
        {"mixed L0", Mixed, 80, 0},         {"mixed L2", Mixed, 300, 2},
        {"grid 2-D L0", Grid2, 5, 0},       {"grid 2-D L2", Grid2, 9, 2},
        {"grid 3-D L1", Grid3, 5, 1},       {"grid 3-D L3", Grid3, 7, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case set, such as struct_grid. It has to come before the model
        // is built, because elementNodes takes the grid dimensions from this structure.
        std::memset(&Fparam, 0, sizeof Fparam);
        switch (c.kind) {
        case Tet: filtertest::makeUnstructured(c.size, c.size * 2, 4, 11 + c.layers); break;
        case Hex: filtertest::makeUnstructured(c.size, c.size, 7, 21 + c.layers); break;
        case Mixed: filtertest::makeUnstructured(c.size, c.size, 4, 31, {4, 7, 6, 5, 11}); break;
        case Grid2: filtertest::makeGrid(c.size, c.size + 2, 1, 2, 41); break;
        case Grid3: filtertest::makeGrid(c.size, c.size - 1, c.size + 1, 3, 51); break;
        }
        std::vector<int64_t> offsets;
        if (!Fparam.struct_grid) {
            int64_t o = 0;
            // The size of element e is added before e advances, so each offset is the sum of the
            // sizes before it: a tetrahedron, a hexahedron and a further element start at 0, 4 and
            // 12.
            for (int64_t e = 0; e < m_nelements; o += ucd_elementsize[m_elemtypes[e]], e++)
                offsets.push_back(o);
        }
        const filtertest::Division d = filtertest::divideModel(c.layers);
        ASSERT_EQ(d.nodeOffset.size(), static_cast<size_t>(m_nvolumes));

        // Reference: each element in its first node's leaf; the sorted set
        // of the nodes of a sub-volume's elements.
        const int64_t firstLeaf = m_tree_node_no - m_nvolumes;
        // The leaves are the last m_nvolumes nodes of the tree, so a leaf's number less firstLeaf
        // is its sub-volume index. With one layer the leaves are 1 to 8 and firstLeaf is 1.
        std::vector<std::vector<int>> elems(m_nvolumes);
        std::vector<std::set<int>> nodes(m_nvolumes);
        std::vector<int64_t> conns(m_nvolumes, 0);
        for (int64_t e = 0; e < m_nelements; e++) {
            const std::vector<int> en = elementNodes(e, offsets);
            // Node numbers are 1-based and coordinates are stored as x, y, z triples, hence the
            // shift by one and the factor 3.
            const float* p = m_coords + 3 * (en[0] - 1);
            const int64_t leaf = find_leaf(m_tree, c.layers, p[0], p[1], p[2]);
            ASSERT_EQ(m_subvolume_num[e], leaf) << "element " << e;
            elems[leaf - firstLeaf].push_back(static_cast<int>(e));
            for (int n : en)
                nodes[leaf - firstLeaf].insert(n - 1);
            // Connections are counted with repeats, unlike the node set: two hexahedra sharing a
            // face add 16 here but 12 distinct nodes.
            conns[leaf - firstLeaf] += static_cast<int64_t>(en.size());
        }
        int empty = 0;
        for (int v = 0; v < m_nvolumes; v++) {
            ASSERT_EQ(m_elems_per_subvolume[v], elems[v].size()) << "sub-volume " << v;
            ASSERT_EQ(m_nodes_per_subvolume[v], nodes[v].size()) << "sub-volume " << v;
            ASSERT_EQ(m_conns_per_subvolume[v], conns[v]) << "sub-volume " << v;
            // Elements were collected in ascending order, so this checks the order inside each
            // packed list as well as its contents.
            for (size_t i = 0; i < elems[v].size(); i++)
                ASSERT_EQ(m_subvolume_elems[d.elementOffset[v] + i], elems[v][i]);
            // The set iterates in ascending order, so the 1-based local numbers must rise with the
            // 0-based global node numbers stored beside them.
            int local = 1;
            int64_t i = d.nodeOffset[v];
            for (int n : nodes[v]) {
                ASSERT_EQ(m_subvolume_nodes[i], n);
                ASSERT_EQ(m_subvolume_trans[i], local++);
                i++;
            }
            empty += elems[v].empty() ? 1 : 0;
        }
        // Ensures that empty leaves are really exercised. Three layers give 512 leaves, while the
        // two models with that depth have 200 and 210 elements.
        if (c.layers == 3) {
            EXPECT_GT(empty, 0);
        }
        // The marks are shared by all sub-volumes; one left set would make a later count take that
        // node as already seen.
        for (int64_t n = 0; n < m_nnodes; n++)
            ASSERT_EQ(m_nodeflag[n], 0);
        // TearDown runs once per test, so each case must release its own model before the next one
        // is built.
        filtertest::releaseModel();
    }
}

TEST_F(FilterDistributeTest, FirstNodeDecidesAndBorderNodesRepeat)
{
    // Nodes 1 and 2 in the lower x half, 3 and 4 in the upper; element 0
    // starts in the lower half and reaches into the upper one.
    const float coords[] = {0, 0, 0, 1, 0, 0, 9, 0, 0, 10, 0, 0};
    // Element 1 starts at node 4, where x is 10, so it belongs to the upper half although it uses
    // the same four nodes as element 0.
    const int conns[] = {1, 3, 4, 2, 4, 2, 3, 1};
    m_nnodes = 4;
    m_nelements = 2;
    m_connectsize = 8;
    m_elemcoms = 4;
    m_coords = allocate<float>(12);
    std::memcpy(m_coords, coords, sizeof coords);
    m_connections = allocate<int>(8);
    std::memcpy(m_connections, conns, sizeof conns);
    filtertest::setBox();
    // All y and z are 0, so these axes are given an extent of their own. This follows setBox so
    // that divideModel sees these limits.
    min[1] = min[2] = -1;
    max[1] = max[2] = 1;
    const filtertest::Division d = filtertest::divideModel(1);
    // Leaf of the lower half in x (child 0) is sub-volume 0, upper (child 1) 1.
    EXPECT_EQ(m_elems_per_subvolume[0], 1u);
    EXPECT_EQ(m_elems_per_subvolume[1], 1u);
    EXPECT_EQ(m_nodes_per_subvolume[0], 4u);
    EXPECT_EQ(m_nodes_per_subvolume[1], 4u);
    // Both lists hold all four nodes in ascending order, even though element 1 names them as 4, 2,
    // 3, 1.
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(m_subvolume_nodes[d.nodeOffset[0] + i], i);
        EXPECT_EQ(m_subvolume_nodes[d.nodeOffset[1] + i], i);
    }
    for (int v = 2; v < 8; v++)
        EXPECT_EQ(m_nodes_per_subvolume[v], 0u);
    // The entries are tree node numbers, so sub-volume 0 appears as 1 and sub-volume 1 as 2. Node
    // index 1 starts no element and keeps 0.
    EXPECT_EQ(m_octree[0], 1);
    EXPECT_EQ(m_octree[3], 2);
    EXPECT_EQ(m_octree[1], 0);
}

TEST_F(FilterDistributeTest, SubvolumeNodesAndUnusedNodes)
{
    // Five tetrahedra have 20 connections, so at least 30 of the 50 nodes stay unused and must be
    // left out of the list.
    filtertest::makeUnstructured(50, 5, 4, 3);
    m_connections[0] = 50;  // node 50 used, some others unused
    const filtertest::Division d = filtertest::divideModel(0);
    EXPECT_EQ(m_tree_node_no, 1);
    std::set<int> used(m_connections, m_connections + m_connectsize);
    ASSERT_EQ(m_nodes_per_subvolume[0], used.size());
    int64_t i = 0;
    for (int n : used)
        EXPECT_EQ(m_subvolume_nodes[i++], n - 1);
    // Turns the stored list into a lookup from global node to local number; it needs the list and
    // offset produced by the division.
    ASSERT_EQ(set_nodes_in_subvolume(m_nodes_per_subvolume[0], d.nodeOffset[0]), 0);
    int local = 1;
    for (int n : used)
        EXPECT_EQ(m_nodes_trans[n - 1], local++);
}

TEST_F(FilterDistributeTest, NodeListsGrowWithTheirMessagesOnFailure)
{
    // The steps are done by hand rather than through divideModel, so that the node lists are not
    // yet allocated and count_in_subvolume has to grow them from capacity 0.
    filtertest::makeUnstructured(20, 30, 7, 5);
    Fparam.n_layer = 0;
    m_nvolumes = 1;
    ASSERT_EQ(create_tree_struct(0, &m_tree_node_no, &m_tree, min, max), 0);
    m_octree = allocate<int>(m_nnodes);
    m_subvolume_num = allocate<int>(m_nelements);
    m_elems_per_subvolume = allocate<unsigned int>(1);
    ASSERT_EQ(distribution_unstructure(), 0);
    m_nodeflag = allocate<unsigned char>(m_nnodes);
    int64_t capacity = 0, elems, nodes, conns;
    ASSERT_EQ(count_in_subvolume(0, &elems, &nodes, &conns, &capacity, 0, 0), 0);
    EXPECT_EQ(capacity, nodes);
    EXPECT_EQ(conns, 8 * 30);
    // A length no allocator can give.
    ASSERT_EQ(count_in_subvolume(0, &elems, &nodes, &conns, &capacity, int64_t(1) << 60, 0), 255);
    // The whole error text is compared, so the successful call before it must have written
    // nothing.
    EXPECT_EQ(errText(), " can not allocate memory(m_subvolume_nodes).\n realloc_work error.\n");
    // The failure path must clear the marks too, not just the normal return.
    for (int64_t n = 0; n < m_nnodes; n++)
        ASSERT_EQ(m_nodeflag[n], 0);
}

TEST_F(FilterDistributeTest, DistributionRefusesBadFirstNode)
{
    filtertest::makeUnstructured(10, 3, 4, 9);
    // Entry 4 is the first node of element 1, the one that decides its leaf, and 11 is one past
    // the last node. The message counts connections from 0 and nodes from 1.
    m_connections[4] = 11;
    Fparam.n_layer = 0;
    m_nvolumes = 1;
    ASSERT_EQ(create_tree_struct(0, &m_tree_node_no, &m_tree, min, max), 0);
    m_octree = allocate<int>(m_nnodes);
    m_subvolume_num = allocate<int>(m_nelements);
    m_elems_per_subvolume = allocate<unsigned int>(1);
    EXPECT_EQ(distribution_unstructure(), 255);
    EXPECT_EQ(errText(), " connection 4 names node 11 outside 1 to 10.\n");
}

TEST_F(FilterDistributeTest, ElementInNode)
{
    // A tetrahedron and a hexahedron (from entry 4), node 2 used twice by
    // the hexahedron.
    const unsigned char types[] = {4, 7};
    const int conns[] = {1, 2, 3, 4, 2, 5, 6, 7, 8, 9, 2, 3};
    m_nnodes = 9;
    m_nelements = 2;
    m_connectsize = 12;
    m_elementsize = ucd_elementsize;
    m_elemtypes = allocate<unsigned char>(2);
    std::memcpy(m_elemtypes, types, 2);
    m_connections = allocate<int>(12);
    std::memcpy(m_connections, conns, sizeof conns);
    m_elem_in_node = allocate<int>(9);
    m_elem_in_node_addr = allocate<int>(9);
    ASSERT_EQ(set_element_in_node(), 0);
    // Repeats within one element count separately: node 2 has one use in the tetrahedron and two
    // in the hexahedron. Its count 3 and address 1 select entries 1 to 3 of the list, the 1-based
    // elements 1, 2, 2.
    const int count[] = {1, 3, 2, 1, 1, 1, 1, 1, 1};
    const int addr[] = {0, 1, 4, 6, 7, 8, 9, 10, 11};
    const int list[] = {1, 1, 2, 2, 1, 2, 1, 2, 2, 2, 2, 2};
    for (int j = 0; j < 9; j++) {
        EXPECT_EQ(m_elem_in_node[j], count[j]) << j;
        EXPECT_EQ(m_elem_in_node_addr[j], addr[j]) << j;
    }
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(m_elem_in_node_array[i], list[i]) << i;

    struct Bad {
        const char* name;
        int entry;
        int value;
        unsigned char type1;
        const char* message;
    };
    // Entry 5 already holds 5, so the last two cases change just the type. With type 14 the
    // elements need 4 + 20 = 24 connections, but 12 exist.
    const Bad bad[] = {
        {"node out of range", 5, 10, 7, "connection 5 names node 10 outside 1 to 9.\n"},
        {"unknown type", 5, 5, 15, "Unkown element type : 15\n"},
        {"types need more connections", 5, 5, 14, "the element types need 24 connections"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        // Without this, a message from the previous case could satisfy the search below.
        std::filesystem::remove(path("err.0000"));
        m_connections[b.entry] = b.value;
        m_elemtypes[1] = b.type1;
        // The last call left its counts here, and counting has to start from zero.
        std::memset(m_elem_in_node, 0, 9 * sizeof(int));
        EXPECT_EQ(set_element_in_node(), 255);
        EXPECT_NE(errText().find(b.message), std::string::npos) << errText();
        // Restores the valid model, so each case fails for its own reason alone.
        m_connections[b.entry] = conns[b.entry];
        m_elemtypes[1] = 7;
    }
}

TEST_F(FilterDistributeTest, CountInElementsPerType)
{
    filtertest::makeUnstructured(40, 60, 4, 17, {4, 7, 5});
    m_nodeflag = allocate<unsigned char>(m_nnodes);
    int64_t capacity = 0, offset = 0;
    std::vector<int64_t> offsets;
    for (int64_t e = 0, o = 0; e < m_nelements; o += ucd_elementsize[m_elemtypes[e]], e++)
        offsets.push_back(o);
    // Type 6 does not occur in the model, so the last pass covers a type with no elements, whose
    // zero counts are looked for in the log afterwards.
    for (int type : {4, 5, 7, 6}) {
        SCOPED_TRACE(type);
        std::set<int> nodes;
        int64_t elems = 0, conns = 0;
        for (int64_t e = 0; e < m_nelements; e++) {
            if (m_elemtypes[e] != type)
                continue;
            elems++;
            for (int q = 0; q < ucd_elementsize[type]; q++)
                nodes.insert(m_connections[offsets[e] + q] - 1);
            conns += ucd_elementsize[type];
        }
        int64_t ce, cn, cc;
        ASSERT_EQ(count_in_elements(type, &ce, &cn, &cc, &capacity, offset), 0);
        EXPECT_EQ(ce, elems);
        EXPECT_EQ(cn, static_cast<int64_t>(nodes.size()));
        EXPECT_EQ(cc, conns);
        int64_t i = offset;
        for (int n : nodes) {
            EXPECT_EQ(m_subvolume_nodes[i], n);
            // Local numbers restart at 1 for each type, although the lists follow one another in
            // the same arrays.
            EXPECT_EQ(m_subvolume_trans[i], i - offset + 1);
            i++;
        }
        // Moves past this type's nodes so that the next list is placed behind them.
        offset += cn;
    }
    EXPECT_NE(logText().find(" ||<> elem_id      .:     6\n ||<> node_num     .:     0\n"),
              std::string::npos);
}

TEST_F(FilterDistributeTest, UncalledHelpers)
{
    filtertest::makeUnstructured(30, 20, 4, 23);
    filtertest::divideModel(1);
    m_nodeflag = m_nodeflag ? m_nodeflag : allocate<unsigned char>(m_nnodes);
    const int64_t firstLeaf = m_tree_node_no - m_nvolumes;
    for (int v = 0; v < m_nvolumes; v++) {
        int64_t elems, nodes, conns;
        // This function takes the leaf's number in the tree, not the sub-volume index, hence the
        // added firstLeaf.
        ASSERT_EQ(count_in_subvolume_b(static_cast<int>(firstLeaf + v), &elems, &nodes, &conns), 0);
        EXPECT_EQ(elems, m_elems_per_subvolume[v]);
        EXPECT_EQ(nodes, m_nodes_per_subvolume[v]);
        EXPECT_EQ(conns, m_conns_per_subvolume[v]);
        // Here the marks are still set after the call. Marked nodes are numbered upwards from 1
        // and the others hold -1: marks 0, 1, 0, 1 give -1, 1, -1, 2.
        int64_t marked = 0;
        for (int64_t n = 0; n < m_nnodes; n++)
            EXPECT_EQ(m_nodes_trans[n], m_nodeflag[n] ? ++marked : -1);
    }
    // The value 5 occurs twice to show that the first position is returned; an absent value gives
    // -1.
    const int list[] = {5, 7, 5};
    EXPECT_EQ(search_node_id(5, 3, list), 0);
    EXPECT_EQ(search_node_id(7, 3, list), 1);
    EXPECT_EQ(search_node_id(9, 3, list), -1);
}

}  // namespace
