// The conversion driver: reads the model's geometry, divides it into the
// octree's sub-volumes, counts and lists each sub-volume's nodes and
// elements, then writes the geometry, the index header, every step's values
// and the value ranges. Collective steps go through filter_comm.h, so the
// same driver runs in one process and over MPI.
#include "filter/filter_convert.h"

#include "filter/filter_comm.h"
#include "filter/filter_distribute.h"
#include "filter/filter_log.h"
#include "filter/filter_model.h"
#include "filter/filter_renumber.h"
#include "filter/filter_separate.h"
#include "filter/filter_tree.h"
#include "filter/filter_write.h"
#include "filter/readers/filter_io_stl.h"
#include "filter/readers/filter_ucdbin.h"
#include "filter/readers/filter_ucdinp.h"

#include <omp.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Ends the run after a failed step: the message is in the error file; the
// single-process build exits with status 1, the MPI build aborts the job.
[[noreturn]] void fail(const char* message)
{
    filter_log(0, "%s", message);
    filter_comm_abort(99999);
}

template <typename T>
T* allocate(int64_t count)
{
    return static_cast<T*>(std::malloc(sizeof(T) * static_cast<size_t>(count > 0 ? count : 1)));
}

template <typename T>
T* allocate_zeroed(int64_t count)
{
    return static_cast<T*>(std::calloc(static_cast<size_t>(count > 0 ? count : 1), sizeof(T)));
}

bool stl_input()
{
    return Fparam.input_format == 2 || Fparam.input_format == 3;
}

bool ucd_binary_values()
{
    return Fparam.ucd_inp[0] == '\0' || m_multi_element || m_ucdbin;
}

}  // namespace

int64_t layers_for_average(int64_t elements, int64_t average, int64_t current)
{
    int64_t volumes = 1;
    for (int64_t k = 0; k <= 8; k++, volumes *= 8) {
        if (elements / volumes <= average)
            return k;
    }
    return current;
}

