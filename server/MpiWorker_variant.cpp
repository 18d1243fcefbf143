/*
 * Carries particle requests between process 0 and the worker ranks over MPI_COMM_WORLD. Process 0
 * broadcasts a size and then the packed request, draws jobs from the dispatcher while collecting
 * finished batches, and finally reduces the histograms. A worker mirrors this in one loop:
 * receive, load the index, build the job list, generate and answer each job, reduce. The
 * collective calls pair up by their order alone, so a broadcast or reduction added, dropped or
 * moved on one side needs the same change on the other, or the ranks block or mix up their data.
 */
#include "server/MpiWorker.h"

#ifdef ORVI_WITH_MPI

#include "lib/core/Camera.h"
#include "lib/object/PointObject.h"
#include "server/FilterInfo.h"
#include "server/HistogramSum.h"
#include "server/JobCollector.h"
#include "server/JobDispatcher.h"
#include "server/ParticleTransferClientMessage.h"
#include "server/PointObjectCreator.h"
#include "server/RequestSetup.h"
#include "server/RequestSettings.h"
#include "server/SubpixelLevel.h"
#include "server/synthesis/TransferFunctionSynthesizer.h"
#include "server/synthesis/VariableRange.h"
#include "server/TransferFunctionSynthesizerCreator.h"

#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <vector>

static_assert(sizeof(unsigned long) == sizeof(uint64_t),
              "the histogram reductions send uint64_t as MPI_UNSIGNED_LONG");

namespace {

// Both sides sum the histograms in the same two calls, colour first.
void reduceHistograms(uint64_t* color, uint64_t* opacity)
{
    // In place, so each array is the rank's own contribution before the call and the total over
    // the ranks after it. Every rank has to come here once per particle request, since the call
    // cannot complete while one is absent.
    MPI_Allreduce(MPI_IN_PLACE, color, static_cast<int>(HistogramValues), MPI_UNSIGNED_LONG,
                  MPI_SUM, MPI_COMM_WORLD);
    MPI_Allreduce(MPI_IN_PLACE, opacity, static_cast<int>(HistogramValues), MPI_UNSIGNED_LONG,
                  MPI_SUM, MPI_COMM_WORLD);
}

} // namespace

MpiWorkerLink::MpiWorkerLink(JobDispatcher& dispatcher)
    : m_collector(new JobCollector(&dispatcher)),
      m_worker(0),
      m_collect_ms(0.0),
      m_waited_at_begin_ms(0.0)
{
}

// Defined here because the header only forward-declares JobCollector, and unique_ptr needs the
// complete type to delete it.
MpiWorkerLink::~MpiWorkerLink() = default;

void MpiWorkerLink::broadcastRequest(vexo::ParticleTransferClientMessage& request)
{
    // The full form carries everything a worker needs, so that a worker
    // also follows a re-opened data set and a request without parameters.
    vexo::ParticleTransferClientMessage full = request;
    // The form has to be set before byteSize and pack, so that the size sent and the bytes written
    // both belong to the full form.
    full.initParam = 1;
    full.messageSize = static_cast<int32_t>(full.byteSize());
    int size = full.messageSize;
    std::vector<char> bytes(static_cast<size_t>(size));
    full.pack(bytes.data());
    // The workers cannot know the length beforehand, so it travels first and lets them allocate
    // the buffer for the second broadcast.
    MPI_Bcast(&size, 1, MPI_INT, 0, MPI_COMM_WORLD);
    MPI_Bcast(bytes.data(), size, MPI_BYTE, 0, MPI_COMM_WORLD);

    // A camera does not survive its byte form bit for bit: process 0 takes
    // the same bytes as the workers, then keeps its own kind and size.
    const int32_t kind = request.initParam;
    const int32_t messageSize = request.messageSize;
    request.unpack(bytes.data(), bytes.size());
    request.initParam = kind;
    request.messageSize = messageSize;
}

void MpiWorkerLink::broadcastEnd()
{
    // No byte count is negative, so -1 cannot be taken for a request. A worker leaves its loop on
    // it without joining a second broadcast, which is why no bytes follow.
    int size = -1;
    MPI_Bcast(&size, 1, MPI_INT, 0, MPI_COMM_WORLD);
}

void MpiWorkerLink::beginParticles(ServerObjects&, vexo::ParticleTransferClientMessage&,
                                   RequestSettings&)
{
    m_collect_ms = 0.0;
    // The collector's wait total is not reset between requests, so its present value is noted and
    // endParticles takes the difference.
    m_waited_at_begin_ms = m_collector->waitedMs();
}

size_t MpiWorkerLink::subpixelLevel(ServerObjects& objects, const RequestSettings& settings)
{
    return CalculateSubpixelLevel(settings, objects.index, objects.camera, &m_volumes, false);
}

bool MpiWorkerLink::nextJob(ServerObjects& objects, vexo::ParticleTransferClientMessage&,
                            const RequestSettings&, orvi::PointObject& job, VariableRange& ranges,
                            uint64_t*, uint64_t*)
{
    int step = 0;
    int subvolume = 0;
    // m_worker goes in as the worker whose batch came last, and JobCollect below writes the next
    // one back, so dispatch follows the order of the answers. The step and subvolume are not
    // needed here; the particles arrive through the collector.
    if (objects.dispatcher.DispatchNext(m_worker, step, subvolume) == 0)
        return false;
    const auto start = std::chrono::steady_clock::now();
    m_collector->JobCollect(&job, &ranges, &m_worker);
    m_collect_ms +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
    return true;
}

