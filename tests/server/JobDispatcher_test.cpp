#include "server/JobDispatcher.h"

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
        EXPECT_EQ(job.id, int32_t(i));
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
        EXPECT_TRUE(dispatcher.workers().empty()) << c.name;
    }
}

TEST(JobDispatcher, WholeVolumeTakesEverySubvolumeAndTheListParameters)
{
    JobDispatcher dispatcher;
    // The corners are not read: empty vectors do.
    dispatcher.Initialize(1, 2, 3, {}, {}, 12.5, 4);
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
    std::vector<std::pair<int, int>> walked;
    int step = -1, subvolume = -1;
    while (dispatcher.DispatchNext(0, step, subvolume) == 1)
        walked.emplace_back(step, subvolume);
    EXPECT_EQ(dispatcher.DispatchNext(0, step, subvolume), 0);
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
