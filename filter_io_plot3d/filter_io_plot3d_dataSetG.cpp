// The PLOT3D grid file, read whole into the data set: the block count, the
// dimensions record with the blocks' byte positions, then one record of
// x, y, z (and dropped iblanks) per block. Every dimension is checked
// against the file's size before the block's arrays are allocated.
#include "filter_io_plot3d/filter_io_plot3d_dataSetG.h"

#include "filter/filter_log.h"
#include "filter/filter_mesh.h"
#include "filter/filter_range.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace {

// Loads the grid through the one reader kept in the data set, in a fixed order: open, block count,
// dimensions, block records, close. The count sizes the block table, and the dimensions pass fills
// in each entry's size and byte position, which the later steps depend on. Three entry points
// share these first steps and then differ: one keeps all blocks, one reads from a chosen block on,
// and one copies blocks out and frees them one by one. Ranges, copies and dumps work on blocks
// already held, so they come after a read and before the memory is freed.
const Plot3dConfigBlock& grid_section(const Plot3dDataSet* data_set)
{
    return data_set->config->coordinate;
}

bool binary(const FilterIoReader& reader)
{
    return reader.mode == 1;
}

// Bytes a block point takes at least: its three coordinates (and iblank).
int64_t bytes_per_point(const Plot3dDataSet* data_set)
{
    const FilterIoReader& reader = data_set->grid_reader;
    // A text value takes one character at least, so the number of values serves as a lower bound
    // in bytes.
    const int64_t values = data_set->iblanks ? 4 : 3;
    if (!binary(reader))
        return values;
    // With 4-byte coordinates and iblanks this gives 3 * 4 + 4 = 16 bytes a point; the iblank
    // stays 4 bytes wide at either precision.
    return 3 * int64_t(dataTypes[reader.data_type].size) + (data_set->iblanks ? 4 : 0);
}

// Ends the run when a coordinate of block `b` is not a finite float: it
// would become the model's box. The message names the file, the block, the
// point and the value as the file holds it.
void refuse_nonfinite_coordinates(Plot3dDataSet* data_set, int b)
{
    const Plot3dCoordinateBlock& block = data_set->grid_blocks[b];
    const DataComponent* axes[3] = {block.x, block.y, block.z};
    for (int a = 0; a < 3; a++) {
        const DataComponent* c = axes[a];
        FiniteRange r;
        if (c->type == FILTER_IO_DOUBLE)
            finite_ranges(c->double_data, block.points, 1, 1, &r);
        else
            finite_ranges(c->float_data, block.points, 1, 1, &r);
        // The range pass already counts the bad values, so the slower search below runs only for
        // an axis that has one.
        if (r.nonfinite == 0)
            continue;
        for (int64_t p = 0; p < block.points; p++) {
            const double v = c->type == FILTER_IO_DOUBLE ? c->double_data[p] : double(c->float_data[p]);
            if (finite_float(v))
                continue;
            // Points are stored with i running fastest, then j, then k. With idim 4 and jdim 3,
            // point 17 is i = 17 % 4 = 1, j = 17 / 4 % 3 = 1, k = 17 / 12 = 1. The product is
            // taken in 64 bits because two int dimensions can exceed an int.
            const int64_t plane = int64_t(block.idim) * block.jdim;
            char where[128];
            std::snprintf(where, sizeof where, "point %" PRId64 " (i %d, j %d, k %d) of block %d", p,
                          int(p % block.idim), int(p / block.idim % block.jdim), int(p / plane), b);
            refuse_coordinate(plot3d_dataSet_filePath(&grid_section(data_set), -1), where, a, v);
            filter_io_fatal("Grid coordinate that is not a finite float", __LINE__, __FILE__);
        }
    }
}

}  // namespace

int plot3d_dataSetG_openDataFile(Plot3dDataSet* data_set)
{
    const Plot3dConfigBlock& section = grid_section(data_set);
    // Relative step -1 selects the file name without a step number, since the grid has one file
    // for all steps.
    return plot3d_dataSet_openFile(&data_set->grid_reader, plot3d_dataSet_filePath(&section, -1), &section);
}

void plot3d_dataSetG_closeDataFile(Plot3dDataSet* data_set)
{
    filter_io_close_dataFile(&data_set->grid_reader);
}

