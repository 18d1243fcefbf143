// The PLOT3D solution step files: per block a header record of four flow
// numbers and a data record of five variables. The files are read by the
// step-file reader through the description below; the functions here name
// its steps for the solution files.
#include "filter_io_plot3d/filter_io_plot3d_dataSetS.h"

#include "filter/filter_log.h"
#include "filter_io_plot3d/filter_io_plot3d_valueFile.h"

namespace {

const Plot3dValueFile<Plot3dSolutionBlock> Solution = {
    // settings, readers and tables
    &Plot3dConfig::solution,
    &Plot3dStepReaders::solution,
    &Plot3dDataSet::solution_blocks,
    &Plot3dDataSet::solution_positions,
    3,  // ints a block in the dimensions record: idim, jdim, kdim
    4,  // header values a block: mach, alpha, reyn, time
    // variables, dimensions, read, free and dump of a block
    [](const Plot3dSolutionBlock&) { return 5; },
    [](Plot3dSolutionBlock* block, const int* dims) {
        plot3d_solutionBlock_setDimension(block, dims[0], dims[1], dims[2]);
    },
    plot3d_solutionBlock_readWhole,
    plot3d_solutionBlock_deAllocateMemory,
    plot3d_solutionBlock_dump,
    // names in messages; logs its block reads
    "solution",
    "the solution file",
    "solutions",
    false,
    // fatal reports
    "Failed to open solution step file",
    "Failed to read solution file block counts",
    "Failed to read solution file block dimensions",
    "Solution block dimensions differ from the grid",
    nullptr,
    nullptr,
    "Solution step file shorter than its blocks",
    "Failed to read solution block",
    "Failed to index solution blocks",
    "Failed to index blocks in solution step file",
    // banners
    "==========       Reading Grid File    S    ==========\n",
    "==========       Read Write Solution       ==========\n",
};

}  // namespace

PLOT3D_VALUE_FILE_STEPS(S, Solution)

void plot3d_dataSetS_openStepFile(Plot3dDataSet* data_set, int64_t r)
{
    if (Solution.openStepFile(data_set, r) != 0)
        filter_io_fatal(Solution.open_failure, __LINE__, __FILE__);
}

void plot3d_dataSetS_openStepFiles(Plot3dDataSet* data_set)
{
    for (int64_t r = 0; r < data_set->steps; r++)
        plot3d_dataSetS_openStepFile(data_set, r);
}

void plot3d_dataSetS_readCopySolutionBlock(Plot3dDataSet* data_set, float* destination, int64_t r, int block,
                                           int64_t after)
{
    Solution.readCopyBlock(data_set, destination, r, block, 0, after);
}

void plot3d_dataSetS_readCopySolution(Plot3dDataSet* data_set, int64_t r)
{
    Solution.readCopyAll(data_set, r, 0, data_set->config->solution.num_vars);
}

void plot3d_dataSetS_getCopySolutionBlock(Plot3dDataSet* data_set, float* destination, int block,
                                          int64_t after)
{
    filter_log(1, "#### Copy cached solution block  %i   into m_values[]\n", block);
    DataArray_copyAsFloat(&data_set->solution_blocks[block].values, destination, 0, after);
}
