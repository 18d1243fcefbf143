// Process 0's side of a particle request: the first reply with the number of
// sub-volumes, one particle reply per finished job, shuffled as the request
// asks, and the final reply with the summed histograms and the level.
#include "server/ServerRole.h"

#include "lib/object/PointObject.h"
#include "server/Argument.h"
#include "server/FilterInfo.h"
#include "server/HistogramSum.h"
#include "server/ParticleTransferClientMessage.h"
#include "server/ParticleTransferServerMessage.h"
#include "server/ParticleTransferUtils.h"
#include "server/PointShuffle.h"
#include "server/Profiler.h"
#include "server/RequestChecks.h"
#include "server/RequestSetup.h"
#include "server/ServerWarning.h"
#include "server/synthesis/VariableRange.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <iostream>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

namespace {

using orvi::visclient::Profiler;

// The particle arrays of one reply: the sent object's own arrays when they
// hold one value per particle and no thinning is needed, else packed copies.
class ReplyArrays {
public:
    void attach(const orvi::PointObject& object, uint64_t count, uint64_t stride,
                vexo::ParticleTransferServerMessage& reply)
    {
        const uint64_t n = object.nvertices();
        const bool direct = stride == 1 && object.normals().size() == 3 * n &&
                            object.colors().size() == 3 * n;
        if (direct) {
            reply.positions = const_cast<float*>(object.coords().pointer());
            reply.normals = const_cast<float*>(object.normals().pointer());
            reply.colors = const_cast<unsigned char*>(object.colors().pointer());
            return;
        }
        m_positions.assign(3 * count, 0.0f);
        m_normals.assign(3 * count, 0.0f);
        m_colors.assign(3 * count, 255);
        const float* coords = object.coords().pointer();
        const size_t normals = object.normals().size();
        const size_t colors = object.colors().size();
        for (uint64_t i = 0; i < count; ++i) {
            const uint64_t j = i * stride;
            for (int c = 0; c < 3; ++c) {
                m_positions[3 * i + c] = coords[3 * j + c];
                if (normals == 3 * n)
                    m_normals[3 * i + c] = object.normals()[3 * j + c];
                // One colour for all points, or one per point.
                if (colors == 3 * n)
                    m_colors[3 * i + c] = object.colors()[3 * j + c];
                else if (colors == 3)
                    m_colors[3 * i + c] = object.colors()[c];
            }
        }
        reply.positions = m_positions.data();
        reply.normals = m_normals.data();
        reply.colors = m_colors.data();
    }

private:
    std::vector<float> m_positions;
    std::vector<float> m_normals;
    std::vector<unsigned char> m_colors;
};

// The object to send for a job of `n` particles, by the request's transfer
// parameter and shuffle method: the job itself when nothing is shuffled
// (no copy is made then), else a new object made by the shuffle.
std::unique_ptr<orvi::PointObject> shuffledObject(orvi::PointShuffle& shuffle,
                                                  orvi::PointObject& job, size_t n,
                                                  const vexo::ParticleTransferClientMessage& request,
                                                  int32_t k, bool& isJob)
{
    isJob = true;
    const int32_t trans = request.transParam;
    const char method = request.shuffleMethod;
    if (n == 0 || (trans != 0 && trans != 1) || (trans == 0 && method == 'n'))
        return nullptr;
    if (method != 'r' && method != 's' && method != 'o')
        return nullptr;

    if (trans == 1)
        std::cout << "Divided Transfer" << std::endl;
    if (k == 1 && method != 'r') {
        // An interleave of one part keeps the input order: the job itself is
        // what it would make. Its timer still gets its (empty) span.
        const char* timer = method == 's' ? "shuffle(single)" : "shuffle(OpenMP)";
        orvi::visclient::Profiler::get().start(timer);
        orvi::visclient::Profiler::get().end(timer);
        return nullptr;
    }
    shuffle.setPointObject(&job);
    if (method == 'r')
        shuffle.shuffleWithRandom();
    else if (method == 's')
        shuffle.shuffleWithSingle(k);
    else
        shuffle.shuffleWithOpenMP(k);

    isJob = false;
    if (trans == 0)
        return std::unique_ptr<orvi::PointObject>(shuffle.getAbstractPointObject(k));
    // Only the part the viewer asked for is built.
    return std::unique_ptr<orvi::PointObject>(
        shuffle.getDetailedPointObject(k, request.levelIndex));
}

// One job's reply and what it points to, kept until its send is done; the
// send runs on a thread of its own (or at once, without a thread to spare).
class JobSlot {
public:
    orvi::PointObject job;
    std::unique_ptr<orvi::PointObject> shuffled;
    ReplyArrays arrays;
    vexo::ParticleTransferServerMessage reply;
    int32_t generated = 0;
    int32_t sentCount = 0;

