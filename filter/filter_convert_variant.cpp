// Stand-ins for the conversion drivers while the programs are assembled:
// a run reaches them only after its start-up and stops with a message.
#include "filter/filter_convert.h"

#include "filter/filter_log.h"

int filter_convert(int, char**)
{
    filter_log(0, "the conversion driver is not part of this build.\n");
    return 1;
}

int plot3d_sequentialConvert(int, char**)
{
    filter_log(0, "the PLOT3D driver is not part of this build.\n");
    return 1;
}
