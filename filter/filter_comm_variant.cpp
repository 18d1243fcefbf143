// The filter's collective steps. With MPI they run over the communicator
// the id names, in pieces of at most `filter_piece_items` items; in one
// process every step is already done and the shared files are plain files.
#include "filter/filter_comm.h"

#include "filter/filter_failure.h"
#include "filter/filter_log.h"
#include "filter/filter_ranks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

// 2^30 fits the int count of an MPI call. A transfer of 3 * 2^30 + 5 items then takes four calls,
// the last one of 5 items.
int64_t filter_piece_items = int64_t(1) << 30;

void filter_fail(const char* message)
{
    // The message goes through "%s", so a percent sign in it is printed and not taken as a format.
    filter_log(0, "%s", message);
    filter_comm_abort(99999);
}

void filter_fatal(const char* text, int line, const char* source)
{
    filter_log(0, " ##!! Error: %s. !!## | Aborting at line %d in %s.\n", text, line, source);
    filter_comm_abort(99999);
}

#ifdef ORVI_WITH_MPI
#include <mpi.h>

namespace {

// Size of the next piece when `left` items remain. The limit is at least 1, so the loops that add
// up pieces still advance when `filter_piece_items` is set to 0 or less.
int64_t piece_of(int64_t left)
{
    const int64_t limit = filter_piece_items > 0 ? filter_piece_items : 1;
    return left < limit ? left : limit;
}

// The split communicators of the run; null until split (or without a place).
MPI_Comm g_comms[4] = {MPI_COMM_WORLD, MPI_COMM_NULL, MPI_COMM_NULL, MPI_COMM_NULL};
// Kept apart from the handles because a process without a place has a null communicator even after
// the split was made.
bool g_split[4] = {true, false, false, false};
bool g_started_here = false;  // this module called MPI_Init
bool g_run = false;           // a run of several conversions holds MPI

// An id outside the table yields the null communicator, so callers need a single test for a bad
// id, a split not made yet and a process without a place.
MPI_Comm comm_of(int id)
{
    return id >= 0 && id < 4 ? g_comms[id] : MPI_COMM_NULL;
}

// Reduces in place, piece by piece: 10 items with a limit of 4 go as 4, 4 and 2. Each process of
// the communicator must pass the same count and use the same limit, or the calls would not match.
// A count of 0 makes no MPI call and succeeds.
template <typename T>
int allreduce(T* data, int64_t count, MPI_Datatype type, MPI_Op op, int comm)
{
    const MPI_Comm c = comm_of(comm);
    if (c == MPI_COMM_NULL)
        return 255;
    for (int64_t done = 0; done < count;) {
        const int64_t piece = piece_of(count - done);
        if (MPI_Allreduce(MPI_IN_PLACE, data + done, static_cast<int>(piece), type, op, c) != MPI_SUCCESS)
            return 255;
        done += piece;
    }
    return 0;
}

// `count` is in items and `size` is the bytes of one item, which must agree with `type`: for ints
// the second full piece starts 4 * 2^30 bytes into the data.
int bcast(void* data, int64_t count, int size, MPI_Datatype type, int root, int comm)
{
    const MPI_Comm c = comm_of(comm);
    if (c == MPI_COMM_NULL)
        return 255;
    char* p = static_cast<char*>(data);
    for (int64_t done = 0; done < count;) {
        const int64_t piece = piece_of(count - done);
        if (MPI_Bcast(p + done * size, static_cast<int>(piece), type, root, c) != MPI_SUCCESS)
            return 255;
        done += piece;
    }
    return 0;
}

void free_comms()
{
    // Starts at 1 because MPI_COMM_WORLD is not ours to free. Clearing the split flags lets a
    // later conversion split again.
    for (int id = 1; id < 4; id++) {
        if (g_comms[id] != MPI_COMM_NULL)
            MPI_Comm_free(&g_comms[id]);
        g_comms[id] = MPI_COMM_NULL;
        g_split[id] = false;
    }
}

// MPI allows these two queries before MPI_Init and after MPI_Finalize, so this can be asked at any
// point of the run.
bool mpi_running()
{
    int initialized = 0, finalized = 0;
    MPI_Initialized(&initialized);
    MPI_Finalized(&finalized);
    return initialized && !finalized;
}

}  // namespace

