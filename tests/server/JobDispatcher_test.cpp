/*
 * Checks how a JobDispatcher turns a request into a list of (step, sub-volume) jobs and how that
 * list is then handed out. Initialize builds the list and has to come before any dispatch; where
 * there are workers, the channel is set before it. With one process, PeekNext and DispatchNext
 * walk the list directly. With several, dispatchToWorkers sends lists of job ids through a channel
 * and tracks job and worker states, while receiveNextJob, on the receiving side, turns such ids
 * back into jobs. RecordingChannel replaces the transport, so both sides run inside a single test
 * process.
 */
#include "server/JobDispatcher.h"

#include "DispatchScenarios.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

namespace {

using V3 = orvi::Vector3<float>;

// (step, sub-volume) of every job, checking ids and states on the way.
std::vector<std::pair<int, int>> jobsOf(const JobDispatcher& dispatcher)
{
    std::vector<std::pair<int, int>> out;
    for (size_t i = 0; i < dispatcher.jobs().size(); ++i) {
        const JobDispatcher::job_info& job = dispatcher.jobs()[i];
        // The id equals the index in the list. Lists sent to workers carry bare ids, so a worker
        // finds the right job only if this holds.
        EXPECT_EQ(job.id, int32_t(i));
        // State 0 is a job not handed out yet, so this helper fits only a dispatcher that has
        // dispatched nothing to workers since Initialize.
        EXPECT_EQ(job.state, 0);
        out.emplace_back(job.step, job.subvolume);
    }
    return out;
}

// Sub-volume i spans (i, 0, 0) to (i + 1, 1, 1): four in a row along x.
std::vector<V3> rowMin(int n)
{
    std::vector<V3> out;
    for (int i = 0; i < n; ++i)
        out.emplace_back(float(i), 0.0f, 0.0f);
    return out;
}
// Upper corners, paired by index with rowMin. Box 1 ends at x = 2, exactly where box 2 begins, so
// neighbours share a face; the touching cases of the crop test depend on that.
std::vector<V3> rowMax(int n)
{
    std::vector<V3> out;
    for (int i = 0; i < n; ++i)
        out.emplace_back(float(i + 1), 1.0f, 1.0f);
    return out;
}

TEST(JobDispatcher, JobListRunsStepsOuterAndSubvolumesInner)
{
    using Jobs = std::vector<std::pair<int, int>>;
    struct Case {
        const char* name;
        int start, end;
        std::vector<int> subvolumes;
        Jobs jobs;
    };
    // Sub-volumes keep the order given, {4, 1}, and are not sorted. An end before the start gives
    // no job and is still a success. In the last case the end is the largest int: a loop that
    // counts an int step until it exceeds the end would overflow there.
    const Case cases[] = {
        {"one step", 5, 5, {0, 1, 2}, {{5, 0}, {5, 1}, {5, 2}}},
        {"two steps, given order", 2, 3, {4, 1}, {{2, 4}, {2, 1}, {3, 4}, {3, 1}}},
        {"steps backwards", 3, 2, {0, 1}, {}},
        {"no sub-volume", 1, 4, {}, {}},
        {"last int step", std::numeric_limits<int>::max(), std::numeric_limits<int>::max(),
         {7}, {{std::numeric_limits<int>::max(), 7}}},
    };
    for (const Case& c : cases) {
        JobDispatcher dispatcher;
        EXPECT_EQ(dispatcher.Initialize(c.start, c.end, c.subvolumes), 0) << c.name;
        EXPECT_EQ(jobsOf(dispatcher), c.jobs) << c.name;
        // No channel was set, so there is nobody to send to and the worker table stays empty.
        EXPECT_TRUE(dispatcher.workers().empty()) << c.name;
    }
}

TEST(JobDispatcher, WholeVolumeTakesEverySubvolumeAndTheListParameters)
{
    JobDispatcher dispatcher;
    // The corners are not read: empty vectors do.
    dispatcher.Initialize(1, 2, 3, {}, {}, 12.5, 4);
    // Three sub-volumes over steps 1 and 2 make six jobs, with the sub-volumes numbered from 0.
    EXPECT_EQ(jobsOf(dispatcher),
              (std::vector<std::pair<int, int>>{{1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1}, {2, 2}}));
    EXPECT_EQ(dispatcher.latencyThreshold(), 12.5);
    EXPECT_EQ(dispatcher.jobsPerList(), 4);

    // A new request replaces the whole list.
    dispatcher.Initialize(7, 7, 0, {}, {}, -1.0, 1);
    EXPECT_TRUE(dispatcher.jobs().empty());
    EXPECT_EQ(dispatcher.latencyThreshold(), -1.0);
}

TEST(JobDispatcher, JobsPerListBelowOneBecomesOne)
{
    // A list length below one would give lists that carry no job, so it is raised to 1. Both forms
    // of the call, without and with a crop box, have to do this.
    for (int n : {0, -1, std::numeric_limits<int>::min()}) {
        JobDispatcher dispatcher;
        dispatcher.Initialize(1, 1, 2, {}, {}, -1.0, n);
        EXPECT_EQ(dispatcher.jobsPerList(), 1) << n;
        dispatcher.Initialize(1, 1, 2, rowMin(2), rowMax(2), -1.0, n, V3(0, 0, 0), V3(1, 1, 1));
        EXPECT_EQ(dispatcher.jobsPerList(), 1) << n;
    }
}

TEST(JobDispatcher, CropBoxSelectsOverlappingSubvolumesOnly)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        V3 lo, hi;
        std::vector<int> selected;
    };
    // The expected selections follow from strict comparisons on each axis: box min < crop max and
    // crop min < box max. A crop from x = 1 to 2 takes box 1 alone, since box 0 ends at 1 and box
    // 2 starts at 2. A slab of no thickness at y = 0.5 still counts, as 0 < 0.5 < 1. Comparisons
    // with NaN are false, so a NaN corner selects nothing; a test phrased as a rejection would let
    // it through.
    const Case cases[] = {
        {"inside one", {1.25f, 0.25f, 0.25f}, {1.75f, 0.75f, 0.75f}, {1}},
        {"across two", {0.5f, 0.5f, 0.5f}, {1.5f, 2.0f, 2.0f}, {0, 1}},
        {"everything", {-10, -10, -10}, {10, 10, 10}, {0, 1, 2, 3}},
        {"exactly one box", {2, 0, 0}, {3, 1, 1}, {2}},
        {"touches faces x = 1 and x = 2", {1, 0, 0}, {2, 1, 1}, {1}},
        {"touching the top face only", {0, 1, 0}, {4, 2, 1}, {}},
        {"touching the last face only", {4, 0, 0}, {5, 1, 1}, {}},
        {"outside all", {10, 10, 10}, {11, 11, 11}, {}},
        {"a flat slab inside", {0.5f, 0.5f, 0}, {3.5f, 0.5f, 1}, {0, 1, 2, 3}},
        {"inverted box", {3, 1, 1}, {1, 0, 0}, {}},
        {"NaN corner", {nan, 0, 0}, {4, 1, 1}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JobDispatcher::SelectSubvolumes(4, rowMin(4), rowMax(4), c.lo, c.hi), c.selected)
            << c.name;

        // The same box goes through Initialize, to show that the job list and selected() agree
        // with the static selection. With the single step 3, the number of jobs equals the number
        // of selected sub-volumes.
        JobDispatcher dispatcher;
        dispatcher.Initialize(3, 3, 4, rowMin(4), rowMax(4), -1.0, 1, c.lo, c.hi);
        EXPECT_EQ(dispatcher.selected(), int32_t(c.selected.size())) << c.name;
        std::vector<std::pair<int, int>> expected;
        for (int s : c.selected)
            expected.emplace_back(3, s);
        EXPECT_EQ(jobsOf(dispatcher), expected) << c.name;
    }
}

