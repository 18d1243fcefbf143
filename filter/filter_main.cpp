// The filter program: reads the parameter file named by its one argument,
// probes the host's byte order, picks the input's reader and hands the run
// to the conversion driver; --help and --version answer on standard output.
#include "dravo_version.h"
#include "filter/filter_byteorder.h"
#include "filter/filter_comm.h"
#include "filter/filter_convert.h"
#include "filter/filter_failure.h"
#include "filter/filter_input.h"
#include "filter/filter_log.h"
#include "filter/filter_mesh.h"
#include "filter/filter_param.h"

#include <cstdio>
#include <cstring>

namespace {

// The mpi flag selects the synopsis here and the exit status paragraph further down; the rest is
// shared by both programs. The text ends by introducing the key list, so print_parameter_keys has
// to follow directly on the same stream.
void print_usage(bool mpi)
{
    if (mpi)
        std::printf("usage: mpiexec -n N dravo_filter_mpi PARAMFILE\n"
                    "       dravo_filter_mpi --help | --version\n\n"
                    "Converts simulation output (AVS UCD binary or text, AVS field, STL,\n"
                    "PLOT3D) into sub-volume files and the index OUT_DIR/OUT_PREFIX.pfi, as\n"
                    "the parameter file PARAMFILE says, over N processes that share the steps\n"
                    "or the sub-volumes; the output is that of dravo_filter, byte for byte.\n");
    else
        std::printf("usage: dravo_filter PARAMFILE\n"
                    "       dravo_filter --help | --version\n\n"
                    "Converts simulation output (AVS UCD binary or text, AVS field, STL,\n"
                    "PLOT3D) into sub-volume files and the index OUT_DIR/OUT_PREFIX.pfi, as\n"
                    "the parameter file PARAMFILE says.\n");
    // This text is itself the printf format. Its single %s takes the exit status paragraph chosen
    // by mpi, and a literal percent sign added here has to be doubled.
    std::printf(
        "Progress goes to ./dravo_filter.log.RANK and errors to\n"
        "./dravo_filter.err.RANK (RANK the process's rank in four digits, 0000 for\n"
        "one process; FILTER_LOGFILE and FILTER_ERRFILE give other names before\n"
        "the rank). When standard error is a terminal (under mpiexec, mpiexec's),\n"
        "rank 0 also shows there the phase, the step and the elapsed time on one\n"
        "line. A failed conversion says on standard error why and where its\n"
        "error file is, and leaves no index and no temporary.\n"
        "%s"
        "Options:\n"
        "  --help      print this text and exit\n"
        "  --version   print the program's name and version and exit\n\n"
        "Parameter file: one key=value a line; blanks are dropped; a line that\n"
        "starts with \"#\" is a comment. A line's key is the first name of the\n"
        "next list that occurs anywhere in the line, value included, the names\n"
        "tried in the list's order: in_prefix=format_ sets in_prefix. A later line\n"
        "overrides an earlier one; a line naming no key is ignored with a warning.\n"
        "Number keys take a whole number. The names in the order tried, then each\n"
        "key with its default, by input format:\n",
        mpi ? "Exit status: 0 converted, 1 refused before anything is written (every\n"
              "process), 255 a usage or parameter file error; a failed conversion\n"
              "aborts the job, and mpiexec's status is not 0.\n\n"
            : "Exit status: 0 converted, 1 the conversion failed or was refused before\n"
              "anything is written, 255 a usage or parameter file error.\n\n");
    print_parameter_keys(stdout, mpi);
}

}  // namespace

// Help, version and usage errors are answered before a parameter file is touched. After that the
// order matters: filter_input_choose reads Fparam, so read_param_file must have succeeded first.
int main(int argc, char** argv)
{
    current_block = 0;
    const bool mpi = filter_comm_is_mpi();
    // Set before anything is printed, because the version line and the usage errors below use it.
    filter_program = mpi ? "dravo_filter_mpi" : "dravo_filter";
    // Before MPI starts every process of a job reads the command line; one
    // of them answers.
    const bool speaks = filter_launcher_rank() == 0;
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        if (speaks)
            print_usage(mpi);
        // Processes that stay silent return 0 as well, so the whole job ends with one status.
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        if (speaks)
            std::printf("%s %s\n", filter_program, DRAVO_VERSION);
        return 0;
    }
    // A word that starts with a dash counts as an unknown option, so -x is refused, while a lone -
    // passes as a parameter file name. Testing argc first guarantees that argv[1] exists when it
    // is read. With --help and a second word argc is 3, which also ends here.
    if (argc != 2 || (argv[1][0] == '-' && argv[1][1] != '\0')) {
        if (speaks) {
            std::fprintf(stderr, "usage:%s [paramfile].\n", argv[0]);
            if (argc == 2)
                std::fprintf(stderr, "%s: unknown option %s; %s --help lists the options.\n",
                             filter_program, argv[1], filter_program);
            else
                std::fprintf(stderr,
                             "%s: takes one argument, the parameter file; %s --help lists its "
                             "keys.\n",
                             filter_program, filter_program);
        }
        // The system keeps the low eight bits of the status, so -1 arrives as 255, the value the
        // help text gives.
        return -1;
    }
    if (read_param_file(argv[1]) != 0) {
        // filter_log keeps the first failure message as the reason, so this general line becomes
        // the reason only when read_param_file logged none.
        filter_log(0, "read_filter_param error.\n");
        if (speaks)
            filter_report_failure();
        return -1;
    }
    ENDIAN = static_cast<signed char>(check_endian());
    filter_log(1, "#### %s endian\n", ENDIAN == 1 ? "Big" : "Little");

    // The argument is evaluated before the call, so the row is already stored for filter_input,
    // and for input format 0 m_elementsize is set, when filter_convert begins. Its result becomes
    // the exit status.
    return filter_convert(argc, argv, filter_input_choose());
}
