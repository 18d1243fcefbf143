// The counting and output steps of the conversion driver: the grouped
// files' ranges, the distribution and the lists of every sub-volume, the
// geometry files, the value arrays, each step's values and the summary.
#include "filter/filter_convert_output.h"

#include "filter/filter_alloc.h"
#include "filter/filter_comm.h"
#include "filter/filter_convert_grid.h"
#include "filter/filter_convert_share.h"
#include "filter/filter_distribute.h"
#include "filter/filter_log.h"
#include "filter/filter_mesh.h"
#include "filter/filter_param.h"
#include "filter/filter_ranks.h"
#include "filter/filter_renumber.h"
#include "filter/filter_split.h"
#include "filter/filter_subvolume.h"
#include "filter/filter_write.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Step 10: the grouped files' sub-volume ranges, dealt round-robin.
void group_sub_volumes()
{
    // An out_num of 0 asks for one group per sub-volume: with 64 sub-volumes it becomes 64. The
    // result is stored back into Fparam, so later readers see the final number and not the 0.
    if (Fparam.out_num == 0)
        Fparam.out_num = m_nvolumes;
    if (set_group_ranges() != 0)
        filter_comm_abort(99999);
}

// Steps 11 to 13: distribution, counting and the node lists.
void count_sub_volumes(const InputReader& reader)
{
    // m_octree is scratch for the distribution alone and is freed right after it. The element
    // counts start at zero and stay, because the list sizes below are taken from them.
    m_octree = allocate_zeroed<int>(m_nnodes);
    m_subvolume_num = allocate<int>(m_nelements);
    m_elems_per_subvolume = allocate_zeroed<unsigned int>(m_nvolumes);
    if (m_octree == nullptr || m_subvolume_num == nullptr || m_elems_per_subvolume == nullptr)
        filter_fail("can not allocate memory(m_octree).\n");
    if (!Fparam.struct_grid) {
        if (distribution_unstructure() != 0)
            filter_fail("distribution_unstructure error.\n");
    } else if ((Fparam.ndim == 2 ? distribution_structure_2d() : distribution_structure()) != 0) {
        filter_fail("distribution_structure error.\n");
    }
    std::free(m_octree);
    m_octree = nullptr;
    // This has to follow the distribution. A 3-D irregular grid is divided on its index lattice,
    // and the call overwrites m_coords with the real positions; done earlier, the division would
    // work on the wrong space. Two-dimensional and uniform grids return from it unchanged.
    if (Fparam.struct_grid)
        read_struct_grid_again(reader);

    // The sub-volumes this process counts, in the order its lists are concatenated. Their element
    // counts are final after the distribution, so rank_elems is an exact size.
    const std::vector<int> counted = share_volumes(Share::Counting);
    int64_t rank_elems = 0;
    for (int v : counted)
        rank_elems += m_elems_per_subvolume[v];
    // Zeroed, because a sub-volume counted by another process must read 0 here for the maximum
    // further down to pick the one real count.
    m_conns_per_subvolume = allocate_zeroed<unsigned int>(m_nvolumes);
    m_nodes_per_subvolume = allocate_zeroed<unsigned int>(m_nvolumes);
    if (m_conns_per_subvolume == nullptr || m_nodes_per_subvolume == nullptr)
        filter_fail("can not allocate memory(m_nodes_per_subvolume).\n");
    // The node count of the share is not known yet, so this is a provisional length. With
    // 1,000,000 nodes and 4 processes it is 2 * 250,000 = 500,000; with one or two processes it is
    // the full 1,000,000. count_in_subvolumes receives its address and so can change it.
    prov_len = numpe_v > 2 ? 2 * (m_nnodes / numpe_v) : m_nnodes;
    m_subvolume_nodes = allocate<int>(prov_len);
    m_subvolume_trans = allocate<int>(prov_len);
    if (m_subvolume_nodes == nullptr || m_subvolume_trans == nullptr)
        filter_fail("can not allocate memory(m_subvolume_trans).\n");
    prov_len_e = rank_elems;
    // With mult_element_type no element list is allocated here. exchange_lists decides from the
    // pointer, not from the parameter, whether there are element lists to combine.
    if (!Fparam.mult_element_type) {
        m_subvolume_elems = allocate<int>(rank_elems);
        if (m_subvolume_elems == nullptr)
            filter_fail("can not allocate memory(m_subvolume_elems).\n");
    }
    // Both tables have an entry for every node of the model, not just of the share. m_nodeflag
    // goes as soon as counting ends, while m_nodes_trans is kept until write_geometry is done.
    m_nodes_trans = allocate<int>(m_nnodes);
    m_nodeflag = allocate_zeroed<unsigned char>(m_nnodes);
    if (m_nodes_trans == nullptr || m_nodeflag == nullptr)
        filter_fail("can not allocate memory(m_nodes_trans & m_nodeflag).\n");

    filter_log(1, "|||| set sub-volume informations start.\n");
    int64_t rank_nodes = 0;
    if (count_in_subvolumes(counted, &prov_len, &rank_nodes) != 0)
        filter_fail("count_in_subvolume error.\n");
    filter_log(1, "     rank_nodes  : %lld, rank_elems  : %lld\n", static_cast<long long>(rank_nodes),
               static_cast<long long>(rank_elems));
    filter_log(1, "|||| set sub-volume informations end.\n");
    std::free(m_nodeflag);
    m_nodeflag = nullptr;
    // The rows are freed before the table that holds their addresses; a null row is harmless to
    // free.
    if (m_element_array != nullptr) {
        for (int v = 0; v < m_nvolumes; v++)
            std::free(m_element_array[v]);
        std::free(m_element_array);
        m_element_array = nullptr;
    }
    // Cuts the provisional length down to what was used, for example from 500,000 to 320,000
    // entries. A share without nodes is skipped, so a length of 0 is never requested.
    if (rank_nodes > 0 && rank_nodes < prov_len && realloc_work(&prov_len, rank_nodes) != 0)
        filter_fail("realloc_work error.\n");

    // Every sub-volume was counted by one process and is 0 elsewhere, so
    // the maximum is its count.
    if (filter_comm_is_mpi()) {
        filter_log(1, "|||| mpi_allreduce start.\n");
        if (filter_allreduce_max(m_elems_per_subvolume, m_nvolumes, FILTER_COMM_FILTER) != 0 ||
            filter_allreduce_max(m_nodes_per_subvolume, m_nvolumes, FILTER_COMM_FILTER) != 0 ||
            filter_allreduce_max(m_conns_per_subvolume, m_nvolumes, FILTER_COMM_FILTER) != 0)
            filter_fail("mpi_allreduce error.\n");
        filter_log(1, "|||| mpi_allreduce end.\n");
    }
    // The accumulated places cover all sub-volumes, so they can be computed only once the
    // reduction has given every process all counts. With node counts 5, 3 and 4 the lists start at
    // 0, 5 and 8. exchange_lists depends on these places.
    if ((Fparam.file_type == 2 || numpe_s > 1) && set_accumulate() != 0)
        filter_comm_abort(99999);
    // The counting share need not be the share whose geometry this process writes, so the lists
    // are pooled and then taken back for the geometry share. The pool is kept (false), since
    // write_geometry draws the value share from it later.
    if (numpe_s > 1) {
        exchange_lists(rank_nodes, rank_elems);
        lists_of_share(Share::Geometry, false);
    }
}

