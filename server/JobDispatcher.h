// The job list of a particle request, one job per time step and selected
// sub-volume, and its hand-out: in the MPI build process 0 sends lists of
// job ids to idle workers and every worker takes its jobs one by one from
// the list it received; the single-process build walks the list in order.
#pragma once

#include "lib/core/Vector3.h"

#include <cstdint>
#include <vector>

/// The layer that moves job lists from process 0 to the workers: over MPI
/// in the MPI build (lengths with tag 2, ids with tag 3).
class JobListChannel {
public:
    virtual ~JobListChannel();
    /// The number of processes, process 0 included.
    virtual int size() const = 0;
    /// Process 0: starts sending `list` to `rank`; the list stays unchanged
    /// until complete() returns.
    virtual void send(int rank, const std::vector<int32_t>& list) = 0;
    /// Process 0: waits until every send started since the last call is done.
    virtual void complete() = 0;
    /// A worker: the next list process 0 sends it.
    virtual std::vector<int32_t> receive() = 0;
};

class JobDispatcher {
public:
    /// One job.
    struct job_info {
        /// Position in the job list from 0; the value carried in job lists.
        int32_t id;
        /// Sub-volume index from 0, in the order of the index's sub-volumes.
        int32_t subvolume;
        int32_t step;
        /// 0 waiting, 1 handed out, 2 done (process 0).
        int32_t state;
    };

    /// One worker process, kept by process 0 of the MPI build.
    struct worker_info {
        /// The job the worker is working on; null before its first list.
        job_info* job;
        /// MPI rank, 1 to size - 1; the worker's index is rank - 1.
        int32_t rank;
        /// 0 idle, 1 on the last job of its list, 2 with further jobs of its
        /// list to come, -1 finished (its list ended with the end marker).
        int32_t status;
        /// Jobs per list of its next list; once a list is sent, its length,
        /// the end marker included.
        int32_t njobs;
        /// Position in `jobs` of the job being worked on.
        int32_t position;
        /// The list last sent: job ids, ending with -1 when the job list ran
        /// out while it was filled.
        std::vector<int32_t> jobs;
    };

    /// Empty lists, no next job.
    JobDispatcher();
    ~JobDispatcher();

    JobDispatcher(const JobDispatcher&) = delete;
    JobDispatcher& operator=(const JobDispatcher&) = delete;

    /// Builds the job list: for every step from `startStep` to `endStep` and
    /// every entry of `subvolumes` in its order, one job (none when the steps
    /// run backwards or the list is empty), and one idle worker record per
    /// rank 1 to size - 1 of the channel (none without one). Returns 0.
    int Initialize(int startStep, int endStep, std::vector<int> subvolumes);
    /// Stores the latency threshold and the jobs per list (raised to 1 when
    /// below) and builds the jobs of every sub-volume 0 to count - 1; the
    /// corners are not read. Returns 0.
    int Initialize(int startStep, int endStep, int count,
                   std::vector<orvi::Vector3<float>> minCorners,
                   std::vector<orvi::Vector3<float>> maxCorners, double latencyThreshold,
                   int jobsPerList);
    /// As above, but only for the sub-volumes whose box overlaps the crop box
    /// (SelectSubvolumes), whose number it records in selected(). Returns 0.
    int Initialize(int startStep, int endStep, int count,
                   std::vector<orvi::Vector3<float>> minCorners,
                   std::vector<orvi::Vector3<float>> maxCorners, double latencyThreshold,
                   int jobsPerList, orvi::Vector3<float> cropMin, orvi::Vector3<float> cropMax);

    /// The next job. On a worker: its step and sub-volume (result 1), or 0
    /// when its list has ended. On process 0 of the MPI build: records one
    /// finished job of `worker` (nothing for a negative index or an idle or
    /// finished worker), sends the idle workers their next lists and returns
    /// the number of workers not finished; the out-arguments are not written.
    /// Single-process build: the next job in list order (1) or 0.
    virtual int DispatchNext(int worker, int& step, int& subvolume);
    /// The single-process build's next job without taking it: its step and
    /// sub-volume (1), or 0 when the list is walked to its end.
    int PeekNext(int& step, int& subvolume) const;

    /// Process 0's part of DispatchNext over the channel: records the job
    /// `worker` has finished by its status (a worker on the last job of a
    /// list that ended with the end marker is finished and gets no further
    /// list), sends every idle worker its next list, and returns the number
    /// of workers not finished.
    int dispatchToWorkers(int worker);
    /// A worker's part of DispatchNext over the channel: receives a list
    /// when the last one is used up, then its next job (1), or 0 at the end
    /// marker. A job id outside the job list is reported and returned as
    /// sub-volume -1 of step -1, a job without particles.
    int receiveNextJob(int& step, int& subvolume);
    /// The layer that moves the lists (not owned); the build's own one from
    /// construction. Initialize makes one worker record per process of the
    /// channel after process 0.
    void setChannel(JobListChannel* channel) { m_channel = channel; }

    /// A copy of the job the worker is working on; a zeroed job when it has
    /// none (also after its last job) or the index names no worker.
    job_info GetWorkerJobInfo(int worker) const;
    /// Sets the worker's status; nothing for an index that names no worker.
    void setWorkerStatus(int worker, int status);

    /// The sub-volumes 0 to count - 1 whose box overlaps the crop box: on
    /// each axis cropMax > minimum corner and maximum corner > cropMin. A box
    /// that only touches the crop box, or a NaN, selects nothing; corners
    /// beyond the vectors' ends select nothing either.
    static std::vector<int> SelectSubvolumes(int count,
                                             const std::vector<orvi::Vector3<float>>& minCorners,
                                             const std::vector<orvi::Vector3<float>>& maxCorners,
                                             const orvi::Vector3<float>& cropMin,
                                             const orvi::Vector3<float>& cropMax);

    const std::vector<job_info>& jobs() const { return m_jobs; }
    const std::vector<worker_info>& workers() const { return m_workers; }
    /// Sub-volumes selected by the last crop-box Initialize.
    int32_t selected() const { return m_selected; }
    int32_t jobsPerList() const { return m_jobs_per_list; }
    double latencyThreshold() const { return m_latency_threshold; }
    /// Worker side: 1 when the job last returned ended the received list.
    int32_t listDone() const { return m_list_done; }
    /// Process 0: the latency of the latest report, in milliseconds.
    void setLatency(double latency) { m_latency = latency; }
    double latency() const { return m_latency; }

protected:
    // Step 3 and 4 of every Initialize: the jobs and the hand-out start.
    void buildJobList(int startStep, int endStep, const std::vector<int>& subvolumes);
    // Stores the threshold and the jobs per list, at least 1.
    void setListParameters(double latencyThreshold, int jobsPerList);
    // True while jobs remain to be handed out.
    bool hasNextJob() const { return m_next_job != m_jobs.data() + m_jobs.size(); }
    // One idle worker record per rank 1 to processes - 1.
    void createWorkers(int processes);
    // The channel in use (null in the single-process build unless one is set).
    JobListChannel* channel();

    std::vector<job_info> m_jobs;
    std::vector<worker_info> m_workers;
    job_info* m_next_job;
    int32_t m_list_position;
    int32_t m_jobs_per_list;
    int32_t m_list_length;
    std::vector<int32_t> m_received;
    double m_latency;
    double m_latency_threshold;
    int32_t m_list_done;
    int32_t m_selected;
    JobListChannel* m_channel;
};

/// The build's own job-list channel: over MPI_COMM_WORLD in the MPI build,
/// null in the single-process build.
JobListChannel* DefaultJobListChannel();
