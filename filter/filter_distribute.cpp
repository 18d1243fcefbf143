// Element distribution and the per-sub-volume node lists. Every pass is
// linear in the elements it touches: a sub-volume's nodes are found from its
// own elements, marked in `m_nodeflag`, sorted and unmarked again.
#include "filter/filter_distribute.h"

#include "filter/filter_log.h"
#include "filter/filter_model.h"
#include "filter/filter_tree.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

int nodes_of_type(int type)
{
    if (type < 0 || type > 14)
        return -1;
    return m_elementsize != nullptr ? m_elementsize[type] : ucd_elementsize[type];
}

bool mixed_types()
{
    return Fparam.mult_element_type != 0;
}

int64_t first_leaf_index()
{
    return m_tree_node_no - m_nvolumes;
}

int64_t leaf_of_node(int node)
{
    const float* c = m_coords + 3 * static_cast<int64_t>(node - 1);
    return find_leaf(m_tree, Fparam.n_layer, c[0], c[1], c[2]);
}

// Allocates the element lists by the counts of the first pass, resets the
// counts and checks their total.
int allocate_element_lists()
{
    m_element_array = static_cast<int**>(std::calloc(static_cast<size_t>(m_nvolumes), sizeof(int*)));
    if (m_element_array == nullptr) {
        filter_log(0, "can not allocate memory(m_element_array).\n");
        return 255;
    }
    int64_t total = 0;
    for (int v = 0; v < m_nvolumes; v++) {
        const unsigned int count = m_elems_per_subvolume[v];
        m_element_array[v] = static_cast<int*>(std::malloc(sizeof(int) * (count > 0 ? count : 1)));
        if (m_element_array[v] == nullptr) {
            filter_log(0, "can not allocate memory(m_element_array).\n");
            return 255;
        }
        m_elems_per_subvolume[v] = 0;
        total += count;
    }
    return total == m_nelements ? 0 : 255;
}

void append_element(int64_t leaf, int64_t e)
{
    const int64_t v = leaf - first_leaf_index();
    m_element_array[v][m_elems_per_subvolume[v]++] = static_cast<int>(e);
}

int distribute_grid(bool three_d)
{
    const int64_t d1 = Fparam.dim1;
    const int64_t d2 = Fparam.dim2;
    const int64_t d3 = three_d ? Fparam.dim3 : 2;
    const int64_t last = three_d ? Fparam.dim3 : Fparam.dim2;
    if (last != 1) {
        int64_t e = 0;
        for (int64_t k = 0; k < d3 - 1; k++) {
            for (int64_t j = 0; j < d2 - 1; j++) {
                for (int64_t i = 0; i < d1 - 1; i++, e++) {
                    const int f = static_cast<int>(k * d1 * d2 + j * d1 + i + 1);
                    m_conn_top_node[e] = f;
                    const int64_t leaf = leaf_of_node(f);
                    m_octree[f - 1] = static_cast<int>(leaf);
                    m_subvolume_num[e] = static_cast<int>(leaf);
                    m_elems_per_subvolume[leaf - first_leaf_index()]++;
                }
            }
        }
    }
    if (allocate_element_lists() != 0)
        return 255;
    if (last == 1)
        return 0;
    for (int64_t e = 0; e < m_nelements; e++)
        append_element(m_subvolume_num[e], e);
    return 0;
}

// The nodes of the sub-volume being collected, in the order first met.
std::vector<int> g_collected;

void mark(int node)
{
    if (m_nodeflag[node - 1] == 0) {
        m_nodeflag[node - 1] = 1;
        g_collected.push_back(node - 1);
    }
}

