// The PLOT3D driver of this build: the PLOT3D readers are not part of it,
// so a PLOT3D run stops with a message.
#include "filter/filter_convert.h"

#include "filter/filter_log.h"

int plot3d_sequentialConvert(int, char**)
{
    filter_log(0, "the PLOT3D driver is not part of this build.\n");
    return 1;
}
