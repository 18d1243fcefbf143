/*
 * Runs both ends of the batch transfer in one process, with a queue in place of MPI. Worker
 * collectors go first and queue their parts on a Wire; a collector of rank 0 then takes them off
 * and hands the jobs out one by one. Each collector works with a dispatcher, which tells a worker
 * when its list is done and receives the latency on process 0. The tests fix the order and size of
 * the nine parts, the clock-only batch mode, and what happens when process 0 cannot hold a batch.
 */
#include "server/JobCollector.h"

#include "lib/object/PointObject.h"
#include "server/JobDispatcher.h"
#include "server/synthesis/VariableRange.h"

#include <gtest/gtest.h>

#include <sys/time.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

// The messages between the processes of one test, in sending order.
struct Wire {
    struct Message {
        int source;
        std::string bytes;
        // The part's size when it is larger than the bytes kept for it (a
        // part only to be dropped); 0: the size of `bytes`.
        uint64_t declared = 0;
        // Size checks go by this value, so a part of 2^63 bytes can be on the wire without holding
        // a byte.
        uint64_t size() const { return declared != 0 ? declared : bytes.size(); }
    };
    std::deque<Message> messages;
};

// A process's end of the wire: sends are queued from its rank; a receive
// takes the first message from the source asked for.
class WireChannel : public JobBatchChannel {
public:
    // The ends share one wire by reference, so it has to outlive them.
    WireChannel(Wire& wire, int rank) : m_wire(wire), m_rank(rank) {}
    int rank() const override { return m_rank; }
    void send(const void* data, uint64_t bytes) override
    {
        const char* p = static_cast<const char*>(data);
        // An empty part is queued too and counts as a message. The test on bytes avoids building a
        // string from a null pointer.
        m_wire.messages.push_back({m_rank, bytes > 0 ? std::string(p, bytes) : std::string()});
    }
    int receive(int source, void* data, uint64_t bytes) override
    {
        for (auto it = m_wire.messages.begin(); it != m_wire.messages.end(); ++it) {
            // A negative source takes the first message of anyone; a rank skips the others'
            // messages and leaves them queued in order.
            if (source >= 0 && it->source != source)
                continue;
            EXPECT_EQ(it->size(), bytes) << "a part of another size";
            EXPECT_EQ(it->declared, 0u) << "a part too large to receive";
            // Copies no more than either side holds, so a size mismatch is reported above without
            // running past a buffer.
            const size_t n = std::min<size_t>(bytes, it->bytes.size());
            if (n > 0)
                std::memcpy(data, it->bytes.data(), n);
            // Read before erase, which invalidates the iterator.
            const int from = it->source;
            m_wire.messages.erase(it);
            ++receives;
            return from;
        }
        // With nothing queued the test fails at once, where a blocking receive would hang.
        ADD_FAILURE() << "nothing to receive from " << source;
        return source;
    }
    bool discard(int source, uint64_t bytes) override
    {
        // The part is taken off the wire without memory for it.
        for (auto it = m_wire.messages.begin(); it != m_wire.messages.end(); ++it) {
            if (it->source != source)
                continue;
            EXPECT_EQ(it->size(), bytes) << "a part of another size";
            m_wire.messages.erase(it);
            ++discards;
            return true;
        }
        ADD_FAILURE() << "nothing to drop from " << source;
        return false;
    }
    int receives = 0;
    int discards = 0;

private:
    Wire& m_wire;
    int m_rank;
};

// Hands a worker's dispatcher one job list.
class OneList : public JobListChannel {
public:
    explicit OneList(std::vector<int32_t> list) : m_list(std::move(list)) {}
    // Three processes, so a dispatcher on process 0 has two workers.
    int size() const override { return 3; }
    void send(int, const std::vector<int32_t>&) override {}
    void complete() override {}
    // Gives the same list on each call; the tests take no more jobs than it holds.
    std::vector<int32_t> receive() override { return m_list; }

private:
    std::vector<int32_t> m_list;
};

