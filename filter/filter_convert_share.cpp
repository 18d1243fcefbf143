// The transfers of the conversion driver: the model process 0 read to
// every process, the sub-volume lists combined over the working processes
// and taken back share by share, and a step's values to its volume group.
#include "filter/filter_convert_share.h"

#include "filter/filter_alloc.h"
#include "filter/filter_comm.h"
#include "filter/filter_log.h"
#include "filter/filter_mesh.h"
#include "filter/filter_parallel.h"
#include "filter/filter_param.h"
#include "filter/filter_ranks.h"
#include "filter/filter_subvolume.h"

#include <cstdlib>
#include <vector>

namespace {

// The node and element lists of every sub-volume of the counting share, in
// the exchange arrays at their prefix-sum places, combined over the
// working processes so that every process holds all lists.
struct ListExchange {
    // The three arrays are allocated by exchange_lists and freed by lists_of_share when it is told
    // to release. elems stays null when the run has no element lists.
    int* nodes = nullptr;
    int* trans = nullptr;
    int* elems = nullptr;
};
// Kept between calls: exchange_lists fills it once, then lists_of_share may draw any number of
// shares until one call releases it. A draw after that would leave the sub-volume lists null.
ListExchange g_exchange;

}  // namespace

// Step 4: the model process 0 read goes to every process of
// `m_mpi_comm`. A presence flag per array says which arrays process 0
// holds (an STL model has no component table), so that every process ends
// with the same arrays.
void broadcast_geometry()
{
    // The parameters go first because struct_grid, tested below, decides whether a process takes
    // part in the array broadcasts. If the processes disagreed on it, some would wait for a call
    // the others never make.
    if (bcast_param(mype) != 0)
        filter_fail("bcast_param error.\n");
    const int comm = m_mpi_comm;
    // The counts must arrive before any array, since the receivers size their allocations from
    // them. Broadcasts are matched by order, so every process has to run this sequence unchanged.
    bool ok = filter_bcast_chars(m_title, sizeof m_title, comm) == 0 &&
              filter_bcast_ints(&m_stepn, 1, comm) == 0 && filter_bcast_floats(&m_stept, 1, comm) == 0 &&
              filter_bcast_longs(&m_nnodes, 1, comm) == 0 && filter_bcast_longs(&m_nelements, 1, comm) == 0 &&
              filter_bcast_ints(&m_elemcoms, 1, comm) == 0 && filter_bcast_longs(&m_connectsize, 1, comm) == 0;
    for (int* count : {&m_nnodecomponents, &m_nelemcomponents, &m_ncomponents, &m_nnodekinds,
                       &m_nelemkinds, &m_nkinds, &m_desctype, &m_datatype})
        ok = ok && filter_bcast_ints(count, 1, comm) == 0;
    ok = ok && filter_bcast_chars(&m_element_type, 1, comm) == 0 &&
         filter_bcast_longs(&m_filesize, 1, comm) == 0 && filter_bcast_chars(&m_headfoot, 1, comm) == 0;
    if (!ok)
        filter_fail("MPI_Bcast error.\n");
    // The scalars are enough for a structured grid: setup_struct_grid allocates its arrays on
    // every rank, and read_struct_grid supplies the coordinates.
    if (Fparam.struct_grid)
        return;

    // arrays, counts, sizes and names run in parallel, and the broadcasts below address present by
    // literal position: present[4] is m_elemtypes, present[9] is m_nullflags. A new entry belongs
    // at the end, or those numbers must change with it.
    void** arrays[] = {reinterpret_cast<void**>(&m_coords), reinterpret_cast<void**>(&m_ids),
                       reinterpret_cast<void**>(&m_connections), reinterpret_cast<void**>(&m_veclens),
                       reinterpret_cast<void**>(&m_elemtypes), reinterpret_cast<void**>(&m_elementids),
                       reinterpret_cast<void**>(&m_materials), reinterpret_cast<void**>(&pm_names),
                       reinterpret_cast<void**>(&pm_units), reinterpret_cast<void**>(&m_nullflags),
                       reinterpret_cast<void**>(&m_nulldatas)};
    const int64_t counts[] = {3 * m_nnodes, m_nnodes, m_connectsize, m_ncomponents, m_nelements,
                              m_nelements, m_nelements, m_ncomponents, m_ncomponents, m_nkinds, m_nkinds};
    const size_t sizes[] = {sizeof(float), sizeof(int), sizeof(int), sizeof(int), 1, sizeof(int),
                            sizeof(int), sizeof(char*), sizeof(char*), sizeof(int), sizeof(float)};
    const char* names[] = {"m_coords", "m_ids", "m_connections", "m_veclens", "m_elemtypes",
                           "m_elementid", "m_materials", "pm_names", "pm_units", "m_nullflags",
                           "m_nulldatas"};
    constexpr int n_arrays = sizeof arrays / sizeof arrays[0];
    // Each process first fills in its own pointers, then process 0's flags overwrite them. From
    // here on all processes skip the same arrays, which keeps the broadcasts matched.
    char present[n_arrays];
    for (int a = 0; a < n_arrays; a++)
        present[a] = *arrays[a] != nullptr ? 1 : 0;
    if (filter_bcast_chars(present, n_arrays, comm) != 0)
        filter_fail("MPI_Bcast error.\n");
    if (mype > 0) {
        for (int a = 0; a < n_arrays; a++) {
            // The allocation below asks for at least one element, because calloc may return null
            // for a count of 0, and that would be taken for a lack of memory.
            if (!present[a])
                continue;
            *arrays[a] = std::calloc(static_cast<size_t>(counts[a] > 0 ? counts[a] : 1), sizes[a]);
            if (*arrays[a] == nullptr) {
                filter_log(0, "can not allocate memory(%s).\n", names[a]);
                filter_comm_abort(99999);
            }
        }
        // The tables hold addresses, which mean nothing in another process, so only the text is
        // sent and each receiver makes its own strings. They have 17 zeroed bytes for 16
        // transferred characters, so even a full name stays terminated.
        for (char** table : {pm_names, pm_units}) {
            for (int c = 0; table != nullptr && c < m_ncomponents; c++) {
                table[c] = allocate_zeroed<char>(17);
                if (table[c] == nullptr)
                    filter_fail("can not allocate memory(pm_names).\n");
            }
        }
    }
    // An absent array counts as success without a call. After a failure the rest of the chain is
    // skipped, and the test at the end stops the job.
    ok = (!present[4] || filter_bcast_chars(m_elemtypes, m_nelements, comm) == 0) &&
         (!present[5] || filter_bcast_ints(m_elementids, m_nelements, comm) == 0) &&
         (!present[6] || filter_bcast_ints(m_materials, m_nelements, comm) == 0) &&
         (!present[1] || filter_bcast_ints(m_ids, m_nnodes, comm) == 0) &&
         (!present[0] || filter_bcast_floats(m_coords, 3 * m_nnodes, comm) == 0);
    for (int a = 0; a < 3; a++)
        ok = ok && filter_bcast_floats(&min[a], 1, comm) == 0;
    for (int a = 0; a < 3; a++)
        ok = ok && filter_bcast_floats(&max[a], 1, comm) == 0;
    ok = ok && (!present[2] || filter_bcast_ints(m_connections, m_connectsize, comm) == 0) &&
         (!present[3] || filter_bcast_ints(m_veclens, m_ncomponents, comm) == 0) &&
         (!present[9] || filter_bcast_ints(m_nullflags, m_nkinds, comm) == 0) &&
         (!present[10] || filter_bcast_floats(m_nulldatas, m_nkinds, comm) == 0);
    // ok in the loop condition ends the loop at the first failure; otherwise a later component
    // would overwrite the result with its own.
    for (int c = 0; ok && c < m_ncomponents; c++) {
        ok = (!present[7] || filter_bcast_chars(pm_names[c], 16, comm) == 0) &&
             (!present[8] || filter_bcast_chars(pm_units[c], 16, comm) == 0);
    }
    if (!ok)
        filter_fail("MPI_Bcast error.\n");
}