// The index path, or that of its temporary with `suffix` ".pfi.tmp".
std::string index_file(const char* suffix)
{
    return std::string(Fparam.out_dir) + "/" + Fparam.out_prefix + suffix;
}

// A stale index of an earlier run would point at the data files this run
// is about to overwrite; it goes before the first of them is written, and
// the new index appears only once complete.
void remove_stale_index()
{
    // One process does the removal; the others have nothing to do here.
    if (mype_f != 0)
        return;
    const std::string path = index_file(".pfi");
    // A missing index is the normal case for a new prefix, so ENOENT passes. Any other failure
    // ends the job while the old data files are still untouched.
    if (std::remove(path.c_str()) != 0 && errno != ENOENT) {
        filter_log(0, "can not remove %s.\n", path.c_str());
        filter_fail("write_pfi error.\n");
    }
}

// Step 1 of the output phase: every sub-volume's geometry.
void write_geometry()
{
    const int type = Fparam.file_type;
    if (type >= 0 && type <= 2) {
        filter_log(1, "|||| output (file_type=%d) start.\n", type);
        // Types 0 and 2 are handed sub-volumes, type 1 is handed grouped files, so the share is
        // taken in the matching unit. A type outside 0 to 2 writes nothing but still runs the
        // clean-up below.
        const int result = type == 0   ? write_orviml_geoms(share_volumes(Share::Geometry))
                           : type == 1 ? write_group_geoms(share_files(Share::Geometry))
                                       : write_timestep_geom(share_volumes(Share::Geometry));
        if (result != 0)
            filter_fail(type == 2 ? "set_geom error.\n" : "write_geom error.\n");
        filter_log(1, "|||| output (file_type=%d) end.\n", type);
    }
    // m_subvolume_nodes is left out on purpose: the value steps still select their nodes through
    // it. The freed pointers are set to null because lists_of_share frees the same three lists
    // again.
    std::free(m_nodes_trans);
    std::free(m_subvolume_trans);
    std::free(m_subvolume_elems);
    m_nodes_trans = m_subvolume_trans = m_subvolume_elems = nullptr;
    if (Fparam.avsucd == 1) {
        std::free(m_conn_top_node);
        m_conn_top_node = nullptr;
    }
    // The last use of the pooled lists, hence the release. It must follow the geometry writers,
    // which need the geometry share, and precede set_structured_boxes and write_step, which walk
    // the value share.
    if (numpe_s > 1)
        lists_of_share(Share::Value, true);
}

