// The process's random stream: one dSFMT-19937 generator whose sequence is
// shared out among the processes of an MPI job, so that every process draws
// its own disjoint part of one stream. The single-process build is rank 0 of 1.
#pragma once

#ifdef ORVI_WITH_MPI
#include <mpi.h>
#endif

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

private:
    struct Communicator; // the MPI duplicate; defined by the MPI build only

    void releaseCommunicator();

    bool m_initialised;
    Communicator* m_communicator;
    int m_rank;
    int m_size;
    DSFMT_T* m_state;
};

/// The process's one random stream.
extern ZEPRA_Random zp_random;