// Pools the lists of the counting share. Each process copies its own lists to their global places
// in full-length arrays, and a maximum over the processes merges them. The per-sub-volume counts
// must already be reduced and the accumulated places set, and every process of FILTER_COMM_FILTER
// must make the call.
void exchange_lists(int64_t rank_nodes, int64_t rank_elems)
{
    int64_t totals[2] = {rank_nodes, rank_elems};
    if (filter_allreduce_sum(totals, 2, FILTER_COMM_FILTER) != 0)
        filter_fail("mpi_allreduce error.\n");
    filter_log(1, "     total_nodes : %lld, total_elems : %lld\n", static_cast<long long>(totals[0]),
               static_cast<long long>(totals[1]));
    // This also decides whether the third reduction takes place, so it has to come out the same on
    // every process.
    const bool with_elems = m_subvolume_elems != nullptr;
    // The zeros matter: a place this process does not own must not win the maximum. If the owner
    // holds node 42 there and the others hold 0, all end up with 42. This relies on list entries
    // not being negative.
    g_exchange.nodes = allocate_zeroed<int>(totals[0]);
    if (g_exchange.nodes == nullptr)
        filter_fail("can not allocate memory(all_subvolume_nodes).\n");
    g_exchange.trans = allocate_zeroed<int>(totals[0]);
    if (g_exchange.trans == nullptr)
        filter_fail("can not allocate memory(all_subvolume_trans).\n");
    if (with_elems) {
        g_exchange.elems = allocate_zeroed<int>(totals[1]);
        if (g_exchange.elems == nullptr)
            filter_fail("can not allocate memory(all_subvolume_elems).\n");
    }
    // These offsets run through the local lists, which are packed in counting order, while to_n
    // and to_e are global places. With node counts 5, 3 and 4, a process that counted sub-volumes
    // 0 and 2 copies the second list from local place 5 to global place 8.
    int64_t node_offset = 0, element_offset = 0;
    for (int v : share_volumes(Share::Counting)) {
        const int64_t nodes = m_nodes_per_subvolume[v], elems = m_elems_per_subvolume[v];
        const int64_t to_n = m_nodes_accumulate[v], to_e = m_elems_accumulate[v];
        for_each_index(0, nodes, [&](int64_t i) {
            g_exchange.nodes[to_n + i] = m_subvolume_nodes[node_offset + i];
            g_exchange.trans[to_n + i] = m_subvolume_trans[node_offset + i];
        });
        if (with_elems)
            for_each_index(0, elems, [&](int64_t i) { g_exchange.elems[to_e + i] = m_subvolume_elems[element_offset + i]; });
        node_offset += nodes;
        element_offset += elems;
    }
    if (filter_allreduce_max(g_exchange.nodes, totals[0], FILTER_COMM_FILTER) != 0 ||
        filter_allreduce_max(g_exchange.trans, totals[0], FILTER_COMM_FILTER) != 0 ||
        (with_elems && filter_allreduce_max(g_exchange.elems, totals[1], FILTER_COMM_FILTER) != 0))
        filter_fail("mpi_allreduce error.\n");
    // The local lists are now contained in the pooled ones. They are null until lists_of_share
    // builds the next set.
    std::free(m_subvolume_nodes);
    std::free(m_subvolume_trans);
    std::free(m_subvolume_elems);
    m_subvolume_nodes = m_subvolume_trans = m_subvolume_elems = nullptr;
}

