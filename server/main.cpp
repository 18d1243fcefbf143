// The particle server: start-up, the role of this process, and the shutdown
// every role ends in. The single-process build is server, job master and
// worker at once; in the MPI build process 0 serves the viewer and every
// other process follows its broadcast requests.
#include "lib/core/Camera.h"
#include "lib/core/ZEPRA_Random.h"
#include "server/Argument.h"
#include "server/FilterInfo.h"
#include "server/JobDispatcher.h"
#include "server/LocalWorkerLink.h"
#include "server/ParticleTransferClientMessage.h"
#include "server/ServerRole.h"
#include "server/TransferFunctionSynthesizerCreator.h"

#include <iostream>
#include <memory>
#include <vector>

#ifdef ORVI_WITH_MPI
#include <mpi.h>

namespace {

// Process 0's side of the workers: every data request and the end of service
// are broadcast. Particle jobs are not handed to the workers in this build
// yet, so a particle request is answered with no sub-volume and the final
// reply, and no collective call of its own.
class MpiWorkerLink : public WorkerLink {
public:
    void broadcastRequest(const vexo::ParticleTransferClientMessage& request) override
    {
        int size = static_cast<int>(request.byteSize());
        MPI_Bcast(&size, 1, MPI_INT, 0, MPI_COMM_WORLD);
        std::vector<char> bytes(static_cast<size_t>(size));
        request.pack(bytes.data());
        MPI_Bcast(bytes.data(), size, MPI_BYTE, 0, MPI_COMM_WORLD);
    }
    void broadcastEnd() override
    {
        int size = -1;
        MPI_Bcast(&size, 1, MPI_INT, 0, MPI_COMM_WORLD);
    }
    void beginParticles(ServerObjects&, vexo::ParticleTransferClientMessage&) override {}
    size_t subpixelLevel(ServerObjects& objects) override
    {
        return objects.argument.subpixelLevel;
    }
    bool nextJob(ServerObjects&, vexo::ParticleTransferClientMessage&, orvi::PointObject&,
                 VariableRange&, uint64_t*, uint64_t*) override
    {
        return false;
    }
    void endParticles(ServerObjects&, uint64_t*, uint64_t*) override {}
};

// A worker follows process 0's broadcasts until a negative size ends them.
void runWorker(int rank)
{
    orvi::Camera camera(true);
    vexo::ParticleTransferClientMessage request;
    request.camera = &camera;
    for (;;) {
        int size = 0;
        MPI_Bcast(&size, 1, MPI_INT, 0, MPI_COMM_WORLD);
        if (size < 0)
            break;
        std::vector<char> bytes(static_cast<size_t>(size));
        MPI_Bcast(bytes.data(), size, MPI_BYTE, 0, MPI_COMM_WORLD);
        request.unpack(bytes.data(), bytes.size());
        std::cout << "Rank " << rank << ": Recv Client Message" << std::endl;
    }
}

} // namespace
#endif

int main(int argc, char** argv)
{
#ifdef ORVI_WITH_MPI
    MPI_Init(&argc, &argv);
    zp_random.init(MPI_COMM_WORLD);
#else
    zp_random.init();
#endif
    zp_random.seed(1);

    int status = 0;
    {
        // A parse failure ends the program inside the constructor.
        Argument argument(argc, argv);
        FilterInfo index;
        TransferFunctionSynthesizerCreator creator;
        orvi::Camera camera(true);
        int rank = 0;
#ifdef ORVI_WITH_MPI
        int processes = 1;
        MPI_Comm_rank(MPI_COMM_WORLD, &rank);
        MPI_Comm_size(MPI_COMM_WORLD, &processes);
#endif
        if (argument.batchMode) {
            if (rank == 0)
                std::cerr << "Batch mode (-B) is not available in this server." << std::endl;
            status = 1;
        } else {
            JobDispatcher dispatcher;
            ServerObjects objects{argument, index, creator, camera, dispatcher};
#ifdef ORVI_WITH_MPI
            if (processes < 2) {
                // Process 0 would have no worker to generate particles.
                std::cerr << "dravo_server_mpi needs at least 2 processes in server mode "
                             "(one server and one worker or more)."
                          << std::endl;
                status = 1;
            } else if (rank > 0) {
                runWorker(rank);
            } else {
                MpiWorkerLink link;
                status = RunServer(objects, link);
            }
#else
            LocalWorkerLink link;
            status = RunServer(objects, link);
#endif
        }
        delete argument.synthesizer;
        argument.synthesizer = nullptr;
    }
    zp_random.finalize();
#ifdef ORVI_WITH_MPI
    MPI_Finalize();
#endif
    return status;
}
