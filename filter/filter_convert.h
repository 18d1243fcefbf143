// Entry points of the conversion: the driver of one model and the PLOT3D
// driver, which runs the driver once per grid block.
#ifndef DRAVO_FILTER_CONVERT_H
#define DRAVO_FILTER_CONVERT_H

#include <cstdint>

/// Converts the model `Fparam` describes into sub-volume files and the
/// index; 0. A failed step is logged and ends the run: status 1 in one
/// process, MPI_Abort with 99999 over MPI.
int filter_convert(int argc, char** argv);

/// The depth the element average asks for: the smallest k in 0..8 with
/// `elements` / 8^k (integer division) at most `average`, else `current`.
int64_t layers_for_average(int64_t elements, int64_t average, int64_t current);

/// Warns (log and standard error) when `volumes` sub-volumes outnumber the
/// model's `elements`: some of them stay empty and are written all the same.
void warn_empty_sub_volumes(int64_t volumes, int64_t elements);

/// Node coordinates of a structured grid into `m_coords` (allocated by the
/// caller): a uniform field's lattice on every rank, otherwise the
/// coordinate or geometry files read by rank 0 of `workers` and broadcast
/// with the box `min`/`max`. 0, or the reader's code; with more than one
/// rank a failed read ends the job.
int read_struct_grid(int workers, int rank);

/// Converts a PLOT3D data set block by block; the program's exit status.
int plot3d_sequentialConvert(int argc, char** argv);

#endif
