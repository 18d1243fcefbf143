/*
 * Turns a range of time steps and a set of sub-volumes into one flat job list and hands it out.
 * Initialize makes the worker records and then fills m_jobs, where an id equals its position, so a
 * worker can look up a received id in a list it built from the same arguments. The sending side
 * moves m_next_job forward while it fills lists and follows each worker by its status; the
 * receiving side keeps its place in m_received through m_list_position. Initialize has to come
 * before any hand-out, and it restarts both sides.
 */
#include "server/JobDispatcher.h"

#include <cstdio>
#include <utility>

JobListChannel::~JobListChannel() = default;

JobDispatcher::~JobDispatcher() = default;

int JobDispatcher::Initialize(int startStep, int endStep, int count,
                              std::vector<orvi::Vector3<float>> /*minCorners*/,
                              std::vector<orvi::Vector3<float>> /*maxCorners*/,
                              double latencyThreshold, int jobsPerList)
{
    // Goes first, because createWorkers copies m_jobs_per_list into each worker record. A count of
    // zero or less leaves the index list empty and so yields no jobs.
    setListParameters(latencyThreshold, jobsPerList);
    std::vector<int> all;
    for (int i = 0; i < count; ++i)
        all.push_back(i);
    return Initialize(startStep, endStep, std::move(all));
}

int JobDispatcher::Initialize(int startStep, int endStep, std::vector<int> subvolumes)
{
    JobListChannel* c = channel();
    // Dropping the old records before the job list is rebuilt leaves no worker pointing into the
    // old jobs. Without a channel the size counts as 1, which makes no workers.
    createWorkers(c ? c->size() : 1);
    buildJobList(startStep, endStep, subvolumes);
    return 0;
}

int JobDispatcher::Initialize(int startStep, int endStep, int count,
                              std::vector<orvi::Vector3<float>> minCorners,
                              std::vector<orvi::Vector3<float>> maxCorners,
                              double latencyThreshold, int jobsPerList,
                              orvi::Vector3<float> cropMin, orvi::Vector3<float> cropMax)
{
    setListParameters(latencyThreshold, jobsPerList);
    std::vector<int> selected = SelectSubvolumes(count, minCorners, maxCorners, cropMin, cropMax);
    m_selected = static_cast<int32_t>(selected.size());
    return Initialize(startStep, endStep, std::move(selected));
}

std::vector<int> JobDispatcher::SelectSubvolumes(int count,
                                                 const std::vector<orvi::Vector3<float>>& minCorners,
                                                 const std::vector<orvi::Vector3<float>>& maxCorners,
                                                 const orvi::Vector3<float>& cropMin,
                                                 const orvi::Vector3<float>& cropMax)
{
    std::vector<int> selected;
    for (int i = 0; i < count; ++i) {
        // Indices only grow, so the first one past the shorter corner vector ends the search.
        if (static_cast<size_t>(i) >= minCorners.size() || static_cast<size_t>(i) >= maxCorners.size())
            break;
        const orvi::Vector3<float>& lo = minCorners[i];
        const orvi::Vector3<float>& hi = maxCorners[i];
        bool overlaps = true;
        // With lo 0 and hi 4 on an axis, a crop range of 3 to 8 overlaps (8 > 0 and 4 > 3), while
        // 4 to 8 does not, since 4 > 4 fails. One failing axis drops the box.
        for (int axis = 0; axis < 3; ++axis)
            overlaps = overlaps && cropMax[axis] > lo[axis] && hi[axis] > cropMin[axis];
        if (overlaps)
            selected.push_back(i);
    }
    return selected;
}

int JobDispatcher::PeekNext(int& step, int& subvolume) const
{
    if (!hasNextJob())
        return 0;
    step = m_next_job->step;
    subvolume = m_next_job->subvolume;
    return 1;
}

JobDispatcher::job_info JobDispatcher::GetWorkerJobInfo(int worker) const
{
    if (worker < 0 || static_cast<size_t>(worker) >= m_workers.size())
        return job_info{0, 0, 0, 0};
    // After its last job a worker's pointer may stand one past the list.
    const job_info* job = m_workers[worker].job;
    if (!job || job < m_jobs.data() || job >= m_jobs.data() + m_jobs.size())
        return job_info{0, 0, 0, 0};
    return *job;
}

void JobDispatcher::createWorkers(int processes)
{
    m_workers.clear();
    for (int rank = 1; rank < processes; ++rank)
        m_workers.push_back(worker_info{nullptr, rank, 0, m_jobs_per_list, 0, {}});
}

JobListChannel* JobDispatcher::channel()
{
    return m_channel;
}