// n points numbered from `first`: coordinates (i, 2i, 3i), colours (i, 1, 2),
// normals (0, 0, i).
std::unique_ptr<orvi::PointObject> points(int first, int n)
{
    std::vector<float> coords, normals;
    std::vector<unsigned char> colors;
    for (int i = first; i < first + n; ++i) {
        coords.insert(coords.end(), {float(i), 2.0f * i, 3.0f * i});
        colors.insert(colors.end(), {static_cast<unsigned char>(i), 1, 2});
        normals.insert(normals.end(), {0.0f, 0.0f, float(i)});
    }
    return std::make_unique<orvi::PointObject>(orvi::ValueArray<float>(coords),
                                               orvi::ValueArray<unsigned char>(colors),
                                               orvi::ValueArray<float>(normals), 1.0f);
}

std::vector<float> coordsOf(const orvi::PointObject& object)
{
    return std::vector<float>(object.coords().begin(), object.coords().end());
}

// A worker of rank `rank` that does the jobs of one list with the given
// point counts, numbering its points from `first`, with ranges `range`.
void runWorker(Wire& wire, int rank, const std::vector<int>& counts, int first,
               const VariableRange& range, bool batch = false)
{
    // The ids 0, 1, ... index the selection passed to Initialize, which has one entry per job.
    std::vector<int32_t> list;
    for (size_t i = 0; i < counts.size(); ++i)
        list.push_back(static_cast<int32_t>(i));
    OneList lists(list);
    JobDispatcher dispatcher;
    dispatcher.setChannel(&lists);
    dispatcher.Initialize(1, 1, std::vector<int>(counts.size(), 0));
    WireChannel channel(wire, rank);
    JobCollector collector(&dispatcher);
    collector.setChannel(&channel);
    collector.setBatchMode(batch);
    int step = 0, subvolume = 0;
    for (int n : counts) {
        // A job has to be taken before it is collected, because the dispatcher's place in the list
        // tells the collector whether the batch is complete.
        ASSERT_EQ(dispatcher.receiveNextJob(step, subvolume), 1);
        auto object = points(first, n);
        first += n;
        collector.JobCollect(object.get(), const_cast<VariableRange*>(&range), nullptr);
    }
    // With the last job the batch has been sent and the collector emptied, in batch mode as well.
    EXPECT_EQ(collector.values(), 0u);
    EXPECT_TRUE(collector.counts().empty());
}

TEST(JobCollector, WorkerSendsItsBatchWhenItsListIsDone)
{
    Wire wire;
    std::vector<int32_t> list = {0, 1, 2};
    OneList lists(list);
    JobDispatcher dispatcher;
    dispatcher.setChannel(&lists);
    dispatcher.Initialize(1, 1, std::vector<int>{0, 1, 2});
    WireChannel channel(wire, 1);
    JobCollector collector(&dispatcher);
    collector.setChannel(&channel);
    VariableRange range;
    range.setValue("t1_var_c", 2.0f);

    testing::internal::CaptureStderr();
    const int counts[] = {5, 0, 0};
    int step = 0, subvolume = 0;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(dispatcher.receiveNextJob(step, subvolume), 1);
        auto object = points(0, counts[i]);
        collector.JobCollect(object.get(), &range, nullptr);
        // Before the last job the batch only grows: 5 points of 3 coordinates are 15 values, and
        // the empty second job adds a count but no value.
        if (i < 2) {
            EXPECT_TRUE(wire.messages.empty()) << i;
            EXPECT_EQ(collector.values(), 15u);
            EXPECT_EQ(collector.counts().size(), size_t(i + 1));
        }
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "*nvertices: 5\n*nvertices: 0\n*nvertices: 0\n");

    // Clock, V, J, counts, coordinates, colours, normals, S, ranges.
    ASSERT_EQ(wire.messages.size(), 9u);
    // For 5 points in 3 jobs: 3 counts of 8 bytes, 15 floats of 4 bytes for the coordinates and
    // again for the normals, and 15 colour bytes. V and J are 8-byte integers, S is the 4-byte
    // size of the packed ranges.
    const size_t sizes[] = {8, 8, 8, 24, 60, 15, 60, 4, size_t(range.byteSize())};
    for (size_t part = 0; part < 9; ++part) {
        EXPECT_EQ(wire.messages[part].source, 1);
        EXPECT_EQ(wire.messages[part].bytes.size(), sizes[part]) << part;
    }
    uint64_t v = 0, j = 0;
    std::memcpy(&v, wire.messages[1].bytes.data(), 8);
    std::memcpy(&j, wire.messages[2].bytes.data(), 8);
    EXPECT_EQ(v, 15u);
    EXPECT_EQ(j, 3u);
    double clock = 0;
    std::memcpy(&clock, wire.messages[0].bytes.data(), 8);
    timeval tv;
    gettimeofday(&tv, nullptr);
    // The clock is in milliseconds since the epoch; a minute of leeway covers the time between
    // sending and this check.
    EXPECT_NEAR(clock, tv.tv_sec * 1000.0 + tv.tv_usec * 0.001, 60000.0);
    // The batch is empty again.
    EXPECT_EQ(collector.values(), 0u);
    EXPECT_TRUE(collector.counts().empty());
}

