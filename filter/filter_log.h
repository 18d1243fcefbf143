// The filter's only message channel: level 0 appends to the error file,
// level 1 to the log file, "%s.%04d" of the base name and `myrank`.
#ifndef DRAVO_FILTER_LOG_H
#define DRAVO_FILTER_LOG_H

#include <string>

/// The program's name in its messages on standard error; main sets
/// "dravo_filter" or "dravo_filter_mpi".
extern const char* filter_program;

/// Appends one blank and the formatted message, in one write, to the error
/// file (level 0: FILTER_ERRFILE or "./dravo_filter.err") or the log file
/// (level 1: FILTER_LOGFILE or "./dravo_filter.log"); other levels write
/// nothing. A file that cannot be opened loses the message silently.
/// Messages and names of any length; safe to call from several threads.
void filter_log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

/// `filter_log(0, ...)` for a message that reports no failure (the PLOT3D
/// writers' notes): it never becomes the reason of a failure.
void filter_log_note(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// The reason of this process's failure: the first line of the first
/// level-0 message that is neither a note nor a warning (a text starting
/// with "warning"), of a fatal report its text alone; empty when none.
std::string filter_failure_reason();
/// The error file that the reason went to, or the one level 0 names now
/// when there is no reason; `*written` tells whether the reason reached it.
std::string filter_error_file(bool* written);
/// Forgets the reason, as for a new run in the same process.
void filter_forget_failure_reason();

/// Writes the local time as "%d/%02d/%02d %02d:%02d:%02d:%03d" into `buffer`
/// (room for 64 characters); returns the number of characters written.
int get_localtime(char* buffer);

/// Trace printer to standard output: the file and function when they change,
/// then the line number. Returns printf's result.
int f_log(int line, const char* file, const char* function);

extern char log_file[512];
extern char log_func[512];
extern int log_line;

#endif
