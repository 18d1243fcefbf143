// The PLOT3D data set record and the steps its grid, solution and function
// readers share: file paths, opening a file with a section's settings,
// size checks made before anything is allocated, skipping text values, and
// the text dump of a block table.
#ifndef DRAVO_FILTER_IO_PLOT3D_DATASET_COMMON_H
#define DRAVO_FILTER_IO_PLOT3D_DATASET_COMMON_H

#include "filter_io_plot3d/filter_io_file_reader.h"
#include "filter_io_plot3d/filter_io_plot3d_config.h"
#include "filter_io_plot3d/filter_io_plot3d_coordinateBlock.h"
#include "filter_io_plot3d/filter_io_plot3d_functionBlock.h"
#include "filter_io_plot3d/filter_io_plot3d_solutionBlock.h"
#include "filter_io_plot3d/filter_io_types.h"

#include <cstdint>
#include <cstdio>
#include <functional>

/// The two readers of one time step.
struct Plot3dStepReaders {
    FilterIoReader function;
    FilterIoReader solution;
};

struct Plot3dDataSet {
    Plot3dCoordinateBlock* grid_blocks;  ///< `blocks` entries, file order
    Plot3dFunctionBlock* function_blocks; ///< null without function files
    Plot3dSolutionBlock* solution_blocks; ///< null without solution files
    FilterIoReader grid_reader;
    Plot3dStepReaders* step_readers;     ///< `steps` entries
    int64_t* function_positions;         ///< byte offset of each block in a function file
    int64_t* solution_positions;         ///< the same in a solution file
    int steps;                           ///< end_step - start_step + 1
    Plot3dConfig* config;                ///< always &sParams
    int blocks;
    int64_t points;                      ///< all blocks' points
    int64_t* grid_positions;             ///< byte offset of each block in the grid file
    signed char iblanks;                 ///< the coordinate section's iblanks setting
    Range box[3];                        ///< x, y, z over all blocks
};

/// The step's ranges of the values of `values` just copied into
/// `destination` (`before` + components + `after` floats a point, the
/// components from `before` on): over the finite values as written, into
/// row `r` of the range tables from kind `before` on.
void plot3d_dataSet_storeRanges(const DataArray* values, const float* destination, int64_t r,
                                int64_t before, int64_t after);

/// The path of the section's file for relative step `r` in `filename`:
/// in_dir/prefix.suffix when start_step + end_step <= 0 (or for the grid,
/// `r` < 0), else in_dir/prefix<step in six digits>.suffix. Ends the run
/// when the path does not fit.
const char* plot3d_dataSet_filePath(const Plot3dConfigBlock* section, int64_t r);

/// Opens `path` into `reader` with the section's mode, byte order,
/// precision and record markers. 0, or 255 when it cannot be opened (see
/// `filter_io_open_DataFile`).
int plot3d_dataSet_openFile(FilterIoReader* reader, const char* path,
                            const Plot3dConfigBlock* section);

/// `plot3d_dataSet_openFile`, ending the run with `failure` when the file
/// cannot be opened.
void plot3d_dataSet_openReader(FilterIoReader* reader, const char* path,
                               const Plot3dConfigBlock* section, const char* failure);

/// Bytes in the reader's file.
int64_t plot3d_dataSet_fileSize(FilterIoReader* reader);

/// The block's point count. Ends the run unless the dimensions are positive
/// (and the variable count, when `nvars` is not null, not negative) and
/// the points, at `bytes_per_point` bytes each at least, fit in a file of
/// `file_size` bytes; `what` names the file in the message.
int64_t plot3d_dataSet_checkedPoints(int idim, int jdim, int kdim, const int* nvars,
                                     int64_t bytes_per_point, int64_t file_size, int block,
                                     const char* what);

/// Opens the dimensions record of a file of `blocks` blocks of `ints`
/// int32 each (`what` names the file in messages). Ends the run when the
/// record, with record markers, does not hold exactly those dimensions, or
/// when a binary file has no room left for them.
void plot3d_dataSet_openDimensions(FilterIoReader* reader, int blocks, int ints, const char* what);

/// Reads `n` int values into `values`; 0, or nonzero when a read failed.
int plot3d_dataSet_readInts(FilterIoReader* reader, int* values, int n);

/// Reads the block count record of a step file into `count` when the
/// section has one (`count` is -1 otherwise); 0 or the read's result.
int plot3d_dataSet_readBlockCount(FilterIoReader* reader, const Plot3dConfigBlock* section, int* count);

/// Passes over `count` values of `type` in a text file; ends the run when
/// the file holds fewer.
void plot3d_dataSet_skipTextValues(FilterIoReader* reader, int64_t count, int type,
                                   const char* failure);

/// Writes the text dump `path` of a block table: prints a banner on
/// standard output, then writes a header counting the data set's blocks and
/// points as `what` ("coordinates", "solutions", "functions") and, for each
/// of the first `blocks` blocks, its number and what `dump_block` writes.
/// Logs at level 0 when the file cannot be created.
void plot3d_dataSet_dumpBlocks(const Plot3dDataSet* data_set, const char* path, const char* what,
                               int blocks, const std::function<void(int block, FILE* file)>& dump_block);

#endif
