/*
 * Moves particle batches from worker processes to process 0, with the role picked by rank. A
 * worker appends each finished job to three parallel buffers and sends them once its job list is
 * done. Process 0 takes in a whole batch, walks it with m_cursor and m_offset, one job per call,
 * and receives again when the cursor reaches the job count. The parts carry no labels, so the
 * sends in collectOnWorker and the receives in receiveClock and receiveBatch must keep the same
 * order and sizes. Batch mode cuts the exchange to the clock and has to be set alike on both
 * sides.
 */
#include "server/JobCollector.h"

#include "lib/core/ValueArray.h"
#include "lib/object/PointObject.h"
#include "server/JobDispatcher.h"
#include "server/synthesis/VariableRange.h"

#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <exception>
#include <string>

namespace {

// The wall clock in milliseconds: seconds · 1000 + microseconds · 0.001.
double clockMs()
{
    // Wall time rather than a steady clock, because the value is compared with one from another
    // host. 2 s and 500000 microseconds give 2500.
    timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<double>(tv.tv_sec) * 1000.0 + static_cast<double>(tv.tv_usec) * 0.001;
}

// Copies the first `count` values of `from` to `to`, zeros where `from`
// ends early.
template <typename T>
void copyValues(T* to, const orvi::ValueArray<T>& from, size_t count)
{
    const size_t n = std::min(count, from.size());
    // The test keeps memcpy away from an empty array's pointer, which may be null. With count 6
    // and 4 source values, 4 are copied and 2 become zero.
    if (n > 0)
        std::memcpy(to, from.pointer(), n * sizeof(T));
    std::fill(to + n, to + count, T(0));
}

} // namespace

JobBatchChannel::~JobBatchChannel() = default;

bool JobBatchChannel::discard(int source, uint64_t bytes)
{
    std::vector<char> scratch;
    try {
        scratch.resize(static_cast<size_t>(bytes));
    } catch (const std::exception&) {
        // Nothing was received in this case, so the part still waits ahead of the sender's later
        // ones.
        return false;
    }
    receive(source, scratch.data(), bytes);
    return true;
}

JobCollector::~JobCollector() = default;

JobBatchChannel* JobCollector::channel()
{
    return m_channel;
}

bool JobCollector::JobCollect(orvi::PointObject* object, VariableRange* range, int* worker)
{
    JobBatchChannel* c = channel();
    if (!c)
        return true;
    if (c->rank() != 0) {
        collectOnWorker(object, range);
        return true;
    }
    return collectOnMaster(object, range, worker);
}

bool JobCollector::reserve(uint64_t values)
{
    try {
        // The vectors' size is the room available, not the fill, which m_nvalues tells. Growing
        // keeps the values of jobs already gathered.
        if (m_coords.size() < values) {
            m_coords.resize(values);
            m_colors.resize(values);
            m_normals.resize(values);
        }
        return true;
    } catch (const std::exception&) {
        // bad_alloc, or length_error beyond what a vector can hold.
        std::fprintf(stderr, "Error. cannot allocate a batch of %llu particle values.\n",
                     static_cast<unsigned long long>(values));
        return false;
    }
}