    JobSlot() = default;
    JobSlot(const JobSlot&) = delete;
    JobSlot& operator=(const JobSlot&) = delete;
    ~JobSlot()
    {
        if (m_send.valid())
            m_send.wait();
    }

    /// A fresh job, the shuffled copy dropped; the slot must not be sending.
    void clear()
    {
        job = orvi::PointObject();
        shuffled.reset();
    }

    /// Starts sending `reply` unless an earlier send failed.
    void start(ReplySender& sender, bool sendable)
    {
        auto send = [this, &sender, sendable]() -> std::pair<bool, double> {
            const auto from = std::chrono::steady_clock::now();
            // After a failed send the request runs to its end without sending;
            // the next receive then ends the service.
            const bool sent = sendable && sender.send(reply);
            const std::chrono::duration<double, std::milli> took =
                std::chrono::steady_clock::now() - from;
            return {sent || !sendable, took.count()};
        };
        try {
            m_send = std::async(std::launch::async, send);
        } catch (const std::system_error&) {
            std::promise<std::pair<bool, double>> done;
            done.set_value(send());
            m_send = done.get_future();
        }
    }

    /// Waits for the send; clears `sendable` when it failed. The milliseconds
    /// it took.
    double wait(bool& sendable)
    {
        const std::pair<bool, double> result = m_send.get();
        if (!result.first)
            sendable = false;
        return result.second;
    }

private:
    std::future<std::pair<bool, double>> m_send;
};

} // namespace