void mark_element(int64_t e)
{
    if (Fparam.struct_grid) {
        const int f = m_conn_top_node[e];
        const int n = static_cast<int>(Fparam.dim1);
        if (Fparam.ndim == 2) {
            for (int node : {f, f + 1, f + n + 1, f + n})
                mark(node);
        } else {
            const int D = static_cast<int>(Fparam.dim1 * Fparam.dim2);
            for (int node : {f, f + 1, f + n + 1, f + n, f + D, f + D + 1, f + D + n + 1, f + D + n})
                mark(node);
        }
        return;
    }
    if (mixed_types()) {
        const int* c = m_connections + m_conn_offsets[e];
        const int count = nodes_of_type(m_elemtypes[e]);
        for (int q = 0; q < count; q++)
            mark(c[q]);
        return;
    }
    const int* c = m_connections + e * m_elemcoms;
    for (int q = 0; q < m_elemcoms; q++)
        mark(c[q]);
}

int64_t connections_of(int64_t e)
{
    if (Fparam.struct_grid)
        return Fparam.ndim == 2 ? 4 : 8;
    return mixed_types() ? nodes_of_type(m_elemtypes[e]) : m_elemcoms;
}

// Grows the node segments to hold `needed` entries.
int grow_node_lists(int64_t* capacity, int64_t needed)
{
    if (needed <= *capacity)
        return 0;
    int* nodes = static_cast<int*>(std::realloc(m_subvolume_nodes, sizeof(int) * static_cast<size_t>(needed)));
    if (nodes == nullptr) {
        filter_log(0, "can not allocate memory(m_subvolume_nodes).\n");
        filter_log(0, "realloc_work error.\n");
        return 255;
    }
    m_subvolume_nodes = nodes;
    int* trans = static_cast<int*>(std::realloc(m_subvolume_trans, sizeof(int) * static_cast<size_t>(needed)));
    if (trans == nullptr) {
        filter_log(0, "can not allocate memory(m_subvolume_trans).\n");
        filter_log(0, "realloc_work error.\n");
        return 255;
    }
    m_subvolume_trans = trans;
    *capacity = needed;
    return 0;
}

// Writes the collected nodes in model order with local numbers from 1 at
// `node_offset` and clears their marks.
int store_collected(int64_t* nodes, int64_t* capacity, int64_t node_offset)
{
    *nodes = static_cast<int64_t>(g_collected.size());
    if (grow_node_lists(capacity, node_offset + *nodes) != 0) {
        for (int node : g_collected)
            m_nodeflag[node] = 0;
        g_collected.clear();
        return 255;
    }
    std::sort(g_collected.begin(), g_collected.end());
    for (size_t i = 0; i < g_collected.size(); i++) {
        m_subvolume_nodes[node_offset + static_cast<int64_t>(i)] = g_collected[i];
        m_subvolume_trans[node_offset + static_cast<int64_t>(i)] = static_cast<int>(i + 1);
        m_nodeflag[g_collected[i]] = 0;
    }
    g_collected.clear();
    return 0;
}

}  // namespace

int set_etc()
{
    const int64_t elements = m_nelements;
    if (Fparam.avsucd) {
        for_each_index(0, elements, [](int64_t e) {
            m_elemtypes[e] = 7;
            m_materials[e] = 1;
        });
    }
    return set_component_defaults();
}

int set_component_defaults()
{
    const int components = m_ncomponents;
    const int veclen = static_cast<int>(Fparam.veclen);
    for_each_index(0, components, [veclen](int64_t i) {
        m_veclens[i] = veclen;
        m_nullflags[i] = 0;
        m_nulldatas[i] = 0;
        std::memcpy(pm_names[i], "VARIABLES       ", 16);
        std::memcpy(pm_units[i], "variables       ", 16);
    });
    return 0;
}

int distribution_structure()
{
    return distribute_grid(true);
}

int distribution_structure_2d()
{
    return distribute_grid(false);
}

