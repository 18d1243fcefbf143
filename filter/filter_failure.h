// What a failed run does on its way out: one line on standard error with
// the reason and the error file, and the removal of the one file that must
// not outlive a failure, the index being written.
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

/// From now on `path` is removed when the run fails (`filter_comm_abort`)
/// or is ended by SIGTERM, SIGINT or SIGHUP (the abort of an MPI job ends
/// its other processes by SIGTERM); one path at a time, the last one given.
/// The signal handlers are installed at the first call and pass the signal
/// on to the action they replaced.
void filter_remove_on_failure(const std::string& path);
/// The path given last no longer goes on failure.
void filter_keep_on_failure();
/// Removes the path given last, if any; every failure path calls it.
void filter_remove_failure_files();

#endif
