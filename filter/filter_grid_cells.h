// The explicit cell lists of a structured grid of dim1 x dim2 x dim3 nodes
// (the dimensions of `Fparam`), for the model's connection arrays; with
// `avsucd` also element ids, types and materials.
#ifndef DRAVO_FILTER_GRID_CELLS_H
#define DRAVO_FILTER_GRID_CELLS_H

/// Fills `m_connections` with one hexahedron per cell of the structured grid
/// (dim1 x dim2 x dim3 nodes, dim3 not 1), then the component defaults. 0.
int create_hexahedron();
/// Fills `m_connections` with five tetrahedra per cell of the structured
/// grid, then the component defaults. 0.
int create_tetrahedron();

#endif