int set_connection_offsets()
{
    std::free(m_conn_offsets);
    m_conn_offsets = static_cast<int64_t*>(
        std::malloc(sizeof(int64_t) * static_cast<size_t>(m_nelements > 0 ? m_nelements : 1)));
    if (m_conn_offsets == nullptr) {
        filter_log(0, "can not allocate memory(m_conn_offsets).\n");
        return 255;
    }
    int64_t offset = 0;
    for (int64_t e = 0; e < m_nelements; e++) {
        const int count = nodes_of_type(m_elemtypes[e]);
        if (count < 0) {
            filter_log(0, "Unkown element type : %d\n", m_elemtypes[e]);
            return 255;
        }
        m_conn_offsets[e] = offset;
        offset += count;
    }
    if (offset != m_connectsize) {
        filter_log(0, "the element types need %lld connections, the model has %lld.\n",
                   static_cast<long long>(offset), static_cast<long long>(m_connectsize));
        return 255;
    }
    return 0;
}

int distribution_unstructure()
{
    if (mixed_types() && m_conn_offsets == nullptr && set_connection_offsets() != 0)
        return 255;
    for (int64_t e = 0; e < m_nelements; e++) {
        const int64_t first = mixed_types() ? m_conn_offsets[e] : e * m_elemcoms;
        const int f = m_connections[first];
        if (f < 1 || f > m_nnodes) {
            filter_log(0, "connection %lld names node %d outside 1 to %lld.\n",
                       static_cast<long long>(first), f, static_cast<long long>(m_nnodes));
            return 255;
        }
        int64_t leaf = 0;
        if (Fparam.n_layer > 0) {
            leaf = m_octree[f - 1];
            if (leaf == 0) {
                leaf = leaf_of_node(f);
                m_octree[f - 1] = static_cast<int>(leaf);
            }
        }
        m_subvolume_num[e] = static_cast<int>(leaf);
        m_elems_per_subvolume[leaf - first_leaf_index()]++;
    }
    if (allocate_element_lists() != 0)
        return 255;
    for (int64_t e = 0; e < m_nelements; e++)
        append_element(m_subvolume_num[e], e);
    return 0;
}

int count_in_subvolume(int leaf, int64_t* elems, int64_t* nodes, int64_t* conns,
                       int64_t* capacity, int64_t node_offset, int64_t element_offset)
{
    if (!Fparam.struct_grid && mixed_types() && m_conn_offsets == nullptr &&
        set_connection_offsets() != 0)
        return 255;
    const int64_t v = leaf - first_leaf_index();
    const int* list = m_element_array[v];
    const int64_t count = m_elems_per_subvolume[v];
    int64_t connections = 0;
    g_collected.clear();
    for (int64_t i = 0; i < count; i++) {
        const int e = list[i];
        if (m_subvolume_elems != nullptr)
            m_subvolume_elems[element_offset + i] = e;
        mark_element(e);
        connections += connections_of(e);
    }
    *elems = count;
    *conns = connections;
    return store_collected(nodes, capacity, node_offset);
}

int set_nodes_in_subvolume(int64_t count, int64_t offset)
{
    for_each_index(offset, offset + count,
                   [](int64_t i) { m_nodes_trans[m_subvolume_nodes[i]] = m_subvolume_trans[i]; });
    return 0;
}

int set_element_in_node()
{
    // First pass: the type codes, the node range and the connection total.
    int64_t total = 0;
    for (int64_t e = 0; e < m_nelements; e++) {
        const int count = m_elemtypes != nullptr ? nodes_of_type(m_elemtypes[e]) : m_elemcoms;
        if (count < 0) {
            filter_log(0, "Unkown element type : %d\n", m_elemtypes[e]);
            return 255;
        }
        total += count;
    }
    if (total != m_connectsize) {
        filter_log(0, "the element types need %lld connections, the model has %lld.\n",
                   static_cast<long long>(total), static_cast<long long>(m_connectsize));
        return 255;
    }
    if (check_connections() != 0)
        return 255;
    for (int64_t i = 0; i < m_connectsize; i++)
        m_elem_in_node[m_connections[i] - 1]++;
    int64_t addr = 0;
    for (int64_t j = 0; j < m_nnodes; j++) {
        m_elem_in_node_addr[j] = static_cast<int>(addr);
        addr += m_elem_in_node[j];
    }
    std::free(m_elem_in_node_array);
    m_elem_in_node_array = static_cast<int*>(
        std::malloc(sizeof(int) * static_cast<size_t>(m_connectsize > 0 ? m_connectsize : 1)));
    if (m_elem_in_node_array == nullptr) {
        filter_log(0, "can not allocate memory(m_elem_in_node_array).\n");
        return 255;
    }
    // The row starts serve as cursors, then step back by the row lengths.
    int64_t c = 0;
    for (int64_t e = 0; e < m_nelements; e++) {
        const int count = m_elemtypes != nullptr ? nodes_of_type(m_elemtypes[e]) : m_elemcoms;
        for (int q = 0; q < count; q++, c++) {
            const int node = m_connections[c] - 1;
            m_elem_in_node_array[m_elem_in_node_addr[node]++] = static_cast<int>(e + 1);
        }
    }
    for (int64_t j = 0; j < m_nnodes; j++)
        m_elem_in_node_addr[j] -= m_elem_in_node[j];
    return 0;
}

