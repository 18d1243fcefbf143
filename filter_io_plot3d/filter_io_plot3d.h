// The PLOT3D block-wise conversion: reads the configuration, the whole grid
// and the step-file indexes once, then runs one conversion per grid block,
// each adding its nodes and cells to the output files of the earlier ones.
#ifndef DRAVO_FILTER_IO_PLOT3D_H
#define DRAVO_FILTER_IO_PLOT3D_H

#include "filter_io_plot3d/filter_io_plot3d_dataSet.h"

#include <cstdint>

/// The input, for the whole run.
extern Plot3dDataSet* data_set;

/// The driver: converts every block; 0, or 1 after the first block whose
/// conversion failed. Refuses, before anything is written, several blocks
/// with file type 1 or 2 and function blocks of different variable counts.
int plot3d_sequentialConvert(int argc, char** argv);

/// Sets the structured-grid parameters and model counts of block
/// `current_block`; 0.
int plot3d_setBlockParameters();

/// Copies block `current_block`'s coordinates into `m_coords`; 0.
int plot3d_getBlockCoordinates();

/// Reads block `current_block`'s values of the absolute step `step` into
/// `m_values` and the step's ranges; 0.
int plot3d_getBlockValuesForTstep(int64_t step);

/// The configuration, with the structured-grid fields of `Fparam`; 0.
int read_plot3d_config();
/// Reads the grid and indexes the step files; the data set's allocation
/// status.
int plot3d_readGridCoordinateFile();
/// Fixes the octree depth for all blocks and allocates `offset_values`
/// for its sub-volumes; 0.
int plot3d_initOffsetValueArray();

#endif
