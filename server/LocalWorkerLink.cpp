#include "server/LocalWorkerLink.h"

#include "lib/importer/UnstructuredVolumeImporter.h"
#include "lib/object/PointObject.h"
#include "server/Argument.h"
#include "server/FilterInfo.h"
#include "server/HistogramSum.h"
#include "server/JobDispatcher.h"
#include "server/ParticleTransferClientMessage.h"
#include "server/SubpixelLevel.h"
#include "server/synthesis/VariableRange.h"
#include "server/synthesis/TransferFunctionSynthesizer.h"
#include "server/TransferFunctionSynthesizerCreator.h"

#include <cstdio>
#include <system_error>

std::string SubvolumeDocumentName(const std::string& prefix, int step, int subvolume,
                                  int subvolumes)
{
    char suffix[64];
    std::snprintf(suffix, sizeof(suffix), "_%05d_%07d_%07d.orviml", step, subvolume + 1,
                  subvolumes);
    return prefix + suffix;
}

LocalWorkerLink::LocalWorkerLink() = default;
LocalWorkerLink::~LocalWorkerLink() = default;

void LocalWorkerLink::broadcastRequest(vexo::ParticleTransferClientMessage&) {}

void LocalWorkerLink::broadcastEnd() {}

void LocalWorkerLink::beginParticles(ServerObjects& objects,
                                     vexo::ParticleTransferClientMessage& request)
{
    objects.creator.setProtocol(request);
    delete objects.argument.synthesizer;
    objects.argument.synthesizer = objects.creator.create();
    objects.argument.synthesizer->optimize2();
    m_creator.m_info = &objects.index;
    m_step = request.step;
}

size_t LocalWorkerLink::subpixelLevel(ServerObjects& objects)
{
    // The jobs of the first step sample the sub-volumes the level is counted
    // from: they take the cell volumes counted for it.
    return CalculateSubpixelLevel(objects.argument, objects.index, objects.camera, &m_volumes,
                                  m_step == objects.index.startStep);
}

bool LocalWorkerLink::nextJob(ServerObjects& objects,
                              vexo::ParticleTransferClientMessage& request,
                              orvi::PointObject& job, VariableRange& ranges, uint64_t* color,
                              uint64_t* opacity)
{
    int step = 0;
    int subvolume = 0;
    if (!objects.dispatcher.DispatchNext(0, step, subvolume)) {
        dropAhead();
        return false;
    }
    Argument& argument = objects.argument;
    const FilterInfo& index = objects.index;
    argument.volumeFile =
        SubvolumeDocumentName(argument.dataSetPrefix, step, subvolume, index.numberOfSubvolumes);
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
            volume = m_ahead.volume.get();
        dropAhead();
        if (!volume)
            volume.reset(orvi::PointObjectGenerator::ImportJob(argument.dataSetPrefix,
                                                                index.fileType, step, subvolume));
        generated = m_creator.runImported(volume.release(), argument, camera);
    } else {
        generated = m_creator.run(argument, camera, 1);
    }
    m_creator.m_generator.m_cell_volumes = nullptr;
    int next_step = 0;
    int next_subvolume = 0;
    if (numbered && objects.dispatcher.PeekNext(next_step, next_subvolume)) {
        // The import reads only the files: it overlaps the sending of this
        // job, while the threads of the sampler have nothing to do.
        // Without a thread to spare, the next job imports its own.
        m_ahead.step = next_step;
        m_ahead.subvolume = next_subvolume;
        try {
            m_ahead.volume = std::async(
                std::launch::async, [prefix = argument.dataSetPrefix, type = index.fileType,
                                     next_step, next_subvolume] {
                    return std::unique_ptr<orvi::UnstructuredVolumeImporter>(
                        orvi::PointObjectGenerator::ImportJob(prefix, type, next_step,
                                                              next_subvolume));
                });
        } catch (const std::system_error&) {
            m_ahead.volume = {};
        }
    }
    // The job shares the generated arrays; the generator keeps its object
    // until the next job, after this one has been sent.
    job.setCoords(generated->coords());
    job.setColors(generated->colors());
    job.setNormals(generated->normals());
    if (argument.synthesizer)
        ranges = argument.synthesizer->variableRange();
    AddPointHistograms(*generated, color, opacity);
    return true;
}

void LocalWorkerLink::dropAhead()
{
    if (m_ahead.volume.valid())
        m_ahead.volume.get();
}

void LocalWorkerLink::endParticles(ServerObjects& objects, uint64_t*, uint64_t*)
{
    dropAhead();
    m_volumes.dropCellVolumes();
    delete objects.argument.synthesizer;
    objects.argument.synthesizer = nullptr;
}
