// A sub-volume's records: coordinates, connections as local numbers and
// value blocks, gathered in file byte order, on the threads where they are
// large.
#include "filter/filter_write.h"

#include "filter/filter_byteorder.h"
#include "filter/filter_distribute.h"
#include "filter/filter_log.h"
#include "filter/filter_mesh.h"
#include "filter/filter_parallel.h"
#include "filter/filter_param.h"
#include "filter/filter_subvolume.h"
#include "filter/filter_write_common.h"

#include <omp.h>

#include <cstdint>
#include <cstdio>
#include <new>
#include <vector>

namespace filter_write {

// Rows of the node list's nodes a little ahead are asked of the cache.
constexpr int64_t kRowsAhead = 16;

// Reads through the sub-volume's part of the node list, so `out` needs room for 3 * nodes floats.
// An index writes only its own three words, so the order in which indices run does not matter.
void gather_coords(float* out, int64_t nodes, int64_t node_offset)
{
    for_each_index(0, nodes, [out, nodes, node_offset](int64_t i) {
        // The guard keeps the look-ahead inside this sub-volume's part of the list: with 20 nodes
        // the last prefetch is at i = 3, for entry 19.
        if (i + kRowsAhead < nodes)
            __builtin_prefetch(m_coords + 3 * int64_t(m_subvolume_nodes[node_offset + i + kRowsAhead]));
        const int64_t node = m_subvolume_nodes[node_offset + i];
        for (int a = 0; a < 3; a++)
            out[3 * i + a] = swapped(m_coords[3 * node + a]);
    });
}

void gather_kind(float* out, int k, int64_t nodes, int64_t node_offset)
{
    const int64_t kinds = m_nkinds;
    for_each_index(0, nodes, [out, k, kinds, node_offset](int64_t i) {
        // Values lie node by node, with m_nkinds as the stride: of 3 kinds, kind 1 of node 5 is
        // value 16.
        out[i] = m_values[k + kinds * m_subvolume_nodes[node_offset + i]];
    });
    // The swap works in place on the gathered block, so it must run exactly once per gather.
    if (ENDIAN == 1)
        for_each_index(0, nodes, [out](int64_t i) { out[i] = byte_swapped(out[i]); });
}

// The blocks of the selected kinds first .. first + count - 1 of a
// sub-volume one after the other, in file byte order: each node's row is
// read once for all its kinds.
void gather_values(float* out, int first, int count, int64_t nodes, int64_t node_offset)
{
    // The stride stays m_nkinds even when fewer kinds are taken. With 4 kinds, first 1 and count
    // 2, node 5 has its row start at value 21; values 21 and 22 go to out[i] and out[nodes + i].
    const int64_t kinds = m_nkinds;
    for_each_index(0, nodes, [=](int64_t i) {
        if (i + kRowsAhead < nodes)
            __builtin_prefetch(m_values + kinds * m_subvolume_nodes[node_offset + i + kRowsAhead] + first);
        const float* row = m_values + kinds * m_subvolume_nodes[node_offset + i] + first;
        for (int k = 0; k < count; k++)
            out[k * nodes + i] = swapped(row[k]);
    });
}

bool ensure_offsets()
{
    // Only a mesh of mixed element types needs the offsets, and they are built on the first call
    // that finds none. False means that building them failed.
    return Fparam.struct_grid || !Fparam.mult_element_type || m_conn_offsets != nullptr ||
           set_connection_offsets() == 0;
}

namespace {

// The local numbers of one sub-volume's nodes for one thread, in place of
// the model-wide `m_nodes_trans`: an open-addressing table of the nodes,
// small enough to stay in the cache while the connections are translated.
class LocalNumbers {
public:
    // `nodes` and `trans` run in parallel, entry i of one belonging to entry i of the other. A
    // build replaces whatever the table held before.
    void build(const int* nodes, const int* trans, int64_t count)
    {
        m_bits = 4;
        // At least twice as many slots as nodes leaves the table half empty or more, so a probe
        // ends at a free slot. 100 nodes get 256 slots, and no nodes still get 16.
        while ((int64_t(1) << m_bits) < 2 * count)
            m_bits++;
        // Node -1 marks a free slot, so -1 can not be stored as a node.
        m_slots.assign(size_t(1) << m_bits, Slot{-1, 0});
        const size_t mask = m_slots.size() - 1;
        for (int64_t i = 0; i < count; i++) {
            size_t h = slot(nodes[i]);
            // Probing goes on to the next slot and wraps at the end. A node listed twice meets its
            // own slot again, and its last local number stays.
            while (m_slots[h].node != -1 && m_slots[h].node != nodes[i])
                h = (h + 1) & mask;
            m_slots[h] = Slot{nodes[i], trans[i]};
        }
    }

