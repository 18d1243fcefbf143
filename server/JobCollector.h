// Carries the particles of finished jobs from the MPI workers to process 0:
// a worker gathers its jobs until its job list is done and sends them as one
// batch with its clock and its variable ranges; process 0 receives the batch
// of whichever worker sends first, measures its latency for the dispatcher,
// merges the ranges and hands the batch's jobs out one per call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class JobDispatcher;
class VariableRange;

namespace orvi {
class PointObject;
}

/// The layer that moves batches from the workers to process 0: over MPI in
/// the MPI build (tag 1, every part in pieces of at most 2^30 bytes, which
/// both sides derive from the part's size).
class JobBatchChannel {
public:
    virtual ~JobBatchChannel();
    /// This process's rank.
    virtual int rank() const = 0;
    /// A worker: sends one part of `bytes` bytes to process 0 and waits
    /// until it is sent.
    virtual void send(const void* data, uint64_t bytes) = 0;
    /// Process 0: receives one part of `bytes` bytes from `source`, or from
    /// whichever worker sends first when `source` is negative; the sender's
    /// rank.
    virtual int receive(int source, void* data, uint64_t bytes) = 0;
    /// Process 0: receives one part of `bytes` bytes from `source` and drops
    /// it, for a batch that cannot be kept, so that both sides stay in step.
    /// False when not even that could be done. This one receives into a
    /// buffer of the part's size.
    virtual bool discard(int source, uint64_t bytes);
};

class JobCollector {
public:
    /// Collects for `dispatcher` (not owned), whose list state a worker reads
    /// and whose latency process 0 writes; not in batch mode.
    explicit JobCollector(JobDispatcher* dispatcher);
    ~JobCollector();

    JobCollector(const JobCollector&) = delete;
    JobCollector& operator=(const JobCollector&) = delete;

    /// On a worker: writes "*nvertices: <n>" to standard error, adds the
    /// object's n points (one colour and one normal each; missing ones count
    /// as zero) to the batch, and sends the batch with `range` when the job
    /// just done ended the worker's list. On process 0: fills `object` with
    /// the next job's particles, first receiving the next batch (its ranges
    /// merged into `range`, the sender's index rank - 1 stored in `worker`
    /// when not null) once every job of the last one is handed out. In batch
    /// mode the workers send only their clock and process 0 produces only
    /// the latency and the worker index. False (reported) on process 0 when
    /// the memory for a received batch could not be had: the batch was
    /// received and dropped, and each of its jobs comes without particles;
    /// the report names the jobs of the worker's list in the dispatcher.
    bool JobCollect(orvi::PointObject* object, VariableRange* range, int* worker);

    void setBatchMode(bool batch) { m_batch_mode = batch; }
    bool batchMode() const { return m_batch_mode; }
    /// The layer that moves the batches (not owned); the build's own one
    /// from construction (none in the single-process build, where
    /// JobCollect does nothing).
    void setChannel(JobBatchChannel* channel) { m_channel = channel; }

    /// Values gathered (worker) or received (process 0), 3 per point.
    uint64_t values() const { return m_nvalues; }
    /// Point count of every job gathered since the last send (worker) or of
    /// the received batch (process 0).
    const std::vector<uint64_t>& counts() const { return m_counts; }
    /// Process 0: the next job of the received batch to hand out.
    int32_t cursor() const { return m_cursor; }
    /// Process 0: milliseconds spent waiting for the first part of a batch
    /// since construction; the rest of JobCollect is its own work.
    double waitedMs() const { return m_waited_ms; }

private:
    void collectOnWorker(const orvi::PointObject* object, const VariableRange* range);
    bool collectOnMaster(orvi::PointObject* object, VariableRange* range, int* worker);
    // Receives part 1 from any worker and stores the latency; the sender.
    int receiveClock(int* worker);
    // False (reported) when the batch could not be kept: its arrays were
    // dropped and its jobs come without particles.
    bool receiveBatch(int source, VariableRange* range);
    // " (step S sub-volume K, ...)" for the jobs of the list worker rank
    // `source` answers with its batch, K from 1; empty when the dispatcher
    // holds no such list.
    std::string batchJobNames(int source) const;
    // Grows the three buffers to hold `values` values; false, reported, when
    // the memory cannot be had.
    bool reserve(uint64_t values);
    JobBatchChannel* channel();

    JobDispatcher* m_dispatcher;
    bool m_batch_mode;
    uint64_t m_nvalues;
    std::vector<float> m_coords;
    std::vector<uint8_t> m_colors;
    std::vector<float> m_normals;
    uint64_t m_njobs;
    std::vector<uint64_t> m_counts;
    int32_t m_cursor;
    uint64_t m_offset;
    JobBatchChannel* m_channel;
    double m_waited_ms;
    // Whether the batch handed out now was dropped.
    bool m_dropped = false;
};

/// The build's own batch channel: over MPI_COMM_WORLD in the MPI build,
/// null in the single-process build.
JobBatchChannel* DefaultJobBatchChannel();

/// MPI build only: a new batch channel over MPI_COMM_WORLD whose pieces hold
/// at most `pieceBytes` bytes (at least 1), owned by the caller.
JobBatchChannel* NewMpiJobBatchChannel(uint64_t pieceBytes);

/// An empty function; nothing calls it.
void test_JobCollector();
