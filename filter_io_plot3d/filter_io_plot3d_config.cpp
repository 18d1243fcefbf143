// The PLOT3D configuration file.
#include "filter_io_plot3d/filter_io_plot3d_config.h"

Plot3dConfig sParams;

int plot3d_config_read() { return 0; }
void plot3d_config_initializeConfig() {}
void plot3d_config_dumpConfigBlock(const Plot3dConfigBlock*) {}
