// The MPI build's job dispatch and subpixel level, run by mpirun on three
// processes: process 0 hands out job lists, the two workers take their jobs
// and report each one back; every process computes the same subpixel level.
#include "tests/support/MpiTestSupport.h"
#include "lib/core/Camera.h"
#include "server/Argument.h"
#include "server/RequestSettings.h"
#include "lib/object/PointObject.h"
#include "server/FilterInfo.h"
#include "server/JobCollector.h"
#include "server/JobDispatcher.h"
#include "server/synthesis/VariableRange.h"
#include "server/SubpixelLevel.h"

#include "DispatchScenarios.h"

#include <gtest/gtest.h>
#include <mpi.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// Tag of a worker's job reports. The recorded lists travel under kReportTag + 1, so a receive that
// waits for a report from any source cannot take a list message instead.
constexpr int kReportTag = 11;

using testsupport::worldRank;
using testsupport::worldSize;

// One request: process 0 dispatches until no worker is left, reporting each
// job a worker finishes; a worker reports every job it takes. Returns, on
// process 0, the job ids in the order they were done (step · 100 +
// sub-volume), gathered from all workers.
std::vector<int> runRequest(int jobs, int jobsPerList, double threshold)
{
    // Each rank builds its own dispatcher from the same arguments. Start and end step are both 3,
    // so job s is sub-volume s of step 3 and comes back as 3 * 100 + s, for instance 302 for s =
    // 2.
    JobDispatcher dispatcher;
    dispatcher.Initialize(3, 3, jobs, {}, {}, threshold, jobsPerList);
    std::vector<int> done;
    if (worldRank() == 0) {
        int step = 0, subvolume = 0;
        // Worker -1 says that nobody has reported yet: the call hands out the first lists and
        // returns how many workers are still busy. Without jobs it sends only end markers and
        // returns 0, so the loop is skipped.
        int working = dispatcher.DispatchNext(-1, step, subvolume);
        while (working > 0) {
            int job[2];
            MPI_Status status;
            MPI_Recv(job, 2, MPI_INT, MPI_ANY_SOURCE, kReportTag, MPI_COMM_WORLD, &status);
            done.push_back(job[0] * 100 + job[1]);
            // A latency of 0.0 reaches a threshold of 0.0 and makes the next list grow; a
            // threshold of -1.0 keeps the lists at their given length.
            dispatcher.setLatency(0.0);
            // Ranks count process 0, worker indices do not: rank 2 is worker 1.
            working = dispatcher.DispatchNext(status.MPI_SOURCE - 1, step, subvolume);
        }
    } else {
        int step = -1, subvolume = -1;
        // On a worker the call yields one job at a time and returns 1 while it has one; a -1 in a
        // list ends the loop.
        while (dispatcher.DispatchNext(0, step, subvolume) == 1) {
            int job[2] = {step, subvolume};
            MPI_Send(job, 2, MPI_INT, 0, kReportTag, MPI_COMM_WORLD);
        }
    }
    MPI_Barrier(MPI_COMM_WORLD);
    return done;
}

TEST(DispatchMpi, EveryJobIsDoneOnceWhateverTheListSizes)
{
    ASSERT_EQ(worldSize(), 3);
    // With 0 or 1 jobs at least one worker gets no work, 5 jobs do not divide evenly into lists of
    // 2 or 3, and 16 take several rounds.
    for (int jobs : {0, 1, 2, 5, 16}) {
        for (int perList : {1, 2, 3}) {
            for (double threshold : {-1.0, 0.0}) {
                std::vector<int> done = runRequest(jobs, perList, threshold);
                if (worldRank() != 0)
                    continue;
                // Reports arrive in whatever order the workers finish. After sorting, a lost job
                // shows as a gap and a job done twice as a repeated id.
                std::sort(done.begin(), done.end());
                std::vector<int> all;
                for (int s = 0; s < jobs; ++s)
                    all.push_back(300 + s);
                EXPECT_EQ(done, all) << jobs << " jobs, " << perList << " per list, threshold "
                                     << threshold;
            }
        }
    }
}

