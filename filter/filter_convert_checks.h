// The checks a conversion makes before it writes anything: the output
// directory takes new files, every input file its steps read can be opened,
// and the output fits in the free space of its file system. A run they
// refuse leaves every file in the output directory as it was.
#ifndef DRAVO_FILTER_CONVERT_CHECKS_H
#define DRAVO_FILTER_CONVERT_CHECKS_H

#include "filter/filter_input.h"

#include <cstdint>

/// `out_dir` is a directory in which this process may create files, found
/// without creating one. 0, or 255 after a level-0 message naming it.
int check_output_directory();

/// Every file `reader` reads for the steps `start_step` to `end_step` can
/// be opened for reading: UCD binary the step files; UCD text the lines of
/// those steps in its file; FLD the coordinate files and the value files of
/// the step-file table (whose steps must cover the steps asked for) or the
/// per-step value files. Process 0, once the FLD header is read. 0, or 255
/// after a level-0 message naming the file and the step.
int check_step_inputs(const InputReader& reader);

/// The block size and the free space (for this user) of the file system of
/// `out_dir`; false when it cannot tell (the checks then pass).
bool output_file_system(uint64_t* block, uint64_t* free);

/// 0 when `needed` bytes fit in `free` bytes and the `replaced` bytes of
/// the files the run replaces; else 255 after a level-0 message naming
/// both figures. `what` is the message's subject and verb ("the output
/// needs").
int check_free_space(const char* what, uint64_t needed, uint64_t replaced, uint64_t free);

#endif
