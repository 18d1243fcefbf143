// The conversion driver: reads the model's geometry, divides it into the
// octree's sub-volumes, counts and lists each sub-volume's nodes and
// elements, then writes the geometry, the index header, every step's values
// and the value ranges. Collective steps go through filter_comm.h, so the
// same driver runs in one process and over MPI.
#include "filter/filter_convert.h"

#include "filter/filter_comm.h"
#include "filter/filter_distribute.h"
#include "filter/filter_failure.h"
#include "filter/filter_log.h"
#include "filter/filter_mesh.h"
#include "filter/filter_model.h"
#include "filter/filter_parallel.h"
#include "filter/filter_param.h"
#include "filter/filter_range.h"
#include "filter/filter_ranks.h"
#include "filter/filter_renumber.h"
#include "filter/filter_separate.h"
#include "filter/filter_split.h"
#include "filter/filter_subvolume.h"
#include "filter/filter_tree.h"
#include "filter/filter_write.h"
#include "filter/readers/filter_avsfld.h"
#include "filter/readers/filter_io_stl.h"
#include "filter/readers/filter_ucdbin.h"
#include "filter/readers/filter_ucdinp.h"
#include "filter_io_plot3d/filter_io_plot3d.h"

#include <malloc.h>
#include <omp.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Ends the run after a failed step: the message is in the error file, the
// first message of the failure on standard error, the index being written
// is removed; the single-process build exits with status 1, the MPI build
// aborts the job.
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

// More sub-volumes than elements leave some of them empty, each with its
// files all the same: a depth above what the model fills is likely a typo.
void warn_empty_sub_volumes(int64_t volumes, int64_t elements)
{
    if (volumes <= elements)
        return;
    char text[256];
    std::snprintf(text, sizeof text,
                  "warning: n_layer %lld gives %lld sub-volumes for %lld elements: at least %lld "
                  "sub-volumes stay empty and are written all the same.\n",
                  static_cast<long long>(Fparam.n_layer), static_cast<long long>(volumes),
                  static_cast<long long>(elements), static_cast<long long>(volumes - elements));
    filter_log(1, "%s", text);
    std::fputs(text, stderr);
}

namespace {

// ---------------------------------------------------------------------------
// Structured grids

bool uniform_field()
{
    return std::strstr(Fparam.field, "uniform") != nullptr;
}

bool irregular_field()
{
    return std::strstr(Fparam.field, "irregular") != nullptr;
}

// A 3-D irregular grid is divided in index space and gets its real
// coordinates after the division.
bool divided_in_index_space()
{
    return Fparam.ndim == 3 && irregular_field();
}

// The box of the coordinates the first read delivered.
float g_coord_min[3], g_coord_max[3];

// True when the header left both extents at their default of zeros.
bool no_extents()
{
    const auto zero = [](float v) { return v == 0.0f; };
    return std::all_of(Fparam.min_ext, Fparam.min_ext + 3, zero) &&
           std::all_of(Fparam.max_ext, Fparam.max_ext + 3, zero);
}

// The uniform lattice over the extents; a dimension of one node gets
// spacing 0.
void uniform_lattice()
{
    float* lo = Fparam.min_ext;
    float* hi = Fparam.max_ext;
    if (no_extents()) {
        const int64_t dims[3] = {Fparam.dim1, Fparam.dim2, Fparam.ndim == 2 ? 1 : Fparam.dim3};
        for (int a = 0; a < 3; a++) {
            lo[a] = 0.0f;
            hi[a] = static_cast<float>(dims[a] - 1);
        }
    }
    const int64_t d1 = Fparam.dim1, d2 = Fparam.dim2;
    const int64_t d3 = Fparam.ndim == 2 ? 1 : Fparam.dim3;
    auto spacing = [](float a, float b, int64_t n) {
        return n > 1 ? (b - a) / static_cast<float>(n - 1) : 0.0f;
    };
    const float sx = spacing(lo[0], hi[0], d1);
    const float sy = spacing(lo[1], hi[1], d2);
    const float sz = Fparam.ndim == 2 ? 0.0f : spacing(lo[2], hi[2], d3);
    const bool flat = Fparam.ndim == 2;
    const float x0 = lo[0], y0 = lo[1], z0 = lo[2];
    for_each_index(0, d1 * d2 * d3, [=](int64_t n) {
        const int64_t i = n % d1, j = (n / d1) % d2, k = n / (d1 * d2);
        m_coords[3 * n] = x0 + static_cast<float>(i) * sx;
        m_coords[3 * n + 1] = y0 + static_cast<float>(j) * sy;
        m_coords[3 * n + 2] = flat ? 0.0f : z0 + static_cast<float>(k) * sz;
    });
}

}  // namespace

