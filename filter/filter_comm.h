// The collective steps of the filter, over MPI in the MPI build and trivial
// in one process. Communicators are named by the ids below; the process
// globals of filter_model.h hold the sizes and ranks. Every transfer of
// `count` items goes in pieces of at most `filter_piece_items` items, so a
// 64-bit count is never cut to the int of one MPI call.
#ifndef DRAVO_FILTER_COMM_H
#define DRAVO_FILTER_COMM_H

#include <cstdint>

enum FilterComm {
    FILTER_COMM_WORLD = 0,
    FILTER_COMM_FILTER = 1,  ///< the working processes
    FILTER_COMM_STEP = 2,    ///< processes sharing the steps of a volume group
    FILTER_COMM_VOLM = 3,    ///< processes sharing the sub-volumes of a step
};

/// Items per MPI call of a broadcast or reduction: 2^30 (tests lower it).
extern int64_t filter_piece_items;

/// Starts MPI (MPI build) unless it runs already, and sets `numpe`, `mype`
/// and `myrank`; 0 or 255. A run that finds MPI started leaves it running.
int filter_comm_start(int* argc, char*** argv);
/// Frees the communicators of the split and ends MPI when
/// `filter_comm_start` started it; 0 or 255.
int filter_comm_end();
/// Starts MPI for a run of several conversions (the PLOT3D blocks): each
/// conversion then finds it running, the split is made once, and
/// `filter_run_end` frees the communicators and ends MPI. 0 or 255.
int filter_run_start(int* argc, char*** argv);
int filter_run_end();
/// Ends every process of the run with `code`: MPI_Abort on MPI_COMM_WORLD
/// once MPI runs, else exit status 1 (0 for a `code` of 0). A code other
/// than 0 first removes the file registered by `filter_remove_on_failure`
/// and reports the failure on standard error.
[[noreturn]] void filter_comm_abort(int code);
/// Logs `message` at level 0 and ends the run as `filter_comm_abort(99999)`
/// does: the single-process build exits with status 1, the MPI build aborts
/// the job.
[[noreturn]] void filter_fail(const char* message);
/// Logs " ##!! Error: <text>. !!## | Aborting at line <line> in <source>."
/// at level 0 and ends the run as `filter_fail` does: once MPI runs, ending
/// one process would leave the others waiting in their next collective call.
[[noreturn]] void filter_fatal(const char* text, int line, const char* source);
/// Ends every process of the run with `status` when they refuse it
/// together, each having learnt of the refusal alike (a parameter error,
/// or the outcome of a check that process 0 shared): no abort. This process
/// removes what `filter_remove_failure_files` removes, and world rank 0
/// reports the reason it logged; then, over MPI, the process meets every
/// other (those without a working place at `filter_comm_end_block`),
/// finalizes MPI and exits with `status`.
[[noreturn]] void filter_comm_refuse(int status);
/// The end of a block of the run, for every process of the world: returns
/// when no process refused meanwhile, else ends this process as
/// `filter_comm_refuse` does, with the refusal's status and no report.
void filter_comm_end_block();
/// Waits for the abort of another process that failed and reports it (a
/// failure every process learnt of together): this process reports nothing.
/// In one process it exits with status 1.
[[noreturn]] void filter_comm_await_abort();
/// The process's rank in MPI_COMM_WORLD, before MPI starts the one its
/// launcher gave it; 0 in the single-process build and without a launcher.
int filter_launcher_rank();
/// True when this build runs over MPI.
bool filter_comm_is_mpi();

/// Splits `parent` into `target` (FILTER_COMM_FILTER, _STEP or _VOLM) by
/// `colour` (negative: no place, the target is then null) and `key`; sets
/// `*size` and `*rank` in it (0 and -1 without a place). A split already
/// made this run is kept. 0 or 255.
int filter_comm_split(int parent, int colour, int key, int target, int* size, int* rank);
/// True when `target` was split during this run.
bool filter_comm_exists(int target);

/// Element-wise reductions over `comm`, in place; 0 or 255.
int filter_allreduce_max(int* data, int64_t count, int comm);
int filter_allreduce_max(unsigned int* data, int64_t count, int comm);
int filter_allreduce_sum(unsigned int* data, int64_t count, int comm);
int filter_allreduce_sum(int* data, int64_t count, int comm);
int filter_allreduce_sum(int64_t* data, int64_t count, int comm);
int filter_allreduce_sum(float* data, int64_t count, int comm);
int filter_allreduce_min(float* data, int64_t count, int comm);
int filter_allreduce_max(float* data, int64_t count, int comm);
/// Broadcasts `bytes` bytes from `root` over `comm`; 0 or 255.
int filter_bcast(void* data, int64_t bytes, int root, int comm);
/// Broadcasts from rank 0 of `comm`, each in its own MPI type: bytes as
/// MPI_CHAR, int32 as MPI_INT, int64 as MPI_LONG, floats as MPI_FLOAT.
int filter_bcast_chars(void* data, int64_t count, int comm);
int filter_bcast_ints(int* data, int64_t count, int comm);
int filter_bcast_longs(int64_t* data, int64_t count, int comm);
int filter_bcast_floats(float* data, int64_t count, int comm);
/// Waits for every process of `comm`.
int filter_barrier(int comm);

/// A file written together by the processes of one communicator at given
/// byte offsets (MPI-IO in the MPI build, a plain file in one process).
struct FilterSharedFile;
/// Opens `path` for writing over `comm` and truncates it; null after a
/// logged "can not open %s." when any process fails.
FilterSharedFile* filter_file_open(const char* path, int comm);
/// Writes `count` floats / ints at byte `offset`; 0, or 255 after a logged
/// "can not write %s." (a short count included).
int filter_file_write_floats(FilterSharedFile* file, int64_t offset, const float* data, int64_t count);
int filter_file_write_ints(FilterSharedFile* file, int64_t offset, const int* data, int64_t count);
/// True when several threads may write to `file` at once (the plain file
/// of one process); only the calling thread writes an MPI file.
bool filter_file_concurrent(const FilterSharedFile* file);
/// Syncs and closes the file (collective); 0, or 255 after a logged
/// "can not write %s.". The handle is freed in any case.
int filter_file_close(FilterSharedFile* file);

#endif
