/*
 * Supplies the parts of the dispatcher that depend on the build: its construction, its default
 * channel and DispatchNext. With MPI, rank 0 hands out lists and the other ranks take jobs from
 * them, through one channel that pairs a length message with an ids message. Without MPI there is
 * no channel, and DispatchNext walks m_jobs directly.
 */
#include "server/JobDispatcher.h"

#include <iostream>

#ifdef ORVI_WITH_MPI
#include <mpi.h>
#endif

// The constructor takes the build's own job-list channel.
JobDispatcher::JobDispatcher()
    : m_next_job(nullptr),
      m_list_position(0),
      m_jobs_per_list(1),
      m_list_length(0),
      m_latency(0.0),
      m_latency_threshold(-1.0),
      m_list_done(0),
      m_selected(0),
      m_channel(DefaultJobListChannel())
{
}

#ifdef ORVI_WITH_MPI

namespace {

// Job lists over MPI_COMM_WORLD: the length with tag 2 and the ids with
// tag 3, both sent without blocking and completed together.
class MpiJobListChannel : public JobListChannel {
public:
    int size() const override
    {
        int size = 1;
        MPI_Comm_size(MPI_COMM_WORLD, &size);
        return size;
    }

    void send(int rank, const std::vector<int32_t>& list) override
    {
        // The lengths must outlive their sends: one slot per rank, and a rank
        // gets at most one list per round.
        if (m_lengths.size() < static_cast<size_t>(size()))
            m_lengths.resize(static_cast<size_t>(size()));
        // The slots are sized for all ranks on the first send, so a length does not move while its
        // send is pending.
        int& length = m_lengths[static_cast<size_t>(rank)];
        length = static_cast<int>(list.size());
        m_lengthRequests.emplace_back();
        m_listRequests.emplace_back();
        MPI_Isend(&length, 1, MPI_INT, rank, 2, MPI_COMM_WORLD, &m_lengthRequests.back());
        MPI_Isend(list.data(), length, MPI_INT, rank, 3, MPI_COMM_WORLD, &m_listRequests.back());
    }

    void complete() override
    {
        // The handles are dropped only after both waits, so the next round starts with empty
        // request vectors.
        MPI_Waitall(static_cast<int>(m_lengthRequests.size()), m_lengthRequests.data(),
                    MPI_STATUSES_IGNORE);
        MPI_Waitall(static_cast<int>(m_listRequests.size()), m_listRequests.data(),
                    MPI_STATUSES_IGNORE);
        m_lengthRequests.clear();
        m_listRequests.clear();
    }

    std::vector<int32_t> receive() override
    {
        int length = 0;
        MPI_Recv(&length, 1, MPI_INT, 0, 2, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        // The length has to arrive first to size this buffer. The ids are received even for length
        // 0, because send posts both messages for every list.
        std::vector<int32_t> list(static_cast<size_t>(length > 0 ? length : 0));
        MPI_Recv(list.data(), static_cast<int>(list.size()), MPI_INT, 0, 3, MPI_COMM_WORLD,
                 MPI_STATUS_IGNORE);
        return list;
    }

private:
    std::vector<int> m_lengths;
    std::vector<MPI_Request> m_lengthRequests;
    std::vector<MPI_Request> m_listRequests;
};

} // namespace

JobListChannel* DefaultJobListChannel()
{
    // Created on the first call and shared by all dispatchers, which only keep a pointer to it.
    // Creating it makes no MPI call.
    static MpiJobListChannel channel;
    return &channel;
}

int JobDispatcher::DispatchNext(int worker, int& step, int& subvolume)
{
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    // Both branches return 0 at the end, but a positive result is a count of unfinished workers on
    // rank 0 and a plain 1 elsewhere.
    if (rank == 0)
        return dispatchToWorkers(worker);
    return receiveNextJob(step, subvolume);
}

#else

JobListChannel* DefaultJobListChannel()
{
    return nullptr;
}

int JobDispatcher::DispatchNext(int /*worker*/, int& step, int& subvolume)
{
    if (!hasNextJob()) {
        std::cerr << "Dispatched No Job " << std::endl;
        return 0;
    }
    // Advancing the pointer is what takes the job; its state stays 0 here. At the end of the list
    // the pointer stays put, so further calls keep returning 0 and leave the out-arguments
    // untouched.
    const job_info& job = *m_next_job++;
    step = job.step;
    subvolume = job.subvolume;
    std::cerr << "Dispatched Job " << job.step << " " << job.subvolume << " " << std::endl;
    return 1;
}

#endif
