// One PLOT3D function block: one record of nvars variables, held in the
// file's precision until copied.
#include "filter_io_plot3d/filter_io_plot3d_functionBlock.h"

#include "filter/filter_log.h"
#include "filter/filter_mesh.h"
#include "filter_io_plot3d/filter_io_plot3d_valueBlock.h"

#include <cstdio>

// Sizes, reads, copies out and prints one function block through the helpers shared with solution
// blocks. The dimensions and variable count have to be set first, since allocation takes its sizes
// from them. Either read then allocates in the reader's precision and fills the values, which stay
// until they are freed or the next read replaces them.
void plot3d_functionBlock_setDimension(Plot3dFunctionBlock* block, int idim, int jdim, int kdim, int nvars)
{
    plot3d_valueBlock_setDimension(block, idim, jdim, kdim);
    block->nvars = nvars;
}

void plot3d_functionBlock_allocateMemory(Plot3dFunctionBlock* block, int type)
{
    // Freeing first lets a block be read again without leaking its old buffers. It relies on
    // holds_values being valid, so a new block must start zeroed.
    plot3d_functionBlock_deAllocateMemory(block);
    plot3d_valueBlock_createValues(block, type, block->nvars);
}

int plot3d_functionBlock_readWhole(Plot3dFunctionBlock* block, FilterIoReader* reader)
{
    filter_io_open_FortranBlock(reader);
    plot3d_functionBlock_allocateMemory(block, reader->data_type);
    const int status = plot3d_valueBlock_readValues(block, reader);
    filter_io_close_FortranBlock(reader);
    return status;
}

int plot3d_functionBlock_readPlanes(Plot3dFunctionBlock* block, FilterIoReader* reader)
{
    const int type = reader->data_type;
    filter_io_open_FortranBlock(reader);
    plot3d_functionBlock_allocateMemory(block, type);
    // Tuples in one k plane, widened before the multiplication. With idim 2 and jdim 3 a plane is
    // 6 tuples, so plane k = 2 of each variable starts at tuple 12.
    const int64_t plane = int64_t(block->idim) * block->jdim;
    int status = 0;
    for (int k = 0; k < block->kdim; k++) {
        // The variables alternate within each plane on disk, while in memory each has its own
        // contiguous buffer.
        for (int v = 0; v < block->values.components; v++)
            status |= filter_io_readBuffer(
                reader, DataComponent_getPointerToTuple(&block->values.table[v], k * plane), plane, type);
    }
    filter_io_close_FortranBlock(reader);
    return status;
}

void plot3d_functionBlock_deAllocateMemory(Plot3dFunctionBlock* block)
{
    plot3d_valueBlock_freeValues(block);
}

int64_t plot3d_functionBlock_getDiskByteSize(const Plot3dFunctionBlock*, const FilterIoReader* reader)
{
    return reader->record_markers ? 8 : 0;
}

void plot3d_functionBlock_writeToArray(const Plot3dFunctionBlock* block, int64_t before, int64_t after)
{
    filter_log(1, "##### plot3d_functionGrid_writeToArray\n");
    DataArray_copyAsFloat(&block->values, m_values, before, after);
}

void plot3d_functionBlock_dump(const Plot3dFunctionBlock* block, FILE* file)
{
    std::fprintf(file, "##  Dumping FuncGrid ncoords=%ld\n", static_cast<long>(block->points));
    std::fprintf(file, "##  Dimensions: {%i, %i, %i, (%i)}\n", block->idim, block->jdim, block->kdim,
                 block->nvars);
    // Without held values there are no components to fetch from, so only the dimensions are
    // printed.
    if (!block->holds_values)
        return;
    for (int64_t p = 0; p < block->points; p++) {
        std::fprintf(file, "## %6i =>[ ", static_cast<int>(p));
        for (int v = 0; v < block->values.components; v++) {
            const DataComponent* c = &block->values.table[v];
            std::fprintf(file, "%lf ", double(c->get(c, p)));
        }
        std::fprintf(file, "]\n");
    }
}
