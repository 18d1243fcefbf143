// The PLOT3D function step files. Before the first conversion every step
// file's block count, dimensions and variable counts are checked against
// the grid and the first step, and the blocks' positions computed from the
// first step's file; per step and block only that block's record is read
// (binary files: from its position; text files: forward, past the earlier
// blocks' values).
#include "filter_io_plot3d/filter_io_plot3d_dataSetF.h"

#include "filter/filter_log.h"
#include "filter/filter_mesh.h"
#include "filter/filter_param.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

const char* const OpenFailure = "Failed to open function step data file";

const Plot3dConfigBlock& section_of(const Plot3dDataSet* data_set)
{
    return data_set->config->function;
}

FilterIoReader* reader_of(Plot3dDataSet* data_set, int64_t r)
{
    return &data_set->step_readers[r].function;
}

bool binary(const Plot3dDataSet* data_set)
{
    return section_of(data_set).read_mode == 1;
}

int64_t value_size(const Plot3dDataSet* data_set)
{
    return dataTypes[section_of(data_set).precision].size;
}

int64_t markers(const Plot3dDataSet* data_set)
{
    return binary(data_set) && section_of(data_set).use_bytecount ? 8 : 0;
}

int64_t block_bytes(const Plot3dDataSet* data_set, int64_t points, int nvars)
{
    return nvars * value_size(data_set) * points + markers(data_set);
}

int64_t first_position(const Plot3dDataSet* data_set)
{
    const int64_t m = markers(data_set);
    const int64_t count = section_of(data_set).use_blockcount ? 4 + m : 0;
    return count + 16 * int64_t(data_set->blocks) + m;
}

}  // namespace

int plot3d_dataSetF_openStepFile(Plot3dDataSet* data_set, int64_t r)
{
    const Plot3dConfigBlock& section = section_of(data_set);
    return plot3d_dataSet_openFile(reader_of(data_set, r), plot3d_dataSet_filePath(&section, r), &section);
}

void plot3d_dataSetF_closeStepFile(Plot3dDataSet* data_set, int64_t r)
{
    filter_io_close_dataFile(reader_of(data_set, r));
}

void plot3d_dataSetF_openStepFiles(Plot3dDataSet* data_set)
{
    int status = 0;
    for (int64_t r = 0; r < data_set->steps; r++)
        status |= plot3d_dataSetF_openStepFile(data_set, r);
    if (status != 0)
        filter_io_fatal("Failed to open step file", __LINE__, __FILE__);
}

void plot3d_dataSetF_closeStepFiles(Plot3dDataSet* data_set)
{
    for (int64_t r = 0; r < data_set->steps; r++)
        plot3d_dataSetF_closeStepFile(data_set, r);
}

void plot3d_dataSetF_allocateBlockTypes(Plot3dDataSet* data_set, int n)
{
    data_set->function_blocks =
        static_cast<Plot3dFunctionBlock*>(std::calloc(static_cast<size_t>(n), sizeof(Plot3dFunctionBlock)));
    if (data_set->function_blocks == nullptr)
        filter_io_fatal("Memory allocation error, pointer is null at:", __LINE__, __FILE__);
}