int read_struct_grid(int workers, int rank)
{
    if (uniform_field()) {
        uniform_lattice();
        return 0;
    }
    if (rank == 0) {
        filter_log(1, "|||| read geom data start.\n");
        int result = 255;
        if (Fparam.input_format == 4)
            result = plot3d_getBlockCoordinates();
        else if (Fparam.input_format != 5)
            result = Fparam.coordfile[0][0] != '\0' ? read_coord_1(0) : read_geom();
        filter_log(1, "|||| read geom data end.\n");
        if (result != 0) {
            filter_log(0, "filter_binary error.\n");
            // The other ranks wait in the broadcast below: end them all.
            if (workers > 1)
                fail("can not read struct grid.).\n");
            return result;
        }
    }
    if (workers > 1) {
        // Three pieces of m_nnodes floats, so that no count exceeds the
        // node count; the box follows for the ranks that did not read.
        for (int64_t piece = 0; piece < 3; piece++) {
            if (filter_bcast(m_coords + piece * m_nnodes, 4 * m_nnodes, 0, FILTER_COMM_FILTER) != 0)
                fail("can not read struct grid.).\n");
        }
        if (filter_bcast(min, sizeof min, 0, FILTER_COMM_FILTER) != 0 ||
            filter_bcast(max, sizeof max, 0, FILTER_COMM_FILTER) != 0)
            fail("can not read struct grid.).\n");
    }
    return 0;
}