TEST(JobDispatcher, CropSelectionStaysWithinTheCount)
{
    // The box covers the whole row, so only the count and the lengths of the corner vectors limit
    // the result. With a count of 6, three lower and four upper corners, the shortest wins and
    // boxes 0 to 2 are selected.
    const V3 lo(-10, -10, -10), hi(10, 10, 10);
    EXPECT_TRUE(JobDispatcher::SelectSubvolumes(0, rowMin(4), rowMax(4), lo, hi).empty());
    EXPECT_TRUE(JobDispatcher::SelectSubvolumes(-3, rowMin(4), rowMax(4), lo, hi).empty());
    EXPECT_EQ(JobDispatcher::SelectSubvolumes(2, rowMin(4), rowMax(4), lo, hi),
              (std::vector<int>{0, 1}));
    // A count beyond the corners given selects only the boxes that exist.
    EXPECT_EQ(JobDispatcher::SelectSubvolumes(6, rowMin(3), rowMax(4), lo, hi),
              (std::vector<int>{0, 1, 2}));
}

TEST(JobDispatcher, SingleProcessWalksTheListInOrder)
{
    JobDispatcher dispatcher;
    dispatcher.Initialize(5, 5, 3, {}, {}, -1.0, 1);
    testing::internal::CaptureStderr();
    std::vector<std::pair<int, int>> walked, peeked;
    int step = -1, subvolume = -1;
    // A peek names the job the next dispatch takes, and takes nothing.
    for (int ahead_step = -1, ahead = -1; dispatcher.PeekNext(ahead_step, ahead) == 1;) {
        peeked.emplace_back(ahead_step, ahead);
        // A second peek must succeed as well: peeking does not move the position in the list, only
        // DispatchNext does.
        ASSERT_EQ(dispatcher.PeekNext(ahead_step, ahead), 1);
        ASSERT_EQ(dispatcher.DispatchNext(0, step, subvolume), 1);
        walked.emplace_back(step, subvolume);
    }
    // The end is stable: asking again gives 0 again, and each such call logs its own line. The
    // captured text holds three jobs and two empty answers, so peeking logs nothing.
    EXPECT_EQ(dispatcher.DispatchNext(0, step, subvolume), 0);
    EXPECT_EQ(dispatcher.DispatchNext(0, step, subvolume), 0);
    EXPECT_EQ(peeked, walked);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Dispatched Job 5 0 \nDispatched Job 5 1 \nDispatched Job 5 2 \n"
              "Dispatched No Job \nDispatched No Job \n");
    EXPECT_EQ(walked, (std::vector<std::pair<int, int>>{{5, 0}, {5, 1}, {5, 2}}));

    // An empty selection has no job at all.
    dispatcher.Initialize(5, 5, 4, rowMin(4), rowMax(4), -1.0, 1, V3(9, 9, 9), V3(10, 10, 10));
    testing::internal::CaptureStderr();
    EXPECT_EQ(dispatcher.DispatchNext(0, step, subvolume), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Dispatched No Job \n");
}

} // namespace