void plot3d_dataSetG_allocateBlockTypes(Plot3dDataSet* data_set, int n)
{
    // The table starts zeroed, so a block that was never read has null pointers; the dump tests
    // for exactly that.
    data_set->grid_blocks =
        static_cast<Plot3dCoordinateBlock*>(std::calloc(static_cast<size_t>(n), sizeof(Plot3dCoordinateBlock)));
    if (data_set->grid_blocks == nullptr)
        filter_io_fatal("Memory allocation error, pointer is null at:", __LINE__, __FILE__);
    data_set->blocks = n;
}

int plot3d_dataSetG_readBlockCount(Plot3dDataSet* data_set)
{
    FilterIoReader* reader = &data_set->grid_reader;
    // Without a count record nothing is read: the file holds one block, and the reader still
    // stands at the dimensions record.
    if (!grid_section(data_set).use_blockcount) {
        plot3d_dataSetG_allocateBlockTypes(data_set, 1);
        return 0;
    }
    filter_io_open_FortranBlock(reader);
    int n = 0;
    const int status = filter_io_readObject(reader, &n, FILTER_IO_INT);
    // A failed read returns before the block table exists, so a caller must not go on to the
    // dimensions.
    if (status != 0)
        return status;
    if (n < 1) {
        filter_log(0, "PLOT3D: the grid file %s counts %d blocks.\n", reader->path, n);
        filter_io_fatal("Invalid grid block count", __LINE__, __FILE__);
    }
    // Each block takes 12 bytes of the dimensions record at least (a text
    // file 6): checked before the block table is allocated.
    const int64_t left = plot3d_dataSet_fileSize(reader) - int64_t(ftello(reader->file));
    // Three 4-byte ints make the 12. In 64 bits the product cannot overflow, however large the
    // count. A count of 1000 in a binary file needs 12000 bytes after the current read position.
    const int64_t needed = (binary(*reader) ? 12 : 6) * int64_t(n);
    if (needed > left) {
        filter_log(0, "PLOT3D: the grid file %s counts %d blocks, whose dimensions need %ld bytes; %ld are "
                      "left in the file.\n",
                   reader->path, n, static_cast<long>(needed), static_cast<long>(left < 0 ? 0 : left));
        filter_io_fatal("Grid file shorter than its block dimensions", __LINE__, __FILE__);
    }
    plot3d_dataSetG_allocateBlockTypes(data_set, n);
    filter_io_close_FortranBlock(reader);
    return 0;
}

int plot3d_dataSetG_readBlockDimensions(Plot3dDataSet* data_set)
{
    FilterIoReader* reader = &data_set->grid_reader;
    const Plot3dConfigBlock& section = grid_section(data_set);
    plot3d_dataSet_openDimensions(reader, data_set->blocks, 3, "the grid file");
    data_set->points = 0;
    data_set->grid_positions =
        static_cast<int64_t*>(std::calloc(static_cast<size_t>(data_set->blocks), sizeof(int64_t)));
    if (data_set->grid_positions == nullptr)
        filter_io_fatal("Memory allocation error, pointer is null at:", __LINE__, __FILE__);
    // A binary record with markers has a 4-byte length before and after its data, 8 bytes in all.
    const int64_t m = reader->record_markers && binary(*reader) ? 8 : 0;
    const int64_t count = section.use_blockcount ? 4 + m : 0;
    // Block 0 starts behind the count and dimensions records. With a count, markers and 2 blocks
    // this is (4 + 8) + 12 * 2 + 8 = 44, the offset of the block's leading marker. Text files get
    // these numbers too, but skipToBlock uses them for binary files only.
    int64_t position = count + 12 * int64_t(data_set->blocks) + m;
    // Bytes the blocks so far take at least, checked against the file's size.
    int64_t used = binary(*reader) ? position : 0;
    const int64_t file_size = plot3d_dataSet_fileSize(reader);
    int status = 0;
    int dims[3] = {0, 0, 0};
    for (int i = 0; i < data_set->blocks; i++) {
        data_set->grid_positions[i] = position;
        const int read = plot3d_dataSet_readInts(reader, dims, 3);
        // Failures are collected and end the run after the loop; until then the dimensions of a
        // failed read are not used.
        status |= read;
        if (read != 0)
            continue;
        // Each block must fit in what the earlier ones leave. In a 1000-byte file with 44 bytes
        // used, a 4 x 3 x 2 block at 12 bytes a point takes 288, so the next block is checked
        // against 668. Block markers are not counted in `used`, which keeps it a lower bound.
        const int64_t points = plot3d_dataSet_checkedPoints(dims[0], dims[1], dims[2], nullptr,
                                                            bytes_per_point(data_set), file_size - used,
                                                            i, "the grid file");
        used += points * bytes_per_point(data_set);
        Plot3dCoordinateBlock* block = &data_set->grid_blocks[i];
        plot3d_coordinateBlock_setDimension(block, dims[0], dims[1], dims[2]);
        data_set->points += points;
        // Here the markers do count, as this must be the exact offset. The same 24 points in
        // 4-byte precision with markers take 3 * 4 * 24 + 8 = 296 bytes, moving the position from
        // 44 to 340; iblanks add another 96.
        position += 3 * int64_t(dataTypes[reader->data_type].size) * points + m;
        if (data_set->iblanks)
            position += 4 * points;
    }
    if (status != 0)
        filter_io_fatal("Failed to read block dimensions", __LINE__, __FILE__);
    filter_io_close_FortranBlock(reader);
    return 0;
}

