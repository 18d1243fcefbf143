// One PLOT3D solution block: a header record of four flow numbers and a
// data record of five variables, held in the file's precision until copied.
#include "filter_io_plot3d/filter_io_plot3d_solutionBlock.h"

#include "filter/filter_log.h"
#include "filter/filter_mesh.h"
#include "filter_io_plot3d/filter_io_plot3d_valueBlock.h"

#include <cstdio>
#include <cstring>

// Reads a solution block from two consecutive records, one of four header values and one of five
// variables, and copies or prints what it holds. Dimensions come first because they fix the point
// count used for allocation. Reading allocates the values in the reader's precision and points the
// component table at them, and freeing clears both. The header values stay as raw bytes in the
// block itself and are decoded when printed.
void plot3d_solutionBlock_setDimension(Plot3dSolutionBlock* block, int idim, int jdim, int kdim)
{
    plot3d_valueBlock_setDimension(block, idim, jdim, kdim);
}

void plot3d_solutionBlock_allocateMemory(Plot3dSolutionBlock* block, int type)
{
    // Drops the values of an earlier read, which createValues would otherwise overwrite and leak.
    plot3d_solutionBlock_deAllocateMemory(block);
    plot3d_valueBlock_createValues(block, type, 5);
    // These pointers alias entries of values.table and own nothing, so they hold only until the
    // values are freed.
    for (int c = 0; c < 5; c++)
        block->components[c] = &block->values.table[c];
}

int plot3d_solutionBlock_readWhole(Plot3dSolutionBlock* block, FilterIoReader* reader)
{
    const int type = reader->data_type;
    filter_io_open_FortranBlock(reader);
    plot3d_solutionBlock_allocateMemory(block, type);
    int status = 0;
    status |= filter_io_readObject(reader, block->mach, type);
    status |= filter_io_readObject(reader, block->alpha, type);
    status |= filter_io_readObject(reader, block->reyn, type);
    status |= filter_io_readObject(reader, block->time, type);
    filter_io_close_FortranBlock(reader);
    // The four results are combined, so one test covers the whole header. A failure ends the run
    // here, which means status is 0 again when the data record starts.
    if (status != 0)
        filter_io_fatal("Failed to read solution block header (mach,alpha,reyn,time", __LINE__, __FILE__);

    filter_io_open_FortranBlock(reader);
    status |= plot3d_valueBlock_readValues(block, reader);
    // Tested before the record is closed, so a short read is reported as a data failure.
    if (status != 0)
        filter_io_fatal("Failed to read solution block data", __LINE__, __FILE__);
    filter_io_close_FortranBlock(reader);
    return 0;
}

void plot3d_solutionBlock_deAllocateMemory(Plot3dSolutionBlock* block)
{
    plot3d_valueBlock_freeValues(block);
    // The table these pointed into is gone, and a null first entry tells the dump that no
    // component can supply a type.
    for (DataComponent*& c : block->components)
        c = nullptr;
}

int64_t plot3d_solutionBlock_getDiskByteSize(const Plot3dSolutionBlock* block, const FilterIoReader* reader)
{
    // For 1000 points of 4-byte values this is 5 * 1000 * 4 = 20000 bytes, or 20008 with the two
    // record markers.
    int64_t size = 5 * block->points * dataTypes[reader->data_type].size;
    if (reader->record_markers)
        size += 8;
    return size;
}

void plot3d_solutionBlock_writeToArray(const Plot3dSolutionBlock* block, int64_t before, int64_t after)
{
    filter_log(1, "##### plot3d_functionGrid_writeToArray\n");
    DataArray_copyAsFloat(&block->values, m_values, before, after);
}

namespace {

// Decodes one raw header slot. The slot is a plain byte array, so memcpy is used instead of a
// pointer cast, which would break alignment and aliasing rules. A float occupies just the first
// four of the eight bytes.
double header_value(const unsigned char* slot, int type)
{
    if (type == FILTER_IO_DOUBLE) {
        double d;
        std::memcpy(&d, slot, sizeof d);
        return d;
    }
    float f;
    std::memcpy(&f, slot, sizeof f);
    return f;
}

}  // namespace

void plot3d_solutionBlock_dump(const Plot3dSolutionBlock* block, FILE* file)
{
    const int type = block->components[0] != nullptr ? block->components[0]->type : FILTER_IO_DOUBLE;
    std::fprintf(file, "##  Dumping Solution ncoords=%ld  \n", static_cast<long>(block->points));
    std::fprintf(file, "##  Dimensions: {%i, %i, %i}\n", block->idim, block->jdim, block->kdim);
    std::fprintf(file, "##  [mach:%f , alpha:%f , reyn:%f, time:%f]  \n", header_value(block->mach, type),
                 header_value(block->alpha, type), header_value(block->reyn, type),
                 header_value(block->time, type));
    if (!block->holds_values)
        return;
    const DataComponent* const* c = block->components;
    for (int64_t p = 0; p < block->points; p++)
        std::fprintf(file, "## %6i =>[ d:%lf \t x:%lf \t y:%lf \t z:%lf \t e:%lf] \n", static_cast<int>(p),
                     double(c[0]->get(c[0], p)), double(c[1]->get(c[1], p)), double(c[2]->get(c[2], p)),
                     double(c[3]->get(c[3], p)), double(c[4]->get(c[4], p)));
}
