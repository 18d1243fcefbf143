#include "server/LocalWorkerLink.h"

#include "lib/importer/UnstructuredVolumeImporter.h"
#include "lib/object/PointObject.h"
#include "server/FilterInfo.h"
#include "server/HistogramSum.h"
#include "server/JobDispatcher.h"
#include "server/ParticleTransferClientMessage.h"
#include "server/RequestSettings.h"
#include "server/SubpixelLevel.h"
#include "server/synthesis/VariableRange.h"
#include "server/synthesis/TransferFunctionSynthesizer.h"
#include "server/TransferFunctionSynthesizerCreator.h"

#include <omp.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <mutex>
#include <system_error>
#include <vector>

LocalWorkerLink::LocalWorkerLink() = default;
LocalWorkerLink::~LocalWorkerLink() = default;

void LocalWorkerLink::broadcastRequest(vexo::ParticleTransferClientMessage&) {}

void LocalWorkerLink::broadcastEnd() {}

void LocalWorkerLink::beginParticles(ServerObjects& objects,
                                     vexo::ParticleTransferClientMessage& request,
                                     RequestSettings& settings)
{
    objects.creator.setProtocol(request);
    settings.makeSynthesizer(objects.creator);
    m_creator.m_info = &objects.index;
    m_step = request.step;
}

size_t LocalWorkerLink::subpixelLevel(ServerObjects& objects, const RequestSettings& settings)
{
    // The jobs of the first step sample the sub-volumes the level is counted
    // from: they take the cell volumes counted for it.
    return CalculateSubpixelLevel(settings, objects.index, objects.camera, &m_volumes,
                                  m_step == objects.index.startStep);
}

bool LocalWorkerLink::nextJob(ServerObjects& objects,
                              vexo::ParticleTransferClientMessage& request,
                              const RequestSettings& settings, orvi::PointObject& job,
                              VariableRange& ranges, uint64_t* color, uint64_t* opacity)
{
    int step = 0;
    int subvolume = 0;
    if (!objects.dispatcher.DispatchNext(0, step, subvolume)) {
        dropAhead();
        return false;
    }
    const FilterInfo& index = objects.index;
    orvi::Camera& camera = *request.camera;
    const orvi::ValueArray<float> volumes = step == index.startStep
                                                ? m_volumes.takeCellVolumes(index, subvolume)
                                                : orvi::ValueArray<float>();
    m_creator.m_generator.m_cell_volumes = volumes.size() != 0 ? &volumes : nullptr;
    const bool numbered = index.fileType == 1 || index.fileType == 2;
    orvi::PointObject* generated = nullptr;
    if (numbered) {
        std::unique_ptr<orvi::UnstructuredVolumeImporter> volume;
        if (m_ahead.volume.valid() && m_ahead.step == step && m_ahead.subvolume == subvolume)
            volume = takeAhead();
        dropAhead();
        if (!volume)
            volume.reset(orvi::PointObjectGenerator::ImportJob(settings.dataSetPrefix,
                                                                index.fileType, step, subvolume));
        int next_step = 0;
        int next_subvolume = 0;
        if (objects.dispatcher.PeekNext(next_step, next_subvolume))
            importAhead(settings.dataSetPrefix, index.fileType, next_step, next_subvolume);
        generated = m_creator.runImported(volume.release(), settings, camera);
    } else {
        generated = m_creator.runJob(settings, camera, step, subvolume);
    }
    m_creator.m_generator.m_cell_volumes = nullptr;
    if (m_creator.m_generator.importFailed())
        std::cerr << UnreadableJobReport(step, subvolume, index.numberOfSubvolumes,
                                         m_creator.m_generator.failedFile(),
                                         "the job is answered with 0 particles.")
                  << std::endl;
    // The job shares the generated arrays, which outlive the generator's
    // object until the job is sent.
    job.setCoords(generated->coords());
    job.setColors(generated->colors());
    job.setNormals(generated->normals());
    if (settings.synthesizer)
        ranges = settings.synthesizer->variableRange();
    AddPointHistograms(*generated, color, opacity);
    return true;
}

