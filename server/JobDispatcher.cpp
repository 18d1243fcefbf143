#include "server/JobDispatcher.h"

#include <utility>

JobDispatcher::JobDispatcher()
    : m_next_job(nullptr),
      m_list_position(0),
      m_jobs_per_list(1),
      m_list_length(0),
      m_latency(0.0),
      m_latency_threshold(-1.0),
      m_list_done(0),
      m_selected(0)
{
}

JobDispatcher::~JobDispatcher() = default;

int JobDispatcher::Initialize(int startStep, int endStep, int count,
                              std::vector<orvi::Vector3<float>> /*minCorners*/,
                              std::vector<orvi::Vector3<float>> /*maxCorners*/,
                              double latencyThreshold, int jobsPerList)
{
    setListParameters(latencyThreshold, jobsPerList);
    std::vector<int> all;
    for (int i = 0; i < count; ++i)
        all.push_back(i);
    return Initialize(startStep, endStep, std::move(all));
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
        if (static_cast<size_t>(i) >= minCorners.size() || static_cast<size_t>(i) >= maxCorners.size())
            break;
        const orvi::Vector3<float>& lo = minCorners[i];
        const orvi::Vector3<float>& hi = maxCorners[i];
        bool overlaps = true;
        for (int axis = 0; axis < 3; ++axis)
            overlaps = overlaps && cropMax[axis] > lo[axis] && hi[axis] > cropMin[axis];
        if (overlaps)
            selected.push_back(i);
    }
    return selected;
}

JobDispatcher::job_info JobDispatcher::GetWorkerJobInfo(int worker) const
{
    if (worker < 0 || static_cast<size_t>(worker) >= m_workers.size() || !m_workers[worker].job)
        return job_info{0, 0, 0, 0};
    return *m_workers[worker].job;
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
            for (int subvolume : subvolumes)
                m_jobs.push_back(job_info{id++, subvolume, step, 0});
            if (step == endStep)
                break; // endStep may be the largest int
        }
    }
    m_next_job = m_jobs.data();
    m_list_position = 0;
}

void JobDispatcher::setListParameters(double latencyThreshold, int jobsPerList)
{
    m_latency_threshold = latencyThreshold;
    // A list must hold at least one job, or workers would get empty lists.
    m_jobs_per_list = jobsPerList < 1 ? 1 : jobsPerList;
}
