/*
 * Turns a request and the data set's index into what the sampling jobs need: the settings, the job
 * list and the sampling step. ApplyParticleRequest starts from the start-up options and overwrites
 * what the request carries; BuildJobList then reads the crop region, latency threshold and jobs
 * per list from such settings.
 */
#include "server/RequestSetup.h"

#include "lib/core/Vector3.h"
#include "server/FilterInfo.h"
#include "server/JobDispatcher.h"
#include "server/ParticleTransferClientMessage.h"

#include <algorithm>

RequestSettings ApplyParticleRequest(const Argument& argument,
                                     const vexo::ParticleTransferClientMessage& request)
{
    RequestSettings settings(argument, request.samplingMethod);
    // Widened as a signed number first, so a component of -1 becomes 2^64 - 1.
    settings.componentIndex = static_cast<uint64_t>(static_cast<int64_t>(request.component));
    settings.cropRegion.set_enable(request.cropType);
    settings.cropRegion.set(request.cropParams);
    settings.dataSetPrefix = request.dataSetPrefix;
    settings.particleLimit = request.particleLimit;
    settings.particleDensity = request.particleDensity;
    return settings;
}

int32_t BuildJobList(JobDispatcher& dispatcher, const RequestSettings& settings,
                     const FilterInfo& index, int firstStep, int lastStep)
{
    if (!settings.cropRegion.isenabled()) {
        dispatcher.Initialize(firstStep, lastStep, index.numberOfSubvolumes,
                              index.subvolumeMinCoords, index.subvolumeMaxCoords,
                              settings.latencyThreshold, settings.jobsPerCommunication);
        return index.numberOfSubvolumes;
    }
    const CrapRegion& crop = settings.cropRegion;
    dispatcher.Initialize(
        firstStep, lastStep, index.numberOfSubvolumes, index.subvolumeMinCoords,
        index.subvolumeMaxCoords, settings.latencyThreshold, settings.jobsPerCommunication,
        orvi::Vector3<float>(crop.minCoord[0], crop.minCoord[1], crop.minCoord[2]),
        orvi::Vector3<float>(crop.maxCoord[0], crop.maxCoord[1], crop.maxCoord[2]));
    // Read only after Initialize, which is what receives the crop box to select by.
    return dispatcher.selected();
}

float SamplingStepOf(const FilterInfo& index)
{
    const orvi::Vector3<float> edge = index.maxObjectCoord - index.minObjectCoord;
    const float largest = std::max(edge.x(), std::max(edge.y(), edge.z()));
    // A box of 10 x 4 x 2 gives 1.0; a box without extent gives 0.
    return static_cast<float>(static_cast<double>(largest) * 0.1);
}
