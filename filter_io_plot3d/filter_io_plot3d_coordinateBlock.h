// One block of a PLOT3D grid: its dimensions, its coordinates in the file's
// precision and its box.
#ifndef DRAVO_FILTER_IO_PLOT3D_COORDINATEBLOCK_H
#define DRAVO_FILTER_IO_PLOT3D_COORDINATEBLOCK_H

#include "filter_io_plot3d/filter_io_file_reader.h"
#include "filter_io_plot3d/filter_io_types.h"

#include <cstdint>
#include <cstdio>

/// One grid block; points follow the file order (i fastest, then j, then k).
struct Plot3dCoordinateBlock {
    int idim, jdim, kdim;
    int64_t points;              ///< idim * jdim * kdim
    int64_t disk_size;           ///< coordinate bytes on disk (setDiskByteSize only)
    signed char iblanks;         ///< the block record carries iblanks
    DataArray coordinates;       ///< x, y, z components of `points` tuples
    DataComponent* x;
    DataComponent* y;
    DataComponent* z;
    DataComponent* iblank;       ///< never set: iblanks are read and dropped
    Range x_range, y_range, z_range;
};

/// Sets the dimensions and the point count.
void plot3d_coordinateBlock_setDimension(Plot3dCoordinateBlock* block, int idim, int jdim, int kdim);

/// Reads one block record (x, y, z, then the dropped iblanks when `iblanks`
/// is 1) into new components of the reader's data type; 0. Ends the run
/// with "Failed to read coordinates" or "Failed to read Iblank information"
/// on a short read, and on a record of the wrong length.
int plot3d_coordinateBlock_readWhole(Plot3dCoordinateBlock* block, FilterIoReader* reader,
                                     int iblanks);

/// Reads one block record plane by plane (each k plane's x, then y, then z
/// values at the plane's offset); the combined read results.
int plot3d_coordinateBlock_readPlanes(Plot3dCoordinateBlock* block, FilterIoReader* reader,
                                      int iblanks);

/// Computes the block's ranges and logs them at level 1.
void plot3d_coordinateBlock_find_dims(Plot3dCoordinateBlock* block);

/// Creates the coordinate components without reading them.
void plot3d_coordinateBlock_allocateMemory(Plot3dCoordinateBlock* block, int iblanks, int type);

/// Frees the coordinates.
void plot3d_coordinateBlock_deAllocateMemory(Plot3dCoordinateBlock* block);

/// disk size := 3 * points * value size (+ 4 * points with iblanks).
void plot3d_coordinateBlock_setDiskByteSize(Plot3dCoordinateBlock* block,
                                            const FilterIoReader* reader, int iblanks);

/// Copies the block into `m_coords` as float with `before` and `after`
/// slots around every point.
void plot3d_coordinateBlock_writeToArray(const Plot3dCoordinateBlock* block, int64_t before,
                                         int64_t after);

/// Writes the block's points as text lines into `file`.
void plot3d_coordinateBlock_dump(const Plot3dCoordinateBlock* block, FILE* file);

#endif
