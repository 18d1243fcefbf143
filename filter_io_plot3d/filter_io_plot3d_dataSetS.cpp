// The PLOT3D solution step files. Before the first conversion every step
// file's block count and dimensions are checked against the grid and the
// blocks' positions computed from the first step's file; per step and
// block only that block's two records are read (binary files: from its
// position; text files: forward, past the earlier blocks' values).
#include "filter_io_plot3d/filter_io_plot3d_dataSetS.h"

#include "filter/filter_log.h"
#include "filter/filter_mesh.h"
#include "filter/filter_param.h"

#include <cstdio>
#include <cstdlib>

namespace {

const char* const OpenFailure = "Failed to open solution step file";

const Plot3dConfigBlock& section_of(const Plot3dDataSet* data_set)
{
    return data_set->config->solution;
}

FilterIoReader* reader_of(Plot3dDataSet* data_set, int64_t r)
{
    return &data_set->step_readers[r].solution;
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

// Bytes a block takes in a binary file: header and data records.
int64_t block_bytes(const Plot3dDataSet* data_set, int64_t points)
{
    return 4 * value_size(data_set) + 5 * value_size(data_set) * points + 2 * markers(data_set);
}

int64_t first_position(const Plot3dDataSet* data_set)
{
    const int64_t m = markers(data_set);
    const int64_t count = section_of(data_set).use_blockcount ? 4 + m : 0;
    return count + 12 * int64_t(data_set->blocks) + m;
}

}  // namespace

void plot3d_dataSetS_openStepFile(Plot3dDataSet* data_set, int64_t r)
{
    plot3d_dataSet_openReader(reader_of(data_set, r), plot3d_dataSet_filePath(&section_of(data_set), r),
                              &section_of(data_set), OpenFailure);
}

void plot3d_dataSetS_closeStepFile(Plot3dDataSet* data_set, int64_t r)
{
    filter_io_close_dataFile(reader_of(data_set, r));
}

void plot3d_dataSetS_openStepFiles(Plot3dDataSet* data_set)
{
    for (int64_t r = 0; r < data_set->steps; r++)
        plot3d_dataSetS_openStepFile(data_set, r);
}

void plot3d_dataSetS_closeStepFiles(Plot3dDataSet* data_set)
{
    for (int64_t r = 0; r < data_set->steps; r++)
        plot3d_dataSetS_closeStepFile(data_set, r);
}

void plot3d_dataSetS_allocateBlockTypes(Plot3dDataSet* data_set, int n)
{
    data_set->solution_blocks =
        static_cast<Plot3dSolutionBlock*>(std::calloc(static_cast<size_t>(n), sizeof(Plot3dSolutionBlock)));
    if (data_set->solution_blocks == nullptr)
        filter_io_fatal("Memory allocation error, pointer is null at:", __LINE__, __FILE__);
}

void plot3d_dataSetS_readBlockCounts(Plot3dDataSet* data_set)
{
    plot3d_dataSetS_deAllocateMemory(data_set);
    const Plot3dConfigBlock& section = section_of(data_set);
    int failed = 0;
    for (int64_t r = 0; r < data_set->steps; r++) {
        plot3d_dataSetS_openStepFile(data_set, r);
        FilterIoReader* reader = reader_of(data_set, r);
        int count = 0;
        const int status = plot3d_dataSet_readBlockCount(reader, &section, &count);
        failed |= status;
        if (status == 0 && section.use_blockcount && count != data_set->blocks) {
            filter_log(0, "ERROR: Number of blocks not matching: %i != %i \n", data_set->blocks, count);
            filter_io_fatal("Number of blocks not matching", __LINE__, __FILE__);
        }
        // Every step file's blocks must be the grid's: the values of a
        // block are copied onto the grid block's nodes.
        if (status == 0) {
            plot3d_dataSet_openDimensions(reader, data_set->blocks, 3, "the solution file");
            for (int b = 0; b < data_set->blocks; b++) {
                int dims[3] = {0, 0, 0};
                if (plot3d_dataSet_readInts(reader, dims, 3) != 0)
                    filter_io_fatal("Failed to read solution file block dimensions", __LINE__, __FILE__);
                const Plot3dCoordinateBlock& grid = data_set->grid_blocks[b];
                if (dims[0] != grid.idim || dims[1] != grid.jdim || dims[2] != grid.kdim) {
                    filter_log(0,
                               "PLOT3D: block %d of the solution file %s of step %ld is %d x %d x %d, "
                               "the grid block %d x %d x %d.\n",
                               b, reader->path, static_cast<long>(Fparam.start_step + r), dims[0], dims[1],
                               dims[2], grid.idim, grid.jdim, grid.kdim);
                    filter_io_fatal("Solution block dimensions differ from the grid", __LINE__, __FILE__);
                }
            }
            filter_io_close_FortranBlock(reader);
            if (binary(data_set)) {
                int64_t end = first_position(data_set);
                for (int b = 0; b < data_set->blocks; b++)
                    end += block_bytes(data_set, data_set->grid_blocks[b].points);
                if (plot3d_dataSet_fileSize(reader) < end) {
                    filter_log(0, "PLOT3D: the solution file %s of step %ld holds %ld bytes, its blocks %ld.\n",
                               reader->path, static_cast<long>(Fparam.start_step + r),
                               static_cast<long>(plot3d_dataSet_fileSize(reader)), static_cast<long>(end));
                    filter_io_fatal("Solution step file shorter than its blocks", __LINE__, __FILE__);
                }
            }
        }
        plot3d_dataSetS_closeStepFile(data_set, r);
    }
    plot3d_dataSetS_allocateBlockTypes(data_set, data_set->blocks);
    if (failed != 0)
        filter_io_fatal("Failed to read solution file block counts", __LINE__, __FILE__);
}

void plot3d_dataSetS_indexBlocks(Plot3dDataSet* data_set)
{
    plot3d_dataSetS_openStepFile(data_set, 0);
    FilterIoReader* reader = reader_of(data_set, 0);
    int count = 0;
    if (plot3d_dataSet_readBlockCount(reader, &section_of(data_set), &count) != 0)
        filter_io_fatal("Failed to read solution file block counts", __LINE__, __FILE__);
    filter_io_open_FortranBlock(reader);
    data_set->solution_positions =
        static_cast<int64_t*>(std::calloc(static_cast<size_t>(data_set->blocks), sizeof(int64_t)));
    if (data_set->solution_positions == nullptr)
        filter_io_fatal("Memory allocation error, pointer is null at:", __LINE__, __FILE__);
    int64_t position = first_position(data_set);
    for (int b = 0; b < data_set->blocks; b++) {
        data_set->solution_positions[b] = position;
        int dims[3] = {0, 0, 0};
        if (plot3d_dataSet_readInts(reader, dims, 3) != 0)
            filter_io_fatal("Failed to index solution blocks", __LINE__, __FILE__);
        Plot3dSolutionBlock* block = &data_set->solution_blocks[b];
        plot3d_solutionBlock_setDimension(block, dims[0], dims[1], dims[2]);
        position += block_bytes(data_set, block->points);
    }
    filter_io_close_FortranBlock(reader);
    plot3d_dataSetS_closeStepFile(data_set, 0);
}

void plot3d_dataSetS_skipToBlock(Plot3dDataSet* data_set, int block, int64_t r)
{
    if (binary(data_set))
        filter_io_skipToOffset(reader_of(data_set, r), data_set->solution_positions[block]);
    else
        filter_log(0, "Can not skip to offset in ASCII File\n");
}

namespace {

// Text files have no positions: the reader passes over the count, the
// dimensions and the earlier blocks' values, token by token.
void skip_text_to_block(Plot3dDataSet* data_set, FilterIoReader* reader, int block)
{
    const char* failure = "Failed to read solution block";
    int64_t tokens = section_of(data_set).use_blockcount ? 1 : 0;
    plot3d_dataSet_skipTextValues(reader, tokens + 3 * int64_t(data_set->blocks), FILTER_IO_INT, failure);
    tokens = 0;
    for (int b = 0; b < block; b++)
        tokens += 4 + 5 * data_set->solution_blocks[b].points;
    plot3d_dataSet_skipTextValues(reader, tokens, reader->data_type, failure);
}

// Step r's file, open and positioned at `block`.
FilterIoReader* open_at_block(Plot3dDataSet* data_set, int block, int64_t r)
{
    plot3d_dataSetS_openStepFile(data_set, r);
    FilterIoReader* reader = reader_of(data_set, r);
    if (binary(data_set))
        plot3d_dataSetS_skipToBlock(data_set, block, r);
    else
        skip_text_to_block(data_set, reader, block);
    return reader;
}

}  // namespace

void plot3d_dataSetS_readCopySolutionBlock(Plot3dDataSet* data_set, float* destination, int64_t r, int block,
                                           int64_t after)
{
    FilterIoReader* reader = open_at_block(data_set, block, r);
    Plot3dSolutionBlock* b = &data_set->solution_blocks[block];
    plot3d_solutionBlock_readWhole(b, reader);
    DataArray_copyAsFloat(&b->values, destination, 0, after);
    plot3d_dataSet_storeRanges(&b->values, destination, r, 0, after);
    plot3d_solutionBlock_deAllocateMemory(b);
    plot3d_dataSetS_closeStepFile(data_set, r);
}

void plot3d_dataSetS_readBlockData(Plot3dDataSet* data_set, int64_t r)
{
    for (int b = 0; b < data_set->blocks; b++)
        plot3d_solutionBlock_readWhole(&data_set->solution_blocks[b], reader_of(data_set, r));
}

void plot3d_dataSetS_copyToArray(Plot3dDataSet* data_set, int block, int64_t before, int64_t after)
{
    filter_log(1, "##### Writing grid data %d of  into target array\n", block);
    DataArray_copyAsFloat(&data_set->solution_blocks[block].values, m_values, before, after);
}

void plot3d_dataSetS_getCopySolutionBlock(Plot3dDataSet* data_set, float* destination, int block,
                                          int64_t after)
{
    filter_log(1, "#### Copy cached solution block  %i   into m_values[]\n", block);
    DataArray_copyAsFloat(&data_set->solution_blocks[block].values, destination, 0, after);
}

int plot3d_dataSetS_deAllocateMemory(Plot3dDataSet* data_set)
{
    if (data_set->solution_blocks != nullptr) {
        for (int b = 0; b < data_set->blocks; b++)
            plot3d_solutionBlock_deAllocateMemory(&data_set->solution_blocks[b]);
        std::free(data_set->solution_blocks);
        data_set->solution_blocks = nullptr;
        std::free(data_set->solution_positions);
        data_set->solution_positions = nullptr;
    }
    return 0;
}

void plot3d_dataSetS_dumpBlocks(Plot3dDataSet* data_set, const char* path)
{
    std::printf("\n==========    Dumping Grid File       ==========");
    FILE* file = std::fopen(path, "w");
    if (file == nullptr) {
        filter_log(0, "can not open %s.\n", path);
        return;
    }
    std::fprintf(file, "## Dumping %i Grids with a total of %i solutions", data_set->blocks,
                 static_cast<int>(data_set->points));
    for (int b = 0; b < data_set->blocks && data_set->solution_blocks != nullptr; b++) {
        std::fprintf(file, "\n## Grid number %i", b);
        plot3d_solutionBlock_dump(&data_set->solution_blocks[b], file);
    }
    std::fclose(file);
}

namespace {

void index_family(Plot3dDataSet* data_set, const char* failure)
{
    plot3d_dataSetS_readBlockCounts(data_set);
    plot3d_dataSetS_indexBlocks(data_set);
    if (data_set->solution_blocks == nullptr || data_set->solution_positions == nullptr)
        filter_io_fatal(failure, __LINE__, __FILE__);
}

}  // namespace

void plot3d_dataSetS_read3DSingleBlock(Plot3dDataSet* data_set, int block, int64_t r)
{
    index_family(data_set, "Failed to index blocks in solution step file");
    if (block < 0 || block >= data_set->blocks || r < 0 || r >= data_set->steps)
        filter_io_fatal("Failed to index blocks in solution step file", __LINE__, __FILE__);
    FilterIoReader* reader = open_at_block(data_set, block, r);
    for (int b = block; b < data_set->blocks; b++) {
        if (plot3d_solutionBlock_readWhole(&data_set->solution_blocks[b], reader) != 0)
            filter_io_fatal("Failed to read solution block", __LINE__, __FILE__);
    }
    plot3d_dataSetS_closeStepFile(data_set, r);
}

void plot3d_dataSetS_read3DMultiBlock(Plot3dDataSet* data_set, int64_t r)
{
    filter_log(1, "=====================================================\n");
    filter_log(1, "==========       Reading Grid File    S    ==========\n");
    filter_log(1, "=====================================================\n");
    index_family(data_set, "Failed to index solution blocks");
    if (r < 0 || r >= data_set->steps)
        filter_io_fatal("Failed to index solution blocks", __LINE__, __FILE__);
    open_at_block(data_set, 0, r);
    plot3d_dataSetS_readBlockData(data_set, r);
    plot3d_dataSetS_closeStepFile(data_set, r);
}

void plot3d_dataSetS_readCopySolution(Plot3dDataSet* data_set, int64_t r)
{
    filter_log(1, "=====================================================\n");
    filter_log(1, "==========       Read Write Solution       ==========\n");
    filter_log(1, "=====================================================\n");
    plot3d_dataSetS_read3DMultiBlock(data_set, r);
    for (int b = 0; b < data_set->blocks; b++) {
        plot3d_dataSetS_copyToArray(data_set, b, 0, section_of(data_set).num_vars);
        plot3d_solutionBlock_deAllocateMemory(&data_set->solution_blocks[b]);
    }
}
