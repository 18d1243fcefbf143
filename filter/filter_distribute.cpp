// Element distribution and the per-sub-volume node lists. Every pass is
// linear in the elements it touches: a sub-volume's nodes are found from its
// own elements, marked in `m_nodeflag`, sorted and unmarked again.
#include "filter/filter_distribute.h"

#include "filter/filter_log.h"
#include "filter/filter_mesh.h"
#include "filter/filter_parallel.h"
#include "filter/filter_param.h"
#include "filter/filter_subvolume.h"
#include "filter/filter_tree.h"

#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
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

// Gives every element e < `elements` its leaf node index leaf_of(e) in
// `m_subvolume_num`, counts the elements of every sub-volume and lists them
// in element order in `m_element_array`. The elements go in consecutive
// parts, one per thread, each with counts of its own, so that every list
// comes out in element order whatever the thread count. leaf_of(e) returns
// -1 for an element it refuses: refused(e) then reports the first such
// element, nothing is listed and the result is 255, as it is when the lists
// cannot be made.
template <typename F, typename R>
int distribute_elements(int64_t elements, F&& leaf_of, R&& refused)
{
    const int64_t volumes = m_nvolumes;
    const int64_t first_leaf = first_leaf_index();
    // A part's counts are as long as the sub-volumes: parts are fewer when
    // their counts would outweigh the elements.
    int parts = threads_for(elements);
    if (parts > 1 && volumes * parts > elements)
        parts = static_cast<int>(std::max<int64_t>(1, elements / std::max<int64_t>(volumes, 1)));
    std::vector<unsigned int> counts;
    try {
        counts.assign(static_cast<size_t>(parts) * static_cast<size_t>(volumes), 0u);
    } catch (const std::bad_alloc&) {
        filter_log(0, "can not allocate memory(m_element_array).\n");
        return 255;
    }
    int64_t first_refused = INT64_MAX;
#pragma omp parallel for schedule(static, 1) num_threads(parts) reduction(min : first_refused)
    for (int p = 0; p < parts; p++) {
        int64_t begin = 0, end = 0;
        part_of(elements, parts, p, &begin, &end);
        unsigned int* mine = counts.data() + static_cast<size_t>(p) * static_cast<size_t>(volumes);
        for (int64_t e = begin; e < end; e++) {
            const int64_t leaf = leaf_of(e);
            if (leaf < 0) {
                first_refused = e < first_refused ? e : first_refused;
                break;
            }
            m_subvolume_num[e] = static_cast<int>(leaf);
            mine[leaf - first_leaf]++;
        }
    }
    if (first_refused != INT64_MAX) {
        refused(first_refused);
        return 255;
    }
    // Each part's counts become the place of its first element in every
    // list; the totals are the sub-volumes' counts.
    for (int64_t v = 0; v < volumes; v++) {
        unsigned int sum = 0;
        for (int p = 0; p < parts; p++) {
            unsigned int& c = counts[static_cast<size_t>(p) * static_cast<size_t>(volumes) + static_cast<size_t>(v)];
            const unsigned int n = c;
            c = sum;
            sum += n;
        }
        m_elems_per_subvolume[v] += sum;
    }
    if (allocate_element_lists() != 0)
        return 255;
#pragma omp parallel for schedule(static, 1) num_threads(parts)
    for (int p = 0; p < parts; p++) {
        int64_t begin = 0, end = 0;
        part_of(elements, parts, p, &begin, &end);
        unsigned int* place = counts.data() + static_cast<size_t>(p) * static_cast<size_t>(volumes);
        for (int64_t e = begin; e < end; e++) {
            const int64_t v = m_subvolume_num[e] - first_leaf;
            m_element_array[v][place[v]++] = static_cast<int>(e);
        }
    }
    // The last part's places end at the totals.
    const unsigned int* last = counts.data() + static_cast<size_t>(parts - 1) * static_cast<size_t>(volumes);
    for (int64_t v = 0; v < volumes; v++)
        m_elems_per_subvolume[v] = last[v];
    return 0;
}

