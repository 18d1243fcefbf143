// The PLOT3D solution step files: block counts and dimensions checked
// against the grid, block positions, and one block of one step read into
// the filter's node values; the steps of the step-file reader
// (filter_io_plot3d_valueFile.h) for the solution files.
#ifndef DRAVO_FILTER_IO_PLOT3D_DATASETS_H
#define DRAVO_FILTER_IO_PLOT3D_DATASETS_H

#include "filter_io_plot3d/filter_io_plot3d_dataSet_common.h"

/// Checks every step file's block count and dimensions against the grid
/// and allocates the solution block table. Ends the run on a mismatch.
void plot3d_dataSetS_readBlockCounts(Plot3dDataSet* data_set);
/// Reads the first step file's dimensions and computes the positions.
void plot3d_dataSetS_indexBlocks(Plot3dDataSet* data_set);
/// Reads block `block` of relative step `r` into `destination` (`after`
/// slots after each point's five values) and its ranges at r * m_nkinds.
void plot3d_dataSetS_readCopySolutionBlock(Plot3dDataSet* data_set, float* destination, int64_t r,
                                           int block, int64_t after);
/// Frees every block's values, the table and the positions; 0.
int plot3d_dataSetS_deAllocateMemory(Plot3dDataSet* data_set);

/// Opens step `r`'s file into its solution reader.
void plot3d_dataSetS_openStepFile(Plot3dDataSet* data_set, int64_t r);
/// Opens every step's file.
void plot3d_dataSetS_openStepFiles(Plot3dDataSet* data_set);
/// Closes step `r`'s file.
void plot3d_dataSetS_closeStepFile(Plot3dDataSet* data_set, int64_t r);
/// Closes every step's file.
void plot3d_dataSetS_closeStepFiles(Plot3dDataSet* data_set);
/// Allocates `n` solution blocks.
void plot3d_dataSetS_allocateBlockTypes(Plot3dDataSet* data_set, int n);
/// Reads every block from step `r`'s reader at its position.
void plot3d_dataSetS_readBlockData(Plot3dDataSet* data_set, int64_t r);
/// Positions step `r`'s reader at the block (binary files only).
void plot3d_dataSetS_skipToBlock(Plot3dDataSet* data_set, int block, int64_t r);
/// Checks and indexes the family's files, then reads blocks `block` to the
/// last from step `r`'s file into the block table.
void plot3d_dataSetS_read3DSingleBlock(Plot3dDataSet* data_set, int block, int64_t r);
/// Checks and indexes the family's files, then reads every block of step
/// `r`'s file into the block table.
void plot3d_dataSetS_read3DMultiBlock(Plot3dDataSet* data_set, int64_t r);
/// As read3DMultiBlock, then copies every block into `m_values` from
/// position 0 (num_vars slots after each point) and frees it.
void plot3d_dataSetS_readCopySolution(Plot3dDataSet* data_set, int64_t r);
/// Copies a held block into `m_values` with the gaps.
void plot3d_dataSetS_copyToArray(Plot3dDataSet* data_set, int block, int64_t before,
                                 int64_t after);
/// Copies a held block into `destination` with `after` slots per point.
void plot3d_dataSetS_getCopySolutionBlock(Plot3dDataSet* data_set, float* destination, int block,
                                          int64_t after);
/// Writes every held block to the text file `path`.
void plot3d_dataSetS_dumpBlocks(Plot3dDataSet* data_set, const char* path);

#endif
