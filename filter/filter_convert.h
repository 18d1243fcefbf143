// The conversion driver: converts the input a row of the reader table
// reads, block by block.
#ifndef DRAVO_FILTER_CONVERT_H
#define DRAVO_FILTER_CONVERT_H

#include "filter/filter_input.h"

#include <cstdint>

/// Converts the model `Fparam` describes, read by `reader`, into
/// sub-volume files and the index, one block after the other; 0. A failed
/// step is logged and ends the run: status 1 in one process, MPI_Abort with
/// 99999 over MPI.
int filter_convert(int argc, char** argv, const InputReader& reader);

/// The depth the element average asks for: the smallest k in 0..8 with
/// `elements` / 8^k (integer division) at most `average`, else `current`.
int64_t layers_for_average(int64_t elements, int64_t average, int64_t current);

/// Warns (log and standard error) when `volumes` sub-volumes outnumber the
/// model's `elements`: some of them stay empty and are written all the same.
void warn_empty_sub_volumes(int64_t volumes, int64_t elements);

#endif
