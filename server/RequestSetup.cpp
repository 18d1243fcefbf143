#include "server/RequestSetup.h"

#include "lib/core/Vector3.h"
#include "server/Argument.h"
#include "server/FilterInfo.h"
#include "server/JobDispatcher.h"
#include "server/ParticleTransferClientMessage.h"

#include <algorithm>

void ApplyParticleRequest(Argument& argument, const vexo::ParticleTransferClientMessage& request)
{
    argument.samplingMethod = request.samplingMethod;
    argument.componentIndex = static_cast<uint64_t>(static_cast<int64_t>(request.component));
    argument.cropRegion.set_enable(request.cropType);
    argument.cropRegion.set(request.cropParams);
    argument.dataSetPrefix = request.dataSetPrefix;
    argument.particleLimit = request.particleLimit;
    argument.particleDensity = request.particleDensity;
    if (!argument.hasOption("L"))
        argument.latencyThreshold = -1.0;
}

int32_t BuildJobList(JobDispatcher& dispatcher, const Argument& argument, const FilterInfo& index,
                     int firstStep, int lastStep)
{
    if (!argument.cropRegion.isenabled()) {
        dispatcher.Initialize(firstStep, lastStep, index.numberOfSubvolumes,
                              index.subvolumeMinCoords, index.subvolumeMaxCoords,
                              argument.latencyThreshold, argument.jobsPerCommunication);
        return index.numberOfSubvolumes;
    }
    const CrapRegion& crop = argument.cropRegion;
    dispatcher.Initialize(
        firstStep, lastStep, index.numberOfSubvolumes, index.subvolumeMinCoords,
        index.subvolumeMaxCoords, argument.latencyThreshold, argument.jobsPerCommunication,
        orvi::Vector3<float>(crop.minCoord[0], crop.minCoord[1], crop.minCoord[2]),
        orvi::Vector3<float>(crop.maxCoord[0], crop.maxCoord[1], crop.maxCoord[2]));
    return dispatcher.selected();
}

float SamplingStepOf(const FilterInfo& index)
{
    const orvi::Vector3<float> edge = index.maxObjectCoord - index.minObjectCoord;
    const float largest = std::max(edge.x(), std::max(edge.y(), edge.z()));
    return static_cast<float>(static_cast<double>(largest) * 0.1);
}
