// Releasing one conversion's model: every array freed and null, every count
// 0, the per-type element counts kept; the size limits.
#include "FilterTestSupport.h"

#include "filter/filter_log.h"
#include "filter/filter_mesh.h"
#include "filter/filter_model.h"
#include "filter/filter_subvolume.h"

#include <climits>
#include <cstdlib>

namespace {

using FilterModelTest = filtertest::ScratchTest;

// Fills the global model with small heap blocks and open files, releases it through
// initialize_memory() and initialize_value(), and checks what is left. The zeroed blocks matter:
// entries a test does not set, such as the unused file slots, are null. A second test gives the
// model counts and connections at and just past their bounds and checks which ones
// check_model_limits() and check_connections() refuse.
template <typename T>
T* filled(size_t n)
{
    return static_cast<T*>(std::calloc(n, sizeof(T)));
}

TEST_F(FilterModelTest, ReleaseLeavesNothingButTypeCounts)
{
    // The counts describe one four-node element with two components, and the array sizes follow
    // from them: 12 coordinates are 4 nodes * 3, and 8 values are 4 nodes * 2 components.
    m_nnodes = 4;
    m_nelements = 1;
    m_connectsize = 4;
    m_nkinds = 2;
    m_ncomponents = 2;
    m_elemcoms = 4;
    m_stepn = 3;
    m_types[4] = 1;
    m_nvolumes = 1;
    m_coords = filled<float>(12);
    m_ids = filled<int>(4);
    m_connections = filled<int>(4);
    m_connections_o = filled<int>(4);
    m_elemtypes = filled<unsigned char>(1);
    m_elementids = filled<int>(1);
    m_materials = filled<int>(1);
    m_conn_top_node = filled<int>(1);
    m_veclens = filled<int>(2);
    pm_names = filled<char*>(2);
    pm_units = filled<char*>(2);
    // Names and units are arrays of separately allocated strings, so each needs one 16-byte block
    // per component, in step with m_ncomponents.
    for (int i = 0; i < 2; i++) {
        pm_names[i] = filled<char>(16);
        pm_units[i] = filled<char>(16);
    }
    m_nullflags = filled<int>(2);
    m_nulldatas = filled<float>(2);
    m_values = filled<float>(8);
    m_value_min = filled<float>(2);
    m_value_max = filled<float>(2);
    mt_nullflag = filled<int>(2);
    mt_nulldata = filled<float>(2);
    m_elem_in_node = filled<int>(4);
    m_elem_in_node_addr = filled<int>(4);
    m_elem_in_node_array = filled<int>(4);
    m_tree = filled<OctreeNode>(1);
    m_octree = filled<int>(4);
    m_subvolume_num = filled<int>(1);
    // Also nested: one element list for each volume, matching m_nvolumes.
    m_element_array = filled<int*>(1);
    m_element_array[0] = filled<int>(1);
    m_elems_per_subvolume = filled<unsigned int>(1);
    m_nodes_per_subvolume = filled<unsigned int>(1);
    m_conns_per_subvolume = filled<unsigned int>(1);
    m_elems_accumulate = filled<int64_t>(1);
    m_nodes_accumulate = filled<int64_t>(1);
    m_conns_accumulate = filled<int64_t>(1);
    m_nodeflag = filled<unsigned char>(4);
    m_nodes_trans = filled<int>(4);
    m_subvolume_nodes = filled<int>(4);
    m_subvolume_trans = filled<int>(4);
    m_subvolume_elems = filled<int>(1);
    m_subvolume_coord = filled<float>(12);
    m_subvolume_connect = filled<int>(4);
    // Files a reader left open are closed, not leaked.
    m_geom_fp = filled<FILE*>(3);
    // Only the middle of three slots is open, so the release has to cope with null handles on both
    // sides of it.
    m_geom_fp[1] = std::fopen(path("g").c_str(), "wb");
    m_value_fp = filled<FILE*>(2);
    m_value_fp[0] = std::fopen(path("v").c_str(), "wb");
    // So short a text normally stays in the stream's buffer until a flush or close, which makes
    // its arrival in the file evidence of the close.
    std::fputs("pending", m_value_fp[0]);

    EXPECT_EQ(initialize_memory(), 0);
    initialize_value();
    // The buffered text reached the file, so the handle was closed.
    EXPECT_EQ(filtertest::readAll(path("v")), "pending");

    // The initializer copies the pointer values as they are now, so this list has to be built
    // after the release; built earlier it would hold the old addresses.
    const void* pointers[] = {
        m_geom_fp, m_value_fp, m_octree, m_tree, m_ids, m_coords, m_connections,
        m_connections_o, m_conn_top_node, m_materials, m_elemtypes, m_values, mt_nullflag,
        mt_nulldata, m_value_max, m_value_min, m_veclens, m_nullflags, m_nulldatas,
        m_subvolume_num, m_element_array, m_nodeflag, m_nodes_trans, m_elems_per_subvolume,
        m_nodes_per_subvolume, m_conns_per_subvolume, m_elems_accumulate,
        m_nodes_accumulate, m_conns_accumulate, m_elementids, m_subvolume_nodes,
        m_elem_in_node, m_elem_in_node_addr, m_elem_in_node_array, pm_units, pm_names,
        m_subvolume_coord, m_subvolume_connect, m_subvolume_trans, m_subvolume_elems,
    };
    for (const void* p : pointers)
        EXPECT_EQ(p, nullptr);
    // int64_t takes the counts of different integer widths into one list; m_stept is a float and
    // is checked on its own.
    const int64_t counts[] = {m_tree_node_no, m_stepn, m_nnodes, m_nelements, m_connectsize,
                              m_nnodekinds, m_nelemkinds, m_nkinds, m_nnodecomponents,
                              m_nelemcomponents, m_ncomponents, m_elemcoms, m_desctype,
                              m_datatype, m_headfoot, m_filesize, m_component_id,
                              m_nvalues_per_node, m_ncomponents_per_node};
    for (int64_t c : counts)
        EXPECT_EQ(c, 0);
    EXPECT_EQ(m_stept, 0.0f);
    // These two are set before the release and must come through it unchanged, unlike the counts
    // above.
    EXPECT_EQ(m_types[4], 1);
    EXPECT_EQ(m_nvolumes, 1);
}

TEST_F(FilterModelTest, LimitsAndConnections)
{
    m_nnodes = 3;
    m_nelements = 1;
    m_connectsize = 3;
    m_nkinds = 1;
    // Node ids start at 1, so with 3 nodes the valid range is 1 to 3, both ends included.
    int connections[3] = {1, 3, 2};
    m_connections = connections;
    EXPECT_EQ(check_model_limits(), 0);
    EXPECT_EQ(check_connections(), 0);
    // One past the upper end, then one below the lower. The position in the message counts from 0,
    // so connections[1] is reported as connection 1.
    connections[1] = 4;
    EXPECT_EQ(check_connections(), 255);
    connections[1] = 0;
    EXPECT_EQ(check_connections(), 255);
    // The global points at a local array, which must not be left where a later release could free
    // it.
    m_connections = nullptr;
    EXPECT_EQ(errText(), " connection 1 names node 4 outside 1 to 3.\n"
                         " connection 1 names node 0 outside 1 to 3.\n");

    m_nnodes = INT_MAX;
    EXPECT_EQ(check_model_limits(), 0);
    // Each count alone is within the limit, but two values for each of 2147483647 nodes make
    // 4294967294, more than an int can hold.
    m_nkinds = 2;
    EXPECT_EQ(check_model_limits(), 255);
    // Back to one kind, so that m_nelements is the only count out of range.
    m_nkinds = 1;
    // The cast comes before the addition because INT_MAX + 1 would overflow in int.
    m_nelements = int64_t(INT_MAX) + 1;
    EXPECT_EQ(check_model_limits(), 255);
    // A search and not a comparison, since the error file still holds the messages of the earlier
    // refusals.
    EXPECT_NE(errText().find(" m_nelements 2147483648 exceeds the limit 2147483647.\n"),
              std::string::npos);
}

}  // namespace