int distribute_grid(bool three_d)
{
    const int64_t d1 = Fparam.dim1;
    const int64_t d2 = Fparam.dim2;
    const int64_t d3 = three_d ? Fparam.dim3 : 2;
    const int64_t last = three_d ? Fparam.dim3 : Fparam.dim2;
    if (last == 1)
        return allocate_element_lists();
    const int64_t ni = d1 - 1 > 0 ? d1 - 1 : 0, nj = d2 - 1 > 0 ? d2 - 1 : 0, nk = d3 - 1 > 0 ? d3 - 1 : 0;
    // Cells in grid order, i fastest; each names its first node.
    return distribute_elements(ni * nj * nk, [=](int64_t e) -> int64_t {
        const int64_t i = e % ni, j = (e / ni) % nj, k = e / (ni * nj);
        const int f = static_cast<int>(k * d1 * d2 + j * d1 + i + 1);
        m_conn_top_node[e] = f;
        const int64_t leaf = leaf_of_node(f);
        m_octree[f - 1] = static_cast<int>(leaf);
        return leaf;
    }, [](int64_t) {});
}

// The nodes of one sub-volume being collected: each node met is marked in
// `flags` (all 0 between sub-volumes) and noted once, in the order first met.
struct Collector {
    unsigned char* flags;
    std::vector<int> nodes;

    void mark(int node)
    {
        if (flags[node - 1] == 0) {
            flags[node - 1] = 1;
            nodes.push_back(node - 1);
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

    // Sorts the nodes into model order and clears their marks.
    void finish()
    {
        std::sort(nodes.begin(), nodes.end());
        for (int node : nodes)
            flags[node] = 0;
    }
};

Collector g_collected{nullptr, {}};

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
    *nodes = static_cast<int64_t>(g_collected.nodes.size());
    g_collected.finish();
    if (grow_node_lists(capacity, node_offset + *nodes) != 0) {
        g_collected.nodes.clear();
        return 255;
    }
    for (size_t i = 0; i < g_collected.nodes.size(); i++) {
        m_subvolume_nodes[node_offset + static_cast<int64_t>(i)] = g_collected.nodes[i];
        m_subvolume_trans[node_offset + static_cast<int64_t>(i)] = static_cast<int>(i + 1);
    }
    g_collected.nodes.clear();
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
    const bool mixed = mixed_types();
    const bool divided = Fparam.n_layer > 0;
    const int* conn = m_connections;
    const int64_t* offsets = m_conn_offsets;
    const int64_t per = m_elemcoms, elements = m_nelements, nodes = m_nnodes;
    const auto first_of = [=](int64_t e) { return mixed ? offsets[e] : e * per; };
    const auto refused = [=](int64_t e) {
        filter_log(0, "connection %lld names node %d outside 1 to %lld.\n",
                   static_cast<long long>(first_of(e)), conn[first_of(e)], static_cast<long long>(nodes));
    };
    // The first nodes of the elements a little ahead are asked of the cache:
    // their coordinates and cache entries lie at random.
    const uintptr_t coords = reinterpret_cast<uintptr_t>(m_coords);
    const uintptr_t cache = reinterpret_cast<uintptr_t>(m_octree);
    constexpr int64_t ahead = 16;
    return distribute_elements(elements, [=](int64_t e) -> int64_t {
        if (divided && e + ahead < elements) {
            const uintptr_t later = uintptr_t(int64_t(conn[first_of(e + ahead)]) - 1);
            __builtin_prefetch(reinterpret_cast<const void*>(coords + 12 * later));
            __builtin_prefetch(reinterpret_cast<const void*>(cache + 4 * later), 1);
        }
        const int f = conn[first_of(e)];
        if (f < 1 || f > nodes)
            return -1;
        if (!divided)
            return 0;
        // The leaf is the same for every element that starts at node f; the
        // node's entry in the cache is written, never read, so the threads
        // may store it in any order.
        const int64_t leaf = leaf_of_node(f);
        __atomic_store_n(&m_octree[f - 1], static_cast<int>(leaf), __ATOMIC_RELAXED);
        return leaf;
    }, refused);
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
    g_collected.flags = m_nodeflag;
    g_collected.nodes.clear();
    for (int64_t i = 0; i < count; i++) {
        const int e = list[i];
        if (m_subvolume_elems != nullptr)
            m_subvolume_elems[element_offset + i] = e;
        g_collected.mark_element(e);
        connections += connections_of(e);
    }
    *elems = count;
    *conns = connections;
    return store_collected(nodes, capacity, node_offset);
}

int count_in_subvolumes(const std::vector<int>& volumes, int64_t* capacity, int64_t* total_nodes)
{
    *total_nodes = 0;
    if (!Fparam.struct_grid && mixed_types() && m_conn_offsets == nullptr &&
        set_connection_offsets() != 0)
        return 255;
    const int64_t n = static_cast<int64_t>(volumes.size());
    // Element offsets in visiting order; the volumes go to the threads in
    // consecutive runs of about equal element counts.
    std::vector<int64_t> element_start(static_cast<size_t>(n) + 1, 0);
    for (int64_t q = 0; q < n; q++)
        element_start[q + 1] = element_start[q] + m_elems_per_subvolume[volumes[q]];
    const int64_t elements = element_start[n];
    int parts = threads_for(elements);
    parts = static_cast<int>(std::min<int64_t>(parts, std::max<int64_t>(n, 1)));
    std::vector<int64_t> run_start(static_cast<size_t>(parts) + 1, n);
    for (int p = 0, q = 0; p < parts; p++) {
        const int64_t goal = elements * p / parts;
        while (q < n && element_start[q] < goal)
            q++;
        run_start[p] = q;
    }
    // Each run collects into lists of its own, which then go to their
    // places in the node lists. The runs after the first mark their nodes
    // in flags of their own, made here in one block, so that the memory
    // goes back whole.
    std::vector<std::vector<int>> run_nodes(static_cast<size_t>(parts));
    unsigned char* own = nullptr;
    if (parts > 1) {
        own = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(parts - 1), static_cast<size_t>(m_nnodes)));
        if (own == nullptr) {
            filter_log(0, "can not allocate memory(m_nodeflag).\n");
            return 255;
        }
    }
    bool ok = true;