// Step 5 of the output phase: the per-step tables and the value array.
void allocate_values()
{
    // One entry per step and kind, so 100 steps of 5 kinds give 500. The cast comes first so that
    // the product is formed in 64 bits.
    const int64_t cells = static_cast<int64_t>(m_nsteps) * m_nkinds;
    m_value_max = allocate_zeroed<float>(cells);
    m_value_min = allocate_zeroed<float>(cells);
    if (m_value_max == nullptr || m_value_min == nullptr)
        filter_fail("can not allocate memory(m_value_min).\n");
    mt_nulldata = allocate_zeroed<float>(cells);
    if (mt_nulldata == nullptr)
        filter_fail("can not allocate memory(mt_nulldata).\n");
    mt_nullflag = allocate_zeroed<int>(cells);
    if (mt_nullflag == nullptr)
        filter_fail("can not allocate memory(mt_nullflag).\n");
    // Room for a single step, whatever the number of steps: 10 million nodes with 5 kinds take 50
    // million floats, or 200 MB. Each step has to be written before the next one is loaded.
    m_values = allocate<float>(m_nnodes * m_nkinds);
    if (m_values == nullptr)
        filter_fail("can not allocate memory(values).\n");
    // A structured grid already owns a handle table from setup_struct_grid. It is replaced by one
    // that starts with null handles and is sized by the current m_nkinds.
    if (Fparam.struct_grid) {
        std::free(m_value_fp);
        m_value_fp = allocate_zeroed<FILE*>(m_nkinds);
        if (m_value_fp == nullptr)
            filter_fail("can not allocate memory(m_value_fp).\n");
    }
    filter_log(1, "|||| m_nelemcomponents.\n");
    // Only a reader carries element values to the nodes; the others
    // receive node values and need no element-to-node table.
    if (m_nelemcomponents > 0 && is_reader()) {
        m_elem_in_node = allocate_zeroed<int>(m_nnodes);
        m_elem_in_node_addr = allocate<int>(m_nnodes);
        if (m_elem_in_node == nullptr || m_elem_in_node_addr == nullptr)
            filter_fail("can not allocate memory(m_elem_in_node).\n");
        if (set_element_in_node() != 0)
            filter_fail("set_element_in_node error.\n");
    }
}

void write_step(int step)
{
    // The leaves are the last m_nvolumes nodes of the tree. With 73 nodes and 64 sub-volumes,
    // sub-volume 0 is tree node 9.
    const int64_t first_leaf = m_tree_node_no - m_nvolumes;
    switch (Fparam.file_type) {
    case 0: {
        // Start of the current sub-volume's nodes in the concatenated list. It is right only while
        // the loop visits the sub-volumes in the order lists_of_share stored them: counts of 5 and
        // 3 give offsets 0 and 5.
        int64_t node_offset = 0;
        for (int v : share_volumes(Share::Value)) {
            const int64_t nodes = m_nodes_per_subvolume[v], elems = m_elems_per_subvolume[v];
            filter_log(1, " ||| volm_loop    : %d\n", v);
            filter_log(1, " ||| subvolume_id : %lld\n", static_cast<long long>(first_leaf + v));
            filter_log(1, " |||  subvolume_elems : %lld\n", static_cast<long long>(elems));
            filter_log(1, " |||  subvolume_nodes : %lld\n", static_cast<long long>(nodes));
            filter_log(1, " |||  subvolume_conns : %u\n", m_conns_per_subvolume[v]);
            // Both writers take the sub-volume number counted from 1, whereas v and the count
            // arrays start at 0.
            if (write_orviml_xmls(step, v + 1, m_nvolumes, elems, nodes) != 0)
                filter_fail("write_orviml_xmls error.\n");
            if (write_orviml_value(step, v + 1, m_nvolumes, nodes, node_offset) != 0)
                filter_fail("write_orviml_value error.\n");
            node_offset += nodes;
        }
        break;
    }
    case 1: {
        const std::vector<int> files = share_files(Share::Value);
        // write_group_step_pieces is told which step it writes. write_group_values gets no step
        // number, only whether this is the last one, so it has to be called for the steps in
        // order.
        const int result = mpidiv_s > 1 ? write_group_step_pieces(files, step)
                                        : write_group_values(files, step == Fparam.end_step);
        if (result != 0)
            filter_fail("write_value_per_vol error.\n");
        break;
    }
    case 2:
        if (write_timestep_value(step, share_volumes(Share::Value)) != 0)
            filter_fail("set_value error.\n");
        break;
    default:
        break;
    }
}

void log_model_summary()
{
    filter_log(1, "  total number of grids       : %10lld\n", static_cast<long long>(m_nnodes));
    filter_log(1, "  total number of elements    : %10lld\n", static_cast<long long>(m_nelements));
    filter_log(1, "  total number of sub-volumes : %10d\n", m_nvolumes);
    filter_log(1, "  total number of steps       : %10d\n", m_nsteps);
    const char* axes = "xyz";
    // The box is the one the model carries at the time of the call. For a 3-D irregular grid that
    // is the index lattice, such as 0 to dim1 - 1, until count_sub_volumes has read the real
    // coordinates.
    for (int a = 0; a < 3; a++)
        filter_log(1, "  min.%c                       : %f\n", axes[a], double(min[a]));
    for (int a = 0; a < 3; a++)
        filter_log(1, "  max.%c                       : %f\n", axes[a], double(max[a]));
}

