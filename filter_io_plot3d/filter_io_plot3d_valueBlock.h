// What a PLOT3D solution block and a function block share: the block's
// dimensions, its values array in the file's precision, and whether that
// array holds buffers. `Block` has the members idim, jdim, kdim, points,
// values and holds_values.
#ifndef DRAVO_FILTER_IO_PLOT3D_VALUEBLOCK_H
#define DRAVO_FILTER_IO_PLOT3D_VALUEBLOCK_H

#include "filter_io_plot3d/filter_io_file_reader.h"
#include "filter_io_plot3d/filter_io_types.h"

#include <cstdint>

/// Sets the dimensions and the point count.
template <class Block>
void plot3d_valueBlock_setDimension(Block* block, int idim, int jdim, int kdim)
{
    block->idim = idim;
    block->jdim = jdim;
    block->kdim = kdim;
    block->points = int64_t(idim) * jdim * kdim;
}

/// Creates the values array with `components` components of `type`, one
/// value a point; holds values := 1.
template <class Block>
void plot3d_valueBlock_createValues(Block* block, int type, int components)
{
    block->values = DataArray_create(block->points);
    DataArray_addComponents(&block->values, type, components);
    block->holds_values = 1;
}

/// Frees the values when the block holds them; holds values := 0.
template <class Block>
void plot3d_valueBlock_freeValues(Block* block)
{
    if (block->holds_values)
        DataArray_destruct(&block->values);
    block->values = DataArray{};
    block->holds_values = 0;
}

/// Reads every component's `points` values in order at the reader's
/// position (every read is made); the combined read results.
template <class Block>
int plot3d_valueBlock_readValues(Block* block, FilterIoReader* reader)
{
    int status = 0;
    for (int c = 0; c < block->values.components; c++)
        status |= filter_io_readBuffer(reader, block->values.table[c].data, block->points,
                                       block->values.table[c].type);
    return status;
}

#endif