    // The local number of `node`, 0 for a node not in the sub-volume.
    int operator()(int node) const
    {
        const size_t mask = m_slots.size() - 1;
        for (size_t h = slot(node);; h = (h + 1) & mask) {
            if (m_slots[h].node == node)
                return m_slots[h].local;
            // Entries are not removed one by one, so a free slot on the probe path proves that the
            // node was not stored.
            if (m_slots[h].node == -1)
                return 0;
        }
    }

    // Gives back the memory of a table grown for a large sub-volume.
    void trim()
    {
        // Tables above 2^20 slots, that is for more than 524288 nodes, are released instead of
        // staying with the thread. The table is then empty and must be built again before the next
        // lookup.
        if (m_slots.size() > (size_t(1) << 20))
            std::vector<Slot>().swap(m_slots);
    }

private:
    struct Slot {
        int node;
        int local;
    };
    size_t slot(int node) const
    {
        // The top m_bits bits of the product give an index below the table size. m_bits must not
        // be 0, since a shift by 64 is undefined; it starts at 4 and only grows from there.
        return static_cast<size_t>((uint64_t(uint32_t(node)) * 0x9E3779B97F4A7C15ull) >> (64 - m_bits));
    }
    std::vector<Slot> m_slots;
    int m_bits = 4;
};

LocalNumbers& local_numbers()
{
    // One table per thread needs no locking, and its memory is reused from one sub-volume to the
    // next.
    static thread_local LocalNumbers table;
    return table;
}

// Connections per element when every element has the same count.
int64_t uniform_connections()
{
    // A result of 0 tells the caller that the counts differ, so an element's place in the output
    // can not be computed from its index.
    if (Fparam.struct_grid)
        return Fparam.ndim == 2 ? 4 : 8;
    return Fparam.mult_element_type ? 0 : m_elemcoms;
}

}  // namespace

// Fills `out` with zero-based local numbers plus `offset`, in file byte order. The numbers come
// from the shared model-wide array or from the thread's own table; false is returned when that
// table can not be allocated.
bool local_connections(int v, int64_t node_offset, int64_t element_offset, int offset, int* out)
{
    const int leaf = static_cast<int>(first_leaf_index() + v);
    const int64_t nodes = m_nodes_per_subvolume[v];
    const int64_t elements = m_elems_per_subvolume[v];
    const int64_t per = uniform_connections();
    // This way overwrites the shared m_nodes_trans, so it is taken only outside a parallel region.
    // It also needs a fixed count per element, so that element i can start at i * per without
    // knowing those before it.
    if (!omp_in_parallel() && nodes > kParallelMin && m_nodes_trans != nullptr && per > 0 &&
        m_subvolume_elems != nullptr) {
        set_nodes_in_subvolume(nodes, node_offset);
        for_each_index(0, elements, [=](int64_t i) {
            int* to = out + i * per;
            for_each_connection(m_subvolume_elems[element_offset + i],
                                [&](int node) { *to++ = swapped(m_nodes_trans[node] - 1 + offset); });
        });
        return true;
    }
    LocalNumbers& local = local_numbers();
    // The exception is caught here because it must not leave an OpenMP region this may be called
    // from.
    try {
        local.build(m_subvolume_nodes + node_offset, m_subvolume_trans + node_offset, nodes);
    } catch (const std::bad_alloc&) {
        filter_log(0, "can not allocate memory(m_subvolume_connect).\n");
        return false;
    }
    // One running position serves elements of differing counts, which ties the output to the order
    // of the walk.
    int64_t c = 0;
    for_each_element(leaf, elements, element_offset, [&](int64_t e) {
        for_each_connection(e, [&](int node) { out[c++] = swapped(local(node) - 1 + offset); });
    });
    local.trim();
    return true;
}

}  // namespace filter_write

using namespace filter_write;