namespace {

// Step 3: process 0 reads the geometry into the model globals.
void read_geometry()
{
    if (Fparam.struct_grid)
        fail("read_filter_fld error.\n");
    if (stl_input()) {
        if (Fparam.input_format == 2) {
            filter_log(1, "INPUT IS STL ASCII.\n");
            if (stl_ascii_read_geom() != 0)
                fail("stl_ascii_read_geom error in filter_convert .\n");
        } else {
            filter_log(1, "INPUT IS STL BINARY.\n");
            if (stl_bin_read_geom() != 0)
                fail("stl_bin_read_geom error in filter_convert .\n");
        }
        filter_log(1, "INPUT IS STL.\n");
        if (setup_stl_geom() != 0)
            fail("setup_stl_geom error.\n");
        return;
    }
    filter_log(1, "|||| Fparam.ucd_inp : %s, m_multi_element : %d\n", Fparam.ucd_inp,
               m_multi_element);
    if (ucd_binary_values()) {
        filter_log(1, "||   read ucd binary data start.\n");
        if (read_ucdbin_geom() != 0)
            fail("read_ucdbin_geom error.\n");
        filter_log(1, "||   read ucd binary data end.\n");
    } else {
        filter_log(1, "||   read ucd ascii data start.\n");
        if (skip_ucd_ascii(1) != 0 || read_ucd_ascii_geom() != 0 || read_ucd_ascii_value(-1) != 0)
            fail("read_ucdbin_geom error.\n");
        std::rewind(m_ucd_ascii_fp);
        filter_log(1, "||   read ucd ascii data  end.\n");
    }
    // One pass writes one element type per data set: the index and every
    // reader of the output know a single type, so a mixed model is refused
    // here, before anything is written.
    if (Fparam.mult_element_type && !m_multi_element) {
        filter_log(0, "the model mixes element types; set multi_element_type=1 to convert "
                      "each type as a data set of its own.\n");
        fail("read_ucdbin_geom error.\n");
    }
}

// Step 10: the grouped files' sub-volume ranges, dealt round-robin.
void group_sub_volumes()
{
    if (Fparam.out_num == 0)
        Fparam.out_num = m_nvolumes;
    if (set_group_ranges() != 0)
        filter_comm_abort(99999);
}

// Steps 11 to 13: distribution, counting and the node lists.
void count_sub_volumes()
{
    m_octree = allocate_zeroed<int>(m_nnodes);
    m_subvolume_num = allocate<int>(m_nelements);
    m_elems_per_subvolume = allocate_zeroed<unsigned int>(m_nvolumes);
    if (m_octree == nullptr || m_subvolume_num == nullptr || m_elems_per_subvolume == nullptr)
        fail("can not allocate memory(m_octree).\n");
    if (distribution_unstructure() != 0)
        fail("distribution_unstructure error.\n");
    std::free(m_octree);
    m_octree = nullptr;

    int64_t rank_elems = 0;
    for (int v = 0; v < m_nvolumes; v++)
        rank_elems += m_elems_per_subvolume[v];
    m_conns_per_subvolume = allocate_zeroed<unsigned int>(m_nvolumes);
    m_nodes_per_subvolume = allocate_zeroed<unsigned int>(m_nvolumes);
    if (m_conns_per_subvolume == nullptr || m_nodes_per_subvolume == nullptr)
        fail("can not allocate memory(m_nodes_per_subvolume).\n");
    prov_len = numpe_v > 2 ? 2 * (m_nnodes / numpe_v) : m_nnodes;
    m_subvolume_nodes = allocate<int>(prov_len);
    m_subvolume_trans = allocate<int>(prov_len);
    if (m_subvolume_nodes == nullptr || m_subvolume_trans == nullptr)
        fail("can not allocate memory(m_subvolume_trans).\n");
    prov_len_e = rank_elems;
    if (!Fparam.mult_element_type) {
        m_subvolume_elems = allocate<int>(rank_elems);
        if (m_subvolume_elems == nullptr)
            fail("can not allocate memory(m_subvolume_elems).\n");
    }
    m_nodes_trans = allocate<int>(m_nnodes);
    m_nodeflag = allocate_zeroed<unsigned char>(m_nnodes);
    if (m_nodes_trans == nullptr || m_nodeflag == nullptr)
        fail("can not allocate memory(m_nodes_trans & m_nodeflag).\n");

    filter_log(1, "|||| set sub-volume informations start.\n");
    int64_t rank_nodes = 0;
    rank_elems = 0;
    const int64_t first_leaf = m_tree_node_no - m_nvolumes;
    for (int v = 0; v < m_nvolumes; v++) {
        int64_t elems = 0, nodes = 0, conns = 0;
        if (count_in_subvolume(static_cast<int>(first_leaf + v), &elems, &nodes, &conns, &prov_len,
                               rank_nodes, rank_elems) != 0)
            fail("count_in_subvolume error.\n");
        m_elems_per_subvolume[v] = static_cast<unsigned int>(elems);
        m_nodes_per_subvolume[v] = static_cast<unsigned int>(nodes);
        m_conns_per_subvolume[v] = static_cast<unsigned int>(conns);
        rank_nodes += nodes;
        rank_elems += elems;
    }
    filter_log(1, "     rank_nodes  : %lld, rank_elems  : %lld\n", static_cast<long long>(rank_nodes),
               static_cast<long long>(rank_elems));
    filter_log(1, "|||| set sub-volume informations end.\n");
    std::free(m_nodeflag);
    m_nodeflag = nullptr;
    if (m_element_array != nullptr) {
        for (int v = 0; v < m_nvolumes; v++)
            std::free(m_element_array[v]);
        std::free(m_element_array);
        m_element_array = nullptr;
    }
    if (rank_nodes > 0 && rank_nodes < prov_len && realloc_work(&prov_len, rank_nodes) != 0)
        fail("realloc_work error.\n");

    if (numpe > 1) {
        filter_log(1, "|||| mpi_allreduce start.\n");
        if (filter_allreduce_sum(m_elems_per_subvolume, m_nvolumes, FILTER_COMM_FILTER) != 0 ||
            filter_allreduce_sum(m_nodes_per_subvolume, m_nvolumes, FILTER_COMM_FILTER) != 0 ||
            filter_allreduce_sum(m_conns_per_subvolume, m_nvolumes, FILTER_COMM_FILTER) != 0)
            fail("mpi_allreduce error.\n");
        filter_log(1, "|||| mpi_allreduce end.\n");
    }
    if (Fparam.file_type == 2 && set_accumulate() != 0)
        filter_comm_abort(99999);
}

// A stale index of an earlier run would point at the data files this run
// is about to overwrite; it goes before the first of them is written, and
// the new index appears only once complete.
void remove_stale_index()
{
    const std::string path = std::string(Fparam.out_dir) + "/" + Fparam.out_prefix + ".pfi";
    if (std::remove(path.c_str()) != 0 && errno != ENOENT) {
        filter_log(0, "can not remove %s.\n", path.c_str());
        fail("write_pfi error.\n");
    }
}

// Step 1 of the output phase: every sub-volume's geometry.
void write_geometry()
{
    const int64_t first_leaf = m_tree_node_no - m_nvolumes;
    switch (Fparam.file_type) {
    case 0: {
        filter_log(1, "|||| output (file_type=0) start.\n");
        int64_t node_offset = 0, element_offset = 0;
        for (int v = 0; v < m_nvolumes; v++) {
            const int64_t nodes = m_nodes_per_subvolume[v], elems = m_elems_per_subvolume[v];
            if (set_nodes_in_subvolume(nodes, node_offset) != 0)
                fail("set_node_in_subvolume error.\n");
            if (write_orviml_geom(v + 1, m_nvolumes, static_cast<int>(first_leaf + v), elems, nodes,
                                  node_offset, element_offset) != 0)
                fail("write_geom error.\n");
            node_offset += nodes;
            element_offset += elems;
        }
        filter_log(1, "|||| output (file_type=0) end.\n");
        break;
    }
    case 1: {
        filter_log(1, "|||| output (file_type=1) start.\n");
        int64_t node_offset = 0, element_offset = 0;
        for (int64_t g = 0; g < Fparam.out_num; g++) {
            if (write_group_geom(static_cast<int>(g), node_offset, element_offset) != 0)
                fail("write_geom error.\n");
            for (int v = m_vol_sta[g]; v <= m_vol_end[g]; v++) {
                node_offset += m_nodes_per_subvolume[v];
                element_offset += m_elems_per_subvolume[v];
            }
        }
        filter_log(1, "|||| output (file_type=1) end.\n");
        break;
    }
    case 2:
        filter_log(1, "|||| output (file_type=2) start.\n");
        if (write_timestep_geom() != 0)
            fail("set_geom error.\n");
        filter_log(1, "|||| output (file_type=2) end.\n");
        break;
    default:
        break;
    }
    std::free(m_nodes_trans);
    std::free(m_subvolume_trans);
    std::free(m_subvolume_elems);
    m_nodes_trans = m_subvolume_trans = m_subvolume_elems = nullptr;
    if (Fparam.avsucd == 1) {
        std::free(m_conn_top_node);
        m_conn_top_node = nullptr;
    }
}

// Step 5 of the output phase: the per-step tables and the value array.
void allocate_values()
{
    const int64_t cells = static_cast<int64_t>(m_nsteps) * m_nkinds;
    m_value_max = allocate_zeroed<float>(cells);
    m_value_min = allocate_zeroed<float>(cells);
    if (m_value_max == nullptr || m_value_min == nullptr)
        fail("can not allocate memory(m_value_min).\n");
    mt_nulldata = allocate_zeroed<float>(cells);
    if (mt_nulldata == nullptr)
        fail("can not allocate memory(mt_nulldata).\n");
    mt_nullflag = allocate_zeroed<int>(cells);
    if (mt_nullflag == nullptr)
        fail("can not allocate memory(mt_nullflag).\n");
    m_values = allocate<float>(m_nnodes * m_nkinds);
    if (m_values == nullptr)
        fail("can not allocate memory(values).\n");
    filter_log(1, "|||| m_nelemcomponents.\n");
    if (m_nelemcomponents > 0) {
        m_elem_in_node = allocate_zeroed<int>(m_nnodes);
        m_elem_in_node_addr = allocate<int>(m_nnodes);
        if (m_elem_in_node == nullptr || m_elem_in_node_addr == nullptr)
            fail("can not allocate memory(m_elem_in_node).\n");
        if (set_element_in_node() != 0)
            fail("set_element_in_node error.\n");
    }
}

void read_step(int step)
{
    filter_log(1, "|||| read variable data start.\n");
    if (stl_input()) {
        // A surface carries no values: every node gets the smallest normal
        // float, which renders it at the foot of every transfer function.
        filter_log(1, "ENTER STL BRANCH.\n");
        for_each_index(0, m_nnodes * m_nkinds, [](int64_t i) { m_values[i] = 1.1754944e-38F; });
        const int row = step - static_cast<int>(Fparam.start_step);
        for (int k = 0; k < m_nkinds; k++) {
            m_value_min[row * m_nkinds + k] = 1.1754944e-38F;
            m_value_max[row * m_nkinds + k] = 1.1754944e-38F;
        }
    } else if (ucd_binary_values()) {
        if (read_ucdbin_data(step) != 0)
            fail("read_ucdbin_data error.\n");
    } else {
        bool ok = skip_ucd_ascii(step) == 0;
        if (ok && (m_cycle_type == 1 || (m_cycle_type == 2 && step == Fparam.start_step)))
            ok = skip_ucd_ascii_geom() == 0;
        if (!ok || read_ucd_ascii_value(step) != 0)
            fail("read_ucdbin_data error.\n");
    }
    filter_log(1, "|||| read variable data end.\n");
}

void write_step(int step)
{
    const int64_t first_leaf = m_tree_node_no - m_nvolumes;
    switch (Fparam.file_type) {
    case 0: {
        int64_t node_offset = 0;
        for (int v = 0; v < m_nvolumes; v++) {
            const int64_t nodes = m_nodes_per_subvolume[v], elems = m_elems_per_subvolume[v];
            filter_log(1, " ||| volm_loop    : %d\n", v);
            filter_log(1, " ||| subvolume_id : %lld\n", static_cast<long long>(first_leaf + v));
            filter_log(1, " |||  subvolume_elems : %lld\n", static_cast<long long>(elems));
            filter_log(1, " |||  subvolume_nodes : %lld\n", static_cast<long long>(nodes));
            filter_log(1, " |||  subvolume_conns : %u\n", m_conns_per_subvolume[v]);
            if (write_orviml_xmls(step, v + 1, m_nvolumes, elems, nodes) != 0)
                fail("write_orviml_xmls error.\n");
            if (write_orviml_value(step, v + 1, m_nvolumes, nodes, node_offset) != 0)
                fail("write_orviml_value error.\n");
            node_offset += nodes;
        }
        break;
    }
    case 1: {
        int64_t node_offset = 0;
        for (int64_t g = 0; g < Fparam.out_num; g++) {
            if (write_group_values(static_cast<int>(g), node_offset) != 0)
                fail("write_value_per_vol error.\n");
            for (int v = m_vol_sta[g]; v <= m_vol_end[g]; v++)
                node_offset += m_nodes_per_subvolume[v];
        }
        break;
    }
    case 2:
        if (write_timestep_value(step) != 0)
            fail("set_value error.\n");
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
    for (int a = 0; a < 3; a++)
        filter_log(1, "  min.%c                       : %f\n", axes[a], double(min[a]));
    for (int a = 0; a < 3; a++)
        filter_log(1, "  max.%c                       : %f\n", axes[a], double(max[a]));
}

// The element type of the current pass of a separated model (-1 for a
// model converted in one pass) and `out_prefix` as the parameters gave it.
int g_pass_type = -1;
char g_saved_prefix[sizeof Fparam.out_prefix];

void convert_pass();

}  // namespace

int filter_convert(int argc, char** argv)
{
    initialize_value();
    std::memset(m_types, 0, sizeof(m_types));
    numpe = numpe_f = numpe_s = numpe_v = mpidiv_s = mpidiv_v = 1;
    mype = mype_f = mype_s = mype_v = 0;
    m_ucdbin = 1;
    if (filter_comm_start(&argc, &argv) != 0)
        fail("MPI_Init error.\n");
    filter_log(1, "\n\n");
    filter_log(1, "#### numpe   : %3d, mype   : %3d\n", numpe, mype);
#pragma omp parallel
    filter_log(1, "#### Thread parallel : %d / %d\n", omp_get_thread_num(), omp_get_num_threads());
    // The parameter broadcast and the split over processes are not part of
    // this build's driver: every process converts the whole model alone.

    if (Fparam.ucd_inp[0] != '\0' && read_inp_file() != 0)
        fail("read_ucd_inp_file error.\n");
    m_multi_element = static_cast<unsigned char>(Fparam.mult_element_type);
    if (!Fparam.struct_grid && m_multi_element && Fparam.input_format != 5) {
        // Every process checks its own result: a failed separation ends the
        // job before any temporary, new or left from an earlier run, is read.
        if (separate_files() != 0)
            fail("separate_files error.\n");
        std::memcpy(g_saved_prefix, Fparam.out_prefix, sizeof g_saved_prefix);
        for (int t = 0; t < 15; t++) {
            if (m_types[t] == 0)
                continue;
            if (set_type_pass_prefixes(m_elementtypeno[t], g_saved_prefix) != 0)
                fail("separate_files error.\n");
            g_pass_type = t;
            convert_pass();
        }
    } else {
        convert_pass();
    }
    filter_barrier(FILTER_COMM_WORLD);
    filter_comm_end();
    return 0;
}

namespace {

// One conversion of the model the readers name: one pass per element type
// of a separated model, else the only one.
void convert_pass()
{
    // Step 3: geometry, then the limits before anything sized by the counts.
    if (mype == 0)
        read_geometry();
    if (check_model_limits() != 0)
        fail("read_ucdbin_geom error.\n");

    // Step 5: sub-volumes and steps.
    if (!Fparam.n_layer_given && Fparam.elem_ave > 0)
        Fparam.n_layer = layers_for_average(m_nelements, Fparam.elem_ave, Fparam.n_layer);
    m_nvolumes = 1;
    for (int64_t k = 0; k < Fparam.n_layer; k++)
        m_nvolumes *= 8;
    m_nsteps = static_cast<int>(Fparam.end_step - Fparam.start_step + 1);
    pre_step = -1;
    filter_log(1, "#### m_nsteps         = %d, m_nvolumes  = %d\n", m_nsteps, m_nvolumes);
    filter_log(1, "#### m_ncomponents    = %d, m_nkinds    = %d\n", m_ncomponents, m_nkinds);
    filter_log(1, "#### m_nnodecomponents= %d, m_nnodekinds= %d\n", m_nnodecomponents, m_nnodekinds);
    filter_log(1, "#### m_nelemcomponents= %d, m_nelemkinds= %d\n", m_nelemcomponents, m_nelemkinds);

    // Step 6: node ids to positions, then every connection in range.
    if (Fparam.nodesearch) {
        if (connect_sort() != 0)
            fail("connect_osrt error.\n");
        Fparam.nodesearch = 0;
    }
    if (check_connections() != 0)
        fail("connect_osrt error.\n");

    log_model_summary();
    if (create_tree_struct(Fparam.n_layer, &m_tree_node_no, &m_tree, min, max) != 0)
        fail("create_tree_struct error.\n");
    if (Fparam.file_type == 1)
        group_sub_volumes();
    count_sub_volumes();

    // Output phase: geometry, index header, values step by step, ranges.
    remove_stale_index();
    write_geometry();
    if (mype_f == 0) {
        filter_log(1, "|||| output pfi file start.\n");
        if (write_pfi(min, max) != 0)
            fail("write_pfi error.\n");
        filter_log(1, "|||| output pfi file end.\n");
    }
    std::free(m_tree);
    m_tree = nullptr;
    allocate_values();
    for (int64_t s = Fparam.start_step; s <= Fparam.end_step; s++) {
        const int step = static_cast<int>(s);
        filter_log(1, ":::: time_step %d start.\n", step);
        read_step(step);
        write_step(step);
        if (g_pass_type >= 0 && Fparam.temp_delete == 1)
            remove_type_temporary(step, m_elementtypeno[g_pass_type], g_saved_prefix);
        filter_log(1, ":::: time_step %d end.\n", step);
    }
    if (mype_f == 0 && write_pfi_value() != 0)
        fail("write_pfi_value error.\n");
    filter_barrier(FILTER_COMM_FILTER);
    filter_log(1, "Fparam.file_type %d\n", Fparam.file_type);
    filter_log(1, "mpidiv_v         %d\n", mpidiv_v);

    initialize_memory();
    initialize_value();
}

}  // namespace
