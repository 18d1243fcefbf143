// The PLOT3D grid file: block count, block dimensions and every block's
// coordinates, read once per run into the data set.
#ifndef DRAVO_FILTER_IO_PLOT3D_DATASETG_H
#define DRAVO_FILTER_IO_PLOT3D_DATASETG_H

#include "filter_io_plot3d/filter_io_plot3d_dataSet_common.h"

/// Reads the whole grid file "in_dir/prefix.suffix" of the coordinate
/// section: blocks, positions, coordinates; 0. Ends the run on every
/// failure (open, counts, dimensions that do not fit the file, short reads,
/// record lengths).
int plot3d_dataSetG_read3DMultiBlock(Plot3dDataSet* data_set);

/// Computes every block's ranges and the box of all blocks; logs the box.
void plot3d_dataSetG_findGridDimensions(Plot3dDataSet* data_set);

/// Opens the grid file with the coordinate settings; 0, or 255.
int plot3d_dataSetG_openDataFile(Plot3dDataSet* data_set);
/// Closes the grid file.
void plot3d_dataSetG_closeDataFile(Plot3dDataSet* data_set);
/// Allocates `n` grid blocks; blocks := n.
void plot3d_dataSetG_allocateBlockTypes(Plot3dDataSet* data_set, int n);
/// Reads the block count (or takes 1 without one) and allocates the
/// blocks; the count read's result.
int plot3d_dataSetG_readBlockCount(Plot3dDataSet* data_set);
/// Reads the dimensions record and computes the block positions; 0.
int plot3d_dataSetG_readBlockDimensions(Plot3dDataSet* data_set);
/// Reads every block record in order; 0.
int plot3d_dataSetG_readBlockData(Plot3dDataSet* data_set);
/// Positions the grid reader at the block's record (binary files only).
void plot3d_dataSetG_skipToBlock(Plot3dDataSet* data_set, int block);
/// Reads the counts and dimensions, then the block records from block
/// `block`'s position on into blocks 0, 1, ...; 0.
int plot3d_dataSetG_read3DSingleBlock(Plot3dDataSet* data_set, int block);
/// Copies a block into `m_coords` with `before`/`after` slots per point.
void plot3d_dataSetG_copyToArray(Plot3dDataSet* data_set, int block, int64_t before,
                                 int64_t after);
/// Reads blocks 0..n-1 one at a time, each copied into `m_coords` from
/// position 0 and freed; the combined read results.
int plot3d_dataSetG_readCopyCoords(Plot3dDataSet* data_set, int n);
/// Frees every block's coordinates, the block table and the positions; 0.
int plot3d_dataSetG_deAllocateMemory(Plot3dDataSet* data_set);
/// Writes every block's points to the text file `path`.
void plot3d_dataSetG_dumpBlocks(Plot3dDataSet* data_set, const char* path);

#endif