TEST(JobCollector, ProcessZeroHandsOutABatchJobByJob)
{
    Wire wire;
    VariableRange first, second;
    first.setValue("t1_var_c", 2.0f);
    first.setValue("t1_var_c", 5.0f);
    second.setValue("t1_var_c", -1.0f);
    second.setValue("t2_var_o", 7.0f);
    // Queued first, rank 2's batch is also taken first, although rank 1 has the lower number.
    runWorker(wire, 2, {5, 0, 0}, 0, first);
    runWorker(wire, 1, {2}, 100, second);

    JobDispatcher dispatcher;
    // A negative start value, so that the check for 0 or more shows that JobCollect set the
    // latency.
    dispatcher.setLatency(-5.0);
    WireChannel channel(wire, 0);
    JobCollector collector(&dispatcher);
    collector.setChannel(&channel);
    VariableRange accumulated;

    // worker -7: left unchanged.
    struct Expected {
        int worker;
        int firstPoint;
        size_t points;
        // Running total of the channel: one batch is nine parts, so it stays at 9 for the jobs
        // served from memory and reaches 18 with the second batch.
        int receives;
    };
    // Worker 2's batch came first: its three jobs, with no receive between
    // them, then worker 1's.
    const Expected expected[] = {{1, 0, 5, 9}, {-7, 0, 0, 9}, {-7, 0, 0, 9}, {0, 100, 2, 18}};
    for (const Expected& e : expected) {
        orvi::PointObject object;
        // Reset for each call, so -7 afterwards means that JobCollect did not write it.
        int worker = -7;
        collector.JobCollect(&object, &accumulated, &worker);
        EXPECT_EQ(channel.receives, e.receives);
        EXPECT_EQ(worker, e.worker);
        ASSERT_EQ(object.nvertices(), e.points);
        EXPECT_EQ(coordsOf(object), coordsOf(*points(e.firstPoint, int(e.points))));
        EXPECT_EQ(object.ncolors(), e.points);
        EXPECT_EQ(object.nnormals(), e.points);
        if (e.points > 0) {
            // The last normal's z is the number of the last point: 4 for worker 2's first job, 101
            // for worker 1's.
            EXPECT_EQ(object.normals()[3 * e.points - 1], float(e.firstPoint + e.points - 1));
        }
    }
    EXPECT_TRUE(wire.messages.empty());
    EXPECT_GE(dispatcher.latency(), 0.0);
    EXPECT_LT(dispatcher.latency(), 60000.0);
    // Both batches' ranges are merged.
    EXPECT_EQ(accumulated.min("t1_var_c"), -1.0f);
    EXPECT_EQ(accumulated.max("t1_var_c"), 5.0f);
    EXPECT_EQ(accumulated.max("t2_var_o"), 7.0f);
}

TEST(JobCollector, BatchWithoutPointsHandsOutEmptyJobs)
{
    Wire wire;
    runWorker(wire, 1, {0, 0}, 0, VariableRange());
    ASSERT_EQ(wire.messages.size(), 9u);
    // Parts 4 to 6 are coordinates, colours and normals. They are sent even when empty, so process
    // 0 can ask for the same nine parts.
    for (size_t part = 4; part < 7; ++part)
        EXPECT_TRUE(wire.messages[part].bytes.empty()) << part;

    JobDispatcher dispatcher;
    WireChannel channel(wire, 0);
    JobCollector collector(&dispatcher);
    collector.setChannel(&channel);
    VariableRange accumulated;
    for (int call = 0; call < 2; ++call) {
        auto object = points(0, 3); // its points are replaced
        collector.JobCollect(object.get(), &accumulated, nullptr);
        EXPECT_EQ(object->nvertices(), 0u) << call;
    }
    EXPECT_EQ(channel.receives, 9);
    // 16 bytes is the size of a range without values: merging an empty range added nothing.
    EXPECT_EQ(accumulated.byteSize(), 16u);
}

