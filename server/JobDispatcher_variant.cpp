#include "server/JobDispatcher.h"

#include <iostream>

#ifdef ORVI_WITH_MPI
#include <mpi.h>
#endif

int JobDispatcher::Initialize(int startStep, int endStep, std::vector<int> subvolumes)
{
    m_workers.clear();
#ifdef ORVI_WITH_MPI
    int size = 1;
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    for (int rank = 1; rank < size; ++rank)
        m_workers.push_back(worker_info{nullptr, rank, 0, m_jobs_per_list, 0, {}});
#endif
    buildJobList(startStep, endStep, subvolumes);
    return 0;
}

#ifndef ORVI_WITH_MPI
int JobDispatcher::DispatchNext(int /*worker*/, int& step, int& subvolume)
{
    if (!hasNextJob()) {
        std::cerr << "Dispatched No Job " << std::endl;
        return 0;
    }
    const job_info& job = *m_next_job++;
    step = job.step;
    subvolume = job.subvolume;
    std::cerr << "Dispatched Job " << job.step << " " << job.subvolume << " " << std::endl;
    return 1;
}
#else
// The MPI build hands no job lists to its workers: no job is dispatched.
int JobDispatcher::DispatchNext(int, int&, int&)
{
    return 0;
}
#endif
