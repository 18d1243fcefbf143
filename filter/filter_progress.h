// Where a conversion is, for the user watching it on a terminal: one line on
// standard error with the phase, the step and the elapsed time, redrawn in
// place at most ten times a second, and one final line at the end. Only the
// process of rank 0 shows it, and only when its standard error is a terminal
// (a process started by an MPI launcher that forwards its standard error
// through a pipe: when the launcher's standard error is one). Otherwise
// every call but `filter_progress_print` does nothing, and that one writes
// its text as fputs does. The line never reaches the log or an output file.
#ifndef DRAVO_FILTER_PROGRESS_H
#define DRAVO_FILTER_PROGRESS_H

#include <cstdint>
#include <cstdio>

/// The phase now running, e.g. "reading the geometry", and when `steps` > 0
/// that it works on step `step` (from 1) of `steps`. `phase` is a literal:
/// the display keeps the pointer.
void filter_progress_phase(const char* phase, int64_t step = 0, int64_t steps = 0);

/// The part of the run the phases that follow belong to, e.g. "block" 2 of
/// 3; a `count` of 0 shows none.
void filter_progress_part(const char* part, int index, int count);

/// Writes `text` on `stream` (standard output or error) as fputs does; a
/// progress line on the terminal is taken off first, and drawn again at the
/// next update.
void filter_progress_print(FILE* stream, const char* text);

/// Ends the display for good: the progress line gives way to one final
/// line, "<program>: converted ..." when `converted`, or is taken off (for
/// the failure report that follows). Also run at exit.
void filter_progress_finish(bool converted);

#endif