TEST(JobCollector, BatchModeCarriesTheClockOnly)
{
    Wire wire;
    testing::internal::CaptureStderr();
    // Two jobs make one message of 8 bytes; their points are counted on stderr but not sent.
    runWorker(wire, 2, {4, 1}, 0, VariableRange(), true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "*nvertices: 4\n*nvertices: 1\n");
    ASSERT_EQ(wire.messages.size(), 1u);
    EXPECT_EQ(wire.messages[0].bytes.size(), 8u);
    // A worker whose clock runs an hour ahead.
    timeval tv;
    gettimeofday(&tv, nullptr);
    // An hour is 3600e3 milliseconds. The plain difference of the clocks would be about minus one
    // hour, which the last check expects as 0.
    const double ahead = tv.tv_sec * 1000.0 + 3600e3;
    wire.messages.push_back({1, std::string(reinterpret_cast<const char*>(&ahead), 8)});

    JobDispatcher dispatcher;
    WireChannel channel(wire, 0);
    JobCollector collector(&dispatcher);
    collector.setChannel(&channel);
    collector.setBatchMode(true);
    auto object = points(0, 2);
    VariableRange accumulated;
    accumulated.setValue("kept", 1.0f);
    int worker = -1;
    collector.JobCollect(object.get(), &accumulated, &worker);
    EXPECT_EQ(worker, 1);
    EXPECT_GE(dispatcher.latency(), 0.0);
    EXPECT_EQ(object->nvertices(), 2u);
    // In this mode the caller's object and ranges stay as they were: the size is still that of
    // "kept" alone, 16 + 34 bytes.
    EXPECT_EQ(accumulated.byteSize(), 16u + 2 * (4 + 13));

    // Set to 99 first, so the 0 below must come from JobCollect.
    dispatcher.setLatency(99.0);
    collector.JobCollect(object.get(), &accumulated, &worker);
    EXPECT_EQ(worker, 0);
    EXPECT_EQ(dispatcher.latency(), 0.0) << "never negative";
    EXPECT_TRUE(wire.messages.empty());
}