bool RunParticleRequest(ServerObjects& objects, WorkerLink& link,
                        vexo::ParticleTransferClientMessage& request,
                        vexo::ParticleTransferServerMessage& reply, ReplySender& sender,
                        bool withJobs)
{
    const FilterInfo& index = objects.index;
    Profiler& profiler = Profiler::get();
    profiler.init();

    reply.setStatus(vexo::ParticleTransferUtils::StatusParticles);
    reply.timeStep = request.step;
    reply.levelIndex = request.levelIndex;
    reply.repeatLevel = request.repeatLevel;

    bool sendable = true;
    auto send = [&]() {
        reply.messageSize = static_cast<int32_t>(reply.byteSize());
        // After a failed send the request runs to its end without sending;
        // the next receive then ends the service.
        if (sendable && !sender.send(reply))
            sendable = false;
    };

    // Parts of a divided transfer run from 0 to k - 1; a level index outside
    // names no part, and every job reply is empty.
    const int32_t k = std::max(request.repeatLevel, 1);
    const bool levelOutside =
        request.transParam == 1 && (request.levelIndex < 0 || request.levelIndex >= k);
    if (withJobs && levelOutside)
        SERVER_WARNING("Level index %d is outside [0, %d); the job replies carry no "
                       "particles.",
                       request.levelIndex, k);

    // A request before the first full request has no settings of its own:
    // it samples nothing, and its final reply carries the start-up level.
    RequestSettings settings =
        withJobs ? ApplyParticleRequest(objects.argument, request)
                 : RequestSettings(objects.argument, objects.argument.samplingMethod);
    if (withJobs) {
        link.beginParticles(objects, request, settings);
        reply.numberOfSubvolumes =
            BuildJobList(objects.dispatcher, settings, index, request.step, request.step);
        settings.samplingStep = SamplingStepOf(index);
        settings.subpixelLevel = link.subpixelLevel(objects, settings);
    } else {
        reply.numberOfSubvolumes = 0;
    }

    VariableRange accumulator;
    reply.numberOfParticles = 0;
    reply.histogramFlag = 0;
    reply.positions = nullptr;
    reply.normals = nullptr;
    reply.colors = nullptr;
    send();

    std::vector<uint64_t> colorSums(HistogramValues, 0);
    std::vector<uint64_t> opacitySums(HistogramValues, 0);
    // One shuffle serves every job: its copies keep their memory from one job
    // to the next, so a job is shuffled only once the one before is sent.
    orvi::PointShuffle shuffle;
    // Each job's reply is sent on a thread of its own while the next job is
    // generated; the replies go out one at a time in job order, and each
    // profile row is written once its job is sent.
    JobSlot slots[2];
    JobSlot* inFlight = nullptr;
    auto finishInFlight = [&]() {
        if (!inFlight)
            return;
        const double ms = inFlight->wait(sendable);
        profiler.set("generated points", inFlight->generated);
        profiler.set("send points", inFlight->sentCount);
        profiler.setTime("communication", ms);
        profiler.writeToTerminal();
        profiler.writeToCSV(request.step, "./profile.csv");
        inFlight = nullptr;
    };

    for (int next = 0; withJobs; next = 1 - next) {
        JobSlot& slot = slots[next];
        slot.clear();
        const bool more = link.nextJob(objects, request, settings, slot.job, accumulator,
                                       colorSums.data(), opacitySums.data());
        finishInFlight();
        if (!more)
            break;
        const size_t n = slot.job.nvertices();
        slot.generated = static_cast<int32_t>(n);

        bool isJob = true;
        slot.shuffled =
            levelOutside ? nullptr : shuffledObject(shuffle, slot.job, n, request, k, isJob);
        const orvi::PointObject* sent = isJob ? &slot.job : slot.shuffled.get();
        uint64_t m = levelOutside || !sent ? 0 : sent->nvertices();

        // The final reply, too, carries the ranges of the last job.
        reply.varRange = accumulator;
        vexo::ParticleTransferServerMessage& message = slot.reply;
        message = reply;
        message.numberOfParticles = 0;
        const uint64_t limit = MaxParticlesPerReply(message.byteSize());
        const uint64_t stride = ThinningStride(m, limit);
        if (stride > 1) {
            SERVER_WARNING("A job of %llu particles does not fit one reply; sending every "
                           "%llu-th.",
                           static_cast<unsigned long long>(m),
                           static_cast<unsigned long long>(stride));
            m = (m + stride - 1) / stride;
        }
        slot.sentCount = static_cast<int32_t>(m);
        message.numberOfParticles = static_cast<int32_t>(m);
        message.positions = nullptr;
        message.normals = nullptr;
        message.colors = nullptr;
        if (m > 0)
            slot.arrays.attach(*sent, m, stride, message);
        message.messageSize = static_cast<int32_t>(message.byteSize());
        slot.start(sender, sendable);
        inFlight = &slot;
    }
    finishInFlight();

    if (withJobs)
        link.endParticles(objects, colorSums.data(), opacitySums.data());

    uint64_t colorCounts[HistogramTables];
    uint64_t opacityCounts[HistogramTables];
    reply.numberOfHistograms = static_cast<int32_t>(HistogramTables);
    reply.colorHistograms.assign(HistogramTables, nullptr);
    reply.opacityHistograms.assign(HistogramTables, nullptr);
    for (size_t t = 0; t < HistogramTables; ++t) {
        colorCounts[t] = HistogramBins;
        opacityCounts[t] = HistogramBins;
        reply.colorHistograms[t] = colorSums.data() + HistogramBins * t;
        reply.opacityHistograms[t] = opacitySums.data() + HistogramBins * t;
    }
    reply.colorBinCounts = colorCounts;
    reply.opacityBinCounts = opacityCounts;
    reply.histogramFlag = 1;
    reply.subpixelLevel = static_cast<int32_t>(settings.subpixelLevel);
    reply.numberOfParticles = 0;
    send();

    reply.colorHistograms.clear();
    reply.opacityHistograms.clear();
    reply.colorBinCounts = nullptr;
    reply.opacityBinCounts = nullptr;
    reply.numberOfHistograms = 0;
    reply.histogramFlag = 0;
    return sendable;
}