int filter_comm_start(int* argc, char*** argv)
{
    if (!mpi_running()) {
        if (MPI_Init(argc, argv) != MPI_SUCCESS)
            return 255;
        // Set only when MPI_Init was called here; `filter_comm_end` leaves MPI running otherwise.
        // A second start within a run finds MPI running and keeps the flag as it is.
        g_started_here = true;
    }
    filter_failure_exit_on_signal();
    MPI_Comm_size(MPI_COMM_WORLD, &numpe);
    MPI_Comm_rank(MPI_COMM_WORLD, &mype);
    myrank = mype;
    return 0;
}

int filter_comm_end()
{
    // Between the conversions of a run both MPI and the split communicators stay, so the next
    // conversion can use them.
    if (g_run)
        return 0;
    free_comms();
    if (!g_started_here)
        return 0;
    // Cleared before finalizing, so that a second call does not finalize again.
    g_started_here = false;
    return MPI_Finalize() == MPI_SUCCESS ? 0 : 255;
}

int filter_run_start(int* argc, char*** argv)
{
    if (filter_comm_start(argc, argv) != 0)
        return 255;
    g_run = true;
    return 0;
}

int filter_run_end()
{
    // Must come first: `filter_comm_end` returns without doing anything while `g_run` is set.
    g_run = false;
    return filter_comm_end();
}

void filter_comm_abort(int code)
{
    // Cleanup and report come before MPI_Abort, which may end this process without returning.
    if (code != 0) {
        filter_remove_failure_files();
        filter_report_failure();
    }
    if (mpi_running())
        MPI_Abort(MPI_COMM_WORLD, code);
    std::exit(code == 0 ? 0 : 1);
}

namespace {

// Every process of the world learns the worst status; one other than 0
// ends them all alike.
void meet_and_end(int status, bool refused_here)
{
    int worst = status;
    // When the reduction itself fails the others' statuses are unknown: the process keeps its own,
    // or takes 255 if that was 0, and so ends in either case.
    if (mpi_running() && MPI_Allreduce(MPI_IN_PLACE, &worst, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD) != MPI_SUCCESS)
        worst = status != 0 ? status : 255;
    if (worst == 0 && !refused_here)
        return;
    filter_remove_failure_files();
    filter_failure_run_over();
    if (mpi_running()) {
        free_comms();
        MPI_Finalize();
    }
    std::exit(worst);
}

}  // namespace

void filter_comm_refuse(int status)
{
    filter_remove_failure_files();
    if (mype == 0)
        filter_report_failure();
    meet_and_end(status, true);
    // Not reached, since `meet_and_end` does not return with `refused_here` true; it keeps the
    // promise of [[noreturn]] visible.
    std::exit(status);
}

void filter_comm_end_block()
{
    // Status 0 adds nothing to the maximum, so this process ends only if another one brought a
    // refusal or the reduction failed.
    meet_and_end(0, false);
}

void filter_comm_await_abort()
{
    // The failing processes never reach this barrier: their abort ends it.
    if (mpi_running())
        MPI_Barrier(MPI_COMM_WORLD);
    filter_remove_failure_files();
    // Reached only if the barrier returned after all; the process then aborts the job itself
    // rather than carry on.
    if (mpi_running())
        MPI_Abort(MPI_COMM_WORLD, 99999);
    std::exit(1);
}

int filter_launcher_rank()
{
    // `mype` holds the rank once `filter_comm_start` has stored it.
    if (mpi_running())
        return mype;
    // Before MPI starts only the launcher knows the rank.
    for (const char* name : {"OMPI_COMM_WORLD_RANK", "PMIX_RANK", "PMI_RANK"}) {
        const char* value = std::getenv(name);
        // An empty variable counts as unset and the next name is tried; the first one with text
        // decides.
        if (value != nullptr && *value != '\0')
            return std::atoi(value);
    }
    return 0;
}

bool filter_comm_is_mpi()
{
    return true;
}