void JobCollector::collectOnWorker(const orvi::PointObject* object, const VariableRange* range)
{
    const uint64_t n = object ? object->nvertices() : 0;
    std::cerr << "*nvertices: " << n << std::endl;

    if (!m_batch_mode) {
        // A job whose points cannot be kept is carried as a job without any.
        const uint64_t values = 3 * n;
        // Each job adds one count, even with zero points, so that counts and jobs stay matched.
        // Jobs of 100, 0 and 50 points give counts 100, 0 and 50 and 450 values.
        if (values > 0 && reserve(m_nvalues + values)) {
            copyValues(m_coords.data() + m_nvalues, object->coords(), values);
            copyValues(m_colors.data() + m_nvalues, object->colors(), values);
            copyValues(m_normals.data() + m_nvalues, object->normals(), values);
            m_nvalues += values;
            m_counts.push_back(n);
        } else {
            m_counts.push_back(0);
        }
    }

    if (!m_dispatcher || m_dispatcher->listDone() != 1)
        return;
    JobBatchChannel* c = channel();
    const double clock = clockMs();
    // The clock goes first: process 0 accepts it from any worker and learns from it whose batch to
    // receive next.
    c->send(&clock, sizeof clock);
    if (m_batch_mode)
        return;

    const uint64_t jobs = m_counts.size();
    // Both totals precede the arrays because process 0 needs them to size its buffers and
    // receives. Coordinates and normals are sent as floats, colours as one byte a value.
    c->send(&m_nvalues, sizeof m_nvalues);
    c->send(&jobs, sizeof jobs);
    c->send(m_counts.data(), jobs * sizeof(uint64_t));
    c->send(m_coords.data(), m_nvalues * sizeof(float));
    c->send(m_colors.data(), m_nvalues);
    c->send(m_normals.data(), m_nvalues * sizeof(float));
    m_counts.clear();
    m_nvalues = 0;

    // Without ranges from the caller an empty set is sent, because process 0 waits for this part
    // in any case.
    const VariableRange empty;
    const VariableRange& ranges = range ? *range : empty;
    std::vector<char> packed(static_cast<size_t>(ranges.byteSize()));
    ranges.pack(packed.data());
    const uint32_t size = static_cast<uint32_t>(packed.size());
    c->send(&size, sizeof size);
    c->send(packed.data(), size);
}

int JobCollector::receiveClock(int* worker)
{
    double clock = 0.0;
    const auto start = std::chrono::steady_clock::now();
    const int source = channel()->receive(-1, &clock, sizeof clock);
    m_waited_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                             start)
                       .count();
    // The two clocks are of different hosts: a worker ahead counts as no delay.
    const double latency = clockMs() - clock;
    // A clock sent as 1000 and compared at 1012 gives 12; compared at 990 it gives 0.
    if (m_dispatcher)
        m_dispatcher->setLatency(latency > 0.0 ? latency : 0.0);
    // Rank 0 is the collecting process, so rank 3 is worker index 2.
    if (worker)
        *worker = source - 1;
    return source;
}

std::string JobCollector::batchJobNames(int source) const
{
    // The worker sends its batch when its list is done, and gets its next
    // list only once process 0 has handed out the last job of this batch:
    // until then the dispatcher holds the list the batch answers.
    if (!m_dispatcher || source < 1 ||
        static_cast<size_t>(source - 1) >= m_dispatcher->workers().size())
        return std::string();
    const std::vector<JobDispatcher::job_info>& all = m_dispatcher->jobs();
    // The names are a courtesy of a process short of memory: without the
    // memory for them the report goes without.
    try {
        std::string names;
        for (int32_t id : m_dispatcher->workers()[static_cast<size_t>(source - 1)].jobs) {
            // Ids outside the job table are skipped. Two jobs may read " (step 4 sub-volume 1,
            // step 5 sub-volume 3)", where sub-volume 3 has index 2.
            if (id < 0 || static_cast<size_t>(id) >= all.size())
                continue;
            const JobDispatcher::job_info& job = all[static_cast<size_t>(id)];
            names += (names.empty() ? " (step " : ", step ") + std::to_string(job.step) +
                     " sub-volume " + std::to_string(job.subvolume + 1);
        }
        return names.empty() ? names : names + ")";
    } catch (const std::exception&) {
        return std::string();
    }
}

