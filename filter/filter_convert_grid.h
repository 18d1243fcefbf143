// The structured grids of the conversion driver: arrays, coordinates and
// the boxes of the leaves.
#ifndef DRAVO_FILTER_CONVERT_GRID_H
#define DRAVO_FILTER_CONVERT_GRID_H

#include "filter/filter_input.h"

/// Node coordinates of a structured grid into `m_coords` (allocated by the
/// caller): a uniform field's lattice on every rank, otherwise the
/// coordinates `reader` reads for block `current_block` on rank 0 of
/// `workers`, broadcast with the box `min`/`max`. 0, or the reader's code;
/// with more than one rank a failed read ends the job.
int read_struct_grid(const InputReader& reader, int workers, int rank);

/// Allocates the model arrays of a structured grid, fills the element and
/// component defaults and gives the nodes the coordinates the division
/// uses: the real ones, or the index lattice of a 3-D irregular grid.
void setup_struct_grid(const InputReader& reader);

/// After the division of a 3-D grid: an irregular grid gets its real
/// coordinates, and the index carries the box of the coordinates (unless
/// the field is uniform). Other grids keep the coordinates of the first
/// read.
void read_struct_grid_again(const InputReader& reader);

/// The leaves of a structured grid get the boxes of their own nodes; a leaf
/// without nodes keeps the empty box (largest float, lowest float).
void set_structured_boxes();

#endif
