// The one reader of the PLOT3D step files of values, run for each family
// through its description.
#include "filter_io_plot3d/filter_io_plot3d_valueFile.h"

#include "filter/filter_log.h"
#include "filter/filter_mesh.h"
#include "filter/filter_param.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Checks, indexes and reads the step files of one family of values, with the differences between
// families supplied by member pointers, function pointers and texts in the description. Indexing
// comes first: every step's file is checked against the grid, then the first step's dimensions
// fill the block table and the position table. Reads then open one step, go to a block by byte
// offset in binary files or by counting tokens in text files, and load values into the block
// table. The copying calls convert those values to float and free them afterwards.
const char* const Rule = "=====================================================\n";

// The description holds a pointer to member, so the same code picks out the configuration section
// of whichever family it runs for.
template <class Block>
const Plot3dConfigBlock& section_of(const Plot3dValueFile<Block>& family, const Plot3dDataSet* data_set)
{
    return data_set->config->*family.config_section;
}

// Mode 1 is binary, and every other value is handled as text.
template <class Block>
bool binary(const Plot3dValueFile<Block>& family, const Plot3dDataSet* data_set)
{
    return section_of(family, data_set).read_mode == 1;
}

template <class Block>
int64_t value_size(const Plot3dValueFile<Block>& family, const Plot3dDataSet* data_set)
{
    return dataTypes[section_of(family, data_set).precision].size;
}

// A Fortran record has a 4-byte length before and after its data, 8 bytes in all. Text files count
// 0 even if use_bytecount is set.
template <class Block>
int64_t markers(const Plot3dValueFile<Block>& family, const Plot3dDataSet* data_set)
{
    return binary(family, data_set) && section_of(family, data_set).use_bytecount ? 8 : 0;
}

// Bytes a block takes in a binary file: its header record, when the family
// has one, and its data record.
template <class Block>
int64_t block_bytes(const Plot3dValueFile<Block>& family, const Plot3dDataSet* data_set, int64_t points,
                    int variables)
{
    // A 64-bit value size keeps the products below from overflowing int on large blocks.
    const int64_t v = value_size(family, data_set);
    const int64_t records = family.header_values > 0 ? 2 : 1;
    // With 4 header values, 5 variables, 1000 points, 4-byte values and markers, this is 16 +
    // 20000 + 2 * 8 = 20032 bytes.
    return family.header_values * v + variables * v * points + records * markers(family, data_set);
}

// Byte position of block 0: past the count and dimensions records.
template <class Block>
int64_t first_position(const Plot3dValueFile<Block>& family, const Plot3dDataSet* data_set)
{
    const int64_t m = markers(family, data_set);
    const int64_t count = section_of(family, data_set).use_blockcount ? 4 + m : 0;
    // The dimensions of all blocks share one record. With a block count, markers, 3 dimensions and
    // 2 blocks this gives (4 + 8) + 4 * 3 * 2 + 8 = 44, the offset of block 0's opening marker.
    return count + 4 * int64_t(family.dimensions) * data_set->blocks + m;
}

// Each step has its own reader for each family, so the returned pointer refers into data_set and
// is not the caller's to free.
template <class Block>
FilterIoReader* reader_of(const Plot3dValueFile<Block>& family, Plot3dDataSet* data_set, int64_t r)
{
    return &(data_set->step_readers[r].*family.step_reader);
}

// Text files have no positions: the reader passes over the count, the
// dimensions and the earlier blocks' values, token by token.
template <class Block>
void skip_text_to_block(const Plot3dValueFile<Block>& family, Plot3dDataSet* data_set,
                        FilterIoReader* reader, int block)
{
    // Counting starts at the beginning of the file, so the reader must be freshly opened. With a
    // block count, 3 dimensions and 2 blocks, 1 + 6 = 7 integers are passed over.
    const int64_t count = section_of(family, data_set).use_blockcount ? 1 : 0;
    plot3d_dataSet_skipTextValues(reader, count + family.dimensions * int64_t(data_set->blocks),
                                  FILTER_IO_INT, family.read_failure);
    const Block* blocks = data_set->*family.block_table;
    int64_t tokens = 0;
    // Sizes come from the block table, which must already be indexed. An earlier block with 4
    // header values, 5 variables and 1000 points adds 4 + 5 * 1000 = 5004 tokens.
    for (int b = 0; b < block; b++)
        tokens += family.header_values + family.variables(blocks[b]) * blocks[b].points;
    plot3d_dataSet_skipTextValues(reader, tokens, reader->data_type, family.read_failure);
}

