// The single-process build's side of the requests: nothing to broadcast, the
// job list walked in order and every job generated in this process.
#pragma once

#include "server/PointObjectCreator.h"
#include "server/ServerRole.h"
#include "server/SubpixelLevel.h"

#include <future>
#include <memory>
#include <string>

/// How the import of the next job's sub-volume runs (LocalWorkerLink.cpp).
struct AheadPriority;

class LocalWorkerLink : public WorkerLink {
public:
    LocalWorkerLink();
    ~LocalWorkerLink() override;

    void broadcastRequest(vexo::ParticleTransferClientMessage& request) override;
    void broadcastEnd() override;
    /// Makes the request's synthesizer in `settings`.
    void beginParticles(ServerObjects& objects, vexo::ParticleTransferClientMessage& request,
                        RequestSettings& settings) override;
    size_t subpixelLevel(ServerObjects& objects, const RequestSettings& settings) override;
    /// The next job of the list, generated here with the request's camera;
    /// the ranges become the synthesizer's, grown over the request's jobs.
    /// While it is sampled, the sub-volume of the job after it is imported
    /// on a thread of its own that runs only where a processor is idle until
    /// the next job waits for it.
    bool nextJob(ServerObjects& objects, vexo::ParticleTransferClientMessage& request,
                 const RequestSettings& settings, orvi::PointObject& job, VariableRange& ranges,
                 uint64_t* color, uint64_t* opacity) override;
    /// The sums are this process's own. A sub-volume still imported ahead is
    /// dropped.
    void endParticles(ServerObjects& objects, uint64_t* color, uint64_t* opacity) override;

private:
    PointObjectCreator m_creator;
    /// The subpixel level's figures of the open data set, and the cell
    /// volumes counted for the level of a request of the first step.
    SubpixelVolumeCache m_volumes;
    int m_step = 0;
    /// The next job's sub-volume, imported on a thread of its own while the
    /// current job is sampled (file types 1 and 2).
    struct Ahead {
        int step = 0;
        int subvolume = 0;
        std::future<std::unique_ptr<orvi::UnstructuredVolumeImporter>> volume;
        /// Shared with the importing thread: how it runs.
        std::shared_ptr<AheadPriority> priority;
    };
    Ahead m_ahead;
    /// Starts importing sub-volume `subvolume` at `step` ahead.
    void importAhead(const std::string& prefix, int fileType, int step, int subvolume);
    /// Waits for (as takeAhead) and drops the sub-volume imported ahead, if
    /// any.
    void dropAhead();
    /// The sub-volume imported ahead, once its import is done: a job that
    /// waits for it lets the import run at the priority of the samplers.
    std::unique_ptr<orvi::UnstructuredVolumeImporter> takeAhead();
};