namespace {

// Allocates the model arrays of a structured grid, fills the element and
// component defaults and gives the nodes the coordinates the division
// uses: the real ones, or the index lattice of a 3-D irregular grid.
void setup_struct_grid()
{
    m_geom_fp = allocate_zeroed<FILE*>(3);
    m_value_fp = allocate_zeroed<FILE*>(m_nkinds);
    if (m_geom_fp == nullptr || m_value_fp == nullptr)
        fail("can not allocate memory(m_value_fp).\n");
    m_element_type = Fparam.ndim == 2 ? 3 : 7;
    m_coords = allocate_zeroed<float>(3 * m_nnodes);
    if (m_coords == nullptr)
        fail("can not allocate memory(m_coords).\n");
    if (Fparam.nodesearch || Fparam.avsucd) {
        m_ids = allocate<int>(m_nnodes);
        if (m_ids == nullptr)
            fail("can not allocate memory(m_ids).\n");
    }
    m_conn_top_node = allocate<int>(m_nelements);
    if (m_conn_top_node == nullptr)
        fail("can not allocate memory(connections).\n");
    if (Fparam.avsucd) {
        m_elementids = allocate<int>(m_nelements);
        m_materials = allocate<int>(m_nelements);
        m_elemtypes = allocate<unsigned char>(m_nelements);
        if (m_elementids == nullptr || m_materials == nullptr || m_elemtypes == nullptr)
            fail("can not allocate memory(m_elemtypes).\n");
    }
    pm_names = allocate_zeroed<char*>(m_ncomponents);
    pm_units = allocate_zeroed<char*>(m_ncomponents);
    if (pm_names == nullptr || pm_units == nullptr)
        fail("can not allocate memory(pm_names).\n");
    for (int c = 0; c < m_ncomponents; c++) {
        pm_names[c] = allocate_zeroed<char>(16);
        pm_units[c] = allocate_zeroed<char>(16);
        if (pm_names[c] == nullptr || pm_units[c] == nullptr)
            fail("can not allocate memory(pm_names).\n");
    }
    m_veclens = allocate<int>(m_ncomponents);
    if (m_veclens == nullptr)
        fail("can not allocate memory(m_veclens).\n");
    m_veclens[0] = 1;
    m_nullflags = allocate<int>(m_nkinds);
    m_nulldatas = allocate<float>(m_nkinds);
    if (m_nullflags == nullptr || m_nulldatas == nullptr)
        fail("can not allocate memory(nulldatas).\n");
    if (set_etc() != 0)
        fail("set_etc error.\n");

    if (!divided_in_index_space()) {
        if (read_struct_grid(numpe_f, mype_f) != 0)
            fail("can not read struct grid.).\n");
        std::copy(min, min + 3, g_coord_min);
        std::copy(max, max + 3, g_coord_max);
        // Without extents in the header a grid read from files is divided
        // over the box of its coordinates, not over a point.
        if (uniform_field() || !no_extents()) {
            std::copy(Fparam.min_ext, Fparam.min_ext + 3, min);
            std::copy(Fparam.max_ext, Fparam.max_ext + 3, max);
        }
        return;
    }
    const int64_t d1 = Fparam.dim1, d2 = Fparam.dim2, d3 = Fparam.dim3;
    min[0] = min[1] = min[2] = 0.0f;
    max[0] = static_cast<float>(d1 - 1);
    max[1] = static_cast<float>(d2 - 1);
    max[2] = static_cast<float>(d3 - 1);
    for_each_index(0, d3, [=](int64_t k) {
        for (int64_t j = 0; j < d2; j++) {
            for (int64_t i = 0; i < d1; i++) {
                float* c = m_coords + 3 * (i + d1 * (j + d2 * k));
                c[0] = static_cast<float>(i);
                c[1] = static_cast<float>(j);
                c[2] = static_cast<float>(k);
            }
        }
    });
}

// After the division of a 3-D grid: an irregular grid gets its real
// coordinates, and the index carries the box of the coordinates (unless the
// field is uniform). Other grids keep the coordinates of the first read.
void read_struct_grid_again()
{
    if (Fparam.ndim != 3 || uniform_field())
        return;
    if (divided_in_index_space()) {
        if (read_struct_grid(numpe_f, mype_f) != 0)
            fail("can not read struct grid.).\n");
        return;
    }
    std::copy(g_coord_min, g_coord_min + 3, min);
    std::copy(g_coord_max, g_coord_max + 3, max);
}

// The leaves of a structured grid get the boxes of their own nodes; a leaf
// without nodes keeps the empty box (largest float, lowest float).
void set_structured_boxes()
{
    std::vector<float> lo(3 * static_cast<size_t>(m_nvolumes), FLT_MAX);
    std::vector<float> hi(3 * static_cast<size_t>(m_nvolumes), -FLT_MAX);
    int64_t node_offset = 0;
    for (int v : share_volumes(Share::Value)) {
        const int64_t nodes = m_nodes_per_subvolume[v];
        FiniteRange box[3];
        finite_ranges(m_coords, nodes, 3, 3, box, nullptr, m_subvolume_nodes + node_offset);
        for (int a = 0; a < 3; a++) {
            if (box[a].count > 0) {
                lo[3 * v + a] = box[a].min;
                hi[3 * v + a] = box[a].max;
            }
        }
        node_offset += nodes;
    }
    if (filter_comm_is_mpi() && (filter_allreduce_min(lo.data(), 3 * m_nvolumes, FILTER_COMM_FILTER) != 0 ||
                      filter_allreduce_max(hi.data(), 3 * m_nvolumes, FILTER_COMM_FILTER) != 0))
        fail("mpi_allreduce error.\n");
    const int64_t first_leaf = m_tree_node_no - m_nvolumes;
    for (int v = 0; v < m_nvolumes; v++) {
        OctreeNode& leaf = m_tree[first_leaf + v];
        for (int a = 0; a < 3; a++) {
            leaf.min[a] = lo[3 * v + a];
            leaf.max[a] = hi[3 * v + a];
        }
    }
}

// Set once this process has no place among the working processes.
bool g_surplus = false;

// The element type of the current pass of a separated model (-1 for a
// model converted in one pass) and `out_prefix` as the parameters gave it.
int g_pass_type = -1;
char g_saved_prefix[sizeof Fparam.out_prefix];

// Step 3: process 0 reads the geometry into the model globals.
void read_geometry()
{
    if (Fparam.struct_grid) {
        if ((Fparam.input_format == 4 ? plot3d_setBlockParameters() : read_fld_file()) != 0)
            fail("read_filter_fld error.\n");
        return;
    }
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

// Step 4: the model process 0 read goes to every process of
// `m_mpi_comm`. A presence flag per array says which arrays process 0
// holds (an STL model has no component table), so that every process ends
// with the same arrays.
void broadcast_geometry()
{
    if (bcast_param(mype) != 0)
        fail("bcast_param error.\n");
    const int comm = m_mpi_comm;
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
        fail("MPI_Bcast error.\n");
    if (Fparam.struct_grid)
        return;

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
    char present[n_arrays];
    for (int a = 0; a < n_arrays; a++)
        present[a] = *arrays[a] != nullptr ? 1 : 0;
    if (filter_bcast_chars(present, n_arrays, comm) != 0)
        fail("MPI_Bcast error.\n");
    if (mype > 0) {
        for (int a = 0; a < n_arrays; a++) {
            if (!present[a])
                continue;
            *arrays[a] = std::calloc(static_cast<size_t>(counts[a] > 0 ? counts[a] : 1), sizes[a]);
            if (*arrays[a] == nullptr) {
                filter_log(0, "can not allocate memory(%s).\n", names[a]);
                filter_comm_abort(99999);
            }
        }
        for (char** table : {pm_names, pm_units}) {
            for (int c = 0; table != nullptr && c < m_ncomponents; c++) {
                table[c] = allocate_zeroed<char>(17);
                if (table[c] == nullptr)
                    fail("can not allocate memory(pm_names).\n");
            }
        }
    }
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
    for (int c = 0; ok && c < m_ncomponents; c++) {
        ok = (!present[7] || filter_bcast_chars(pm_names[c], 16, comm) == 0) &&
             (!present[8] || filter_bcast_chars(pm_units[c], 16, comm) == 0);
    }
    if (!ok)
        fail("MPI_Bcast error.\n");
}

// The node and element lists of every sub-volume of the counting share, in
// the exchange arrays at their prefix-sum places, combined over the
// working processes so that every process holds all lists.
struct ListExchange {
    int* nodes = nullptr;
    int* trans = nullptr;
    int* elems = nullptr;
};
ListExchange g_exchange;

void exchange_lists(int64_t rank_nodes, int64_t rank_elems)
{
    int64_t totals[2] = {rank_nodes, rank_elems};
    if (filter_allreduce_sum(totals, 2, FILTER_COMM_FILTER) != 0)
        fail("mpi_allreduce error.\n");
    filter_log(1, "     total_nodes : %lld, total_elems : %lld\n", static_cast<long long>(totals[0]),
               static_cast<long long>(totals[1]));
    const bool with_elems = m_subvolume_elems != nullptr;
    g_exchange.nodes = allocate_zeroed<int>(totals[0]);
    if (g_exchange.nodes == nullptr)
        fail("can not allocate memory(all_subvolume_nodes).\n");
    g_exchange.trans = allocate_zeroed<int>(totals[0]);
    if (g_exchange.trans == nullptr)
        fail("can not allocate memory(all_subvolume_trans).\n");
    if (with_elems) {
        g_exchange.elems = allocate_zeroed<int>(totals[1]);
        if (g_exchange.elems == nullptr)
            fail("can not allocate memory(all_subvolume_elems).\n");
    }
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
        fail("mpi_allreduce error.\n");
    std::free(m_subvolume_nodes);
    std::free(m_subvolume_trans);
    std::free(m_subvolume_elems);
    m_subvolume_nodes = m_subvolume_trans = m_subvolume_elems = nullptr;
}

// The lists of `share` from the exchange arrays, concatenated in its
// visiting order; `release` frees each exchange array once copied.
void lists_of_share(Share share, bool release)
{
    int64_t node_sum = 0, elem_sum = 0;
    const std::vector<int> volumes = share_volumes(share);
    for (int v : volumes) {
        node_sum += m_nodes_per_subvolume[v];
        elem_sum += m_elems_per_subvolume[v];
    }
    std::free(m_subvolume_nodes);
    std::free(m_subvolume_trans);
    std::free(m_subvolume_elems);
    m_subvolume_nodes = m_subvolume_trans = m_subvolume_elems = nullptr;
    struct Copy {
        int** to;
        int** from;
        bool per_node;
        const char* name;
    } copies[] = {{&m_subvolume_nodes, &g_exchange.nodes, true, "m_subvolume_nodes"},
                  {&m_subvolume_trans, &g_exchange.trans, true, "m_subvolume_trans"},
                  {&m_subvolume_elems, &g_exchange.elems, false, "m_subvolume_elems"}};
    for (Copy& c : copies) {
        if (*c.from == nullptr)
            continue;
        int* to = allocate<int>(c.per_node ? node_sum : elem_sum);
        if (to == nullptr) {
            filter_log(0, "can not allocate memory(%s).\n", c.name);
            filter_comm_abort(99999);
        }
        const int* from = *c.from;
        int64_t offset = 0;
        for (int v : volumes) {
            const int64_t n = c.per_node ? m_nodes_per_subvolume[v] : m_elems_per_subvolume[v];
            const int64_t at = c.per_node ? m_nodes_accumulate[v] : m_elems_accumulate[v];
            for_each_index(0, n, [&](int64_t i) { to[offset + i] = from[at + i]; });
            offset += n;
        }
        *c.to = to;
        if (release) {
            std::free(*c.from);
            *c.from = nullptr;
        }
    }
    prov_len = node_sum;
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
    if (!Fparam.struct_grid && Fparam.input_format != 4) {
        if (distribution_unstructure() != 0)
            fail("distribution_unstructure error.\n");
    } else if ((Fparam.ndim == 2 ? distribution_structure_2d() : distribution_structure()) != 0) {
        fail("distribution_structure error.\n");
    }
    std::free(m_octree);
    m_octree = nullptr;
    if (Fparam.struct_grid)
        read_struct_grid_again();

    const std::vector<int> counted = share_volumes(Share::Counting);
    int64_t rank_elems = 0;
    for (int v : counted)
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
    if (count_in_subvolumes(counted, &prov_len, &rank_nodes) != 0)
        fail("count_in_subvolume error.\n");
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

    // Every sub-volume was counted by one process and is 0 elsewhere, so
    // the maximum is its count.
    if (filter_comm_is_mpi()) {
        filter_log(1, "|||| mpi_allreduce start.\n");
        if (filter_allreduce_max(m_elems_per_subvolume, m_nvolumes, FILTER_COMM_FILTER) != 0 ||
            filter_allreduce_max(m_nodes_per_subvolume, m_nvolumes, FILTER_COMM_FILTER) != 0 ||
            filter_allreduce_max(m_conns_per_subvolume, m_nvolumes, FILTER_COMM_FILTER) != 0)
            fail("mpi_allreduce error.\n");
        filter_log(1, "|||| mpi_allreduce end.\n");
    }
    if ((Fparam.file_type == 2 || numpe_s > 1) && set_accumulate() != 0)
        filter_comm_abort(99999);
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
    if (mype_f != 0)
        return;
    const std::string path = index_file(".pfi");
    if (std::remove(path.c_str()) != 0 && errno != ENOENT) {
        filter_log(0, "can not remove %s.\n", path.c_str());
        fail("write_pfi error.\n");
    }
}

// Step 1 of the output phase: every sub-volume's geometry.
void write_geometry()
{
    switch (Fparam.file_type) {
    case 0:
        filter_log(1, "|||| output (file_type=0) start.\n");
        if (write_orviml_geoms(share_volumes(Share::Geometry)) != 0)
            fail("write_geom error.\n");
        filter_log(1, "|||| output (file_type=0) end.\n");
        break;
    case 1:
        filter_log(1, "|||| output (file_type=1) start.\n");
        if (write_group_geoms(share_files(Share::Geometry)) != 0)
            fail("write_geom error.\n");
        filter_log(1, "|||| output (file_type=1) end.\n");
        break;
    case 2:
        filter_log(1, "|||| output (file_type=2) start.\n");
        if (write_timestep_geom(share_volumes(Share::Geometry)) != 0)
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
    if (numpe_s > 1)
        lists_of_share(Share::Value, true);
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
    if (Fparam.struct_grid) {
        std::free(m_value_fp);
        m_value_fp = allocate_zeroed<FILE*>(m_nkinds);
        if (m_value_fp == nullptr)
            fail("can not allocate memory(m_value_fp).\n");
    }
    filter_log(1, "|||| m_nelemcomponents.\n");
    // Only a reader carries element values to the nodes; the others
    // receive node values and need no element-to-node table.
    if (m_nelemcomponents > 0 && is_reader()) {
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
    if (Fparam.struct_grid && Fparam.input_format == 4) {
        m_stepn = step;
        if (plot3d_getBlockValuesForTstep(step) != 0)
            fail("plot3d_getBlockValuesForTstep error.\n");
    } else if (Fparam.struct_grid) {
        m_stepn = step;
        const int result = Fparam.in_prefix[0] == '\0'
                               ? read_variables_3(step - static_cast<int>(Fparam.start_step))
                               : read_variables_per_step(step);
        if (result != 0)
            fail("read_variables_per_step error.\n");
    } else if (stl_input()) {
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

// The reader's values of a step to every process of its volume group.
void broadcast_step_values()
{
    filter_log(1, "|||| MPI_Bcast variable data start.\n");
    const int comm = FILTER_COMM_VOLM;
    const bool ok = filter_bcast_ints(&m_stepn, 1, comm) == 0 && filter_bcast_floats(&m_stept, 1, comm) == 0 &&
                    (m_veclens == nullptr || filter_bcast_ints(m_veclens, m_ncomponents, comm) == 0) &&
                    (m_nullflags == nullptr || filter_bcast_ints(m_nullflags, m_nkinds, comm) == 0) &&
                    (m_nulldatas == nullptr || filter_bcast_floats(m_nulldatas, m_nkinds, comm) == 0) &&
                    filter_bcast_floats(m_values, m_nnodes * m_nkinds, comm) == 0;
    if (!ok)
        fail("MPI_Bcast error.\n");
    filter_log(1, "|||| MPI_Bcast variable data end.\n");
}

void write_step(int step)
{
    const int64_t first_leaf = m_tree_node_no - m_nvolumes;
    switch (Fparam.file_type) {
    case 0: {
        int64_t node_offset = 0;
        for (int v : share_volumes(Share::Value)) {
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
        const std::vector<int> files = share_files(Share::Value);
        const int result = mpidiv_s > 1 ? write_group_step_pieces(files, step) : write_group_values(files);
        if (result != 0)
            fail("write_value_per_vol error.\n");
        break;
    }
    case 2:
        if (write_timestep_value(step, share_volumes(Share::Value)) != 0)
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

}  // namespace

namespace {

// One conversion of the model the readers name. The first pass reads and
// shares the model over the world and then splits the processes; a later
// pass shares its model over the working processes only, and a surplus
// process takes part in no pass after the split.
void convert_pass()
{
    if (g_surplus)
        return;
    const bool first_pass = !filter_comm_exists(FILTER_COMM_FILTER);
    m_mpi_comm = first_pass ? FILTER_COMM_WORLD : FILTER_COMM_FILTER;
    // Step 3: geometry on process 0, then the limits before anything sized
    // by the counts; step 4: the model to every process.
    if (mype == 0)
        read_geometry();
    if (mype == 0 && check_model_limits() != 0)
        fail("check_model_limits error.\n");
    if (numpe > 1)
        broadcast_geometry();

    // Step 5: sub-volumes and steps.
    if (!Fparam.n_layer_given && Fparam.elem_ave > 0)
        Fparam.n_layer = layers_for_average(m_nelements, Fparam.elem_ave, Fparam.n_layer);
    m_nvolumes = 1;
    for (int64_t k = 0; k < Fparam.n_layer; k++)
        m_nvolumes *= 8;
    if (mype == 0 && Fparam.input_format != 4)
        warn_empty_sub_volumes(m_nvolumes, m_nelements);
    m_nsteps = static_cast<int>(Fparam.end_step - Fparam.start_step + 1);
    pre_step = -1;
    filter_log(1, "#### m_nsteps         = %d, m_nvolumes  = %d\n", m_nsteps, m_nvolumes);
    filter_log(1, "#### m_ncomponents    = %d, m_nkinds    = %d\n", m_ncomponents, m_nkinds);
    filter_log(1, "#### m_nnodecomponents= %d, m_nnodekinds= %d\n", m_nnodecomponents, m_nnodekinds);
    filter_log(1, "#### m_nelemcomponents= %d, m_nelemkinds= %d\n", m_nelemcomponents, m_nelemkinds);

    // Step 6: node ids to positions, then every connection in range.
    if (!Fparam.struct_grid) {
        if (Fparam.nodesearch) {
            if (connect_sort() != 0)
                fail("connect_osrt error.\n");
            Fparam.nodesearch = 0;
        }
        if (check_connections() != 0)
            fail("connect_osrt error.\n");
    }
    if (first_pass) {
        const int split = filter_split();
        if (split == 255)
            filter_comm_abort(99999);
        if (split == 1) {
            g_surplus = true;
            initialize_memory();
            initialize_value();
            return;
        }
    }
    // Step 7: a structured grid's arrays and coordinates, after the split
    // has given the working ranks.
    if (Fparam.struct_grid)
        setup_struct_grid();

    log_model_summary();
    if (create_tree_struct(Fparam.n_layer, &m_tree_node_no, &m_tree, min, max) != 0)
        fail("create_tree_struct error.\n");
    if (Fparam.file_type == 1)
        group_sub_volumes();
    count_sub_volumes();

    // Output phase: geometry, index header, values step by step, ranges.
    remove_stale_index();
    write_geometry();
    if (Fparam.struct_grid)
        set_structured_boxes();
    if (mype_f == 0) {
        filter_log(1, "|||| output pfi file start.\n");
        // The index being written goes with a failure until it is renamed.
        filter_remove_on_failure(index_file(".pfi.tmp"));
        if (write_pfi(min, max) != 0)
            fail("write_pfi error.\n");
        filter_log(1, "|||| output pfi file end.\n");
    }
    std::free(m_tree);
    m_tree = nullptr;
    allocate_values();
    nonfinite_count_start();
    for (int64_t s = Fparam.start_step; s <= Fparam.end_step; s++) {
        if (!in_step_share(s))
            continue;
        const int step = static_cast<int>(s);
        filter_log(1, ":::: time_step %d start.\n", step);
        if (is_reader())
            read_step(step);
        if (mpidiv_v > 1)
            broadcast_step_values();
        write_step(step);
        // The step's reader alone read the temporary; the others of its
        // group had the values by broadcast.
        if (g_pass_type >= 0 && Fparam.temp_delete == 1 && is_reader())
            remove_type_temporary(step, m_elementtypeno[g_pass_type], g_saved_prefix);
        filter_log(1, ":::: time_step %d end.\n", step);
    }
    if (Fparam.file_type == 1 && close_group_files() != 0)
        fail("write_value_per_vol error.\n");
    // Each step's row of ranges was filled by exactly one reader, and the
    // readers are the step group of process 0: their sum is every row.
    if (numpe_s > 1 && is_reader()) {
        const int64_t cells = int64_t(m_nsteps) * m_nkinds;
        if (filter_allreduce_sum(m_value_max, cells, FILTER_COMM_STEP) != 0 ||
            filter_allreduce_sum(m_value_min, cells, FILTER_COMM_STEP) != 0 ||
            filter_allreduce_sum(mt_nulldata, cells, FILTER_COMM_STEP) != 0 ||
            filter_allreduce_sum(mt_nullflag, cells, FILTER_COMM_STEP) != 0)
            fail("mpi_allreduce error.\n");
    }
    if (nonfinite_count_finish(numpe_s > 1 && is_reader(), FILTER_COMM_STEP) != 0)
        fail("mpi_allreduce error.\n");
    // The index appears only once every process has written its files: a
    // process that failed has ended the job before it meets the others.
    filter_barrier(FILTER_COMM_FILTER);
    filter_log(1, "Fparam.file_type %d\n", Fparam.file_type);
    filter_log(1, "mpidiv_v         %d\n", mpidiv_v);
    if (Fparam.file_type == 1 && mpidiv_s > 1) {
        if (assemble_group_files() != 0)
            fail("assemble_group_files error.\n");
        filter_barrier(FILTER_COMM_FILTER);
    }
    if (mype_f == 0) {
        if (write_pfi_value() != 0)
            fail("write_pfi_value error.\n");
        // A PLOT3D block before the last leaves the index unfinished.
        if (::access(index_file(".pfi.tmp").c_str(), F_OK) != 0)
            filter_keep_on_failure();
    }

    initialize_memory();
    initialize_value();
}

}  // namespace

int filter_convert(int argc, char** argv)
{
#ifdef M_MMAP_THRESHOLD
    // Arrays of a megabyte or more get mappings of their own, which go back
    // to the system when freed. glibc would raise this threshold after each
    // large free (of the threads' work buffers, say) and keep the model's
    // later arrays, once freed, in its heaps.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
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

    // A later conversion of the same run (a PLOT3D block) keeps the split
    // of the first: the parameters go over the working processes only, and
    // a surplus process goes straight to the end.
    const bool later_run = filter_comm_exists(FILTER_COMM_FILTER);
    m_mpi_comm = later_run ? FILTER_COMM_FILTER : FILTER_COMM_WORLD;
    const int place = later_run ? filter_split() : 0;
    if (place == 255)
        filter_comm_abort(99999);
    g_surplus = place == 1;
    if (!g_surplus) {
        if (numpe > 1 && bcast_param(mype) != 0)
            fail("bcast_param error.\n");
        if (Fparam.ucd_inp[0] != '\0' && read_inp_file() != 0)
            fail("read_ucd_inp_file error.\n");
        m_multi_element = static_cast<unsigned char>(Fparam.mult_element_type);
        if (!Fparam.struct_grid && m_multi_element && Fparam.input_format != 5) {
            // A failed separation ends the job before any temporary, new or
            // of an earlier run, is read; a process that failed reports it.
            const int separated = separate_files();
            if (separated == kSeparationFailedElsewhere)
                filter_comm_await_abort();
            if (separated != 0)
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
    }

    filter_barrier(FILTER_COMM_WORLD);
    initialize_memory();
    initialize_value();
    filter_comm_end();
    return 0;
}
