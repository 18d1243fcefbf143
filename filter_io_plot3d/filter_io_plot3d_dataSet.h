// The PLOT3D data set: everything the filter knows of one PLOT3D input (the
// grid blocks with their coordinates, the block tables of the solution and
// function step files, their readers, the blocks' byte positions in the
// files and the box of all blocks): made, filled from the step files block
// by block, and freed. The record itself and the steps the grid, solution
// and function readers share are in filter_io_plot3d_dataSet_common.h.
#ifndef DRAVO_FILTER_IO_PLOT3D_DATASET_H
#define DRAVO_FILTER_IO_PLOT3D_DATASET_H

#include "filter_io_plot3d/filter_io_plot3d_dataSet_common.h"

#include <cstdint>

/// A new data set over `config` for the steps of `Fparam`, with a step
/// reader table and no blocks. Ends the run when it cannot be allocated
/// (255 is or-ed into `status` first).
Plot3dDataSet* plot3d_dataSet_allocateNew(int* status, Plot3dConfig* config);

/// Copies block `block`'s x, y, z as float into `destination`, x y z per
/// point; 0.
int plot3d_dataSet_getBlockCoordinates(const Plot3dDataSet* data_set, float* destination,
                                       int block);

/// Frees the grid, solution and function blocks with their positions, the
/// step readers, the record itself and `offset_values`.
void plot3d_dataSet_deallocate(Plot3dDataSet* data_set);

/// Does nothing: every file is closed after its use.
void plot3d_dataSet_closeAllFiles();

/// Checks the block counts and dimensions of every solution and function
/// step file against the grid and computes the blocks' positions from the
/// first step's files. Ends the run on any mismatch.
void plot3d_dataSet_indexStepFiles(Plot3dDataSet* data_set);

/// Fills `destination` with block `block`'s values of the absolute step
/// `step` (per point the solution values, then the function values) and the
/// step's ranges in `m_value_min`/`m_value_max`; 0. Ends the run on a
/// failed read.
int plot3d_dataSet_readStepData(Plot3dDataSet* data_set, float* destination, int64_t step,
                                int block);

#endif
