// What a failed run does on its way out: one line on standard error with
// the reason and the error file, and the removal of the files that must
// not outlive a failure: the index being written, and the temporaries and
// indexes of the run named in the lists below.
#ifndef DRAVO_FILTER_FAILURE_H
#define DRAVO_FILTER_FAILURE_H

#include <cstddef>
#include <string>
#include <vector>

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
/// Every process has ended the run, none holds a file that must go: the
/// path given last stays, and a signal ends the process as it would
/// without these handlers.
void filter_failure_run_over();
/// In an MPI job: from now on a signal whose action was the default ends
/// the process with exit status 128 + the signal, a second after it came,
/// once the files are removed. The launcher ends the job's processes by
/// one signal each and kills the rest as soon as the first is gone: each
/// stays the second the launcher gives them, so that every other process
/// may remove its files.
void filter_failure_exit_on_signal();

/// The lists of files that go with a failure or a signal as the index does.
/// Each is named ahead, before the run may create the first of them, so
/// that the signal handler only reads it and calls unlink.
enum class FailureList {
    TypeTemporaries,  ///< the element-type temporaries this process wrote
    PassIndexes,      ///< the indexes of the element-type passes so far
    GroupFiles,       ///< file type 1, steps shared: this process's ".tmp0" files
    StepPieces,       ///< file type 1, steps shared: this process's ".tmp1" pieces
    BlockValues,      ///< PLOT3D blocks: this process's per-kind value temporaries
};

/// Names `list`: `paths` in the order the run creates them. None of them
/// goes until `filter_failure_reach` says it may exist. Replaces what the
/// list named before.
void filter_failure_names(FailureList list, const std::vector<std::string>& paths);
/// Names `list` by groups of file type 1, the names made when they go, so
/// that a long list takes no memory: "<stem>_GGGGGGG_FFFFFFF.tmp0" for each
/// 0-based group g of `groups` (G = g + 1, F = `files`, as "%07d" and
/// "%07ld" give them) when `steps` is empty, else the step pieces
/// "<stem>_GGGGGGG_FFFFFFF-SSSSS.tmp1" of every group at each step, in
/// step order. False (after a level-0 warning) when the stem is too long.
bool filter_failure_group_names(FailureList list, const std::string& stem,
                                const std::vector<int>& groups, long files,
                                const std::vector<int>& steps);
/// Names `list` by the per-kind value temporaries of several PLOT3D blocks,
/// the names made when they go: "<stem>_SSSSS_IIIIIII_NNNNNNN_value.KKK.tmp"
/// for each step s of `steps` (S, as "%05d" gives it), each 0-based
/// sub-volume v of `volumes` (I = v + 1, N = `total`, as "%07d") and each
/// kind k from `first_kind` on, `kinds` of them (K, as "%03d"), in step
/// order. False (after a level-0 warning) when the stem is too long.
bool filter_failure_kind_names(FailureList list, const std::string& stem,
                               const std::vector<int>& steps, const std::vector<int>& volumes,
                               int total, int first_kind, int kinds);
/// The first `count` names of `list` (with steps: the names of its first
/// `count` steps; without: all of them once `count` > 0) may exist now.
void filter_failure_reach(FailureList list, size_t count);
/// The names of `list` no longer go on failure.
void filter_failure_forget(FailureList list);

/// Removes the path given last and every name the lists have reached, and
/// forgets them; every failure path calls it.
void filter_remove_failure_files();

#endif
