// The part of the random stream that differs between the single-process and
// the MPI build: where rank and size come from.
#include "lib/core/ZEPRA_Random.h"

#include "lib/core/DSFMTJump.h"

#ifdef ORVI_WITH_MPI

struct ZEPRA_Random::Communicator {
    MPI_Comm handle;
};

namespace {

// MPI calls are allowed only between MPI_Init and MPI_Finalize; the global
// stream is destroyed at program exit, after MPI has ended.
bool mpiRunning()
{
    int initialized = 0;
    int finalized = 0;
    MPI_Initialized(&initialized);
    MPI_Finalized(&finalized);
    return initialized && !finalized;
}

} // namespace

bool ZEPRA_Random::init(MPI_Comm communicator)
{
    if (m_initialised)
        return false;
    zp_dsfmt_jump_init_();
    if (!mpiRunning())
        return false;
    MPI_Comm duplicate;
    if (MPI_Comm_dup(communicator, &duplicate) != MPI_SUCCESS)
        return false;
    int rank = 0;
    int size = 0;
    if (MPI_Comm_rank(duplicate, &rank) != MPI_SUCCESS ||
        MPI_Comm_size(duplicate, &size) != MPI_SUCCESS) {
        MPI_Comm_free(&duplicate);
        return false;
    }
    m_communicator = new Communicator{duplicate};
    m_rank = rank;
    m_size = size;
    m_initialised = true;
    return true;
}

bool ZEPRA_Random::finalize()
{
    if (!m_initialised)
        return false;
    releaseCommunicator();
    m_initialised = false;
    return true;
}

void ZEPRA_Random::releaseCommunicator()
{
    if (!m_communicator)
        return;
    if (mpiRunning())
        MPI_Comm_free(&m_communicator->handle);
    delete m_communicator;
    m_communicator = nullptr;
}

#else

bool ZEPRA_Random::init()
{
    if (m_initialised)
        return false;
    zp_dsfmt_jump_init_();
    m_rank = 0;
    m_size = 1;
    m_initialised = true;
    return true;
}

bool ZEPRA_Random::finalize()
{
    if (!m_initialised)
        return false;
    m_initialised = false;
    return true;
}

void ZEPRA_Random::releaseCommunicator()
{
}

#endif