// Collective over `parent`. With colours 0, 0, 1, 1, -1 and keys in rank order, the five processes
// get ranks 0, 1, 0, 1, -1 and sizes 2, 2, 2, 2, 0. If the split exists already, colour and key
// are ignored and only size and rank are reported. On 255 `*size` and `*rank` are left untouched.
int filter_comm_split(int parent, int colour, int key, int target, int* size, int* rank)
{
    if (target < 1 || target > 3 || comm_of(parent) == MPI_COMM_NULL)
        return 255;
    if (!g_split[target]) {
        if (MPI_Comm_split(comm_of(parent), colour < 0 ? MPI_UNDEFINED : colour, key,
                           &g_comms[target]) != MPI_SUCCESS)
            return 255;
        // Set on processes without a place too, so that all of them agree on skipping the
        // collective split next time.
        g_split[target] = true;
    }
    *size = 0;
    *rank = -1;
    if (g_comms[target] != MPI_COMM_NULL) {
        MPI_Comm_size(g_comms[target], size);
        MPI_Comm_rank(g_comms[target], rank);
    }
    return 0;
}

bool filter_comm_exists(int target)
{
    // Tells that the split was made, not that this process has a place in it.
    return target >= 0 && target < 4 && g_split[target];
}

int filter_allreduce_max(int* data, int64_t count, int comm)
{
    return allreduce(data, count, MPI_INT, MPI_MAX, comm);
}

int filter_allreduce_max(unsigned int* data, int64_t count, int comm)
{
    return allreduce(data, count, MPI_UNSIGNED, MPI_MAX, comm);
}

int filter_allreduce_sum(unsigned int* data, int64_t count, int comm)
{
    return allreduce(data, count, MPI_UNSIGNED, MPI_SUM, comm);
}

int filter_allreduce_sum(int* data, int64_t count, int comm)
{
    // The sum is formed in int, so each total must fit one; the int64_t overload is there for
    // larger totals.
    return allreduce(data, count, MPI_INT, MPI_SUM, comm);
}

int filter_allreduce_sum(int64_t* data, int64_t count, int comm)
{
    // MPI_LONG matches int64_t only where long has 64 bits, which the static_assert in
    // `filter_bcast_longs` checks for the whole build.
    return allreduce(data, count, MPI_LONG, MPI_SUM, comm);
}

int filter_allreduce_sum(float* data, int64_t count, int comm)
{
    // Float addition depends on its order, so the last digits may vary with the way MPI combines
    // the processes.
    return allreduce(data, count, MPI_FLOAT, MPI_SUM, comm);
}

int filter_allreduce_min(float* data, int64_t count, int comm)
{
    return allreduce(data, count, MPI_FLOAT, MPI_MIN, comm);
}

int filter_allreduce_max(float* data, int64_t count, int comm)
{
    return allreduce(data, count, MPI_FLOAT, MPI_MAX, comm);
}

int filter_bcast(void* data, int64_t bytes, int root, int comm)
{
    // An item is one byte here, so the piece limit counts bytes.
    return bcast(data, bytes, 1, MPI_BYTE, root, comm);
}

int filter_bcast_chars(void* data, int64_t count, int comm)
{
    return bcast(data, count, 1, MPI_CHAR, 0, comm);
}

int filter_bcast_ints(int* data, int64_t count, int comm)
{
    return bcast(data, count, sizeof(int), MPI_INT, 0, comm);
}

int filter_bcast_longs(int64_t* data, int64_t count, int comm)
{
    static_assert(sizeof(long) == sizeof(int64_t), "MPI_LONG carries the 64-bit fields");
    return bcast(data, count, sizeof(int64_t), MPI_LONG, 0, comm);
}

int filter_bcast_floats(float* data, int64_t count, int comm)
{
    return bcast(data, count, sizeof(float), MPI_FLOAT, 0, comm);
}

int filter_barrier(int comm)
{
    const MPI_Comm c = comm_of(comm);
    // A process without a place gets 255 at once and does not wait.
    return c != MPI_COMM_NULL && MPI_Barrier(c) == MPI_SUCCESS ? 0 : 255;
}

struct FilterSharedFile {
    MPI_File fh;
    // Kept for the messages of failed writes and of the close.
    std::string path;
};