// The build's own MPI channel, recording what passes through it: the lists
// process 0 sends (rank, ids), and the lists a worker receives.
class RecordingMpiChannel : public JobListChannel {
public:
    int size() const override { return m_mpi->size(); }
    void send(int rank, const std::vector<int32_t>& list) override
    {
        sent.emplace_back(rank, list);
        m_mpi->send(rank, list);
    }
    void complete() override { m_mpi->complete(); }
    std::vector<int32_t> receive() override
    {
        received.push_back(m_mpi->receive());
        return received.back();
    }

    // One class plays both roles: process 0 fills sent, a worker fills received, and the scenario
    // test compares the two at the end.
    DispatchLists sent;
    std::vector<std::vector<int32_t>> received;

private:
    JobListChannel* m_mpi = DefaultJobListChannel();
};

// A worker's lists, sent to process 0 as their count, then each list's
// length and ids.
void sendLists(const std::vector<std::vector<int32_t>>& lists)
{
    // The lists [0, 1] and [-1] travel as five messages: 2, then 2 and 0 1, then 1 and -1. MPI
    // keeps the order of messages with one sender and tag, so receiveLists has to ask for them in
    // this sequence.
    int count = static_cast<int>(lists.size());
    MPI_Send(&count, 1, MPI_INT, 0, kReportTag + 1, MPI_COMM_WORLD);
    for (const std::vector<int32_t>& list : lists) {
        int length = static_cast<int>(list.size());
        MPI_Send(&length, 1, MPI_INT, 0, kReportTag + 1, MPI_COMM_WORLD);
        MPI_Send(list.data(), length, MPI_INT, 0, kReportTag + 1, MPI_COMM_WORLD);
    }
}

