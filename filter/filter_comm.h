// The few collective steps of the filter, over MPI in the MPI build and
// trivial in one process. Communicators are named by the ids below; the
// process globals of filter_model.h hold the sizes and ranks.
#ifndef DRAVO_FILTER_COMM_H
#define DRAVO_FILTER_COMM_H

#include <cstdint>

enum FilterComm {
    FILTER_COMM_WORLD = 0,
    FILTER_COMM_FILTER = 1,  ///< the working processes
    FILTER_COMM_STEP = 2,    ///< processes sharing the steps of a volume group
    FILTER_COMM_VOLM = 3,    ///< processes sharing the sub-volumes of a step
};

/// Starts MPI (MPI build) unless it runs already and sets `numpe`, `mype`
/// and `myrank`; 0 or 255.
int filter_comm_start(int* argc, char*** argv);
/// Ends MPI (MPI build); 0 or 255.
int filter_comm_end();
/// Ends every process of the run with `code` (MPI_Abort in the MPI build).
[[noreturn]] void filter_comm_abort(int code);

/// Element-wise maximum of `count` ints over `comm`, in place; 0 or 255.
int filter_allreduce_max(int* data, int64_t count, int comm);
/// Element-wise sum of `count` unsigned ints over `comm`, in place; 0 or 255.
int filter_allreduce_sum(unsigned int* data, int64_t count, int comm);
/// Element-wise minimum / maximum of `count` floats over `comm`, in place.
int filter_allreduce_min(float* data, int64_t count, int comm);
int filter_allreduce_max(float* data, int64_t count, int comm);
/// Broadcasts `bytes` bytes from `root` over `comm`; 0 or 255.
int filter_bcast(void* data, int64_t bytes, int root, int comm);
/// Waits for every process of `comm`.
int filter_barrier(int comm);

#endif
