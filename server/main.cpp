// The particle server: start-up, the role of this process, and the shutdown
// every role ends in. The single-process build is server, job master and
// worker at once; in the MPI build process 0 serves the viewer and every
// other process follows its broadcast requests.
#include "dravo_version.h"
#include "lib/core/Camera.h"
#include "lib/core/ZEPRA_Random.h"
#include "server/Argument.h"
#include "server/BatchMode.h"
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
#include "server/MpiWorker.h"

#include <mpi.h>
#endif

namespace {

#ifdef ORVI_WITH_MPI
const char* const ProgramName = "dravo_server_mpi";
constexpr bool MpiBuild = true;
#else
const char* const ProgramName = "dravo_server";
constexpr bool MpiBuild = false;
#endif

} // namespace

int main(int argc, char** argv)
{
#ifdef ORVI_WITH_MPI
    MPI_Init(&argc, &argv);
#endif

    // --help and --version answer before anything is built; under MPI
    // process 0 prints and every process ends with status 0.
    const Argument::Entry entry = Argument::entryOf(argc, argv);
    if (entry != Argument::Entry::Run) {
        int rank = 0;
#ifdef ORVI_WITH_MPI
        MPI_Comm_rank(MPI_COMM_WORLD, &rank);
#endif
        if (rank == 0) {
            if (entry == Argument::Entry::Help)
                std::cout << Argument::usage(ProgramName, MpiBuild);
            else
                std::cout << ProgramName << " " << DRAVO_VERSION << std::endl;
        }
#ifdef ORVI_WITH_MPI
        MPI_Finalize();
#endif
        return 0;
    }

#ifdef ORVI_WITH_MPI
    zp_random.init(MPI_COMM_WORLD);
#else
    zp_random.init();
#endif
    zp_random.seed(1);

    int status = 0;
    {
        // A parse failure ends the program inside the constructor. The
        // record is only read from here on.
        const Argument argument(argc, argv);
        FilterInfo index;
        TransferFunctionSynthesizerCreator creator;
        orvi::Camera camera(true);
#ifdef ORVI_WITH_MPI
        int rank = 0;
        int processes = 1;
        MPI_Comm_rank(MPI_COMM_WORLD, &rank);
        MPI_Comm_size(MPI_COMM_WORLD, &processes);
#endif
        JobDispatcher dispatcher;
        ServerObjects objects{argument, index, creator, camera, dispatcher};
#ifdef ORVI_WITH_MPI
        if (processes < 2) {
            // Process 0 would have no worker to generate particles.
            std::cerr << "dravo_server_mpi needs at least 2 processes in "
                      << (argument.batchMode ? "batch" : "server")
                      << " mode (one server and one worker or more)." << std::endl;
            status = 1;
        } else if (argument.batchMode) {
            status = RunBatch(objects);
        } else if (rank > 0) {
            RunWorker(objects, rank);
        } else {
            MpiWorkerLink link(dispatcher);
            status = RunServer(objects, link);
        }
#else
        if (argument.batchMode) {
            status = RunBatch(objects);
        } else {
            LocalWorkerLink link;
            status = RunServer(objects, link);
        }
#endif
    }
    zp_random.finalize();
#ifdef ORVI_WITH_MPI
    MPI_Finalize();
#endif
    return status;
}
