// One block of a PLOT3D solution file: its header of four flow numbers and
// its five variables (density, three momenta, energy) in the file's
// precision, held only while one step is copied.
#ifndef DRAVO_FILTER_IO_PLOT3D_SOLUTIONBLOCK_H
#define DRAVO_FILTER_IO_PLOT3D_SOLUTIONBLOCK_H

#include "filter_io_plot3d/filter_io_file_reader.h"
#include "filter_io_plot3d/filter_io_types.h"

#include <cstdint>
#include <cstdio>

struct Plot3dSolutionBlock {
    int idim, jdim, kdim;
    int64_t points;                 ///< idim * jdim * kdim
    unsigned char mach[8];          ///< header values in the file's precision
    unsigned char alpha[8];
    unsigned char reyn[8];
    unsigned char time[8];
    DataComponent* components[5];   ///< the five variables in file order
    DataArray values;               ///< five components of `points` tuples
    signed char holds_values;       ///< 1 while `values` holds buffers
};

/// Sets the dimensions and the point count.
void plot3d_solutionBlock_setDimension(Plot3dSolutionBlock* block, int idim, int jdim, int kdim);

/// Reads the block's header record and data record at the reader's
/// position; 0. Ends the run on a short read or a record of the wrong length.
int plot3d_solutionBlock_readWhole(Plot3dSolutionBlock* block, FilterIoReader* reader);

/// Creates the five components without reading; holds values := 1.
void plot3d_solutionBlock_allocateMemory(Plot3dSolutionBlock* block, int type);

/// Frees the values when the block holds them; holds values := 0.
void plot3d_solutionBlock_deAllocateMemory(Plot3dSolutionBlock* block);

/// Bytes of the block's data record: 5 * points * value size (+ 8 with
/// record markers).
int64_t plot3d_solutionBlock_getDiskByteSize(const Plot3dSolutionBlock* block,
                                             const FilterIoReader* reader);

/// Copies the held values into `m_values` as float, `before` and `after`
/// slots around every point.
void plot3d_solutionBlock_writeToArray(const Plot3dSolutionBlock* block, int64_t before,
                                       int64_t after);

/// Writes the header and every point's five values as text lines.
void plot3d_solutionBlock_dump(const Plot3dSolutionBlock* block, FILE* file);

#endif
