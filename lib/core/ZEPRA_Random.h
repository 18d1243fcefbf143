// The process's random stream: one dSFMT-19937 generator whose sequence is
// shared out among the processes of an MPI job, so that every process draws
// its own disjoint part of one stream. The single-process build is rank 0 of 1.
// A process's part is shared out once more among its OpenMP threads: thread 0
// draws from the process's own state, thread t from a copy jumped ahead.
#pragma once

#ifdef ORVI_WITH_MPI
#include <mpi.h>
#endif

#include <cstddef>

struct DSFMT_T;

class ZEPRA_Random {
public:
    /// Not initialised; the generator state holds the unjumped stream of seed 0
    /// until the first `seed`.
    ZEPRA_Random();
    /// Releases the duplicate communicator if still held (only while MPI is
    /// running), then the generator state.
    ~ZEPRA_Random();

    ZEPRA_Random(const ZEPRA_Random&) = delete;
    ZEPRA_Random& operator=(const ZEPRA_Random&) = delete;

#ifdef ORVI_WITH_MPI
    /// Duplicates `communicator` and takes rank and size from the duplicate.
    /// False if already initialised or an MPI call fails.
    bool init(MPI_Comm communicator);
#else
    /// Makes the stream usable as rank 0 of 1; false if already initialised.
    bool init();
#endif

    /// Seeds the generator and jumps it to this process's start of the
    /// stream; false (state untouched) when not initialised.
    bool seed(int seed);

    /// Draws one number in [1, 2); false (value untouched) when not initialised.
    bool get(double& value) const;

    /// Draws n numbers in [1, 2) into values[0..n-1] from the generator's
    /// recursion, leaving the single-draw position alone; false (nothing
    /// written) when not initialised, n < 384 or n odd.
    bool get(double* values, int n) const;

    /// Ends the use of the communicator; false when not initialised. Draws
    /// continue from the same state after a new `init`.
    bool finalize();

    /// The most thread streams a process has: the starts of 65,536 streams
    /// spaced J numbers apart fit between the starts of two processes.
    static constexpr int MaxThreads = 65536;

    /// Makes the streams of threads 1 to `threads` - 1 not yet made since the
    /// last `seed`. Thread t's stream starts t J numbers after the seeded
    /// process stream (thread 0's), J = min(2^64, 2 floor(floor(R / size) /
    /// 65536)) with R and size as for the processes (zp_dsfmt_thread_steps):
    /// while each thread draws fewer than J numbers, no thread's numbers
    /// meet another thread's or another process's. With a range so small
    /// that J is 0 the threads share the process's numbers, with one warning.
    /// The jump of J is computed once per process and range, each thread's
    /// state once per seed. False (nothing made) when not initialised or
    /// `threads` lies outside [1, MaxThreads].
    bool prepareThreads(int threads);

    /// While it lives, the calling thread's draws through zp_random_draw
    /// come from thread stream `thread` (0: this stream's own state), made by
    /// prepareThreads, without a lock; no other thread may draw from that
    /// stream meanwhile. Binds nothing when the stream is not made.
    class ThreadScope {
    public:
        ThreadScope(const ZEPRA_Random& random, int thread);
        ~ThreadScope();
        ThreadScope(const ThreadScope&) = delete;
        ThreadScope& operator=(const ThreadScope&) = delete;
        /// True when the calling thread draws from its own stream.
        bool bound() const { return m_bound; }

    private:
        bool m_bound;
    };

private:
    struct Communicator; // the MPI duplicate; defined by the MPI build only
    struct ThreadStreams; // the seeded state, the jump text and thread states

    void releaseCommunicator();

    bool m_initialised;
    Communicator* m_communicator;
    int m_rank;
    int m_size;
    DSFMT_T* m_state;
    ThreadStreams* m_thread_streams;
};

/// The process's one random stream.
extern ZEPRA_Random zp_random;

/// Draws `count` numbers in [1, 2) into `values` for the calling thread:
/// consecutive numbers of the thread stream a ZEPRA_Random::ThreadScope binds
/// it to, without a lock, or else of zp_random inside one pass of the OpenMP
/// critical section `random`. False (values untouched) when zp_random is not
/// initialised. Must not be called while holding `random`.
bool zp_random_draw(double* values, std::size_t count);
