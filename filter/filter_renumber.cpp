// Node renumbering. The ids are looked up in a table built once: a direct
// table when the ids span a range not much wider than their count, else a
// hash map; the first node with an id wins either way.
#include "filter/filter_renumber.h"

#include "filter/filter_comm.h"
#include "filter/filter_log.h"
#include "filter/filter_mesh.h"
#include "filter/filter_parallel.h"
#include "filter/filter_ranks.h"
#include "filter/filter_subvolume.h"

#include <climits>
#include <cstdlib>
#include <unordered_map>
#include <vector>

namespace {

// Positions are stored from 1, so 0 is free to mean that no node has the id. An empty id list
// leaves the direct table empty, and every lookup then gives 0.
class IdTable {
public:
    explicit IdTable(const int* ids, int64_t n)
    {
        if (n == 0)
            return;
        int lo = ids[0], hi = ids[0];
        for (int64_t j = 1; j < n; j++) {
            lo = ids[j] < lo ? ids[j] : lo;
            hi = ids[j] > hi ? ids[j] : hi;
        }
        // Widened before subtracting, since the distance between a negative and a large positive
        // id can overflow an int.
        const int64_t span = int64_t(hi) - lo + 1;
        // With 1000 nodes the limit is 3024: ids from 1 to 3000 use the direct table, ids from 1
        // to 5000 the map.
        if (span <= 2 * n + 1024) {
            m_lo = lo;
            m_direct.assign(static_cast<size_t>(span), 0);
            // Filled from the back so that, of nodes sharing an id, the earliest is written last
            // and stays. The map below runs forwards because emplace keeps an existing entry.
            for (int64_t j = n - 1; j >= 0; j--)
                m_direct[static_cast<size_t>(int64_t(ids[j]) - lo)] = static_cast<int>(j + 1);
        } else {
            m_hashed = true;
            m_map.reserve(static_cast<size_t>(n));
            for (int64_t j = 0; j < n; j++)
                m_map.emplace(ids[j], static_cast<int>(j + 1));
        }
    }

    /// Position from 1 of the first node with `id`, 0 when none has it.
    int find(int id) const
    {
        if (m_hashed) {
            const auto it = m_map.find(id);
            return it == m_map.end() ? 0 : it->second;
        }
        const int64_t k = int64_t(id) - m_lo;
        return k >= 0 && k < static_cast<int64_t>(m_direct.size()) ? m_direct[static_cast<size_t>(k)] : 0;
    }

private:
    bool m_hashed = false;
    int m_lo = 0;
    std::vector<int> m_direct;
    std::unordered_map<int, int> m_map;
};

}  // namespace

int connect_sort()
{
    const int64_t total = m_connectsize;
    // Rounded up: 10 entries over 4 processes give shares of 3, 3, 3 and 1.
    int64_t share = total / numpe + (total % numpe != 0 ? 1 : 0);
    const int64_t start = mype * share;
    const int64_t end = start + share < total ? start + share : total;
    int unknown = 0;
    // Rounding up can leave late ranks nothing: with 5 entries over 4 processes the share is 2,
    // and rank 3 would start at 6. Such a rank offers zeros, which never win the maximum, and
    // still joins the reductions.
    if (start >= end) {
        if (numpe == 1)
            return 0;
        for (int64_t i = 0; i < total; i++)
            m_connections[i] = 0;
    } else {
        m_connections_o = m_connections;
        m_connections = static_cast<int*>(std::malloc(sizeof(int) * static_cast<size_t>(total)));
        if (m_connections == nullptr) {
            filter_log(0, "can not allocate memory(m_connections).\n");
            return 255;
        }
        for_each_index(0, total, [](int64_t i) { m_connections[i] = 0; });
        // Built over all nodes, as a share may name any of them; the threads only read it.
        const IdTable table(m_ids, m_nnodes);
        // The minimum over the threads makes the reported entry the lowest failing one of this
        // share, however the loop is divided.
        int64_t first_unknown = INT64_MAX;
#pragma omp parallel for schedule(static) if (end - start > kParallelMin) reduction(min : first_unknown)
        for (int64_t i = start; i < end; i++) {
            const int position = table.find(m_connections_o[i]);
            m_connections[i] = position;
            if (position == 0 && i < first_unknown)
                first_unknown = i;
        }
        if (first_unknown != INT64_MAX) {
            filter_log(0, "connection %lld names the node id %d, which no node has.\n",
                       static_cast<long long>(first_unknown), m_connections_o[first_unknown]);
            // Only noted here, because returning now would leave the other processes waiting in
            // the reductions.
            unknown = 1;
        }
        std::free(m_connections_o);
        m_connections_o = nullptr;
    }
    if (numpe > 1) {
        // Each entry is nonzero in at most one process, so the maximum merges the shares; reducing
        // the flag gives every process the same result.
        if (filter_allreduce_max(m_connections, total, m_mpi_comm) != 0 ||
            filter_allreduce_max(&unknown, 1, m_mpi_comm) != 0)
            return 255;
    }
    return unknown ? 255 : 0;
}

int realloc_work(int64_t* capacity, int64_t count)
{
    // At least one int is requested, since realloc to size zero may free the block and return
    // null.
    const size_t bytes = sizeof(int) * static_cast<size_t>(count > 0 ? count : 1);
    int* nodes = static_cast<int*>(std::realloc(m_subvolume_nodes, bytes));
    if (nodes == nullptr) {
        filter_log(0, "can not allocate memory(m_subvolume_nodes).\n");
        return 255;
    }
    // Stored before the second realloc, because the old block may already be gone if that one
    // fails.
    m_subvolume_nodes = nodes;
    int* trans = static_cast<int*>(std::realloc(m_subvolume_trans, bytes));
    if (trans == nullptr) {
        filter_log(0, "can not allocate memory(m_subvolume_trans).\n");
        return 255;
    }
    m_subvolume_trans = trans;
    *capacity = count;
    return 0;
}
