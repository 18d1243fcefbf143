// What a failed run does on its way out: one line on standard error with
// the reason and the error file.
#ifndef DRAVO_FILTER_FAILURE_H
#define DRAVO_FILTER_FAILURE_H

#include <string>

/// The program's name in its messages; main sets "dravo_filter" or
/// "dravo_filter_mpi".
extern const char* filter_program;

/// Writes "<program>: [rank R: ]<reason>; details in <error file>" on
/// standard error: the reason of `filter_failure_reason`, the rank when
/// several processes run. The line says so when the error file could not
/// be written.
void filter_report_failure();

#endif