bool JobCollector::receiveBatch(int source, VariableRange* range)
{
    JobBatchChannel* c = channel();
    uint64_t values = 0;
    uint64_t jobs = 0;
    c->receive(source, &values, sizeof values);
    c->receive(source, &jobs, sizeof jobs);
    // A batch that cannot be kept is received all the same and dropped: the
    // worker sends it in any case, and both sides stay in step.
    bool counted = true;
    try {
        m_counts.assign(static_cast<size_t>(jobs), 0);
    } catch (const std::exception&) {
        std::fprintf(stderr, "Error. cannot allocate the counts of a batch of %llu jobs.\n",
                     static_cast<unsigned long long>(jobs));
        counted = false;
    }
    bool kept = false;
    if (counted) {
        c->receive(source, m_counts.data(), jobs * sizeof(uint64_t));
        kept = reserve(values);
    }
    if (kept) {
        c->receive(source, m_coords.data(), values * sizeof(float));
        c->receive(source, m_colors.data(), values);
        c->receive(source, m_normals.data(), values * sizeof(float));
    } else {
        // What the buffers held goes back first, for the parts to drop.
        std::vector<uint64_t>().swap(m_counts);
        // Swapping with a temporary gives up the vector's storage, which clear() would keep, and
        // so leaves more room for the scratch buffers of discard.
        std::vector<float>().swap(m_coords);
        std::vector<uint8_t>().swap(m_colors);
        std::vector<float>().swap(m_normals);
        // The counts need dropping only if they were not received above. The chain then follows
        // the sending order and stops at the first failure.
        bool dropped = counted || c->discard(source, jobs * sizeof(uint64_t));
        dropped = dropped && c->discard(source, values * sizeof(float)) &&
                  c->discard(source, values) && c->discard(source, values * sizeof(float));
        if (!dropped)
            std::fprintf(stderr, "Error. cannot even drop the batch of worker %d.\n", source);
        std::fprintf(stderr,
                     "Error. the batch of worker %d is dropped: its %llu jobs%s come without "
                     "particles.\n",
                     source, static_cast<unsigned long long>(jobs),
                     batchJobNames(source).c_str());
        // m_njobs still takes the real job count, so a dropped batch is handed out over one call
        // per job.
        values = 0;
    }
    m_nvalues = values;
    m_njobs = jobs;
    m_cursor = 0;
    m_offset = 0;

    uint64_t points = 0;
    for (uint64_t count : m_counts)
        points += count;
    if (kept && 3 * points != values)
        std::fprintf(stderr,
                     "Error. a batch of worker %d holds %llu values for %llu points; its jobs "
                     "are cut to the values received.\n",
                     source, static_cast<unsigned long long>(values),
                     static_cast<unsigned long long>(points));

    uint32_t size = 0;
    c->receive(source, &size, sizeof size);
    std::vector<char> packed(size);
    c->receive(source, packed.data(), size);
    VariableRange received;
    // The ranges are received and merged even for a dropped batch. An empty part does not count as
    // malformed.
    if (received.unpack(packed.data(), size) == 0 && size > 0)
        std::fprintf(stderr, "Error. the variable ranges of worker %d are malformed.\n", source);
    else if (range)
        range->merge(received);
    return kept;
}

bool JobCollector::collectOnMaster(orvi::PointObject* object, VariableRange* range, int* worker)
{
    if (m_batch_mode) {
        receiveClock(worker);
        return true;
    }
    // Both are 0 at the start, so the first call receives a batch.
    if (static_cast<uint64_t>(m_cursor) >= m_njobs) {
        const int source = receiveClock(worker);
        m_dropped = !receiveBatch(source, range);
    }
    if (static_cast<uint64_t>(m_cursor) >= m_njobs) {
        // A batch of no jobs: nothing to hand out.
        if (object)
            object->clear();
        return !m_dropped;
    }

    // A dropped batch has no counts: its jobs have no particles.
    const size_t job = static_cast<size_t>(m_cursor);
    const uint64_t n = job < m_counts.size() ? m_counts[job] : 0;
    // m_offset never passes m_nvalues, so the difference cannot wrap. With counts 100 and 50 but
    // only 400 values, the jobs get 300 and 100.
    const uint64_t values = std::min(3 * n, m_nvalues - m_offset);
    const orvi::ValueArray<float> coords(m_coords.data() + m_offset, values);
    const orvi::ValueArray<unsigned char> colors(m_colors.data() + m_offset, values);
    const orvi::ValueArray<float> normals(m_normals.data() + m_offset, values);
    m_offset += values;
    ++m_cursor;
    if (object) {
        object->clear();
        object->setCoords(coords);
        object->setColors(colors);
        object->setNormals(normals);
    }
    // m_dropped stays set until the next batch arrives, so each job of a dropped one returns
    // false.
    return !m_dropped;
}

void test_JobCollector() {}