int count_in_elements(int type, int64_t* elems, int64_t* nodes, int64_t* conns,
                      int64_t* capacity, int64_t node_offset)
{
    int64_t elements = 0;
    int64_t connections = 0;
    int64_t offset = 0;
    g_collected.clear();
    for (int64_t e = 0; e < m_nelements; e++) {
        const int count = nodes_of_type(m_elemtypes[e]);
        if (count < 0) {
            filter_log(0, "Unkown element type : %d\n", m_elemtypes[e]);
            return 255;
        }
        if (static_cast<signed char>(m_elemtypes[e]) == static_cast<signed char>(type)) {
            elements++;
            for (int q = 0; q < count; q++)
                mark(m_connections[offset + q]);
            connections += count;
        }
        offset += count;
    }
    *elems = elements;
    *conns = connections;
    if (store_collected(nodes, capacity, node_offset) != 0)
        return 255;
    filter_log(1, "||<> elem_id      .: %5d\n", type);
    filter_log(1, "||<> node_num     .: %5d\n", static_cast<int>(*nodes));
    filter_log(1, "||<> nodes    / all nodes    : %9d / %9d\n", static_cast<int>(*nodes),
               static_cast<int>(m_nnodes));
    filter_log(1, "||<> elements / all elements : %9d / %9d\n", static_cast<int>(elements),
               static_cast<int>(m_nelements));
    filter_log(1, "||<> subconnnum              : %9d      \n", static_cast<int>(connections));
    return 0;
}

int count_in_subvolume_b(int leaf, int64_t* elems, int64_t* nodes, int64_t* conns)
{
    std::memset(m_nodeflag, 0, static_cast<size_t>(m_nnodes));
    std::memset(m_nodes_trans, 0, sizeof(int) * static_cast<size_t>(m_nnodes));
    if (mixed_types() && m_conn_offsets == nullptr && set_connection_offsets() != 0)
        return 255;
    int64_t elements = 0;
    int64_t connections = 0;
    for (int64_t e = 0; e < m_nelements; e++) {
        if (m_subvolume_num[e] != leaf)
            continue;
        elements++;
        const int64_t first = mixed_types() ? m_conn_offsets[e] : e * m_elemcoms;
        const int count = mixed_types() ? nodes_of_type(m_elemtypes[e]) : m_elemcoms;
        for (int q = 0; q < count; q++)
            m_nodeflag[m_connections[first + q] - 1] = 1;
        connections += count;
    }
    int64_t marked = 0;
    for (int64_t j = 0; j < m_nnodes; j++)
        m_nodes_trans[j] = m_nodeflag[j] ? static_cast<int>(++marked) : -1;
    *elems = elements;
    *nodes = marked;
    *conns = connections;
    return 0;
}

int set_nodeflag_per_element()
{
    return set_element_in_node();
}

int search_node_id(int id, int count, const int* list)
{
    for (int i = 0; i < count; i++) {
        if (list[i] == id)
            return i;
    }
    return -1;
}