FilterSharedFile* filter_file_open(const char* path, int comm)
{
    const MPI_Comm c = comm_of(comm);
    if (c == MPI_COMM_NULL) {
        filter_log(0, "can not open %s.\n", path);
        return nullptr;
    }
    MPI_File fh = MPI_FILE_NULL;
    // Becomes 1 only when both the open and the cut succeeded here; the minimum over all processes
    // is then 0 as soon as one failed.
    int done = 0;
    // A longer file of an earlier run would keep its tail: it is cut first.
    if (MPI_File_open(c, path, MPI_MODE_CREATE | MPI_MODE_WRONLY, MPI_INFO_NULL, &fh) == MPI_SUCCESS)
        done = MPI_File_set_size(fh, 0) == MPI_SUCCESS ? 1 : 0;
    // Every process learns whether all of them opened and cut the file, so
    // that none writes before the cut and a failure on one process leaves
    // none waiting in a later collective call.
    int everywhere = 0;
    if (MPI_Allreduce(&done, &everywhere, 1, MPI_INT, MPI_MIN, c) != MPI_SUCCESS || everywhere == 0) {
        filter_log(0, "can not open %s.\n", path);
        if (fh != MPI_FILE_NULL)
            MPI_File_close(&fh);
        return nullptr;
    }
    return new FilterSharedFile{fh, path};
}

namespace {

// Writes pieces one after the other, each by an independent call, so processes may write different
// amounts. `offset` is in bytes, `count` in items: 10 floats at offset 100 with a limit of 4 go to
// 100, 116 and 132. Pieces written before a failure stay in the file.
int write_at(FilterSharedFile* file, int64_t offset, const void* data, int64_t count,
             MPI_Datatype type, int size)
{
    const char* p = static_cast<const char*>(data);
    for (int64_t done = 0; done < count;) {
        const int64_t piece = piece_of(count - done);
        MPI_Status status;
        int written = -1;
        // MPI can report success for a short write, so the number of items written is compared
        // with the piece as well.
        if (MPI_File_write_at(file->fh, static_cast<MPI_Offset>(offset + done * size),
                              p + done * size, static_cast<int>(piece), type, &status) != MPI_SUCCESS ||
            MPI_Get_count(&status, type, &written) != MPI_SUCCESS || written != piece) {
            filter_log(0, "can not write %s.\n", file->path.c_str());
            return 255;
        }
        done += piece;
    }
    return 0;
}

}  // namespace

int filter_file_write_floats(FilterSharedFile* file, int64_t offset, const float* data, int64_t count)
{
    return write_at(file, offset, data, count, MPI_FLOAT, sizeof(float));
}

int filter_file_write_ints(FilterSharedFile* file, int64_t offset, const int* data, int64_t count)
{
    return write_at(file, offset, data, count, MPI_INT, sizeof(int));
}

bool filter_file_concurrent(const FilterSharedFile*)
{
    // MPI is started by plain MPI_Init, which asks for no support of calls from several threads.
    return false;
}

int filter_file_close(FilterSharedFile* file)
{
    if (file == nullptr)
        return 255;
    const bool synced = MPI_File_sync(file->fh) == MPI_SUCCESS;
    // Closed even when the sync failed, so that the handle is released; both results decide the
    // return value.
    const bool closed = MPI_File_close(&file->fh) == MPI_SUCCESS;
    if (!(synced && closed))
        filter_log(0, "can not write %s.\n", file->path.c_str());
    delete file;
    return synced && closed ? 0 : 255;
}

#else

int filter_comm_start(int*, char***)
{
    numpe = 1;
    mype = 0;
    myrank = 0;
    return 0;
}

int filter_comm_end()
{
    return 0;
}

int filter_run_start(int* argc, char*** argv)
{
    return filter_comm_start(argc, argv);
}

int filter_run_end()
{
    return 0;
}

void filter_comm_abort(int code)
{
    if (code != 0) {
        filter_remove_failure_files();
        filter_report_failure();
    }
    // An exit status keeps only 8 bits, so a code such as 99999 is reduced to 1 rather than passed
    // on.
    std::exit(code == 0 ? 0 : 1);
}

void filter_comm_refuse(int status)
{
    filter_remove_failure_files();
    filter_report_failure();
    // Unlike an abort, a refusal passes its status on unchanged.
    std::exit(status);
}

// No other process can have refused, and a refusal of this one has already ended it.
void filter_comm_end_block() {}