void plot3d_dataSetF_readBlockCounts(Plot3dDataSet* data_set)
{
    plot3d_dataSetF_deAllocateMemory(data_set);
    const Plot3dConfigBlock& section = section_of(data_set);
    std::vector<int> nvars(static_cast<size_t>(data_set->blocks), 0);
    std::vector<int> step_vars(static_cast<size_t>(data_set->blocks), 0);
    std::vector<int64_t> positions(static_cast<size_t>(data_set->blocks), 0);
    int failed = 0;
    for (int64_t r = 0; r < data_set->steps; r++) {
        if (plot3d_dataSetF_openStepFile(data_set, r) != 0)
            filter_io_fatal(OpenFailure, __LINE__, __FILE__);
        FilterIoReader* reader = reader_of(data_set, r);
        int count = 0;
        const int status = plot3d_dataSet_readBlockCount(reader, &section, &count);
        failed |= status;
        if (status == 0 && section.use_blockcount && count != data_set->blocks) {
            filter_log(0, "ERROR: Number of blocks not matching: %i != %i \n", data_set->blocks, count);
            filter_io_fatal("Number of blocks not matching", __LINE__, __FILE__);
        }
        if (status != 0) {
            plot3d_dataSetF_closeStepFile(data_set, r);
            continue;
        }
        // Every step file's blocks must be the grid's, and hold the first
        // step's variables: the positions come from the first step's file.
        const int64_t size = plot3d_dataSet_fileSize(reader);
        int64_t end = first_position(data_set);
        int64_t used = binary(data_set) ? end : 0;
        plot3d_dataSet_openDimensions(reader, data_set->blocks, 4, "the function file");
        for (int b = 0; b < data_set->blocks; b++) {
            int dims[4] = {0, 0, 0, 0};
            if (plot3d_dataSet_readInts(reader, dims, 4) != 0)
                filter_io_fatal("Failed to read function file block dimensions", __LINE__, __FILE__);
            const Plot3dCoordinateBlock& grid = data_set->grid_blocks[b];
            if (dims[0] != grid.idim || dims[1] != grid.jdim || dims[2] != grid.kdim) {
                filter_log(0,
                           "PLOT3D: block %d of the function file %s of step %ld is %d x %d x %d, "
                           "the grid block %d x %d x %d.\n",
                           b, reader->path, static_cast<long>(Fparam.start_step + r), dims[0], dims[1], dims[2],
                           grid.idim, grid.jdim, grid.kdim);
                filter_io_fatal("Function block dimensions differ from the grid", __LINE__, __FILE__);
            }
            if (r == 0) {
                nvars[b] = dims[3];
            } else if (dims[3] != nvars[b]) {
                filter_log(0, "PLOT3D: block %d of the function file %s of step %ld holds %d variables, "
                              "the first step's %d.\n",
                           b, reader->path, static_cast<long>(Fparam.start_step + r), dims[3], nvars[b]);
                filter_io_fatal("Function variable counts differ between steps", __LINE__, __FILE__);
            }
            // The variables of a block must fit in the file before they are
            // allocated.
            const int64_t per_point = binary(data_set) ? dims[3] * value_size(data_set) : dims[3];
            plot3d_dataSet_checkedPoints(dims[0], dims[1], dims[2], &dims[3], per_point, size - used, b,
                                         reader->path);
            used += per_point * grid.points;
            positions[size_t(b)] = end;
            step_vars[size_t(b)] = dims[3];
            end += block_bytes(data_set, grid.points, dims[3]);
        }
        filter_io_close_FortranBlock(reader);
        if (binary(data_set) && size < end) {
            filter_log(0, "PLOT3D: the function file %s of step %ld holds %ld bytes, its blocks %ld.\n",
                       reader->path, static_cast<long>(Fparam.start_step + r), static_cast<long>(size),
                       static_cast<long>(end));
            filter_io_fatal("Function step file shorter than its blocks", __LINE__, __FILE__);
        }
        // Each block's record must hold its variables: a record of another
        // length means a variable count that does not describe the data.
        for (int b = 0; markers(data_set) > 0 && b < data_set->blocks; b++) {
            const int64_t points = data_set->grid_blocks[b].points;
            const int64_t needed = step_vars[size_t(b)] * value_size(data_set) * points;
            int length = 0;
            if (filter_io_skipToOffset(reader, positions[size_t(b)]) != 0 ||
                filter_io_readObject(reader, &length, FILTER_IO_INT) != 0)
                filter_io_fatal("Failed to read function block", __LINE__, __FILE__);
            if (int64_t(length) != needed) {
                filter_log(0, "PLOT3D: block %d of the function file %s of step %ld holds a record of %d "
                              "bytes; its %d variables of %ld points need %ld.\n",
                           b, reader->path, static_cast<long>(Fparam.start_step + r), length,
                           step_vars[size_t(b)], static_cast<long>(points), static_cast<long>(needed));
                filter_io_fatal("Function block record differs from its variable count", __LINE__, __FILE__);
            }
        }
        plot3d_dataSetF_closeStepFile(data_set, r);
    }
    plot3d_dataSetF_allocateBlockTypes(data_set, data_set->blocks);
    if (failed != 0)
        filter_io_fatal("Failed to read function file block counts", __LINE__, __FILE__);
}

