// One PLOT3D grid block: its record read in the file's precision, its
// ranges, and copies into the filter's coordinates.
#include "filter_io_plot3d/filter_io_plot3d_coordinateBlock.h"

#include "filter/filter_log.h"
#include "filter/filter_mesh.h"

#include <cstdlib>
#include <vector>

// Carries one grid block from its dimensions to the float coordinates of the filter. The
// dimensions must be set first, because the point count they give sizes the allocation, both
// record readers and the disk size. Either reader opens the record, allocates components in the
// reader's precision, fills them and skips the iblanks. Only then can the ranges be computed or
// the points copied out or dumped. The memory stays with the block until it is freed or read
// again.
void plot3d_coordinateBlock_setDimension(Plot3dCoordinateBlock* block, int idim, int jdim, int kdim)
{
    block->idim = idim;
    block->jdim = jdim;
    block->kdim = kdim;
    // Widening the first factor makes the whole product 64-bit: 2000 x 2000 x 1000 gives
    // 4000000000 points, more than a 32-bit int holds.
    block->points = int64_t(idim) * jdim * kdim;
}

void plot3d_coordinateBlock_allocateMemory(Plot3dCoordinateBlock* block, int iblanks, int type)
{
    // Drops the components of an earlier read, so a block can be read again without a leak. This
    // tests the table pointer, so a new block must start zeroed.
    plot3d_coordinateBlock_deAllocateMemory(block);
    block->coordinates = DataArray_create(block->points);
    block->x = DataArray_addComponent(&block->coordinates, type);
    block->y = DataArray_addComponent(&block->coordinates, type);
    block->z = DataArray_addComponent(&block->coordinates, type);
    block->iblanks = static_cast<signed char>(iblanks);
}

namespace {

// Reads and drops `count` iblank values; the reads' result.
int drop_iblanks(FilterIoReader* reader, int64_t count)
{
    // In pieces, so that the scratch buffer stays small for any block.
    const int64_t piece = 1 << 20;
    std::vector<int> scratch(static_cast<size_t>(count < piece ? count : piece));
    int status = 0;
    for (int64_t done = 0; done < count && status == 0;) {
        // The last piece takes the remainder: 2500000 values are read as 1048576, 1048576 and
        // 402848. A failed piece ends the loop, and a count of 0 reads nothing and returns 0.
        const int64_t n = count - done < piece ? count - done : piece;
        status |= filter_io_readBuffer(reader, scratch.data(), n, FILTER_IO_INT);
        done += n;
    }
    return status;
}

}  // namespace

int plot3d_coordinateBlock_readWhole(Plot3dCoordinateBlock* block, FilterIoReader* reader, int iblanks)
{
    filter_io_open_FortranBlock(reader);
    plot3d_coordinateBlock_allocateMemory(block, iblanks, reader->data_type);
    int status = 0;
    status |= filter_io_readBuffer(reader, block->x->data, block->points, reader->data_type);
    status |= filter_io_readBuffer(reader, block->y->data, block->points, reader->data_type);
    status |= filter_io_readBuffer(reader, block->z->data, block->points, reader->data_type);
    if (status != 0)
        filter_io_fatal("Failed to read coordinates", __LINE__, __FILE__);
    // The iblanks belong to the same record, so they must be consumed before it is closed.
    if (iblanks == 1 && drop_iblanks(reader, block->points) != 0)
        filter_io_fatal("Failed to read Iblank information", __LINE__, __FILE__);
    filter_io_close_FortranBlock(reader);
    return 0;
}

int plot3d_coordinateBlock_readPlanes(Plot3dCoordinateBlock* block, FilterIoReader* reader, int iblanks)
{
    filter_io_open_FortranBlock(reader);
    plot3d_coordinateBlock_allocateMemory(block, iblanks, reader->data_type);
    const int64_t plane = int64_t(block->idim) * block->jdim;
    int status = 0;
    DataComponent* axes[3] = {block->x, block->y, block->z};
    for (int k = 0; k < block->kdim; k++) {
        // Each axis has its own component, so a plane lands at the same tuple offset in all three.
        // With idim 4 and jdim 3 a plane holds 12 points, and k = 2 starts at tuple 24.
        for (DataComponent* c : axes)
            status |= filter_io_readBuffer(reader, DataComponent_getPointerToTuple(c, k * plane), plane,
                                           reader->data_type);
    }
    // The iblanks follow all coordinates; no component keeps them.
    if (iblanks == 1)
        status |= drop_iblanks(reader, block->points);
    filter_io_close_FortranBlock(reader);
    // A failed value read does not end the run here, unlike in the whole-record reader; the caller
    // must check the result.
    return status;
}

void plot3d_coordinateBlock_find_dims(Plot3dCoordinateBlock* block)
{
    // The components' min and max are filled here, so this must precede the copies below.
    DataArray_updateRange(&block->coordinates);
    block->x_range = {block->x->min, block->x->max};
    block->y_range = {block->y->min, block->y->max};
    block->z_range = {block->z->min, block->z->max};
    filter_log(1, "## block =>[ min_x:%+.5lf   min_y:%+.5lf   min_z:%+.5lf]   \n",
               double(block->x_range.min), double(block->y_range.min), double(block->z_range.min));
    filter_log(1, "## block =>[ max_x:%+.5lf   max_y:%+.5lf   max_z:%+.5lf]   \n",
               double(block->x_range.max), double(block->y_range.max), double(block->z_range.max));
}

void plot3d_coordinateBlock_deAllocateMemory(Plot3dCoordinateBlock* block)
{
    if (block->coordinates.table != nullptr)
        DataArray_destruct(&block->coordinates);
    // The array record is stale after its destruction: forget it.
    block->coordinates = DataArray{};
    // These point at components of the array just destroyed and would dangle.
    block->x = block->y = block->z = nullptr;
}

void plot3d_coordinateBlock_setDiskByteSize(Plot3dCoordinateBlock* block, const FilterIoReader* reader,
                                            int iblanks)
{
    // For 1000 points of 8-byte values this gives 24000 bytes, or 28000 with iblanks. Record
    // markers are not counted.
    block->disk_size = 3 * block->points * dataTypes[reader->data_type].size;
    if (iblanks == 1)
        block->disk_size += 4 * block->points;
}

void plot3d_coordinateBlock_writeToArray(const Plot3dCoordinateBlock* block, int64_t before, int64_t after)
{
    filter_log(1, "##### plot3d_functionGrid_writeToArray\n");
    DataArray_copyAsFloat(&block->coordinates, m_coords, before, after);
}

void plot3d_coordinateBlock_dump(const Plot3dCoordinateBlock* block, FILE* file)
{
    std::fprintf(file, "\n##  Dumping Whole ncoords=%ld, Iblanks=%i \n", static_cast<long>(block->points), -1);
    std::fprintf(file, "##  Dimensions: {%i, %i, %i}\n", block->idim, block->jdim, block->kdim);
    // The iblank column prints -1 because the values were dropped while reading.
    for (int64_t p = 0; p < block->points; p++)
        std::fprintf(file, "## %6i =>[ x:%lf \t y:%lf \t z:%lf] \t (ib:%i) \n", static_cast<int>(p),
                     double(block->x->get(block->x, p)), double(block->y->get(block->y, p)),
                     double(block->z->get(block->z, p)), -1);
}
