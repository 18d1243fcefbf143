// The filter's collective steps. With MPI they run over the communicator
// the id names, in pieces of at most INT_MAX items; in one process every
// step is already done.
#include "filter/filter_comm.h"

#include "filter/filter_model.h"

#include <climits>
#include <cstdlib>

#ifdef ORVI_WITH_MPI
#include <mpi.h>

namespace {

MPI_Comm g_comms[4] = {MPI_COMM_WORLD, MPI_COMM_WORLD, MPI_COMM_WORLD, MPI_COMM_WORLD};

MPI_Comm comm_of(int id)
{
    return id >= 0 && id < 4 ? g_comms[id] : MPI_COMM_WORLD;
}

template <typename T>
int allreduce(T* data, int64_t count, MPI_Datatype type, MPI_Op op, int comm)
{
    for (int64_t done = 0; done < count;) {
        const int piece = static_cast<int>(count - done < INT_MAX ? count - done : INT_MAX);
        if (MPI_Allreduce(MPI_IN_PLACE, data + done, piece, type, op, comm_of(comm)) != MPI_SUCCESS)
            return 255;
        done += piece;
    }
    return 0;
}

}  // namespace

int filter_comm_start(int* argc, char*** argv)
{
    // The PLOT3D driver starts MPI once for all its blocks' conversions.
    int initialized = 0;
    MPI_Initialized(&initialized);
    if (!initialized && MPI_Init(argc, argv) != MPI_SUCCESS)
        return 255;
    MPI_Comm_size(MPI_COMM_WORLD, &numpe);
    MPI_Comm_rank(MPI_COMM_WORLD, &mype);
    myrank = mype;
    return 0;
}

int filter_comm_end()
{
    return MPI_Finalize() == MPI_SUCCESS ? 0 : 255;
}

void filter_comm_abort(int code)
{
    MPI_Abort(MPI_COMM_WORLD, code);
    std::exit(1);
}

int filter_allreduce_max(int* data, int64_t count, int comm)
{
    return allreduce(data, count, MPI_INT, MPI_MAX, comm);
}

int filter_allreduce_sum(unsigned int* data, int64_t count, int comm)
{
    return allreduce(data, count, MPI_UNSIGNED, MPI_SUM, comm);
}

int filter_allreduce_min(float* data, int64_t count, int comm)
{
    return allreduce(data, count, MPI_FLOAT, MPI_MIN, comm);
}

int filter_allreduce_max(float* data, int64_t count, int comm)
{
    return allreduce(data, count, MPI_FLOAT, MPI_MAX, comm);
}

int filter_bcast(void* data, int64_t bytes, int root, int comm)
{
    char* p = static_cast<char*>(data);
    for (int64_t done = 0; done < bytes;) {
        const int piece = static_cast<int>(bytes - done < INT_MAX ? bytes - done : INT_MAX);
        if (MPI_Bcast(p + done, piece, MPI_BYTE, root, comm_of(comm)) != MPI_SUCCESS)
            return 255;
        done += piece;
    }
    return 0;
}

int filter_barrier(int comm)
{
    return MPI_Barrier(comm_of(comm)) == MPI_SUCCESS ? 0 : 255;
}

#else

int filter_comm_start(int*, char***)
{
    numpe = 1;
    mype = 0;
    myrank = 0;
    return 0;
}

int filter_comm_end()
{
    return 0;
}

void filter_comm_abort(int code)
{
    std::exit(code == 0 ? 0 : 1);
}

int filter_allreduce_max(int*, int64_t, int)
{
    return 0;
}

int filter_allreduce_sum(unsigned int*, int64_t, int)
{
    return 0;
}

int filter_allreduce_min(float*, int64_t, int)
{
    return 0;
}

int filter_allreduce_max(float*, int64_t, int)
{
    return 0;
}

int filter_bcast(void*, int64_t, int, int)
{
    return 0;
}

int filter_barrier(int)
{
    return 0;
}

#endif