namespace {

// Stands in for the layer that moves job lists: records every list sent and
// every completion; hands out queued lists to a receiving worker.
class RecordingChannel : public JobListChannel {
public:
    explicit RecordingChannel(int size) : m_size(size) {}
    // Counts the dispatching process too: a size of 3 means two workers.
    int size() const override { return m_size; }
    void send(int rank, const std::vector<int32_t>& list) override
    {
        sent.emplace_back(rank, list);
        ++pending;
    }
    void complete() override
    {
        ++completions;
        pending = 0;
    }
    std::vector<int32_t> receive() override
    {
        ++receives;
        // An empty queue gives an empty list at once instead of waiting, so a test cannot hang
        // here.
        if (queued.empty())
            return {};
        std::vector<int32_t> list = queued.front();
        queued.erase(queued.begin());
        return list;
    }

    std::vector<std::pair<int, std::vector<int32_t>>> sent;
    std::vector<std::vector<int32_t>> queued;
    // Lists sent since the last complete(). Zero after a dispatch shows that complete() came after
    // the final send, not between two sends.
    int pending = 0;
    int completions = 0;
    int receives = 0;

private:
    int m_size;
};

TEST(JobDispatcher, DispatchStateMachine)
{
    // One dispatcher lives through all calls of a scenario, so each expected result builds on the
    // state left by the calls before it.
    for (const DispatchScenario& s : DispatchScenarios()) {
        RecordingChannel channel(s.processes);
        JobDispatcher dispatcher;
        dispatcher.setChannel(&channel);
        dispatcher.Initialize(4, 4, s.jobs, {}, {}, s.threshold, s.jobsPerList);
        ASSERT_EQ(dispatcher.workers().size(), size_t(s.processes - 1)) << s.name;
        for (size_t i = 0; i < s.calls.size(); ++i) {
            const DispatchCall& c = s.calls[i];
            const std::string what = std::string(s.name) + ", call " + std::to_string(i);
            if (c.batch)
                dispatcher.setWorkerStatus(c.worker, 1);
            // The latency is set by hand before each call, which keeps the expected results
            // independent of real timing.
            dispatcher.setLatency(c.latency);
            channel.sent.clear();
            const int completions = channel.completions;
            EXPECT_EQ(dispatcher.dispatchToWorkers(c.worker), c.result) << what;
            EXPECT_EQ(channel.sent, c.sent) << what;
            // Every list sent is complete when the call returns.
            EXPECT_EQ(channel.pending, 0) << what;
            // However many lists a call sends, it completes them together once; a call that sends
            // nothing must not call complete() at all.
            EXPECT_EQ(channel.completions, completions + (c.sent.empty() ? 0 : 1)) << what;
            std::vector<int> statuses;
            // The statuses of all workers are compared, so a change to a worker other than the one
            // named in the call shows up too.
            for (const JobDispatcher::worker_info& w : dispatcher.workers())
                statuses.push_back(w.status);
            EXPECT_EQ(statuses, c.statuses) << what;
        }
    }
}

TEST(JobDispatcher, JobStatesAndTheWorkersCurrentJob)
{
    RecordingChannel channel(2);
    JobDispatcher dispatcher;
    dispatcher.setChannel(&channel);
    dispatcher.Initialize(4, 4, 3, {}, {}, -1.0, 2);
    auto states = [&] {
        std::vector<int> out;
        for (const JobDispatcher::job_info& job : dispatcher.jobs())
            out.push_back(job.state);
        return out;
    };
    EXPECT_EQ(dispatcher.GetWorkerJobInfo(0).id, 0);
    // The argument -1 names no worker: no job is reported as finished, and the call only sends the
    // first list.
    dispatcher.dispatchToWorkers(-1); // [0, 1]
    EXPECT_EQ(states(), (std::vector<int>{1, 1, 0}));
    EXPECT_EQ(dispatcher.GetWorkerJobInfo(0).subvolume, 0);
    // The worker still holds job 1 of its list, so job 0 becomes 2 (done) and its current job
    // moves on, while job 2 stays at 0.
    dispatcher.dispatchToWorkers(0); // job 0 done
    EXPECT_EQ(states(), (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(dispatcher.GetWorkerJobInfo(0).subvolume, 1);
    // Only job 2 is left for a list of two, so the free place is filled with -1.
    dispatcher.dispatchToWorkers(0); // job 1 done, [2, -1] sent
    EXPECT_EQ(states(), (std::vector<int>{2, 2, 1}));
    EXPECT_EQ(dispatcher.GetWorkerJobInfo(0).subvolume, 2);
    EXPECT_EQ(dispatcher.dispatchToWorkers(0), 0); // job 2 done: finished
    EXPECT_EQ(states(), (std::vector<int>{2, 2, 2}));
    // Past its last job the worker has no current job; no index, none either.
    EXPECT_EQ(dispatcher.GetWorkerJobInfo(0).step, 0);
    EXPECT_EQ(dispatcher.GetWorkerJobInfo(5).step, 0);
    EXPECT_EQ(dispatcher.GetWorkerJobInfo(-1).step, 0);
}

TEST(JobDispatcher, WorkerTakesItsJobsFromTheReceivedLists)
{
    RecordingChannel channel(3);
    // With steps 6 to 7 and sub-volumes {5, 8}, ids 0 to 3 stand for (6, 5), (6, 8), (7, 5) and
    // (7, 8). An entry of -1 ends the work.
    channel.queued = {{0, 1, -1}, {2}, {3, 99}, {-1}};
    JobDispatcher dispatcher;
    dispatcher.setChannel(&channel);
    dispatcher.Initialize(6, 7, std::vector<int>{5, 8});

    struct Expected {
        int result, step, subvolume, listDone, receives;
    };
    const Expected expected[] = {
        {1, 6, 5, 0, 1},   // first of [0, 1, -1]
        {1, 6, 8, 1, 1},   // the marker follows: the list is done
        {0, -9, -9, 1, 1}, // the marker, nothing received
        {0, -9, -9, 1, 1},
    };
    testing::internal::CaptureStderr();
    for (const Expected& e : expected) {
        // The value -9 occurs in no job, so finding it afterwards proves that a call returning 0
        // left both outputs alone.
        int step = -9, subvolume = -9;
        EXPECT_EQ(dispatcher.receiveNextJob(step, subvolume), e.result);
        EXPECT_EQ(step, e.step);
        EXPECT_EQ(subvolume, e.subvolume);
        EXPECT_EQ(dispatcher.listDone(), e.listDone);
        EXPECT_EQ(channel.receives, e.receives);
    }

    // The next request starts with a new list.
    dispatcher.Initialize(6, 7, std::vector<int>{5, 8});
    // Without the restart the worker would stay on the -1 of the first list and keep giving 0. The
    // receive counts go on from 1 because the channel is the same. The unknown id 99 gives 1 with
    // step -1, since a 0 would read as the end of the work.
    const Expected next[] = {
        {1, 7, 5, 1, 2},   // [2]: done after its only job
        {1, 7, 8, 0, 3},   // [3, 99]
        {1, -1, -1, 1, 3}, // 99 is no job: reported, a job of no particles
        {0, -9, -9, 0, 4}, // [-1]
    };
    for (const Expected& e : next) {
        int step = -9, subvolume = -9;
        EXPECT_EQ(dispatcher.receiveNextJob(step, subvolume), e.result);
        EXPECT_EQ(step, e.step);
        EXPECT_EQ(subvolume, e.subvolume);
        EXPECT_EQ(dispatcher.listDone(), e.listDone);
        EXPECT_EQ(channel.receives, e.receives);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("job id 99"), std::string::npos) << err;
}

} // namespace
