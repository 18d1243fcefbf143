// The MPI build's two sides of a request: process 0's link to the workers
// (broadcasts, job dispatch and collection, the histogram reductions) and
// the loop every other process runs. Both exist in the MPI build only.
#pragma once

#include "server/ServerRole.h"
#include "server/SubpixelLevel.h"

#include <memory>

class JobCollector;

#ifdef ORVI_WITH_MPI
class MpiWorkerLink : public WorkerLink {
public:
    explicit MpiWorkerLink(JobDispatcher& dispatcher);
    ~MpiWorkerLink() override;

    /// Broadcasts the size, then the record packed in the full form with the
    /// request's own time and transfer blocks; process 0 then reads the same
    /// bytes back, so that every rank holds the same camera and tables.
    void broadcastRequest(vexo::ParticleTransferClientMessage& request) override;
    void broadcastEnd() override;
    /// Process 0 makes no synthesizer: the workers generate. Starts the
    /// request's collect time.
    void beginParticles(ServerObjects& objects, vexo::ParticleTransferClientMessage& request,
                        RequestSettings& settings) override;
    size_t subpixelLevel(ServerObjects& objects, const RequestSettings& settings) override;
    /// Hands out the next list and takes the next job the workers finished.
    bool nextJob(ServerObjects& objects, vexo::ParticleTransferClientMessage& request,
                 const RequestSettings& settings, orvi::PointObject& job, VariableRange& ranges,
                 uint64_t* color, uint64_t* opacity) override;
    /// Sums the workers' histograms into the two arrays (process 0 adds
    /// zeros), after writing "collect time : T[ms]" to standard output: the
    /// request's time in job collection without the waits for a batch.
    void endParticles(ServerObjects& objects, uint64_t* color, uint64_t* opacity) override;

private:
    std::unique_ptr<JobCollector> m_collector;
    /// The subpixel level's figures of the open data set.
    SubpixelVolumeCache m_volumes;
    // The index of the worker whose batch came last; kept across requests.
    int m_worker;
    // Milliseconds in JobCollect during the request, and the collector's
    // wait total at its start.
    double m_collect_ms;
    double m_waited_at_begin_ms;
};

/// A worker's whole role: follows process 0's broadcasts until a negative
/// size, generating the jobs of every particle request.
void RunWorker(ServerObjects& objects, int rank);
#endif
