// One block of a PLOT3D function file: nvars variables in the file's
// precision, held only while one step is copied.
#ifndef DRAVO_FILTER_IO_PLOT3D_FUNCTIONBLOCK_H
#define DRAVO_FILTER_IO_PLOT3D_FUNCTIONBLOCK_H

#include "filter_io_plot3d/filter_io_file_reader.h"
#include "filter_io_plot3d/filter_io_types.h"

#include <cstdint>
#include <cstdio>

struct Plot3dFunctionBlock {
    int idim, jdim, kdim;
    int64_t points;            ///< idim * jdim * kdim
    int nvars;                 ///< variables of this block
    DataArray values;          ///< nvars components of `points` tuples
    signed char holds_values;  ///< 1 while `values` holds buffers
};

/// Sets the dimensions, the variable count and the point count.
void plot3d_functionBlock_setDimension(Plot3dFunctionBlock* block, int idim, int jdim, int kdim,
                                       int nvars);

/// Reads the block's record at the reader's position; the combined read
/// results (0 when every value was read). A record of the wrong length ends
/// the run.
int plot3d_functionBlock_readWhole(Plot3dFunctionBlock* block, FilterIoReader* reader);

/// Reads the block's record plane by plane: for each k plane, each
/// variable's idim * jdim values at the plane's offset; the combined results.
int plot3d_functionBlock_readPlanes(Plot3dFunctionBlock* block, FilterIoReader* reader);

/// Creates the nvars components without reading; holds values := 1.
void plot3d_functionBlock_allocateMemory(Plot3dFunctionBlock* block, int type);

/// Frees the values when the block holds them; holds values := 0.
void plot3d_functionBlock_deAllocateMemory(Plot3dFunctionBlock* block);

/// 8 with record markers, else 0.
int64_t plot3d_functionBlock_getDiskByteSize(const Plot3dFunctionBlock* block,
                                             const FilterIoReader* reader);

/// Copies the held values into `m_values` as float, `before` and `after`
/// slots around every point.
void plot3d_functionBlock_writeToArray(const Plot3dFunctionBlock* block, int64_t before,
                                       int64_t after);

/// Writes every point's values as text lines.
void plot3d_functionBlock_dump(const Plot3dFunctionBlock* block, FILE* file);

#endif