// Works in two phases: it first moves the reporting worker on by one job, then fills a list for
// every idle worker. A call with a negative index skips the first phase and so can start all
// workers after Initialize.
int JobDispatcher::dispatchToWorkers(int worker)
{
    if (worker >= 0 && static_cast<size_t>(worker) < m_workers.size()) {
        worker_info& w = m_workers[worker];
        if (w.status == 1) {
            if (w.job)
                w.job->state = 2;
            w.position = 0;
            if (!w.jobs.empty() && w.jobs.back() < 0) {
                // Its list ended with the end marker: no list may follow.
                w.status = -1;
            } else {
                w.status = 0;
                // njobs still holds the length of the finished list, so each list finished at high
                // latency makes the next one a job longer: 2, then 3, then 4. A negative threshold
                // turns this growth off.
                if (m_latency_threshold >= 0 && m_latency >= m_latency_threshold)
                    ++w.njobs;
            }
        } else if (w.status == 2) {
            ++w.position;
            if (w.job)
                w.job->state = 2;
            // For the list {4, 5} njobs is 2, so the first report moves the position to 1 and
            // makes 5 the last job. For {4, 5, -1} the second report reaches position 2 and sets 1
            // here, which the marker test below must then replace with -1.
            if (w.njobs == w.position + 1)
                w.status = 1;
            if (static_cast<size_t>(w.position) < w.jobs.size() && w.jobs[w.position] < 0)
                w.status = -1;
            if (w.job)
                ++w.job;
        }
    }

    bool sent = false;
    for (worker_info& w : m_workers) {
        if (w.status != 0)
            continue;
        // Taken before the loop advances m_next_job, so it points at the first job of the new
        // list. The jobs of a list are consecutive, which lets later reports simply step this
        // pointer.
        w.job = m_next_job;
        w.jobs.clear();
        while (static_cast<int32_t>(w.jobs.size()) < w.njobs) {
            if (!hasNextJob()) {
                // A list cut short counts as 2 even with a single job, as in {7, -1}, so that the
                // next report steps onto the marker. With no job left the list is just {-1}: the
                // worker is finished at once, but the list is still sent to end its receive.
                w.status = w.jobs.empty() ? -1 : 2;
                w.jobs.push_back(-1);
                break;
            }
            w.status = w.jobs.empty() ? 1 : 2;
            w.jobs.push_back(m_next_job->id);
            m_next_job->state = 1;
            ++m_next_job;
        }
        w.njobs = static_cast<int32_t>(w.jobs.size());
        if (JobListChannel* c = channel()) {
            c->send(w.rank, w.jobs);
            sent = true;
        }
    }
    // One wait covers all sends of the round. The sent lists live in the worker records, which are
    // refilled only by a later call.
    if (sent)
        channel()->complete();

    int working = 0;
    for (const worker_info& w : m_workers)
        working += w.status != -1 ? 1 : 0;
    return working;
}

int JobDispatcher::receiveNextJob(int& step, int& subvolume)
{
    // Position 0 means that a new list is due. After {5, 6} it returns to 0 and the next call
    // receives; after {5, 6, -1} it stays at 2, so further calls return 0 without receiving. A
    // lone {-1} leaves it at 0, so another call would receive again.
    if (m_list_position == 0) {
        JobListChannel* c = channel();
        m_received = c ? c->receive() : std::vector<int32_t>();
        m_list_length = static_cast<int32_t>(m_received.size());
        m_list_done = 0;
    }
    // An empty list is read as the end marker.
    if (static_cast<size_t>(m_list_position) >= m_received.size() ||
        m_received[m_list_position] < 0)
        return 0;

    const int32_t id = m_received[m_list_position];
    if (static_cast<size_t>(id) < m_jobs.size()) {
        step = m_jobs[id].step;
        subvolume = m_jobs[id].subvolume;
    } else {
        std::fprintf(stderr, "Error. job id %d is not in the job list of %zu jobs.\n", id,
                     m_jobs.size());
        step = -1;
        subvolume = -1;
    }
    if (m_list_position + 1 == m_list_length) {
        m_list_done = 1;
        m_list_position = 0;
    } else {
        ++m_list_position;
        // Looks one entry ahead so that m_list_done is already 1 along with the last real job.
        if (m_received[m_list_position] < 0)
            m_list_done = 1;
    }
    return 1;
}

void JobDispatcher::setWorkerStatus(int worker, int status)
{
    if (worker >= 0 && static_cast<size_t>(worker) < m_workers.size())
        m_workers[worker].status = status;
}

void JobDispatcher::buildJobList(int startStep, int endStep, const std::vector<int>& subvolumes)
{
    m_jobs.clear();
    if (startStep <= endStep && !subvolumes.empty()) {
        int32_t id = 0;
        for (int step = startStep; step <= endStep; ++step) {
            // Steps 3 to 4 with sub-volumes {0, 2} give the ids 0 to 3 to (3, 0), (3, 2), (4, 0)
            // and (4, 2).
            for (int subvolume : subvolumes)
                m_jobs.push_back(job_info{id++, subvolume, step, 0});
            if (step == endStep)
                break; // endStep may be the largest int
        }
    }
    // Set after the last push_back, since growing the vector may move its storage. With no jobs it
    // equals the end of the list, so hasNextJob is false from the start.
    m_next_job = m_jobs.data();
    m_list_position = 0;
}

void JobDispatcher::setListParameters(double latencyThreshold, int jobsPerList)
{
    m_latency_threshold = latencyThreshold;
    // A list must hold at least one job, or workers would get empty lists.
    m_jobs_per_list = jobsPerList < 1 ? 1 : jobsPerList;
}