// Translates through m_nodes_trans as it stands, so that array must already hold this sub-volume's
// local numbers.
int set_geom(int leaf, int64_t nodes, int64_t elements, int64_t node_offset, int64_t element_offset)
{
    if (!ensure_offsets())
        return 255;
    gather_coords(m_subvolume_coord, nodes, node_offset);
    const int64_t v = leaf - first_leaf_index();
    // Nodes of a later PLOT3D block are numbered after those already counted: with 500 before it,
    // local number 1 becomes 500.
    const int offset = plot3d() && current_block > 0 && three_d_grid() && offset_values != nullptr
                           ? static_cast<int>(offset_values[v])
                           : 0;
    int64_t c = 0;
    for_each_element(leaf, elements, element_offset, [&](int64_t e) {
        for_each_connection(e, [&](int node) {
            m_subvolume_connect[c++] = swapped(m_nodes_trans[node] - 1 + offset);
        });
    });
    // Advanced only after the connections have used the old count. The first block adds its nodes
    // too, though its own offset is 0.
    if (plot3d() && offset_values != nullptr)
        offset_values[v] += nodes;
    return 0;
}

int set_value(int64_t nodes, int64_t node_offset)
{
    int first = 0, count = 0;
    selected_kinds(&first, &count);
    for (int k = first; k < first + count; k++)
        gather_kind(m_subvolume_value + (k - first) * nodes, k, nodes, node_offset);
    return 0;
}

int write_value_records(FILE* fp, const char* path, int64_t nodes, int64_t node_offset)
{
    if (nodes <= 0)
        return 0;
    int first = 0, count = 0;
    selected_kinds(&first, &count);
    // All blocks in one write, unless they are large: then block by block.
    if (int64_t(count) * nodes <= kParallelMin) {
        std::vector<float> blocks(static_cast<size_t>(count) * static_cast<size_t>(nodes));
        gather_values(blocks.data(), first, count, nodes, node_offset);
        return put(fp, blocks.data(), 4 * blocks.size(), path) ? 0 : 255;
    }
    // One block's buffer serves the kinds in turn, which bounds the memory to a single kind.
    std::vector<float> block(static_cast<size_t>(nodes));
    for (int k = first; k < first + count; k++) {
        gather_kind(block.data(), k, nodes, node_offset);
        if (!put(fp, block.data(), 4 * block.size(), path))
            return 255;
    }
    return 0;
}

int write_value_per_vol(int group, int64_t nodes, int64_t node_offset)
{
    // `group` counts from 0 but the name from 1: group 0 of 4 gives "_0000001_0000004.dat".
    const std::string path = out_path(strprintf("%s_%07d_%07ld.dat", Fparam.out_prefix, group + 1,
                                                static_cast<long>(Fparam.out_num)));
    FILE* fp = open_file(path, "ab");
    if (fp == nullptr)
        return 255;
    // finish() is called after a failed write as well and is told of it through `ok`.
    const bool ok = write_value_records(fp, path.c_str(), nodes, node_offset) == 0;
    return finish(fp, path, ok) ? 0 : 255;
}

int write_value_tmp1(FILE* fp, int, int64_t nodes, int64_t node_offset)
{
    return write_value_records(fp, "the step's temporary file", nodes, node_offset);
}

int output_value_single(FILE* fp, int kinds, int component, int64_t nodes, int64_t node_offset)
{
    // The gathers take their stride from the global m_nkinds, so the caller's layout is put in
    // place for this call and the old one restored after it. Calls must therefore not overlap on
    // several threads.
    const int saved_kinds = m_nkinds;
    const int64_t saved_component = Fparam.component;
    m_nkinds = kinds;
    Fparam.component = component;
    const int result = write_value_records(fp, "the value file", nodes, node_offset);
    m_nkinds = saved_kinds;
    Fparam.component = saved_component;
    return result;
}

int output_value_multi(FILE* fp, int kinds, int component, int64_t nodes, int64_t node_offset,
                       int kind)
{
    if (nodes <= 0)
        return 0;
    const int saved_kinds = m_nkinds;
    const int64_t saved_component = Fparam.component;
    m_nkinds = kinds;
    Fparam.component = component;
    int first = 0, count = 0;
    selected_kinds(&first, &count);
    int result = 0;
    // Without a narrower selection only the block `kind` is written; otherwise the selected kinds
    // are written and `kind` is not used.
    if (component < 0 || count == kinds) {
        std::vector<float> block(static_cast<size_t>(nodes));
        gather_kind(block.data(), kind, nodes, node_offset);
        result = put(fp, block.data(), 4 * block.size(), "the value file") ? 0 : 255;
    } else {
        result = write_value_records(fp, "the value file", nodes, node_offset);
    }
    m_nkinds = saved_kinds;
    Fparam.component = saved_component;
    return result;
}
