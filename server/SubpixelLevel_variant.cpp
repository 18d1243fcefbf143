#include "server/SubpixelLevel.h"

#include "server/Argument.h"
#include "server/FilterInfo.h"

#ifdef ORVI_WITH_MPI
#include <mpi.h>
#endif

size_t CalculateSubpixelLevel(const Argument& argument, const FilterInfo& index,
                              const orvi::Camera& camera)
{
    int rank = 0;
    int size = 1;
#ifdef ORVI_WITH_MPI
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &size);
#endif

    // Process 0 counts sub-volume 0 and takes the pixel size from it; the
    // others are shared out round-robin.
    double total = 0.0;
    float value = 0.0f;
    if (rank == 0)
        total += SubvolumeCellVolume(argument, index, 0, camera, &value);
#ifdef ORVI_WITH_MPI
    MPI_Bcast(&value, 1, MPI_FLOAT, 0, MPI_COMM_WORLD);
#endif
    for (int i = 1; i < index.numberOfSubvolumes; ++i) {
        if (i % size == rank)
            total += SubvolumeCellVolume(argument, index, i, camera, nullptr);
    }
#ifdef ORVI_WITH_MPI
    MPI_Allreduce(MPI_IN_PLACE, &total, 1, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
#endif
    return SubpixelLevelFromVolume(argument.particleLimit, value, total);
}