// Step r's file, open and positioned at `block`.
template <class Block>
FilterIoReader* open_at_block(const Plot3dValueFile<Block>& family, Plot3dDataSet* data_set, int block,
                              int64_t r)
{
    // The file stays open on return, and the caller closes it after reading.
    if (family.openStepFile(data_set, r) != 0)
        filter_io_fatal(family.open_failure, __LINE__, __FILE__);
    FilterIoReader* reader = reader_of(family, data_set, r);
    if (binary(family, data_set))
        family.skipToBlock(data_set, block, r);
    else
        skip_text_to_block(family, data_set, reader, block);
    return reader;
}

// Where one step file's blocks are and what they hold, as its dimensions
// record says.
struct StepLayout {
    // Byte offset of each block's first record, meaningful for binary files only.
    std::vector<int64_t> positions;
    std::vector<int> vars;
};

// Reads step r's dimensions record (the reader is past the block count)
// and ends the run unless every block is the grid's: the values of a block
// are copied onto the grid block's nodes. Where the file counts the
// variables, they must be the first step's (`first_vars`, set from step 0;
// the positions come from the first step's file) and fit in the file
// before they are allocated. A binary file must hold all its blocks.
template <class Block>
StepLayout check_dimensions(const Plot3dValueFile<Block>& family, Plot3dDataSet* data_set,
                            FilterIoReader* reader, int64_t r, std::vector<int>& first_vars)
{
    const bool is_binary = binary(family, data_set);
    StepLayout layout{std::vector<int64_t>(static_cast<size_t>(data_set->blocks), 0),
                      std::vector<int>(static_cast<size_t>(data_set->blocks), 0)};
    const int64_t size = plot3d_dataSet_fileSize(reader);
    int64_t end = first_position(family, data_set);
    // Bytes already accounted for. A text file starts at 0 because its header has no fixed length.
    int64_t used = is_binary ? end : 0;
    plot3d_dataSet_openDimensions(reader, data_set->blocks, family.dimensions, family.file);
    for (int b = 0; b < data_set->blocks; b++) {
        // The fourth entry stays 0 for a family whose file gives just the three dimensions.
        int dims[4] = {0, 0, 0, 0};
        if (plot3d_dataSet_readInts(reader, dims, family.dimensions) != 0)
            filter_io_fatal(family.dimensions_failure, __LINE__, __FILE__);
        const Plot3dCoordinateBlock& grid = data_set->grid_blocks[b];
        if (dims[0] != grid.idim || dims[1] != grid.jdim || dims[2] != grid.kdim) {
            filter_log(0,
                       "PLOT3D: block %d of %s %s of step %ld is %d x %d x %d, the grid block %d x %d x "
                       "%d.\n",
                       b, family.file, reader->path, static_cast<long>(Fparam.start_step + r), dims[0],
                       dims[1], dims[2], grid.idim, grid.jdim, grid.kdim);
            filter_io_fatal(family.grid_mismatch, __LINE__, __FILE__);
        }
        // A temporary block lets the description work out the variable count, because the data
        // set's own block table is not allocated until all steps have been checked.
        Block shape{};
        family.set_dimension(&shape, dims);
        const int vars = family.variables(shape);
        // A fourth dimension means the file itself states the variable count, so it has to be
        // checked before anything is sized by it.
        if (family.dimensions > 3) {
            if (r == 0) {
                // The position table is built from step 0 and reused for every step, so a
                // different count in a later step would put its following blocks at the wrong
                // offsets.
                first_vars[size_t(b)] = vars;
            } else if (vars != first_vars[size_t(b)]) {
                filter_log(0,
                           "PLOT3D: block %d of %s %s of step %ld holds %d variables, the first step's "
                           "%d.\n",
                           b, family.file, reader->path, static_cast<long>(Fparam.start_step + r), vars,
                           first_vars[size_t(b)]);
                filter_io_fatal(family.vars_mismatch, __LINE__, __FILE__);
            }
            // A binary file is charged the real value size and a text file one byte a value, a
            // lower bound on its length.
            const int64_t per_point = is_binary ? vars * value_size(family, data_set) : vars;
            plot3d_dataSet_checkedPoints(dims[0], dims[1], dims[2], &dims[3], per_point, size - used, b,
                                         reader->path);
            // Shrinks the room left for later blocks: 5 variables of 4 bytes over 1000 points take
            // 20000 bytes from the size.
            used += per_point * grid.points;
        }
        // The position is stored before end moves on, so it marks where this block starts.
        layout.positions[size_t(b)] = end;
        layout.vars[size_t(b)] = vars;
        end += block_bytes(family, data_set, grid.points, vars);
    }
    filter_io_close_FortranBlock(reader);
    // By now end is the offset just past the last block. A longer file is accepted, and text files
    // are skipped because their offsets mean nothing.
    if (is_binary && size < end) {
        filter_log(0, "PLOT3D: %s %s of step %ld holds %ld bytes, its blocks %ld.\n", family.file,
                   reader->path, static_cast<long>(Fparam.start_step + r), static_cast<long>(size),
                   static_cast<long>(end));
        filter_io_fatal(family.short_file, __LINE__, __FILE__);
    }
    return layout;
}

