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

/// Converts a PLOT3D data set block by block; the program's exit status.
int plot3d_sequentialConvert(int argc, char** argv);

#endif
