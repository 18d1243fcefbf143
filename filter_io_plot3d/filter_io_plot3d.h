// The PLOT3D reader of the block-wise conversion: reads the configuration,
// the whole grid and the step-file indexes once, then hands the driver each
// block's shape, coordinates and step values.
#ifndef DRAVO_FILTER_IO_PLOT3D_H
#define DRAVO_FILTER_IO_PLOT3D_H

#include "filter_io_plot3d/filter_io_plot3d_dataSet.h"

#include <cstdint>

/// The input, for the whole run.
extern Plot3dDataSet* data_set;

/// Reads the configuration, the grid and the step-file indexes, on every
/// process before the run starts; the number of blocks. Refuses, before
/// anything is written, several blocks with file type 1 or 2 and function
/// blocks of different variable counts.
int plot3d_open();
/// The cells of all blocks.
int64_t plot3d_cells();
/// The points and cells of block `block`, from the grid's dimensions.
void plot3d_block_size(int block, int64_t* points, int64_t* cells);
/// Frees the data set and what its reading allocated.
void plot3d_close();

/// Sets the structured-grid parameters and model counts of block `block`;
/// 0.
int plot3d_setBlockParameters(int block);

/// Copies block `block`'s coordinates into `m_coords`; 0.
int plot3d_getBlockCoordinates(int block);

/// Reads block `block`'s values of the absolute step `step` into
/// `m_values` and the step's ranges; 0.
int plot3d_getBlockValuesForTstep(int block, int64_t step);

/// The configuration, with the structured-grid fields of `Fparam`; 0.
int read_plot3d_config();
/// Reads the grid and indexes the step files; the data set's allocation
/// status.
int plot3d_readGridCoordinateFile();

#endif