// Each block's record must hold its variables: a record of another length
// means a variable count that does not describe the data. Only files with
// record markers say their records' lengths.
template <class Block>
void check_records(const Plot3dValueFile<Block>& family, Plot3dDataSet* data_set, FilterIoReader* reader,
                   int64_t r, const StepLayout& layout)
{
    // The marker test sits in the loop condition, so a file without markers is left untouched.
    for (int b = 0; markers(family, data_set) > 0 && b < data_set->blocks; b++) {
        const int64_t points = data_set->grid_blocks[b].points;
        const int64_t needed = layout.vars[size_t(b)] * value_size(family, data_set) * points;
        int length = 0;
        // The offset is that of the record's opening marker, so the length is read there as a
        // plain integer without opening the record.
        if (filter_io_skipToOffset(reader, layout.positions[size_t(b)]) != 0 ||
            filter_io_readObject(reader, &length, FILTER_IO_INT) != 0)
            filter_io_fatal(family.read_failure, __LINE__, __FILE__);
        if (int64_t(length) != needed) {
            filter_log(0,
                       "PLOT3D: block %d of %s %s of step %ld holds a record of %d bytes; its %d variables "
                       "of %ld points need %ld.\n",
                       b, family.file, reader->path, static_cast<long>(Fparam.start_step + r), length,
                       layout.vars[size_t(b)], static_cast<long>(points), static_cast<long>(needed));
            filter_io_fatal(family.record_mismatch, __LINE__, __FILE__);
        }
    }
}

// The order matters: readBlockCounts frees the old tables and allocates the block table, which
// indexBlocks then fills. Values held from an earlier read are lost.
template <class Block>
void index_family(const Plot3dValueFile<Block>& family, Plot3dDataSet* data_set, const char* failure)
{
    family.readBlockCounts(data_set);
    family.indexBlocks(data_set);
    if (data_set->*family.block_table == nullptr || data_set->*family.position_table == nullptr)
        filter_io_fatal(failure, __LINE__, __FILE__);
}

}  // namespace

// Returns the open status instead of ending the run, so each caller chooses its own failure text.
template <class Block>
int Plot3dValueFile<Block>::openStepFile(Plot3dDataSet* data_set, int64_t r) const
{
    const Plot3dConfigBlock& section = section_of(*this, data_set);
    return plot3d_dataSet_openFile(reader_of(*this, data_set, r), plot3d_dataSet_filePath(&section, r),
                                   &section);
}

template <class Block>
void Plot3dValueFile<Block>::closeStepFile(Plot3dDataSet* data_set, int64_t r) const
{
    filter_io_close_dataFile(reader_of(*this, data_set, r));
}

template <class Block>
void Plot3dValueFile<Block>::closeStepFiles(Plot3dDataSet* data_set) const
{
    for (int64_t r = 0; r < data_set->steps; r++)
        closeStepFile(data_set, r);
}

template <class Block>
void Plot3dValueFile<Block>::allocateBlocks(Plot3dDataSet* data_set, int n) const
{
    // Zeroed memory gives each block holds_values 0, so freeing a block before its first read does
    // not destroy an array that was not created.
    data_set->*block_table = static_cast<Block*>(std::calloc(static_cast<size_t>(n), sizeof(Block)));
    if (data_set->*block_table == nullptr)
        filter_io_fatal("Memory allocation error, pointer is null at:", __LINE__, __FILE__);
}

