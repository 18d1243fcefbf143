// What the MPI test programs share: the world rank and size, and running
// every test on every rank with one verdict.
#pragma once

#include <gtest/gtest.h>
#include <mpi.h>

namespace testsupport {

inline int worldRank()
{
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    return rank;
}

inline int worldSize()
{
    int size = 0;
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    return size;
}

/// Runs every test on every rank, rank 0 alone printing the results; non-zero
/// when a test failed on any rank. Call between MPI_Init and MPI_Finalize,
/// after testing::InitGoogleTest.
inline int runAllTestsOnEveryRank()
{
    if (worldRank() != 0) {
        testing::TestEventListeners& listeners = testing::UnitTest::GetInstance()->listeners();
        delete listeners.Release(listeners.default_result_printer());
    }
    const int failed = RUN_ALL_TESTS();
    int anyFailed = 0;
    MPI_Allreduce(&failed, &anyFailed, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
    return anyFailed;
}

} // namespace testsupport