void plot3d_dataSetF_indexBlocks(Plot3dDataSet* data_set)
{
    if (plot3d_dataSetF_openStepFile(data_set, 0) != 0)
        filter_io_fatal(OpenFailure, __LINE__, __FILE__);
    FilterIoReader* reader = reader_of(data_set, 0);
    int count = 0;
    if (plot3d_dataSet_readBlockCount(reader, &section_of(data_set), &count) != 0)
        filter_io_fatal("Failed to read function file block counts", __LINE__, __FILE__);
    filter_io_open_FortranBlock(reader);
    data_set->function_positions =
        static_cast<int64_t*>(std::calloc(static_cast<size_t>(data_set->blocks), sizeof(int64_t)));
    if (data_set->function_positions == nullptr)
        filter_io_fatal("Memory allocation error, pointer is null at:", __LINE__, __FILE__);
    int64_t position = first_position(data_set);
    for (int b = 0; b < data_set->blocks; b++) {
        data_set->function_positions[b] = position;
        int dims[4] = {0, 0, 0, 0};
        if (plot3d_dataSet_readInts(reader, dims, 4) != 0)
            filter_io_fatal("Failed to index function blocks", __LINE__, __FILE__);
        Plot3dFunctionBlock* block = &data_set->function_blocks[b];
        plot3d_functionBlock_setDimension(block, dims[0], dims[1], dims[2], dims[3]);
        position += block_bytes(data_set, block->points, block->nvars);
    }
    filter_io_close_FortranBlock(reader);
    plot3d_dataSetF_closeStepFile(data_set, 0);
}

void plot3d_dataSetF_skipToBlock(Plot3dDataSet* data_set, int block, int64_t r)
{
    if (binary(data_set))
        filter_io_skipToOffset(reader_of(data_set, r), data_set->function_positions[block]);
    else
        filter_log(0, "Can not skip to offset in ASCII File\n");
}

namespace {

// Text files have no positions: the reader passes over the count, the
// dimensions and the earlier blocks' values, token by token.
void skip_text_to_block(Plot3dDataSet* data_set, FilterIoReader* reader, int block)
{
    const char* failure = "Failed to read function block";
    const int64_t count = section_of(data_set).use_blockcount ? 1 : 0;
    plot3d_dataSet_skipTextValues(reader, count + 4 * int64_t(data_set->blocks), FILTER_IO_INT, failure);
    int64_t tokens = 0;
    for (int b = 0; b < block; b++)
        tokens += data_set->function_blocks[b].nvars * data_set->function_blocks[b].points;
    plot3d_dataSet_skipTextValues(reader, tokens, reader->data_type, failure);
}

// Step r's file, open and positioned at `block`.
FilterIoReader* open_at_block(Plot3dDataSet* data_set, int block, int64_t r)
{
    if (plot3d_dataSetF_openStepFile(data_set, r) != 0)
        filter_io_fatal(OpenFailure, __LINE__, __FILE__);
    FilterIoReader* reader = reader_of(data_set, r);
    if (binary(data_set))
        plot3d_dataSetF_skipToBlock(data_set, block, r);
    else
        skip_text_to_block(data_set, reader, block);
    return reader;
}

}  // namespace

void plot3d_dataSetF_readCopyFunctionBlock(Plot3dDataSet* data_set, float* destination, int64_t r, int block,
                                           int64_t before)
{
    FilterIoReader* reader = open_at_block(data_set, block, r);
    filter_log(1, "#### Read function block  %i step %i  into m_values[]\n", block, static_cast<int>(r));
    Plot3dFunctionBlock* b = &data_set->function_blocks[block];
    if (plot3d_functionBlock_readWhole(b, reader) != 0)
        filter_io_fatal("Failed to read function block", __LINE__, __FILE__);
    DataArray_copyAsFloat(&b->values, destination, before, 0);
    plot3d_dataSet_storeRanges(&b->values, destination, r, before, 0);
    plot3d_functionBlock_deAllocateMemory(b);
    plot3d_dataSetF_closeStepFile(data_set, r);
}

void plot3d_dataSetF_readBlockData(Plot3dDataSet* data_set, int64_t r)
{
    filter_log(1, "#### Reading function blocks 0 -%i\n", data_set->blocks);
    for (int b = 0; b < data_set->blocks; b++) {
        if (plot3d_functionBlock_readWhole(&data_set->function_blocks[b], reader_of(data_set, r)) != 0)
            filter_io_fatal("Failed to read function block", __LINE__, __FILE__);
    }
}