template <class Block>
void Plot3dValueFile<Block>::readBlockCounts(Plot3dDataSet* data_set) const
{
    // Releases both tables of an earlier indexing, which would leak when new ones are allocated.
    deAllocateMemory(data_set);
    const Plot3dConfigBlock& section = section_of(*this, data_set);
    // Kept outside the loop because step 0 fills it and the later steps are compared with it.
    std::vector<int> first_vars(static_cast<size_t>(data_set->blocks), 0);
    int failed = 0;
    for (int64_t r = 0; r < data_set->steps; r++) {
        if (openStepFile(data_set, r) != 0)
            filter_io_fatal(open_failure, __LINE__, __FILE__);
        FilterIoReader* reader = reader_of(*this, data_set, r);
        int count = 0;
        const int status = plot3d_dataSet_readBlockCount(reader, &section, &count);
        // A failed count does not stop the loop. The remaining steps are still checked, and the
        // run ends after the loop.
        failed |= status;
        // The count is compared only where the file has one; otherwise the data set's own block
        // count stands.
        if (status == 0 && section.use_blockcount && count != data_set->blocks) {
            filter_log(0, "ERROR: Number of blocks not matching: %i != %i \n", data_set->blocks, count);
            filter_io_fatal("Number of blocks not matching", __LINE__, __FILE__);
        }
        // The dimensions can be read only if the count was, since they follow it in the file.
        if (status == 0) {
            const StepLayout layout = check_dimensions(*this, data_set, reader, r, first_vars);
            // Runs last because it moves the reader away from the dimensions, and only for
            // families whose variable count comes from the file.
            if (dimensions > 3)
                check_records(*this, data_set, reader, r, layout);
        }
        closeStepFile(data_set, r);
    }
    allocateBlocks(data_set, data_set->blocks);
    if (failed != 0)
        filter_io_fatal(counts_failure, __LINE__, __FILE__);
}

template <class Block>
void Plot3dValueFile<Block>::indexBlocks(Plot3dDataSet* data_set) const
{
    // Only the first step is indexed. The other steps share its layout, as readBlockCounts has
    // checked.
    if (openStepFile(data_set, 0) != 0)
        filter_io_fatal(open_failure, __LINE__, __FILE__);
    FilterIoReader* reader = reader_of(*this, data_set, 0);
    int count = 0;
    // The count was compared earlier and is read here just to move the reader on to the dimensions
    // record.
    if (plot3d_dataSet_readBlockCount(reader, &section_of(*this, data_set), &count) != 0)
        filter_io_fatal(counts_failure, __LINE__, __FILE__);
    filter_io_open_FortranBlock(reader);
    int64_t* positions =
        static_cast<int64_t*>(std::calloc(static_cast<size_t>(data_set->blocks), sizeof(int64_t)));
    data_set->*position_table = positions;
    if (positions == nullptr)
        filter_io_fatal("Memory allocation error, pointer is null at:", __LINE__, __FILE__);
    int64_t position = first_position(*this, data_set);
    for (int b = 0; b < data_set->blocks; b++) {
        // With block 0 at 44 and taking 20032 bytes, block 1 is entered at 20076.
        positions[b] = position;
        int dims[4] = {0, 0, 0, 0};
        if (plot3d_dataSet_readInts(reader, dims, dimensions) != 0)
            filter_io_fatal(index_failure, __LINE__, __FILE__);
        Block* block = &(data_set->*block_table)[b];
        // Must come before block_bytes, which uses the point and variable counts set here.
        set_dimension(block, dims);
        position += block_bytes(*this, data_set, block->points, variables(*block));
    }
    filter_io_close_FortranBlock(reader);
    closeStepFile(data_set, 0);
}

// Seeks through the position table, so indexBlocks must have run. A text reader stays where it is
// and the call is just logged.
template <class Block>
void Plot3dValueFile<Block>::skipToBlock(Plot3dDataSet* data_set, int block, int64_t r) const
{
    if (binary(*this, data_set))
        filter_io_skipToOffset(reader_of(*this, data_set, r), (data_set->*position_table)[block]);
    else
        filter_log(0, "Can not skip to offset in ASCII File\n");
}

// Loads a single block, so one block's values are in memory at a time. The tables must be indexed
// already, since the block's place and size come from them.
template <class Block>
void Plot3dValueFile<Block>::readCopyBlock(Plot3dDataSet* data_set, float* destination, int64_t r,
                                           int block, int64_t before, int64_t after) const
{
    FilterIoReader* reader = open_at_block(*this, data_set, block, r);
    if (logs_reads)
        filter_log(1, "#### Read %s block  %i step %i  into m_values[]\n", name, block, static_cast<int>(r));
    Block* b = &(data_set->*block_table)[block];
    if (read_whole(b, reader) != 0)
        filter_io_fatal(read_failure, __LINE__, __FILE__);
    // The ranges are taken with the destination as an argument, so the copy comes first, and the
    // block's own values are freed only after both.
    DataArray_copyAsFloat(&b->values, destination, before, after);
    plot3d_dataSet_storeRanges(&b->values, destination, r, before, after);
    free_values(b);
    closeStepFile(data_set, r);
}