// The lists of `share` from the exchange arrays, concatenated in its
// visiting order; `release` frees each exchange array once copied.
void lists_of_share(Share share, bool release)
{
    // The new lengths come from the reduced counts, so a process can size lists for sub-volumes it
    // did not count itself.
    int64_t node_sum = 0, elem_sum = 0;
    const std::vector<int> volumes = share_volumes(share);
    for (int v : volumes) {
        node_sum += m_nodes_per_subvolume[v];
        elem_sum += m_elems_per_subvolume[v];
    }
    // The old share is dropped before the new one is allocated, so the two are never held
    // together.
    std::free(m_subvolume_nodes);
    std::free(m_subvolume_trans);
    std::free(m_subvolume_elems);
    m_subvolume_nodes = m_subvolume_trans = m_subvolume_elems = nullptr;
    // Holds addresses of the global pointers, so one loop can fill all three lists and also null
    // the pooled array it has freed. per_node selects node or element counts and places.
    struct Copy {
        int** to;
        int** from;
        bool per_node;
        const char* name;
    } copies[] = {{&m_subvolume_nodes, &g_exchange.nodes, true, "m_subvolume_nodes"},
                  {&m_subvolume_trans, &g_exchange.trans, true, "m_subvolume_trans"},
                  {&m_subvolume_elems, &g_exchange.elems, false, "m_subvolume_elems"}};
    for (Copy& c : copies) {
        // Without a source, as for elems in a run without element lists, the target stays null.
        if (*c.from == nullptr)
            continue;
        int* to = allocate<int>(c.per_node ? node_sum : elem_sum);
        if (to == nullptr) {
            filter_log(0, "can not allocate memory(%s).\n", c.name);
            filter_comm_abort(99999);
        }
        const int* from = *c.from;
        int64_t offset = 0;
        // Gathers scattered pieces into a packed list. With node counts 5, 3 and 4 and a share of
        // sub-volumes 0 and 2, it reads from places 0 and 8, writes to 0 and 5, and fills 9
        // entries.
        for (int v : volumes) {
            const int64_t n = c.per_node ? m_nodes_per_subvolume[v] : m_elems_per_subvolume[v];
            const int64_t at = c.per_node ? m_nodes_accumulate[v] : m_elems_accumulate[v];
            for_each_index(0, n, [&](int64_t i) { to[offset + i] = from[at + i]; });
            offset += n;
        }
        *c.to = to;
        // Freed inside the loop, so the pooled node array is gone before the next list is
        // allocated, which keeps the memory peak down.
        if (release) {
            std::free(*c.from);
            *c.from = nullptr;
        }
    }
    // The recorded length follows the new node lists; the value from counting no longer applies.
    prov_len = node_sum;
}

// The reader's values of a step to every process of its volume group.
void broadcast_step_values()
{
    filter_log(1, "|||| MPI_Bcast variable data start.\n");
    const int comm = FILTER_COMM_VOLM;
    // Here each process tests its own pointers instead of a shared flag, so the optional arrays
    // must be present alike throughout the group. broadcast_geometry and setup_struct_grid see to
    // that. m_values is sent whole, for all nodes and kinds and not just for the receiver's share,
    // and must already be allocated by allocate_values.
    const bool ok = filter_bcast_ints(&m_stepn, 1, comm) == 0 && filter_bcast_floats(&m_stept, 1, comm) == 0 &&
                    (m_veclens == nullptr || filter_bcast_ints(m_veclens, m_ncomponents, comm) == 0) &&
                    (m_nullflags == nullptr || filter_bcast_ints(m_nullflags, m_nkinds, comm) == 0) &&
                    (m_nulldatas == nullptr || filter_bcast_floats(m_nulldatas, m_nkinds, comm) == 0) &&
                    filter_bcast_floats(m_values, m_nnodes * m_nkinds, comm) == 0;
    if (!ok)
        filter_fail("MPI_Bcast error.\n");
    filter_log(1, "|||| MPI_Bcast variable data end.\n");
}