namespace {

// The processors of every OpenMP place: with the threads bound to places,
// the calling thread is bound to the first one only.
std::vector<int> placeProcessors()
{
    std::vector<int> processors;
    for (int place = 0; place < omp_get_num_places(); ++place) {
        std::vector<int> ids(static_cast<size_t>(omp_get_place_num_procs(place)));
        omp_get_place_proc_ids(place, ids.data());
        processors.insert(processors.end(), ids.begin(), ids.end());
    }
    return processors;
}

// Makes the calling thread run only on processors nothing else wants, on
// any processor of the OpenMP places.
void yieldToTheSamplers(const std::vector<int>& processors)
{
    sched_param priority{};
    sched_setscheduler(0, SCHED_IDLE, &priority);
    if (processors.empty())
        return;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int processor : processors)
        if (processor >= 0 && processor < CPU_SETSIZE)
            CPU_SET(processor, &set);
    pthread_setaffinity_np(pthread_self(), sizeof(set), &set);
}

} // namespace

// An import runs at idle priority only while the current job is sampled: a
// job that waits for it needs it now, and an idle-priority thread waits for
// a processor nothing else wants, which on a busy machine (or while the
// samplers' threads spin at the end of a loop) may take long.
struct AheadPriority {
    std::mutex mutex;
    /// The job waits: the import keeps (or gets back) the normal priority.
    bool needed = false;
    /// The importing thread's id, once it runs at idle priority; 0 before.
    pid_t thread = 0;
};

void LocalWorkerLink::importAhead(const std::string& prefix, int fileType, int step,
                                  int subvolume)
{
    // The import reads only the files. It runs while this job is sampled,
    // on the processors the sampler's threads leave idle: while they wait
    // for each other at the end of a loop, or for the next loop. Without a
    // thread to spare, the next job imports its own.
    m_ahead.step = step;
    m_ahead.subvolume = subvolume;
    m_ahead.priority = std::make_shared<AheadPriority>();
    try {
        m_ahead.volume =
            std::async(std::launch::async, [prefix, fileType, step, subvolume,
                                            processors = placeProcessors(),
                                            priority = m_ahead.priority] {
                {
                    const std::lock_guard<std::mutex> lock(priority->mutex);
                    if (!priority->needed) {
                        yieldToTheSamplers(processors);
                        priority->thread = static_cast<pid_t>(syscall(SYS_gettid));
                    }
                }
                std::unique_ptr<orvi::UnstructuredVolumeImporter> volume(
                    orvi::PointObjectGenerator::ImportJob(prefix, fileType, step, subvolume));
                // Its id is no longer one to change once the thread may end.
                const std::lock_guard<std::mutex> lock(priority->mutex);
                priority->thread = 0;
                return volume;
            });
    } catch (const std::system_error&) {
        m_ahead.volume = {};
    }
}

std::unique_ptr<orvi::UnstructuredVolumeImporter> LocalWorkerLink::takeAhead()
{
    if (m_ahead.volume.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
        m_ahead.priority) {
        AheadPriority& priority = *m_ahead.priority;
        const std::lock_guard<std::mutex> lock(priority.mutex);
        priority.needed = true;
        // Back to the normal policy; should that be refused, the import
        // still ends, only later.
        sched_param normal{};
        if (priority.thread != 0)
            sched_setscheduler(priority.thread, SCHED_OTHER, &normal);
    }
    m_ahead.priority.reset();
    return m_ahead.volume.get();
}

void LocalWorkerLink::dropAhead()
{
    if (m_ahead.volume.valid())
        takeAhead();
    m_ahead.priority.reset();
}

void LocalWorkerLink::endParticles(ServerObjects&, uint64_t*, uint64_t*)
{
    dropAhead();
    m_volumes.dropCellVolumes();
}
