#include "server/JobCollector.h"

// The constructor takes the build's own batch channel.
JobCollector::JobCollector(JobDispatcher* dispatcher)
    : m_dispatcher(dispatcher),
      m_batch_mode(false),
      m_nvalues(0),
      m_njobs(0),
      m_cursor(0),
      m_offset(0),
      m_channel(DefaultJobBatchChannel()),
      m_waited_ms(0.0)
{
}

#ifdef ORVI_WITH_MPI
#include <mpi.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <vector>

namespace {

// Batches over MPI_COMM_WORLD with tag 1. A part goes in pieces of at most
// 2^30 bytes (one empty piece for an empty part), so that no count passes
// the 32-bit limit of MPI; both sides derive the pieces from the part's size.
class MpiJobBatchChannel : public JobBatchChannel {
public:
    explicit MpiJobBatchChannel(uint64_t piece = uint64_t(1) << 30) : m_piece(piece < 1 ? 1 : piece)
    {
    }

    int rank() const override
    {
        int rank = 0;
        MPI_Comm_rank(MPI_COMM_WORLD, &rank);
        return rank;
    }

    void send(const void* data, uint64_t bytes) override
    {
        const char* p = static_cast<const char*>(data);
        uint64_t offset = 0;
        do {
            const int piece = static_cast<int>(std::min(bytes - offset, m_piece));
            MPI_Send(p + offset, piece, MPI_BYTE, 0, 1, MPI_COMM_WORLD);
            offset += static_cast<uint64_t>(piece);
        } while (offset < bytes);
    }

    int receive(int source, void* data, uint64_t bytes) override
    {
        char* p = static_cast<char*>(data);
        uint64_t offset = 0;
        do {
            const int piece = static_cast<int>(std::min(bytes - offset, m_piece));
            MPI_Status status;
            MPI_Recv(p + offset, piece, MPI_BYTE, source < 0 ? MPI_ANY_SOURCE : source, 1,
                     MPI_COMM_WORLD, &status);
            source = status.MPI_SOURCE;
            offset += static_cast<uint64_t>(piece);
        } while (offset < bytes);
        return source;
    }

    bool discard(int source, uint64_t bytes) override
    {
        // Piece by piece through one buffer of at most a piece. Without even
        // that, process 0 would read this part's pieces as the next parts:
        // the run ends on every process instead.
        std::vector<char> scratch;
        try {
            scratch.resize(static_cast<size_t>(std::min(bytes, m_piece)));
        } catch (const std::exception&) {
            std::fprintf(stderr,
                         "Error. cannot allocate %llu bytes to drop a batch part of worker %d; "
                         "the processes cannot stay in step, so the run ends.\n",
                         static_cast<unsigned long long>(std::min(bytes, m_piece)), source);
            std::fflush(stderr);
            MPI_Abort(MPI_COMM_WORLD, 1);
            return false;
        }
        uint64_t offset = 0;
        do {
            const int piece = static_cast<int>(std::min(bytes - offset, m_piece));
            MPI_Status status;
            MPI_Recv(scratch.data(), piece, MPI_BYTE, source, 1, MPI_COMM_WORLD, &status);
            offset += static_cast<uint64_t>(piece);
        } while (offset < bytes);
        return true;
    }

private:
    uint64_t m_piece;
};

} // namespace

JobBatchChannel* DefaultJobBatchChannel()
{
    static MpiJobBatchChannel channel;
    return &channel;
}

JobBatchChannel* NewMpiJobBatchChannel(uint64_t pieceBytes)
{
    return new MpiJobBatchChannel(pieceBytes);
}

#else

JobBatchChannel* DefaultJobBatchChannel()
{
    return nullptr;
}

#endif
