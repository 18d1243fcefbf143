// The filter program: reads the parameter file named by its one argument,
// probes the host's byte order and hands the run to the conversion driver.
#include "filter/filter_comm.h"
#include "filter/filter_convert.h"
#include "filter/filter_failure.h"
#include "filter/filter_log.h"
#include "filter/filter_model.h"
#include "filter/filter_param.h"

#include <cstdio>

int main(int argc, char** argv)
{
    current_block = 0;
    filter_program = filter_comm_is_mpi() ? "dravo_filter_mpi" : "dravo_filter";
    if (argc != 2) {
        std::fprintf(stderr, "usage:%s [paramfile].\n", argv[0]);
        return -1;
    }
    if (read_param_file(argv[1]) != 0) {
        filter_log(0, "read_filter_param error.\n");
        // Before MPI starts every process of a job reads the parameters;
        // one of them reports.
        if (filter_launcher_rank() == 0)
            filter_report_failure();
        return -1;
    }
    ENDIAN = static_cast<signed char>(check_endian());
    filter_log(1, "#### %s endian\n", ENDIAN == 1 ? "Big" : "Little");

    switch (Fparam.input_format) {
    case 0:
        m_elementsize = ucd_elementsize;
        return filter_convert(argc, argv);
    case 4:
        return plot3d_sequentialConvert(argc, argv);
    case 5:
        filter_fatal("VTK Not enabled in this build\n", 76, "filter_main");
    default:
        return filter_convert(argc, argv);
    }
}
