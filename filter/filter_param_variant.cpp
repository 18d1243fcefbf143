// The parameter file reader of this build: the MPI split keys are stored
// only where there is MPI to split over.
#include "filter/filter_param.h"

int read_param_file(const char* path)
{
#ifdef ORVI_WITH_MPI
    return read_parameters(path, true);
#else
    return read_parameters(path, false);
#endif
}
