// The counting and output steps of the conversion driver.
#ifndef DRAVO_FILTER_CONVERT_OUTPUT_H
#define DRAVO_FILTER_CONVERT_OUTPUT_H

#include "filter/filter_input.h"

#include <string>

/// The grouped files' sub-volume ranges, dealt round-robin.
void group_sub_volumes();

/// The distribution of the elements over the sub-volumes, their counts and
/// node lists; a 3-D structured grid gets its coordinates from `reader`
/// again after its division.
void count_sub_volumes(const InputReader& reader);

/// The index path, or that of its temporary with `suffix` ".pfi.tmp".
std::string index_file(const char* suffix);

/// A stale index of an earlier run would point at the data files this run
/// is about to overwrite; it goes before the first of them is written, and
/// the new index appears only once complete.
void remove_stale_index();

/// Every sub-volume's geometry, in the layout of the file type.
void write_geometry();

/// The per-step tables and the value array.
void allocate_values();

/// The values of `step` of every sub-volume of this process's share.
void write_step(int step);

/// The model's counts and box, to the log.
void log_model_summary();

#endif
