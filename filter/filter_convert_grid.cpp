// The structured grids of the conversion driver: the arrays and coordinates
// of the model, the uniform lattice, the coordinates read again after the
// division in index space, and the boxes of the leaves.
#include "filter/filter_convert_grid.h"

#include "filter/filter_alloc.h"
#include "filter/filter_comm.h"
#include "filter/filter_distribute.h"
#include "filter/filter_log.h"
#include "filter/filter_mesh.h"
#include "filter/filter_parallel.h"
#include "filter/filter_param.h"
#include "filter/filter_range.h"
#include "filter/filter_ranks.h"
#include "filter/filter_split.h"
#include "filter/filter_subvolume.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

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

int read_struct_grid(const InputReader& reader, int workers, int rank)
{
    if (uniform_field()) {
        uniform_lattice();
        return 0;
    }
    if (rank == 0) {
        filter_log(1, "|||| read geom data start.\n");
        const int result = reader.read_coordinates(current_block);
        filter_log(1, "|||| read geom data end.\n");
        if (result != 0) {
            filter_log(0, "filter_binary error.\n");
            // The other ranks wait in the broadcast below: end them all.
            if (workers > 1)
                filter_fail("can not read struct grid.).\n");
            return result;
        }
    }
    if (workers > 1) {
        // Three pieces of m_nnodes floats, so that no count exceeds the
        // node count; the box follows for the ranks that did not read.
        for (int64_t piece = 0; piece < 3; piece++) {
            if (filter_bcast(m_coords + piece * m_nnodes, 4 * m_nnodes, 0, FILTER_COMM_FILTER) != 0)
                filter_fail("can not read struct grid.).\n");
        }
        if (filter_bcast(min, sizeof min, 0, FILTER_COMM_FILTER) != 0 ||
            filter_bcast(max, sizeof max, 0, FILTER_COMM_FILTER) != 0)
            filter_fail("can not read struct grid.).\n");
    }
    return 0;
}

// Allocates the model arrays of a structured grid, fills the element and
// component defaults and gives the nodes the coordinates the division
// uses: the real ones, or the index lattice of a 3-D irregular grid.
void setup_struct_grid(const InputReader& reader)
{
    m_geom_fp = allocate_zeroed<FILE*>(3);
    m_value_fp = allocate_zeroed<FILE*>(m_nkinds);
    if (m_geom_fp == nullptr || m_value_fp == nullptr)
        filter_fail("can not allocate memory(m_value_fp).\n");
    m_element_type = Fparam.ndim == 2 ? 3 : 7;
    m_coords = allocate_zeroed<float>(3 * m_nnodes);
    if (m_coords == nullptr)
        filter_fail("can not allocate memory(m_coords).\n");
    if (Fparam.nodesearch || Fparam.avsucd) {
        m_ids = allocate<int>(m_nnodes);
        if (m_ids == nullptr)
            filter_fail("can not allocate memory(m_ids).\n");
    }
    m_conn_top_node = allocate<int>(m_nelements);
    if (m_conn_top_node == nullptr)
        filter_fail("can not allocate memory(connections).\n");
    if (Fparam.avsucd) {
        m_elementids = allocate<int>(m_nelements);
        m_materials = allocate<int>(m_nelements);
        m_elemtypes = allocate<unsigned char>(m_nelements);
        if (m_elementids == nullptr || m_materials == nullptr || m_elemtypes == nullptr)
            filter_fail("can not allocate memory(m_elemtypes).\n");
    }
    pm_names = allocate_zeroed<char*>(m_ncomponents);
    pm_units = allocate_zeroed<char*>(m_ncomponents);
    if (pm_names == nullptr || pm_units == nullptr)
        filter_fail("can not allocate memory(pm_names).\n");
    for (int c = 0; c < m_ncomponents; c++) {
        pm_names[c] = allocate_zeroed<char>(16);
        pm_units[c] = allocate_zeroed<char>(16);
        if (pm_names[c] == nullptr || pm_units[c] == nullptr)
            filter_fail("can not allocate memory(pm_names).\n");
    }
    m_veclens = allocate<int>(m_ncomponents);
    if (m_veclens == nullptr)
        filter_fail("can not allocate memory(m_veclens).\n");
    m_veclens[0] = 1;
    m_nullflags = allocate<int>(m_nkinds);
    m_nulldatas = allocate<float>(m_nkinds);
    if (m_nullflags == nullptr || m_nulldatas == nullptr)
        filter_fail("can not allocate memory(nulldatas).\n");
    if (set_etc() != 0)
        filter_fail("set_etc error.\n");

    if (!divided_in_index_space()) {
        if (read_struct_grid(reader, numpe_f, mype_f) != 0)
            filter_fail("can not read struct grid.).\n");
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
void read_struct_grid_again(const InputReader& reader)
{
    if (Fparam.ndim != 3 || uniform_field())
        return;
    if (divided_in_index_space()) {
        if (read_struct_grid(reader, numpe_f, mype_f) != 0)
            filter_fail("can not read struct grid.).\n");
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
        filter_fail("mpi_allreduce error.\n");
    const int64_t first_leaf = m_tree_node_no - m_nvolumes;
    for (int v = 0; v < m_nvolumes; v++) {
        OctreeNode& leaf = m_tree[first_leaf + v];
        for (int a = 0; a < 3; a++) {
            leaf.min[a] = lo[3 * v + a];
            leaf.max[a] = hi[3 * v + a];
        }
    }
}