int plot3d_dataSetG_readBlockData(Plot3dDataSet* data_set)
{
    // There is no seek between blocks: each read continues where the last one ended, starting
    // right after the dimensions record. This is why the order matters and why text files work
    // here as well.
    for (int i = 0; i < data_set->blocks; i++) {
        if (plot3d_coordinateBlock_readWhole(&data_set->grid_blocks[i], &data_set->grid_reader,
                                             grid_section(data_set).iblanks) != 0)
            filter_io_fatal("Failed to read block data", __LINE__, __FILE__);
    }
    return 0;
}

int plot3d_dataSetG_read3DMultiBlock(Plot3dDataSet* data_set)
{
    filter_log(1, "=====================================================\n");
    filter_log(1, "==========       Reading Grid File    G    ==========\n");
    filter_log(1, "=====================================================\n");
    if (plot3d_dataSetG_openDataFile(data_set) != 0)
        filter_io_fatal("Failed to open grid file", __LINE__, __FILE__);
    if (plot3d_dataSetG_readBlockCount(data_set) != 0)
        filter_io_fatal("Failed to read grid file block dimensions", __LINE__, __FILE__);
    // This step and the next end the run themselves on failure, so their results need no test.
    plot3d_dataSetG_readBlockDimensions(data_set);
    plot3d_dataSetG_readBlockData(data_set);
    plot3d_dataSetG_closeDataFile(data_set);
    return 0;
}

void plot3d_dataSetG_findGridDimensions(Plot3dDataSet* data_set)
{
    for (int i = 0; i < data_set->blocks; i++) {
        Plot3dCoordinateBlock* block = &data_set->grid_blocks[i];
        // The check comes before the ranges are computed, so that no infinity or NaN reaches the
        // box.
        refuse_nonfinite_coordinates(data_set, i);
        plot3d_coordinateBlock_find_dims(block);
        // The first block sets the box and the others widen it, so nothing left in the box from
        // before takes part. Blocks with x from 0 to 1 and from -2 to 0.5 give -2 to 1.
        if (i == 0) {
            data_set->box[0] = Range_copy(block->x_range);
            data_set->box[1] = Range_copy(block->y_range);
            data_set->box[2] = Range_copy(block->z_range);
        } else {
            Range_extend(&data_set->box[0], block->x_range);
            Range_extend(&data_set->box[1], block->y_range);
            Range_extend(&data_set->box[2], block->z_range);
        }
    }
    const Range* b = data_set->box;
    filter_log(1, "## All blocks  =>[ min_x:%+.5lf   min_y:%+.5lf   min_z:%+.5lf] \t \n", double(b[0].min),
               double(b[1].min), double(b[2].min));
    filter_log(1, "## All blocks  =>[ max_x:%+.5lf   max_y:%+.5lf   max_z:%+.5lf] \t \n", double(b[0].max),
               double(b[1].max), double(b[2].max));
}

void plot3d_dataSetG_skipToBlock(Plot3dDataSet* data_set, int block)
{
    // Values in a text file have no fixed width, so a byte position cannot be computed; the reader
    // then stays where it is.
    if (binary(data_set->grid_reader))
        filter_io_skipToOffset(&data_set->grid_reader, data_set->grid_positions[block]);
    else
        filter_log(0, "Can not skip to offset in ASCII File\n");
}