// A batch whose arrays (or counts) process 0 cannot hold: it is received and
// dropped, each of its jobs comes without particles and says so, named by
// the list the worker answers, and the next batch is received as ever: the
// processes stay in step.
TEST(JobCollector, ProcessZeroDropsABatchItCannotHold)
{
    const auto u64 = [](uint64_t value) {
        return std::string(reinterpret_cast<const char*>(&value), sizeof value);
    };
    VariableRange range;
    range.setValue("t1_var_c", 3.0f);
    std::vector<char> packed(static_cast<size_t>(range.byteSize()));
    // The ranges of the batch to be dropped are real, since process 0 still merges them.
    range.pack(packed.data());
    const uint32_t packedSize = static_cast<uint32_t>(packed.size());
    const double clock = 0.0;
    struct Case {
        const char* name;
        // Counts single coordinates, not points: 2^61 floats would take 2^63 bytes.
        uint64_t values;
        uint64_t jobs;
        std::string report;
    };
    // Beyond what a vector can hold (refused before any allocation), and
    // more than any memory: the address sanitizer ends the program on such
    // an allocation instead of failing it.
    const Case cases[] = {
        {"arrays of 2^61 values", uint64_t(1) << 61, 2,
         "Error. cannot allocate a batch of 2305843009213693952 particle values.\n"},
        {"counts of 2^60 jobs", 0, uint64_t(1) << 60,
         "Error. cannot allocate the counts of a batch of 1152921504606846976 jobs.\n"},
        {"arrays of 2^40 values", uint64_t(1) << 40, 2,
         "Error. cannot allocate a batch of 1099511627776 particle values.\n"},
    };
    for (const Case& c : cases) {
#if defined(__SANITIZE_ADDRESS__)
        if (c.values == uint64_t(1) << 40)
            continue;
#endif
        Wire wire;
        // Clock, V, J, counts, coordinates, colours, normals, S, ranges.
        const bool counted = c.jobs < 1000;
        wire.messages.push_back({1, std::string(reinterpret_cast<const char*>(&clock), 8)});
        wire.messages.push_back({1, u64(c.values)});
        wire.messages.push_back({1, u64(c.jobs)});
        // Two jobs get a real counts part of 16 bytes. For 2^60 jobs the part would be 2^63 bytes
        // and exists only as a declared size.
        if (counted) {
            std::string counts;
            for (uint64_t j = 0; j < c.jobs; ++j)
                counts += u64(c.values / 3 / c.jobs);
            wire.messages.push_back({1, counts});
        } else {
            wire.messages.push_back({1, "", 8 * c.jobs});
        }
        // Coordinates, colours and normals take 4, 1 and 4 bytes per value. In the case with 0
        // values they are ordinary empty parts.
        for (uint64_t bytes : {4 * c.values, c.values, 4 * c.values})
            wire.messages.push_back({1, "", bytes});
        wire.messages.push_back(
            {1, std::string(reinterpret_cast<const char*>(&packedSize), sizeof packedSize)});
        wire.messages.push_back({1, std::string(packed.data(), packed.size())});
        // Queued behind the batch to be dropped: it arrives whole only if process 0 takes exactly
        // the parts of the first one.
        runWorker(wire, 2, {3}, 10, VariableRange());

        // Process 0 sent worker 1 (rank 1) sub-volumes 0 and 1 of step 4,
        // and worker 2 sub-volume 2: the report names the dropped ones.
        OneList lists({});
        JobDispatcher dispatcher;
        dispatcher.setChannel(&lists);
        dispatcher.Initialize(4, 4, 3, {}, {}, -1.0, 2);
        // The dispatcher must have handed out the lists before the collector can name the lost
        // jobs. Ids count from 0, the report from 1: ids 0 and 1 appear as sub-volumes 1 and 2.
        dispatcher.dispatchToWorkers(-1);
        WireChannel channel(wire, 0);
        JobCollector collector(&dispatcher);
        collector.setChannel(&channel);
        VariableRange accumulated;
        testing::internal::CaptureStderr();
        // 2^60 jobs cannot be gone through, so two calls stand for them.
        const uint64_t dropped = std::min<uint64_t>(c.jobs, 2);
        for (uint64_t job = 0; job < dropped; ++job) {
            // Starts with three points, so that 0 afterwards shows they were removed.
            auto object = points(0, 3);
            EXPECT_FALSE(collector.JobCollect(object.get(), &accumulated, nullptr)) << c.name;
            EXPECT_EQ(object->nvertices(), 0u) << c.name;
        }
        const std::string report = testing::internal::GetCapturedStderr();
        // Compared after both calls: the failed allocation and the dropped batch are reported once
        // per batch, not once per job.
        EXPECT_EQ(report, c.report + "Error. the batch of worker 1 is dropped: its " +
                              std::to_string(c.jobs) +
                              " jobs (step 4 sub-volume 1, step 4 sub-volume 2) come without "
                              "particles.\n")
            << c.name;
        // The three arrays are discarded; counts that cannot be held are the fourth part.
        EXPECT_EQ(channel.discards, counted ? 3 : 4) << c.name;
        EXPECT_EQ(accumulated.max("t1_var_c"), 3.0f) << "the ranges still count: " << c.name;
        // Here worker 1's batch still has 2^60 - 2 jobs to hand out, so worker 2's would not come
        // next.
        if (!counted)
            continue;
        // Worker 2's batch comes next, whole.
        orvi::PointObject object;
        EXPECT_TRUE(collector.JobCollect(&object, &accumulated, nullptr)) << c.name;
        EXPECT_EQ(coordsOf(object), coordsOf(*points(10, 3))) << c.name;
        EXPECT_TRUE(wire.messages.empty()) << c.name;
    }
}

} // namespace
