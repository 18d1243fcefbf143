// The explicit cell lists of structured grids: hexahedra or tetrahedra over
// the grid's nodes, with the component defaults of the distribution.
#include "filter/filter_grid_cells.h"

#include "filter/filter_distribute.h"
#include "filter/filter_mesh.h"
#include "filter/filter_param.h"

#include <cstdint>

namespace {

// Walks the cells of the structured grid, giving each its number and its
// first node (1-based).
template <typename F>
void for_each_cell(F&& f)
{
    const int d1 = static_cast<int>(Fparam.dim1);
    const int d2 = static_cast<int>(Fparam.dim2);
    const int d3 = static_cast<int>(Fparam.dim3);
    int64_t e = 0;
    // The i index runs fastest, so `e` counts cells without gaps in the order nodes are numbered.
    // An extent of 1 in any direction gives no calls. The node number is formed in 64 bits and
    // must fit an int once narrowed.
    for (int k = 0; k < d3 - 1; k++)
        for (int j = 0; j < d2 - 1; j++)
            for (int i = 0; i < d1 - 1; i++, e++)
                f(e, static_cast<int>(int64_t(k) * d1 * d2 + int64_t(j) * d1 + i + 1));
}

}  // namespace

// Needs room for 8 connections per cell in `m_connections`; the id, type and material arrays are
// touched only with `avsucd`.
int create_hexahedron()
{
    // A single-layer grid leaves here before the component defaults are set.
    if (Fparam.dim3 == 1)
        return 0;
    const int n = static_cast<int>(Fparam.dim1);
    const int D = static_cast<int>(Fparam.dim1 * Fparam.dim2);
    int64_t cells = 0;
    for_each_cell([&](int64_t e, int f) {
        int* c = m_connections + 8 * e;
        // The lower face goes round in order, then the upper face in the same order. In a 3 x 3 x
        // 2 grid, cell e = 3 has f = 5, n = 3, D = 9: nodes 5, 6, 9, 8, 14, 15, 18, 17.
        const int nodes[8] = {f, f + 1, f + n + 1, f + n, f + D, f + D + 1, f + D + n + 1, f + D + n};
        for (int q = 0; q < 8; q++)
            c[q] = nodes[q];
        if (Fparam.avsucd)
            m_elementids[e] = static_cast<int>(e + 1);
        cells = e + 1;
    });
    if (Fparam.avsucd) {
        for (int64_t e = 0; e < cells; e++) {
            m_elemtypes[e] = 7;
            m_materials[e] = 1;
        }
    }
    return set_component_defaults();
}

// Needs room for 20 connections per cell, five elements of four nodes. Without cells, the
// component defaults are still set.
int create_tetrahedron()
{
    const int n = static_cast<int>(Fparam.dim1);
    const int D = static_cast<int>(Fparam.dim1 * Fparam.dim2);
    int64_t cells = 0;
    for_each_cell([&](int64_t e, int f) {
        // The first four each cut off one corner of the cell (f, f + D + 1, f + D + n, f + n + 1);
        // the fifth is the middle left between them.
        const int tets[5][4] = {{f + 1, f + n, f, f + D},
                                {f + D, f + D + n + 1, f + D + 1, f + 1},
                                {f + D, f + D + n, f + D + n + 1, f + n},
                                {f + 1, f + n + 1, f + n, f + D + n + 1},
                                {f + 1, f + n, f + D, f + D + n + 1}};
        // Cell e = 2, t = 3 is element index 13: connections 52 to 55, id 14.
        for (int t = 0; t < 5; t++) {
            for (int q = 0; q < 4; q++)
                m_connections[4 * (5 * e + t) + q] = tets[t][q];
            if (Fparam.avsucd)
                m_elementids[5 * e + t] = static_cast<int>(5 * e + t + 1);
        }
        cells = e + 1;
    });
    if (Fparam.avsucd) {
        for (int64_t e = 0; e < 5 * cells; e++) {
            m_elemtypes[e] = 4;
            m_materials[e] = 1;
        }
    }
    return set_component_defaults();
}