void filter_comm_await_abort()
{
    filter_remove_failure_files();
    std::exit(1);
}

int filter_launcher_rank()
{
    return 0;
}

bool filter_comm_is_mpi()
{
    return false;
}

// The one process is rank 0 of a communicator of size 1, unless a negative colour gives it no
// place.
int filter_comm_split(int, int colour, int, int, int* size, int* rank)
{
    *size = colour < 0 ? 0 : 1;
    *rank = colour < 0 ? -1 : 0;
    return 0;
}

bool filter_comm_exists(int target)
{
    return target == FILTER_COMM_WORLD;
}

// Over a single process the data are already the result, so these calls leave them untouched and
// succeed without looking at the communicator.
int filter_allreduce_max(int*, int64_t, int) { return 0; }
int filter_allreduce_max(unsigned int*, int64_t, int) { return 0; }
int filter_allreduce_sum(unsigned int*, int64_t, int) { return 0; }
int filter_allreduce_sum(int*, int64_t, int) { return 0; }
int filter_allreduce_sum(int64_t*, int64_t, int) { return 0; }
int filter_allreduce_sum(float*, int64_t, int) { return 0; }
int filter_allreduce_min(float*, int64_t, int) { return 0; }
int filter_allreduce_max(float*, int64_t, int) { return 0; }
int filter_bcast(void*, int64_t, int, int) { return 0; }
int filter_bcast_chars(void*, int64_t, int) { return 0; }
int filter_bcast_ints(int*, int64_t, int) { return 0; }
int filter_bcast_longs(int64_t*, int64_t, int) { return 0; }
int filter_bcast_floats(float*, int64_t, int) { return 0; }
int filter_barrier(int) { return 0; }

// One process: a plain file written at the given offsets, which threads
// may write at once; its first failed write is logged.
struct FilterSharedFile {
    int fd;
    std::string path;
    // Shared by the writing threads; read and set only inside the critical section of `write_at`.
    bool failed;
};

FilterSharedFile* filter_file_open(const char* path, int)
{
    // O_TRUNC drops the tail that a longer earlier file would leave behind.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        filter_log(0, "can not open %s.\n", path);
        return nullptr;
    }
    return new FilterSharedFile{fd, path, false};
}

namespace {

// pwrite takes its own offset and leaves the file position alone, so threads can share the
// descriptor. A short write is no failure: the loop goes on with the remaining bytes.
int write_at(FilterSharedFile* file, int64_t offset, const void* data, int64_t bytes)
{
    const char* p = static_cast<const char*>(data);
    while (bytes > 0) {
        // At most 2^30 bytes per call: 2.5 GiB take at least three calls.
        const ssize_t n = ::pwrite(file->fd, p, static_cast<size_t>(bytes < (int64_t(1) << 30) ? bytes : int64_t(1) << 30),
                                   static_cast<off_t>(offset));
        // Interrupted by a signal before anything was written, so the same piece is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 counts as a failure too, since repeating it might never end.
        if (n <= 0) {
            bool first = false;
#pragma omp critical(filter_shared_file)
            {
                // Test and set form one step under the lock, so of several failing threads just
                // one logs the message; the logging itself happens outside the lock.
                first = !file->failed;
                file->failed = true;
            }
            if (first)
                filter_log(0, "can not write %s.\n", file->path.c_str());
            return 255;
        }
        p += n;
        bytes -= n;
        offset += n;
    }
    return 0;
}

}  // namespace

int filter_file_write_floats(FilterSharedFile* file, int64_t offset, const float* data, int64_t count)
{
    return write_at(file, offset, data, count * int64_t(sizeof(float)));
}

int filter_file_write_ints(FilterSharedFile* file, int64_t offset, const int* data, int64_t count)
{
    return write_at(file, offset, data, count * int64_t(sizeof(int)));
}

bool filter_file_concurrent(const FilterSharedFile*)
{
    return true;
}

int filter_file_close(FilterSharedFile* file)
{
    if (file == nullptr)
        return 255;
    // close can still report an error of an earlier write, so its result counts.
    const bool closed = ::close(file->fd) == 0;
    if (!closed)
        filter_log(0, "can not write %s.\n", file->path.c_str());
    delete file;
    return closed ? 0 : 255;
}

#endif