#pragma omp parallel for schedule(static, 1) num_threads(parts) reduction(&& : ok)
    for (int p = 0; p < parts; p++) {
        Collector c{p == 0 ? m_nodeflag : own + static_cast<size_t>(p - 1) * static_cast<size_t>(m_nnodes), {}};
        const ElementPrefetch prefetch;
        try {
            std::vector<int>& out = run_nodes[p];
            for (int64_t q = run_start[p]; q < run_start[p + 1]; q++) {
                const int v = volumes[q];
                const int* list = m_element_array[v];
                const int64_t count = m_elems_per_subvolume[v];
                int64_t connections = 0;
                c.nodes.clear();
                for (int64_t i = 0; i < count; i++) {
                    const int e = list[i];
                    if (i + 8 < count)
                        prefetch(list[i + 8]);
                    if (m_subvolume_elems != nullptr)
                        m_subvolume_elems[element_start[q] + i] = e;
                    c.mark_element(e);
                    connections += connections_of(e);
                }
                c.finish();
                out.insert(out.end(), c.nodes.begin(), c.nodes.end());
                m_nodes_per_subvolume[v] = static_cast<unsigned int>(c.nodes.size());
                m_conns_per_subvolume[v] = static_cast<unsigned int>(connections);
            }
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    std::free(own);
    if (!ok) {
        filter_log(0, "can not allocate memory(m_subvolume_nodes).\n");
        return 255;
    }
    std::vector<int64_t> node_start(static_cast<size_t>(parts) + 1, 0);
    for (int p = 0; p < parts; p++)
        node_start[p + 1] = node_start[p] + static_cast<int64_t>(run_nodes[p].size());
    if (grow_node_lists(capacity, node_start[parts]) != 0)
        return 255;
#pragma omp parallel for schedule(static, 1) num_threads(parts)
    for (int p = 0; p < parts; p++) {
        std::vector<int>& from = run_nodes[p];
        std::copy(from.begin(), from.end(), m_subvolume_nodes + node_start[p]);
        std::vector<int>().swap(from);
        // Local numbers count from 1 in every sub-volume.
        int* trans = m_subvolume_trans + node_start[p];
        for (int64_t q = run_start[p]; q < run_start[p + 1]; q++) {
            const int64_t nodes = m_nodes_per_subvolume[volumes[q]];
            for (int64_t i = 0; i < nodes; i++)
                *trans++ = static_cast<int>(i + 1);
        }
    }
    *total_nodes = node_start[parts];
    return 0;
}

int set_nodes_in_subvolume(int64_t count, int64_t offset)
{
    for_each_index(offset, offset + count,
                   [](int64_t i) { m_nodes_trans[m_subvolume_nodes[i]] = m_subvolume_trans[i]; });
    return 0;
}

namespace {

// Connections per round of the node-to-element lists on several threads.
constexpr int64_t kRoundEntries = int64_t(1) << 20;

struct RowEntry {
    int node;     // 0-based
    int element;  // 1-based
};

// One pass over all connections in rounds on the threads: each round's
// entries are sorted by the thread that owns their node (a range of nodes),
// which then takes its entries in element order: counts them into `count`,
// or, with `fill`, places them at the cursors `addr`.
template <typename CountOf>
void owner_pass(bool fill, int64_t elements, int64_t nodes, const CountOf& count_of, int uniform,
                int64_t largest, int threads, int* count, int* addr, int* rows)
{
    const int* conn = m_connections;
    const int64_t per_round = std::max<int64_t>(1, kRoundEntries / std::max<int64_t>(largest, 1));
    // Sized for the threads asked for; a smaller team uses less.
    std::vector<RowEntry> entries(static_cast<size_t>(per_round * std::max<int64_t>(largest, 1)));
    // Each thread's row of places, apart from the others' by a cache line.
    const size_t stride = static_cast<size_t>(threads) + 8;
    std::vector<int64_t> places(static_cast<size_t>(threads) * stride, 0);
    std::vector<int64_t> bucket(static_cast<size_t>(threads) + 1, 0), sub(static_cast<size_t>(threads) + 1, 0);
#pragma omp parallel num_threads(threads)
    {
        const int n = omp_get_num_threads(), p = omp_get_thread_num();
        // Owner t has the nodes x with x * scale / 2^32 = t: no division per entry.
        const uint64_t scale = (uint64_t(n) << 32) / uint64_t(nodes);
        const auto owner = [scale](int node) { return static_cast<int>((uint64_t(uint32_t(node)) * scale) >> 32); };
        int64_t round_start = 0;  // the round's first connection
        for (int64_t e0 = 0; e0 < elements; e0 += per_round) {
            const int64_t e1 = std::min(elements, e0 + per_round);
            int64_t ea = 0, eb = 0;
            part_of(e1 - e0, n, p, &ea, &eb);
            ea += e0;
            eb += e0;
            // This thread's elements of the round and their first connection.
            if (uniform > 0) {
                sub[p] = (ea - e0) * uniform;
            } else {
                int64_t sum = 0;
                for (int64_t e = ea; e < eb; e++)
                    sum += count_of(e);
                sub[p + 1] = sum;
            }
            int64_t* mine = places.data() + static_cast<size_t>(p) * stride;
            std::fill(mine, mine + n, 0);
#pragma omp barrier
            if (uniform == 0) {
#pragma omp single
                {
                    sub[0] = 0;
                    for (int t = 0; t < n; t++)
                        sub[t + 1] += sub[t];
                }
            }
            int64_t c = round_start + sub[p];
            for (int64_t e = ea; e < eb; e++) {
                const int k = count_of(e);
                for (int q = 0; q < k; q++, c++)
                    mine[owner(conn[c] - 1)]++;
            }
#pragma omp barrier
#pragma omp single
            {
                // Bucket b holds the entries of owner b, those of thread 0
                // first: element order.
                int64_t at = 0;
                for (int b = 0; b < n; b++) {
                    bucket[b] = at;
                    for (int t = 0; t < n; t++) {
                        int64_t& place = places[static_cast<size_t>(t) * stride + static_cast<size_t>(b)];
                        const int64_t got = place;
                        place = at;
                        at += got;
                    }
                }
                bucket[n] = at;
            }
            c = round_start + sub[p];
            for (int64_t e = ea; e < eb; e++) {
                const int k = count_of(e);
                for (int q = 0; q < k; q++, c++) {
                    const int node = conn[c] - 1;
                    entries[static_cast<size_t>(mine[owner(node)]++)] = RowEntry{node, static_cast<int>(e + 1)};
                }
            }
#pragma omp barrier
            // The owner's nodes lie at random in its range: their counts,
            // cursors and row places a little ahead are asked of the cache.
            const int64_t begin = bucket[p], end = bucket[p + 1];
            for (int64_t i = begin; i < end; i++) {
                const RowEntry& r = entries[static_cast<size_t>(i)];
                if (fill) {
                    if (i + 32 < end)
                        __builtin_prefetch(addr + entries[static_cast<size_t>(i + 32)].node, 1);
                    if (i + 16 < end)
                        __builtin_prefetch(rows + addr[entries[static_cast<size_t>(i + 16)].node], 1);
                    rows[addr[r.node]++] = r.element;
                } else {
                    if (i + 32 < end)
                        __builtin_prefetch(count + entries[static_cast<size_t>(i + 32)].node, 1);
                    count[r.node]++;
                }
            }
            round_start += bucket[n];
#pragma omp barrier
        }
    }
}

}  // namespace

int set_element_in_node()
{
    // First pass: the type codes, the connection total and the largest and
    // smallest count of an element.
    const int64_t elements = m_nelements;
    const unsigned char* types = m_elemtypes;
    const int same_count = m_elemcoms;
    const auto count_of = [types, same_count](int64_t e) {
        return types != nullptr ? nodes_of_type(types[e]) : same_count;
    };
    const int parts = threads_for(m_connectsize);
    int64_t total = 0, first_unknown = INT64_MAX, largest = 0, smallest = INT64_MAX;
#pragma omp parallel for schedule(static) num_threads(parts) \
    reduction(+ : total) reduction(min : first_unknown, smallest) reduction(max : largest)
    for (int64_t e = 0; e < elements; e++) {
        const int64_t count = count_of(e);
        if (count < 0)
            first_unknown = e < first_unknown ? e : first_unknown;
        total += count;
        largest = count > largest ? count : largest;
        smallest = count < smallest ? count : smallest;
    }
    if (first_unknown != INT64_MAX) {
        filter_log(0, "Unkown element type : %d\n", m_elemtypes[first_unknown]);
        return 255;
    }
    if (total != m_connectsize) {
        filter_log(0, "the element types need %lld connections, the model has %lld.\n",
                   static_cast<long long>(total), static_cast<long long>(m_connectsize));
        return 255;
    }
    if (check_connections() != 0)
        return 255;
    std::free(m_elem_in_node_array);
    m_elem_in_node_array = static_cast<int*>(
        std::malloc(sizeof(int) * static_cast<size_t>(m_connectsize > 0 ? m_connectsize : 1)));
    if (m_elem_in_node_array == nullptr) {
        filter_log(0, "can not allocate memory(m_elem_in_node_array).\n");
        return 255;
    }
    const int64_t nodes = m_nnodes, connections = m_connectsize;
    const int* conn = m_connections;
    int* count = m_elem_in_node;
    int* addr = m_elem_in_node_addr;
    int* rows = m_elem_in_node_array;
    // The counts and cursors of the nodes a little ahead are asked of the
    // cache; they lie at random, as do the row places the cursors give.
    constexpr int64_t ahead = 32;
    const uintptr_t counts_at = reinterpret_cast<uintptr_t>(count);
    const uintptr_t cursors_at = reinterpret_cast<uintptr_t>(addr);
    if (parts == 1) {
        for (int64_t i = 0; i < connections; i++) {
            if (i + ahead < connections)
                __builtin_prefetch(reinterpret_cast<const void*>(counts_at + 4 * uintptr_t(int64_t(conn[i + ahead]) - 1)), 1);
            count[conn[i] - 1]++;
        }
        int64_t start = 0;
        for (int64_t j = 0; j < nodes; j++) {
            addr[j] = static_cast<int>(start);
            start += count[j];
        }
        // The row starts serve as cursors, then step back by the row lengths.
        int64_t c = 0;
        for (int64_t e = 0; e < elements; e++) {
            const int n = count_of(e);
            for (int q = 0; q < n; q++, c++) {
                if (c + ahead < connections)
                    __builtin_prefetch(reinterpret_cast<const void*>(cursors_at + 4 * uintptr_t(int64_t(conn[c + ahead]) - 1)), 1);
                if (c + ahead / 2 < connections)
                    __builtin_prefetch(rows + addr[conn[c + ahead / 2] - 1], 1);
                rows[addr[conn[c] - 1]++] = static_cast<int>(e + 1);
            }
        }
        for (int64_t j = 0; j < nodes; j++)
            addr[j] -= count[j];
        return 0;
    }
    // On several threads the same rows, in the same element order, through
    // the nodes' owners.
    const int uniform = largest == smallest ? static_cast<int>(largest) : 0;
    try {
        owner_pass(false, elements, nodes, count_of, uniform, largest, parts, count, addr, rows);
        std::vector<int64_t> node_start(static_cast<size_t>(parts) + 1, 0);
#pragma omp parallel num_threads(parts)
        {
            const int p = omp_get_thread_num(), n = omp_get_num_threads();
            int64_t lo = 0, hi = 0, sum = 0;
            part_of(nodes, n, p, &lo, &hi);
            for (int64_t j = lo; j < hi; j++)
                sum += count[j];
            node_start[p + 1] = sum;
#pragma omp barrier
#pragma omp single
            for (int t = 0; t < n; t++)
                node_start[t + 1] += node_start[t];
            int64_t start = node_start[p];
            for (int64_t j = lo; j < hi; j++) {
                addr[j] = static_cast<int>(start);
                start += count[j];
            }
        }
        owner_pass(true, elements, nodes, count_of, uniform, largest, parts, count, addr, rows);
    } catch (const std::bad_alloc&) {
        filter_log(0, "can not allocate memory(m_elem_in_node_array).\n");
        return 255;
    }
    for_each_index(0, nodes, [=](int64_t j) { addr[j] -= count[j]; });
    return 0;
}

int count_in_elements(int type, int64_t* elems, int64_t* nodes, int64_t* conns,
                      int64_t* capacity, int64_t node_offset)
{
    int64_t elements = 0;
    int64_t connections = 0;
    int64_t offset = 0;
    g_collected.flags = m_nodeflag;
    g_collected.nodes.clear();
    for (int64_t e = 0; e < m_nelements; e++) {
        const int count = nodes_of_type(m_elemtypes[e]);
        if (count < 0) {
            filter_log(0, "Unkown element type : %d\n", m_elemtypes[e]);
            return 255;
        }
        if (static_cast<signed char>(m_elemtypes[e]) == static_cast<signed char>(type)) {
            elements++;
            for (int q = 0; q < count; q++)
                g_collected.mark(m_connections[offset + q]);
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