void MpiWorkerLink::endParticles(ServerObjects&, uint64_t* color, uint64_t* opacity)
{
    // With 200 ms spent in JobCollect and a wait total that rose from 500 to 620 ms, 120 ms were
    // waiting and 80 ms are printed.
    const double waited = m_collector->waitedMs() - m_waited_at_begin_ms;
    std::cout << "collect time : " << m_collect_ms - waited << "[ms]" << std::endl;
    // Process 0 generated nothing, so whatever the arrays still hold would be added to the
    // workers' counts if it were not cleared before the in-place sum.
    std::fill(color, color + HistogramValues, 0);
    std::fill(opacity, opacity + HistogramValues, 0);
    reduceHistograms(color, opacity);
}

void RunWorker(ServerObjects& objects, int rank)
{
    FilterInfo& index = objects.index;
    orvi::Camera camera(true);
    vexo::ParticleTransferClientMessage request;
    request.camera = &camera;
    PointObjectCreator creator;
    // The creator holds a pointer to the same index that LoadPFI refills below, so it follows a
    // changed data set without being set again.
    creator.m_info = &index;
    JobCollector collector(&objects.dispatcher);
    std::vector<uint64_t> color(HistogramValues);
    std::vector<uint64_t> opacity(HistogramValues);
    orvi::PointObject empty;
    // The cell volumes this process counted for the level of a request of
    // the first step, for its jobs of that step.
    SubpixelVolumeCache volumes;

    for (;;) {
        int size = 0;
        MPI_Bcast(&size, 1, MPI_INT, 0, MPI_COMM_WORLD);
        if (size < 0)
            break;
        std::vector<char> bytes(static_cast<size_t>(size));
        MPI_Bcast(bytes.data(), size, MPI_BYTE, 0, MPI_COMM_WORLD);
        request.unpack(bytes.data(), bytes.size());
        std::cout << "Rank " << rank << ": Recv Client Message" << std::endl;
        // Other requests end here without jobs or a reduction, so process 0 must not enter
        // endParticles for them.
        if (request.timeParam != 2)
            continue;

        RequestSettings settings = ApplyParticleRequest(objects.argument, request);

        // A worker without its index still takes part in every collective
        // call and answers each job it is given with no particles.
        const std::string path = settings.dataSetPrefix + ".pfi";
        const bool loaded = index.LoadPFI(path) == 0;
        if (!loaded)
            std::cerr << "Error: Rank " << rank << ": pfifile (" << path
                      << ") can not be read; its jobs are sent without particles." << std::endl;
        objects.creator.setFilterInfo(index);
        objects.creator.setProtocol(request);
        settings.makeSynthesizer(objects.creator);
        BuildJobList(objects.dispatcher, settings, index, request.step, request.step);
        settings.samplingStep = SamplingStepOf(index);
        settings.subpixelLevel = CalculateSubpixelLevel(settings, index, objects.camera, &volumes,
                                                        loaded && request.step == index.startStep);
        std::fill(color.begin(), color.end(), 0);
        std::fill(opacity.begin(), opacity.end(), 0);

        int step = 0;
        int subvolume = 0;
        // The dispatcher counts workers from 0 while rank 0 is no worker, so rank 1 asks as worker
        // 0.
        while (objects.dispatcher.DispatchNext(rank - 1, step, subvolume) == 1) {
            orvi::PointObject* generated = &empty;
            // A job with a negative step or subvolume, or one without a loaded index, keeps the
            // empty object and is still answered below, because process 0 collects once for each
            // job it dispatches.
            if (loaded && step >= 0 && subvolume >= 0) {
                const orvi::ValueArray<float> cells = step == index.startStep
                                                          ? volumes.takeCellVolumes(index, subvolume)
                                                          : orvi::ValueArray<float>();
                // The generator only borrows the address of a local that dies with this block, so
                // the pointer is cleared again right after runJob. An empty array is passed as
                // null, meaning no counted volumes are at hand.
                creator.m_generator.m_cell_volumes = cells.size() != 0 ? &cells : nullptr;
                generated = creator.runJob(settings, camera, step, subvolume);
                creator.m_generator.m_cell_volumes = nullptr;
                if (creator.m_generator.importFailed())
                    std::cerr << UnreadableJobReport(step, subvolume, index.numberOfSubvolumes,
                                                     creator.m_generator.failedFile(),
                                                     "the job is answered with 0 particles.")
                              << std::endl;
            }
            collector.JobCollect(generated, &settings.synthesizer->variableRange(), nullptr);
            AddPointHistograms(*generated, color.data(), opacity.data());
        }
        volumes.dropCellVolumes();
        // Reached once the job loop has ended, also when this rank had no jobs; it is the partner
        // of the reduction in endParticles.
        reduceHistograms(color.data(), opacity.data());
    }
}

#endif