// Expects step r's file to be open at block 0. The blocks follow one another, so no seek is needed
// between them, and all their values are held together afterwards.
template <class Block>
void Plot3dValueFile<Block>::readBlockData(Plot3dDataSet* data_set, int64_t r) const
{
    if (logs_reads)
        filter_log(1, "#### Reading %s blocks 0 -%i\n", name, data_set->blocks);
    for (int b = 0; b < data_set->blocks; b++) {
        if (read_whole(&(data_set->*block_table)[b], reader_of(*this, data_set, r)) != 0)
            filter_io_fatal(read_failure, __LINE__, __FILE__);
    }
}

// Converts values the block already holds, so a read must come before it, and leaves them in place
// for the caller to free.
template <class Block>
void Plot3dValueFile<Block>::copyToArray(Plot3dDataSet* data_set, int block, int64_t before,
                                         int64_t after) const
{
    filter_log(1, "##### Writing grid data %d of  into target array\n", block);
    DataArray_copyAsFloat(&(data_set->*block_table)[block].values, m_values, before, after);
}

template <class Block>
int Plot3dValueFile<Block>::deAllocateMemory(Plot3dDataSet* data_set) const
{
    Block*& blocks = data_set->*block_table;
    if (blocks != nullptr) {
        // Each block owns its value buffers, so they go before the table. data_set->blocks must
        // still be the number the table was allocated with.
        for (int b = 0; b < data_set->blocks; b++)
            free_values(&blocks[b]);
        std::free(blocks);
        // Nulling the table turns a second call into a no-op and lets index_family detect a
        // missing one.
        blocks = nullptr;
        std::free(data_set->*position_table);
        data_set->*position_table = nullptr;
    }
    return 0;
}

// Despite the name, reads from the given block through the last one. Earlier blocks are indexed
// but hold no values.
template <class Block>
void Plot3dValueFile<Block>::read3DSingleBlock(Plot3dDataSet* data_set, int block, int64_t r) const
{
    index_family(*this, data_set, single_index_failure);
    // Checked after indexing but before block and r are used as indices into the tables and step
    // readers.
    if (block < 0 || block >= data_set->blocks || r < 0 || r >= data_set->steps)
        filter_io_fatal(single_index_failure, __LINE__, __FILE__);
    FilterIoReader* reader = open_at_block(*this, data_set, block, r);
    for (int b = block; b < data_set->blocks; b++) {
        if (read_whole(&(data_set->*block_table)[b], reader) != 0)
            filter_io_fatal(read_failure, __LINE__, __FILE__);
    }
    closeStepFile(data_set, r);
}

template <class Block>
void Plot3dValueFile<Block>::read3DMultiBlock(Plot3dDataSet* data_set, int64_t r) const
{
    filter_log(1, "%s", Rule);
    filter_log(1, "%s", reading_banner);
    filter_log(1, "%s", Rule);
    index_family(*this, data_set, index_failure);
    if (r < 0 || r >= data_set->steps)
        filter_io_fatal(index_failure, __LINE__, __FILE__);
    // The returned reader is not needed, because readBlockData finds the same one through r.
    open_at_block(*this, data_set, 0, r);
    readBlockData(data_set, r);
    closeStepFile(data_set, r);
}

template <class Block>
void Plot3dValueFile<Block>::readCopyAll(Plot3dDataSet* data_set, int64_t r, int64_t before,
                                         int64_t after) const
{
    filter_log(1, "%s", Rule);
    filter_log(1, "%s", copying_banner);
    filter_log(1, "%s", Rule);
    // Indexes and loads every block of the step before the first is copied, so peak memory covers
    // the whole step in file precision.
    read3DMultiBlock(data_set, r);
    for (int b = 0; b < data_set->blocks; b++) {
        copyToArray(data_set, b, before, after);
        // Each block is released once copied, while the block table and its dimensions remain.
        free_values(&(data_set->*block_table)[b]);
    }
}

template <class Block>
void Plot3dValueFile<Block>::dumpBlocks(Plot3dDataSet* data_set, const char* path) const
{
    const Block* blocks = data_set->*block_table;
    // Before indexing there is no table, so a count of 0 is passed and the callback has no block
    // to dereference.
    plot3d_dataSet_dumpBlocks(data_set, path, plural, blocks != nullptr ? data_set->blocks : 0,
                              [&](int b, FILE* file) { dump(&blocks[b], file); });
}

// The member definitions are in this source file, so other files can link only to the block types
// instantiated here. A new family needs its own line.
template struct Plot3dValueFile<Plot3dSolutionBlock>;
template struct Plot3dValueFile<Plot3dFunctionBlock>;