void plot3d_dataSetF_copyToArray(Plot3dDataSet* data_set, int block, int64_t before, int64_t after)
{
    filter_log(1, "##### Writing grid data %d of  into target array\n", block);
    DataArray_copyAsFloat(&data_set->function_blocks[block].values, m_values, before, after);
}

void plot3d_dataSetF_getCopyFunctionBlock(Plot3dDataSet* data_set, float* destination, int block,
                                          int64_t before)
{
    filter_log(1, "#### Copy cached function block  %i  into m_values[]\n", block);
    DataArray_copyAsFloat(&data_set->function_blocks[block].values, destination, before, 0);
}

int plot3d_dataSetF_deAllocateMemory(Plot3dDataSet* data_set)
{
    if (data_set->function_blocks != nullptr) {
        for (int b = 0; b < data_set->blocks; b++)
            plot3d_functionBlock_deAllocateMemory(&data_set->function_blocks[b]);
        std::free(data_set->function_blocks);
        data_set->function_blocks = nullptr;
        std::free(data_set->function_positions);
        data_set->function_positions = nullptr;
    }
    return 0;
}

void plot3d_dataSetF_dumpBlocks(Plot3dDataSet* data_set, const char* path)
{
    std::printf("\n==========    Dumping Grid File       ==========");
    FILE* file = std::fopen(path, "w");
    if (file == nullptr) {
        filter_log(0, "can not open %s.\n", path);
        return;
    }
    std::fprintf(file, "## Dumping %i Grids with a total of %i functions", data_set->blocks,
                 static_cast<int>(data_set->points));
    for (int b = 0; b < data_set->blocks && data_set->function_blocks != nullptr; b++) {
        std::fprintf(file, "\n## Grid number %i", b);
        plot3d_functionBlock_dump(&data_set->function_blocks[b], file);
    }
    std::fclose(file);
}

namespace {

void index_family(Plot3dDataSet* data_set, const char* failure)
{
    plot3d_dataSetF_readBlockCounts(data_set);
    plot3d_dataSetF_indexBlocks(data_set);
    if (data_set->function_blocks == nullptr || data_set->function_positions == nullptr)
        filter_io_fatal(failure, __LINE__, __FILE__);
}

}  // namespace

void plot3d_dataSetF_read3DSingleBlock(Plot3dDataSet* data_set, int block, int64_t r)
{
    index_family(data_set, "Failed to index function blocks");
    if (block < 0 || block >= data_set->blocks || r < 0 || r >= data_set->steps)
        filter_io_fatal("Failed to index function blocks", __LINE__, __FILE__);
    FilterIoReader* reader = open_at_block(data_set, block, r);
    for (int b = block; b < data_set->blocks; b++) {
        if (plot3d_functionBlock_readWhole(&data_set->function_blocks[b], reader) != 0)
            filter_io_fatal("Failed to read function block", __LINE__, __FILE__);
    }
    plot3d_dataSetF_closeStepFile(data_set, r);
}

void plot3d_dataSetF_read3DMultiBlock(Plot3dDataSet* data_set, int64_t r)
{
    filter_log(1, "=====================================================\n");
    filter_log(1, "==========       Reading Grid File     F   ==========\n");
    filter_log(1, "=====================================================\n");
    index_family(data_set, "Failed to index function blocks");
    if (r < 0 || r >= data_set->steps)
        filter_io_fatal("Failed to index function blocks", __LINE__, __FILE__);
    open_at_block(data_set, 0, r);
    plot3d_dataSetF_readBlockData(data_set, r);
    plot3d_dataSetF_closeStepFile(data_set, r);
}

void plot3d_dataSetF_readCopyFunctions(Plot3dDataSet* data_set, int64_t r)
{
    filter_log(1, "=====================================================\n");
    filter_log(1, "==========       Read Write Functions      ==========\n");
    filter_log(1, "=====================================================\n");
    plot3d_dataSetF_read3DMultiBlock(data_set, r);
    for (int b = 0; b < data_set->blocks; b++) {
        plot3d_dataSetF_copyToArray(data_set, b, 5, 0);
        plot3d_functionBlock_deAllocateMemory(&data_set->function_blocks[b]);
    }
}
