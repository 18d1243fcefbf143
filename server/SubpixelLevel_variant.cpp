#include "server/SubpixelLevel.h"

#include "server/RequestSettings.h"
#include "server/FilterInfo.h"

#include <vector>

#ifdef ORVI_WITH_MPI
#include <mpi.h>
#endif

size_t CalculateSubpixelLevel(const RequestSettings& settings, const FilterInfo& index,
                              const orvi::Camera& camera)
{
    return CalculateSubpixelLevel(settings, index, camera, nullptr, false);
}

size_t CalculateSubpixelLevel(const RequestSettings& settings, const FilterInfo& index,
                              const orvi::Camera& camera, SubpixelVolumeCache* cache,
                              bool keepCellVolumes)
{
    int rank = 0;
    int size = 1;
#ifdef ORVI_WITH_MPI
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &size);
#endif

    // Process 0's cache decides for every process.
    double total = 0.0;
    float value = 0.0f;
    int held = rank == 0 && cache && cache->find(index, settings.samplingStep, camera, total, value)
                   ? 1
                   : 0;
#ifdef ORVI_WITH_MPI
    MPI_Bcast(&held, 1, MPI_INT, 0, MPI_COMM_WORLD);
    if (held) {
        MPI_Bcast(&total, 1, MPI_DOUBLE, 0, MPI_COMM_WORLD);
        MPI_Bcast(&value, 1, MPI_FLOAT, 0, MPI_COMM_WORLD);
    }
#endif
    if (held)
        return SubpixelLevelFromVolume(settings.particleLimit, value, total);

    // Process 0 counts sub-volume 0 and takes the pixel size from it; the
    // others are shared out round-robin. Each process adds its sub-volumes
    // in their order.
    std::vector<int> own;
    if (rank == 0)
        own.push_back(0);
    for (int i = 1; i < index.numberOfSubvolumes; ++i)
        if (i % size == rank)
            own.push_back(i);
    SubpixelVolumeCache* keep = keepCellVolumes ? cache : nullptr;
    bool imported = true;
    for (double t : SubvolumeCellVolumes(settings, index, own, camera, &value, keep, &imported))
        total += t;
    int complete = imported ? 1 : 0;
#ifdef ORVI_WITH_MPI
    MPI_Bcast(&value, 1, MPI_FLOAT, 0, MPI_COMM_WORLD);
    MPI_Allreduce(MPI_IN_PLACE, &total, 1, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
    MPI_Allreduce(MPI_IN_PLACE, &complete, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
#endif
    // A total short of a sub-volume is not kept for later requests.
    if (rank == 0 && cache && complete)
        cache->store(index, settings.samplingStep, camera, total, value);
    return SubpixelLevelFromVolume(settings.particleLimit, value, total);
}
