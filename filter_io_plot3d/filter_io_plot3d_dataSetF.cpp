// The PLOT3D function step files: the dimensions record counts each
// block's variables, and per block one record holds them. The files are
// read by the step-file reader through the description below; the
// functions here name its steps for the function files.
#include "filter_io_plot3d/filter_io_plot3d_dataSetF.h"

#include "filter/filter_log.h"
#include "filter_io_plot3d/filter_io_plot3d_valueFile.h"

namespace {

const Plot3dValueFile<Plot3dFunctionBlock> Function = {
    // settings, readers and tables
    &Plot3dConfig::function,
    &Plot3dStepReaders::function,
    &Plot3dDataSet::function_blocks,
    &Plot3dDataSet::function_positions,
    4,  // ints a block in the dimensions record: idim, jdim, kdim, nvars
    0,  // no header record
    // variables, dimensions, read, free and dump of a block
    [](const Plot3dFunctionBlock& block) { return block.nvars; },
    [](Plot3dFunctionBlock* block, const int* dims) {
        plot3d_functionBlock_setDimension(block, dims[0], dims[1], dims[2], dims[3]);
    },
    plot3d_functionBlock_readWhole,
    plot3d_functionBlock_deAllocateMemory,
    plot3d_functionBlock_dump,
    // names in messages; logs its block reads
    "function",
    "the function file",
    "functions",
    true,
    // fatal reports
    "Failed to open function step data file",
    "Failed to read function file block counts",
    "Failed to read function file block dimensions",
    "Function block dimensions differ from the grid",
    "Function variable counts differ between steps",
    "Function block record differs from its variable count",
    "Function step file shorter than its blocks",
    "Failed to read function block",
    "Failed to index function blocks",
    "Failed to index function blocks",
    // banners
    "==========       Reading Grid File     F   ==========\n",
    "==========       Read Write Functions      ==========\n",
};

}  // namespace

PLOT3D_VALUE_FILE_STEPS(F, Function)

int plot3d_dataSetF_openStepFile(Plot3dDataSet* data_set, int64_t r)
{
    return Function.openStepFile(data_set, r);
}

void plot3d_dataSetF_openStepFiles(Plot3dDataSet* data_set)
{
    // Every file is tried before the run ends.
    int status = 0;
    for (int64_t r = 0; r < data_set->steps; r++)
        status |= plot3d_dataSetF_openStepFile(data_set, r);
    if (status != 0)
        filter_io_fatal("Failed to open step file", __LINE__, __FILE__);
}

void plot3d_dataSetF_readCopyFunctionBlock(Plot3dDataSet* data_set, float* destination, int64_t r, int block,
                                           int64_t before)
{
    Function.readCopyBlock(data_set, destination, r, block, before, 0);
}

void plot3d_dataSetF_readCopyFunctions(Plot3dDataSet* data_set, int64_t r)
{
    Function.readCopyAll(data_set, r, 5, 0);
}

void plot3d_dataSetF_getCopyFunctionBlock(Plot3dDataSet* data_set, float* destination, int block,
                                          int64_t before)
{
    filter_log(1, "#### Copy cached function block  %i  into m_values[]\n", block);
    DataArray_copyAsFloat(&data_set->function_blocks[block].values, destination, before, 0);
}
