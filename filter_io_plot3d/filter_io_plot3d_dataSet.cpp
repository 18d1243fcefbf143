// The PLOT3D data set: made, its step files indexed and read block by block
// through the grid, solution and function readers, and freed.
#include "filter_io_plot3d/filter_io_plot3d_dataSet.h"

#include "filter/filter_log.h"
#include "filter/filter_mesh.h"
#include "filter/filter_param.h"
#include "filter_io_plot3d/filter_io_plot3d_dataSetF.h"
#include "filter_io_plot3d/filter_io_plot3d_dataSetG.h"
#include "filter_io_plot3d/filter_io_plot3d_dataSetS.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

// Manages the data set from allocation to release and passes the work on each file family to its
// own reader. The grid must be loaded before the step files are indexed, since they are checked
// against it, and indexing must precede reading step values. Callers name steps by absolute
// number, while the tables count them from the first step of the run.
Plot3dDataSet* plot3d_dataSet_allocateNew(int* status, Plot3dConfig* config)
{
    Plot3dDataSet* set = static_cast<Plot3dDataSet*>(std::calloc(1, sizeof(Plot3dDataSet)));
    if (set == nullptr) {
        *status |= 255;
        filter_io_fatal("Memory allocation error, pointer is null at:", __LINE__, __FILE__);
    }
    set->config = config;
    // Both ends count, so steps 10 to 19 make 10. An end before the start gives less than 1 and is
    // refused, as is a count too large for the int field below.
    const int64_t steps = Fparam.end_step - Fparam.start_step + 1;
    if (steps < 1 || steps > INT_MAX) {
        filter_log(0, "PLOT3D: the step range %ld..%ld holds no steps or too many.\n",
                   static_cast<long>(Fparam.start_step), static_cast<long>(Fparam.end_step));
        filter_io_fatal("Invalid step range", __LINE__, __FILE__);
    }
    set->steps = static_cast<int>(steps);
    set->iblanks = config->coordinate.iblanks;
    set->step_readers =
        static_cast<Plot3dStepReaders*>(std::calloc(static_cast<size_t>(steps), sizeof(Plot3dStepReaders)));
    if (set->step_readers == nullptr) {
        *status |= 255;
        filter_io_fatal("Memory allocation error, pointer is null at:", __LINE__, __FILE__);
    }
    return set;
}

int plot3d_dataSet_getBlockCoordinates(const Plot3dDataSet* data_set, float* destination, int block)
{
    DataArray_copyAsFloat(&data_set->grid_blocks[block].coordinates, destination, 0, 0);
    return 0;
}

void plot3d_dataSet_deallocate(Plot3dDataSet* data_set)
{
    if (data_set != nullptr) {
        // The readers free their blocks through the record, so the record itself goes last.
        plot3d_dataSetG_deAllocateMemory(data_set);
        plot3d_dataSetF_deAllocateMemory(data_set);
        plot3d_dataSetS_deAllocateMemory(data_set);
        std::free(data_set->step_readers);
        std::free(data_set);
    }
    // This table is global rather than part of the record, so it is freed even for a null data
    // set, and cleared so that a later call cannot free it twice.
    std::free(offset_values);
    offset_values = nullptr;
}

void plot3d_dataSet_closeAllFiles() {}

void plot3d_dataSet_indexStepFiles(Plot3dDataSet* data_set)
{
    if (data_set->config->solution.file_given) {
        plot3d_dataSetS_readBlockCounts(data_set);
        plot3d_dataSetS_indexBlocks(data_set);
    }
    if (data_set->config->function.file_given) {
        plot3d_dataSetF_readBlockCounts(data_set);
        plot3d_dataSetF_indexBlocks(data_set);
    }
}

int plot3d_dataSet_readStepData(Plot3dDataSet* data_set, float* destination, int64_t step, int block)
{
    const Plot3dConfig* config = data_set->config;
    // Index into the per-step tables: with a run starting at 100, step 103 is entry 3. The step
    // must lie within the run's range.
    const int64_t r = step - Fparam.start_step;
    // Each family needs the other's width to leave room for it in a point's tuple. With 5 solution
    // and 2 function values a point takes 7 floats: the solution fills slots 0 to 4, the functions
    // 5 and 6. A family without files has width 0.
    const int64_t nfunc = config->function.file_given ? data_set->function_blocks[block].nvars : 0;
    const int64_t nsol = config->solution.file_given ? config->solution.num_vars : 0;
    if (config->function.file_given)
        plot3d_dataSetF_readCopyFunctionBlock(data_set, destination, r, block, nsol);
    if (config->solution.file_given)
        plot3d_dataSetS_readCopySolutionBlock(data_set, destination, r, block, nfunc);
    return 0;
}