// Counterpart of sendLists on process 0. It blocks until the given rank has left its job loop, so
// that rank must have been given its end of work before.
std::vector<std::vector<int32_t>> receiveLists(int rank)
{
    int count = 0;
    MPI_Recv(&count, 1, MPI_INT, rank, kReportTag + 1, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    std::vector<std::vector<int32_t>> lists(static_cast<size_t>(count));
    for (std::vector<int32_t>& list : lists) {
        int length = 0;
        MPI_Recv(&length, 1, MPI_INT, rank, kReportTag + 1, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        list.resize(static_cast<size_t>(length));
        MPI_Recv(list.data(), length, MPI_INT, rank, kReportTag + 1, MPI_COMM_WORLD,
                 MPI_STATUS_IGNORE);
    }
    return lists;
}

// The state machine's cases for this number of ranks, with real lists:
// process 0 makes the table's calls, taking each report from the worker the
// call names (a working one reports a job, in batch mode a list); then it
// dispatches until every worker has finished. Every worker's lists, as it
// received them, equal those process 0 sent it.
TEST(DispatchMpi, ScenariosMoveTheirListsBetweenRanks)
{
    // Counts the scenarios that fit the number of ranks, so that the test cannot pass without
    // having run one. Three ranks match six scenarios of the table.
    int ran = 0;
    for (const DispatchScenario& s : DispatchScenarios()) {
        if (s.processes != worldSize())
            continue;
        ++ran;
        // Taken over the whole scenario, because the first call of a batch scenario has the flag
        // unset and workers do not follow single calls. The ranks read the same table and so agree
        // on how often a worker reports.
        const bool batch = std::any_of(s.calls.begin(), s.calls.end(),
                                       [](const DispatchCall& c) { return c.batch; });
        RecordingMpiChannel channel;
        JobDispatcher dispatcher;
        dispatcher.setChannel(&channel);
        dispatcher.Initialize(4, 4, s.jobs, {}, {}, s.threshold, s.jobsPerList);
        int step = 0, subvolume = 0;
        if (worldRank() == 0) {
            // Takes a report only from a worker that has one to send, at status 1 or 2. For worker
            // -1, for 7 (out of range with two workers) or for one at status -1 no message comes,
            // and the receive would block for ever.
            auto report = [&](int worker) {
                const auto& workers = dispatcher.workers();
                if (worker < 0 || static_cast<size_t>(worker) >= workers.size() ||
                    (workers[worker].status != 1 && workers[worker].status != 2))
                    return false;
                int job[2];
                MPI_Recv(job, 2, MPI_INT, worker + 1, kReportTag, MPI_COMM_WORLD,
                         MPI_STATUS_IGNORE);
                return true;
            };
            int working = 0;
            for (size_t i = 0; i < s.calls.size(); ++i) {
                const DispatchCall& c = s.calls[i];
                const std::string what = std::string(s.name) + ", call " + std::to_string(i);
                report(c.worker);
                // One report covers a whole list here. Given [0, 1, 2] the worker stands at 2;
                // setting it to 1 makes the next DispatchNext take the list as finished instead of
                // expecting two more reports.
                if (c.batch)
                    dispatcher.setWorkerStatus(c.worker, 1);
                dispatcher.setLatency(c.latency);
                // Lists before this index belong to earlier calls. If call 0 sent two lists, call
                // 1 is compared from index 2 on.
                const size_t before = channel.sent.size();
                working = dispatcher.DispatchNext(c.worker, step, subvolume);
                EXPECT_EQ(working, c.result) << what;
                EXPECT_EQ(DispatchLists(channel.sent.begin() + static_cast<long>(before),
                                        channel.sent.end()),
                          c.sent)
                    << what;
                std::vector<int> statuses;
                for (const JobDispatcher::worker_info& w : dispatcher.workers())
                    statuses.push_back(w.status);
                EXPECT_EQ(statuses, c.statuses) << what;
            }
            // A table may stop while a worker is still busy, as the one with idle and unknown
            // workers does with result 1. Its report has to be answered, or that worker would wait
            // for a list for ever and not reach sendLists.
            while (working > 0) {
                int job[2];
                MPI_Status status;
                MPI_Recv(job, 2, MPI_INT, MPI_ANY_SOURCE, kReportTag, MPI_COMM_WORLD, &status);
                if (batch)
                    dispatcher.setWorkerStatus(status.MPI_SOURCE - 1, 1);
                dispatcher.setLatency(0.0);
                working = dispatcher.DispatchNext(status.MPI_SOURCE - 1, step, subvolume);
            }
            for (int rank = 1; rank < worldSize(); ++rank) {
                std::vector<std::vector<int32_t>> sent;
                for (const auto& list : channel.sent)
                    if (list.first == rank)
                        sent.push_back(list.second);
                EXPECT_EQ(receiveLists(rank), sent) << s.name << ", rank " << rank;
            }
        } else {
            while (dispatcher.DispatchNext(0, step, subvolume) == 1) {
                // In batch mode just the last job of a list is reported: for [0, 1, 2] the worker
                // stays silent after 0 and 1. Further reports would be messages that process 0
                // does not expect.
                if (batch && dispatcher.listDone() != 1)
                    continue;
                int job[2] = {step, subvolume};
                MPI_Send(job, 2, MPI_INT, 0, kReportTag, MPI_COMM_WORLD);
            }
            sendLists(channel.received);
        }
        MPI_Barrier(MPI_COMM_WORLD);
    }
    EXPECT_GT(ran, 0);
}

// Sub-volume v's job has v mod 4 points, point p at (v, p, rank of the
// worker that made it).
std::unique_ptr<orvi::PointObject> jobPoints(int subvolume)
{
    std::vector<float> coords, normals;
    std::vector<unsigned char> colors;
    // Sub-volume 6 gives the points (6, 0, rank) and (6, 1, rank); sub-volumes 0, 4 and 8 give
    // none, which brings empty jobs into the batches.
    for (int p = 0; p < subvolume % 4; ++p) {
        coords.insert(coords.end(), {float(subvolume), float(p), float(worldRank())});
        normals.insert(normals.end(), {0, 0, 1});
        colors.insert(colors.end(), {static_cast<unsigned char>(subvolume), 0, 0});
    }
    return std::make_unique<orvi::PointObject>(orvi::ValueArray<float>(coords),
                                               orvi::ValueArray<unsigned char>(colors),
                                               orvi::ValueArray<float>(normals), 1.0f);
}

// Pieces of 1 << 30 bytes (the build's own channel) and of 5 bytes, which
// cut every part of more than 5 bytes into several messages.
TEST(DispatchMpi, CollectedBatchesCarryEveryJobToProcessZero)
{
    std::unique_ptr<JobBatchChannel> small(NewMpiJobBatchChannel(5));
    for (JobBatchChannel* channel : {DefaultJobBatchChannel(), small.get()}) {
        for (int perList : {1, 3}) {
            for (double threshold : {-1.0, 0.0}) {
                const int jobs = 11;
                JobDispatcher dispatcher;
                dispatcher.Initialize(2, 2, jobs, {}, {}, threshold, perList);
                // The collector follows the dispatcher's place in the current list: a worker holds
                // its points back until the list is done and then sends them as one batch.
                JobCollector collector(&dispatcher);
                collector.setChannel(channel);
                int step = 0, subvolume = 0;
                if (worldRank() == 0) {
                    VariableRange accumulated;
                    std::vector<int> seen(jobs, 0);
                    // Within a batch the collector leaves the worker index as it was.
                    int worker = -1;
                    int working = dispatcher.DispatchNext(-1, step, subvolume);
                    while (working > 0) {
                        orvi::PointObject object;
                        // Only the first job of a batch waits for messages, the others come from
                        // the batch already received. So worker lives outside the loop and still
                        // names the sender when DispatchNext is called for them.
                        collector.JobCollect(&object, &accumulated, &worker);
                        EXPECT_GE(worker, 0);
                        // A job is recognised by its points; empty ones by count.
                        if (object.nvertices() > 0) {
                            const int v = static_cast<int>(object.coords()[0]);
                            EXPECT_EQ(object.nvertices(), size_t(v % 4));
                            EXPECT_EQ(object.coords()[2], float(worker + 1));
                            EXPECT_EQ(object.colors()[0], v);
                            ++seen[v];
                        } else {
                            // An empty object does not tell its sub-volume, so the three such jobs
                            // are counted together under 0.
                            ++seen[0];
                        }
                        working = dispatcher.DispatchNext(worker, step, subvolume);
                    }
                    // Sub-volumes 0, 4 and 8 have no points.
                    for (int v = 0; v < jobs; ++v)
                        EXPECT_EQ(seen[v], v == 0 ? 3 : v % 4 == 0 ? 0 : 1) << v;
                    // The first dispatch gives both workers a list, so the ranges of ranks 1 and 2
                    // must both have been merged.
                    EXPECT_EQ(accumulated.min("made by"), 1.0f);
                    EXPECT_EQ(accumulated.max("made by"), 2.0f);
                } else {
                    VariableRange range;
                    range.setValue("made by", float(worldRank()));
                    while (dispatcher.DispatchNext(0, step, subvolume) == 1) {
                        auto object = jobPoints(subvolume);
                        testing::internal::CaptureStderr();
                        collector.JobCollect(object.get(), &range, nullptr);
                        testing::internal::GetCapturedStderr();
                    }
                }
                MPI_Barrier(MPI_COMM_WORLD);
            }
        }
    }
}

// A part process 0 drops goes in the same pieces as one it keeps: the part
// after it arrives whole, from every worker.
TEST(DispatchMpi, DroppedPartsKeepTheProcessesInStep)
{
    std::unique_ptr<JobBatchChannel> small(NewMpiJobBatchChannel(5));
    for (JobBatchChannel* channel : {DefaultJobBatchChannel(), small.get()}) {
        int processes = 1;
        MPI_Comm_size(MPI_COMM_WORLD, &processes);
        if (worldRank() == 0) {
            for (int worker = 1; worker < processes; ++worker) {
                // The sizes must match what the worker sends: 23 bytes in pieces of 5 are five
                // messages, 5 + 5 + 5 + 5 + 3. One left over would be taken for the start of the
                // next part.
                EXPECT_TRUE(channel->discard(worker, 23));
                EXPECT_TRUE(channel->discard(worker, 0));
                uint64_t after = 0;
                channel->receive(worker, &after, sizeof after);
                EXPECT_EQ(after, 1000u + worker);
            }
        } else {
            const std::string dropped(23, 'x');
            channel->send(dropped.data(), dropped.size());
            channel->send(nullptr, 0);
            const uint64_t after = 1000u + static_cast<uint64_t>(worldRank());
            channel->send(&after, sizeof after);
        }
        MPI_Barrier(MPI_COMM_WORLD);
    }
}

TEST(DispatchMpi, SubpixelLevelIsSharedAndEqualsOneProcesssCount)
{
    std::string dir;
    // Only process 0 writes the data. The others learn the directory by broadcast and read the
    // same files, so the ranks need a common file system.
    if (worldRank() == 0) {
        std::string pattern = testing::TempDir() + "/dispatchmpiXXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        const char* python = std::getenv("ORVI_PYTHON");
        const std::string command = std::string(python ? python : "/usr/bin/python3") + " " +
                                    ORVI_TEST_SOURCE_DIR "/tests/server/gen_octants.py " + dir;
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    // The other ranks' strings are still empty: they need the length to make room before the
    // characters arrive.
    int length = static_cast<int>(dir.size());
    MPI_Bcast(&length, 1, MPI_INT, 0, MPI_COMM_WORLD);
    dir.resize(static_cast<size_t>(length));
    MPI_Bcast(dir.data(), length, MPI_CHAR, 0, MPI_COMM_WORLD);

    char name[] = "dravo_server_mpi";
    char* argv[] = {name, nullptr};
    const Argument record(1, argv);
    RequestSettings settings(record, record.samplingMethod);
    settings.dataSetPrefix = dir + "/box";
    settings.samplingStep = 0.4f;
    FilterInfo index;
    ASSERT_EQ(index.LoadPFI(settings.dataSetPrefix + ".pfi"), 0);
    orvi::Camera camera(false);
    camera.setWindowSize(620, 620);

    // The counts of one process, every sub-volume imported here.
    float value = 0.0f;
    // Only sub-volume 0 writes value; the others pass nullptr and just add to the total. Each rank
    // sums the whole data set alone, as the reference for the shared calculation.
    double total = SubvolumeCellVolume(settings, index, 0, camera, &value);
    for (int i = 1; i < index.numberOfSubvolumes; ++i)
        total += SubvolumeCellVolume(settings, index, i, camera, nullptr);

    for (int32_t limit : {1000, 2000000, 9000000, 2000000000}) {
        settings.particleLimit = limit;
        const size_t level = CalculateSubpixelLevel(settings, index, camera);
        EXPECT_EQ(level, SubpixelLevelFromVolume(limit, value, total)) << limit;
        // One slot per rank, for exactly three processes. The level is copied to unsigned long to
        // agree with MPI_UNSIGNED_LONG, and the gather fills the array on process 0 only.
        unsigned long levels[3] = {};
        const unsigned long mine = level;
        MPI_Gather(&mine, 1, MPI_UNSIGNED_LONG, levels, 1, MPI_UNSIGNED_LONG, 0, MPI_COMM_WORLD);
        if (worldRank() == 0) {
            EXPECT_EQ(levels[1], levels[0]) << limit;
            EXPECT_EQ(levels[2], levels[0]) << limit;
        }
    }
    // No rank may still be reading the files when process 0 removes them.
    MPI_Barrier(MPI_COMM_WORLD);
    if (worldRank() == 0)
        std::filesystem::remove_all(dir);
}

} // namespace

// MPI has to be running before the tests, which call it, and the result is fetched before
// MPI_Finalize to become the exit code.
int main(int argc, char** argv)
{
    MPI_Init(&argc, &argv);
    testing::InitGoogleTest(&argc, argv);
    const int failed = testsupport::runAllTestsOnEveryRank();
    MPI_Finalize();
    return failed;
}