int plot3d_dataSetG_read3DSingleBlock(Plot3dDataSet* data_set, int block)
{
    if (plot3d_dataSetG_openDataFile(data_set) != 0)
        filter_io_fatal("Failed to open grid file", __LINE__, __FILE__);
    if (plot3d_dataSetG_readBlockCount(data_set) != 0)
        filter_io_fatal("Failed to read block dimensions", __LINE__, __FILE__);
    plot3d_dataSetG_readBlockDimensions(data_set);
    // The index can be checked only now that the block count is known, and it must be before it is
    // used on the positions table.
    if (block < 0 || block >= data_set->blocks) {
        filter_log(0, "PLOT3D: the grid has no block %d.\n", block);
        filter_io_fatal("Failed to read block data", __LINE__, __FILE__);
    }
    plot3d_dataSetG_skipToBlock(data_set, block);
    // The records from `block` on land in blocks 0, 1, ...; their own
    // dimensions go with them.
    for (int i = 0; i + block < data_set->blocks; i++) {
        Plot3dCoordinateBlock* to = &data_set->grid_blocks[i];
        const Plot3dCoordinateBlock& from = data_set->grid_blocks[i + block];
        plot3d_coordinateBlock_setDimension(to, from.idim, from.jdim, from.kdim);
        plot3d_coordinateBlock_readWhole(to, &data_set->grid_reader, grid_section(data_set).iblanks);
    }
    plot3d_dataSetG_closeDataFile(data_set);
    return 0;
}

void plot3d_dataSetG_copyToArray(Plot3dDataSet* data_set, int block, int64_t before, int64_t after)
{
    filter_log(1, "##### Writing grid data %d of  into target array\n", block);
    // The block must still hold its coordinates, so this cannot follow a read that freed them.
    DataArray_copyAsFloat(&data_set->grid_blocks[block].coordinates, m_coords, before, after);
}

int plot3d_dataSetG_readCopyCoords(Plot3dDataSet* data_set, int n)
{
    filter_log(1, "=====================================================\n");
    filter_log(1, "==========       Read Write Coordinates    ==========\n");
    filter_log(1, "=====================================================\n");
    if (plot3d_dataSetG_openDataFile(data_set) != 0)
        filter_io_fatal("Failed to open grid file", __LINE__, __FILE__);
    if (plot3d_dataSetG_readBlockCount(data_set) != 0)
        filter_io_fatal("Failed read grid file block dimensions", __LINE__, __FILE__);
    plot3d_dataSetG_readBlockDimensions(data_set);
    int status = 0;
    // Asking for more blocks than the file has reads just those it has.
    for (int i = 0; i < n && i < data_set->blocks; i++) {
        Plot3dCoordinateBlock* block = &data_set->grid_blocks[i];
        // A failed read does not stop the loop; it shows only in the returned status.
        status |= plot3d_coordinateBlock_readWhole(block, &data_set->grid_reader, grid_section(data_set).iblanks);
        DataArray_copyAsFloat(&block->coordinates, m_coords, 0, 0);
        // Each block is freed before the next record is read, so the table does not build up the
        // coordinates of the whole grid.
        plot3d_coordinateBlock_deAllocateMemory(block);
    }
    plot3d_dataSetG_closeDataFile(data_set);
    return status;
}

int plot3d_dataSetG_deAllocateMemory(Plot3dDataSet* data_set)
{
    // The null test makes a second call do nothing. The blocks' own arrays go first, because they
    // are reached through the table.
    if (data_set->grid_blocks != nullptr) {
        for (int i = 0; i < data_set->blocks; i++)
            plot3d_coordinateBlock_deAllocateMemory(&data_set->grid_blocks[i]);
        std::free(data_set->grid_blocks);
        data_set->grid_blocks = nullptr;
        std::free(data_set->grid_positions);
        data_set->grid_positions = nullptr;
    }
    return 0;
}

void plot3d_dataSetG_dumpBlocks(Plot3dDataSet* data_set, const char* path)
{
    plot3d_dataSet_dumpBlocks(data_set, path, "coordinates", data_set->blocks, [&](int b, FILE* file) {
        const Plot3dCoordinateBlock& block = data_set->grid_blocks[b];
        // A block without data still gets its number in the dump, but no points.
        if (block.x != nullptr && block.x->data != nullptr)
            plot3d_coordinateBlock_dump(&block, file);
    });
}
