// The PLOT3D reader of the block-wise conversion. The configuration, the
// whole grid and the step-file indexes are read once; the driver then asks
// for each block's shape, its coordinates and, per step, its node values.
// The writers append every block after the first to the files of the
// earlier ones, so one set of output files holds all blocks: the octree
// depth and the variable count are therefore fixed for all blocks before
// the first one is converted.
#include "filter_io_plot3d/filter_io_plot3d.h"

#include "filter/filter_comm.h"
#include "filter/filter_log.h"
#include "filter/filter_mesh.h"
#include "filter/filter_param.h"
#include "filter/filter_progress.h"
#include "filter_io_plot3d/filter_io_plot3d_config.h"
#include "filter_io_plot3d/filter_io_plot3d_dataSetG.h"
#include "filter_io_plot3d/filter_io_types.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

Plot3dDataSet* data_set = nullptr;

namespace {

int solution_vars()
{
    return sParams.solution.file_given ? sParams.solution.num_vars : 0;
}

int function_vars(int block)
{
    return sParams.function.file_given ? data_set->function_blocks[block].nvars : 0;
}

int64_t block_cells(const Plot3dCoordinateBlock& b)
{
    return int64_t(b.idim - 1) * (b.jdim - 1) * (b.kdim - 1);
}

// The cells of all blocks: the sub-volumes hold those of every block.
int64_t all_cells()
{
    int64_t cells = 0;
    for (int b = 0; b < data_set->blocks; b++)
        cells += block_cells(data_set->grid_blocks[b]);
    return cells;
}

void set_box_as_model_box()
{
    for (int a = 0; a < 3; a++) {
        min[a] = data_set->box[a].min;
        max[a] = data_set->box[a].max;
    }
}

// What the output files cannot hold, refused before anything is written.
void refuse_unsupported_inputs()
{
    const int blocks = data_set->blocks;
    if (blocks > 1 && Fparam.file_type != 0) {
        filter_log(0, "PLOT3D: the grid has %d blocks and file_type is %d; each block would overwrite "
                      "the files of the last one. file_type 0 takes several blocks.\n",
                   blocks, Fparam.file_type);
        filter_io_fatal("Several blocks need file_type 0", __LINE__, __FILE__);
    }
    // The index holds one component count for every block.
    for (int b = 1; b < blocks; b++) {
        if (function_vars(b) != function_vars(0)) {
            filter_log(0, "PLOT3D: function block %d holds %d variables, block 0 %d; every block must "
                          "hold the same variables.\n",
                       b, function_vars(b), function_vars(0));
            filter_io_fatal("Function blocks with different variable counts", __LINE__, __FILE__);
        }
    }
    if (solution_vars() + function_vars(0) < 1) {
        if (sParams.function.file_given) {
            filter_log(0, "PLOT3D: the blocks of the function files hold 0 variables and no solution files "
                          "are given; there are no values.\n");
            filter_io_fatal("Function files without variables", __LINE__, __FILE__);
        }
        filter_log(0, "PLOT3D: neither solution nor function files are given; there are no values.\n");
        filter_io_fatal("No solution or function files", __LINE__, __FILE__);
    }
}

}  // namespace

int read_plot3d_config()
{
    Fparam.struct_grid = 1;
    Fparam.dim1 = Fparam.dim2 = Fparam.dim3 = 1;
    Fparam.nspace = 1;
    Fparam.ndim = 3;
    plot3d_config_read();
    return 0;
}

int plot3d_readGridCoordinateFile()
{
    if (!sParams.coordinate.file_given)
        filter_io_fatal("Cannot work without a coordinate data file", __LINE__, __FILE__);
    int status = 0;
    data_set = plot3d_dataSet_allocateNew(&status, &sParams);
    plot3d_dataSetG_read3DMultiBlock(data_set);
    plot3d_dataSetG_findGridDimensions(data_set);
    plot3d_dataSet_indexStepFiles(data_set);
    std::fflush(stdout);
    return status;
}

int plot3d_open()
{
    allocationList_create(2000);
    std::printf("Initializing\n");
    std::fflush(stdout);
    read_plot3d_config();
    std::printf("Reading Grid Coordinates\n");
    std::fflush(stdout);
    filter_progress_phase("reading the grid");
    plot3d_readGridCoordinateFile();
    refuse_unsupported_inputs();
    return data_set->blocks;
}

int64_t plot3d_cells()
{
    return all_cells();
}

void plot3d_block_size(int block, int64_t* points, int64_t* cells)
{
    const Plot3dCoordinateBlock& b = data_set->grid_blocks[block];
    *points = b.points;
    *cells = block_cells(b);
}

void plot3d_close()
{
    plot3d_dataSet_deallocate(data_set);
    data_set = nullptr;
    allocationList_destruct();
}

int plot3d_setBlockParameters(int block)
{
    const Plot3dCoordinateBlock& b = data_set->grid_blocks[block];
    m_element_type = 7;
    Fparam.dim1 = b.idim;
    Fparam.dim2 = b.jdim;
    Fparam.dim3 = b.kdim;
    m_nnodes = b.points;
    m_nelements = block_cells(b);
    m_elemcoms = 8;
    m_connectsize = 8 * m_nelements;

    const int components = solution_vars() + function_vars(block);
    Fparam.veclen = components;
    m_ncomponents = components;
    m_nkinds = components;
    m_desctype = 1;
    m_datatype = 1;

    const Range* box = data_set->box;
    if (std::strstr(sParams.field_type, "irregular") != nullptr) {
        std::snprintf(Fparam.field, sizeof Fparam.field, "%s", "irregular");
        for (int a = 0; a < 3; a++) {
            Fparam.min_ext[a] = box[a].min;
            Fparam.max_ext[a] = box[a].max;
            min[a] = 0.0F;
        }
        // The block's own box in index space.
        max[0] = float(b.idim - 1);
        max[1] = float(b.jdim - 1);
        max[2] = float(b.kdim - 1);
    } else {
        for (int a = 0; a < 3; a++) {
            Fparam.min_ext[a] = min[a] = box[a].min;
            Fparam.max_ext[a] = max[a] = box[a].max;
        }
    }
    return 0;
}

int plot3d_getBlockCoordinates(int block)
{
    plot3d_dataSet_getBlockCoordinates(data_set, m_coords, block);
    set_box_as_model_box();
    return 0;
}

int plot3d_getBlockValuesForTstep(int block, int64_t step)
{
    filter_log(1, "## plot3d_getBlockValuesForTstep for block: %06d, step:%06d\n", block,
               static_cast<int>(step));
    set_box_as_model_box();
    // The block's values fill m_values exactly: one row of m_nkinds per node.
    const Plot3dCoordinateBlock& b = data_set->grid_blocks[block];
    if (m_values == nullptr || m_nnodes != b.points ||
        m_nkinds != solution_vars() + function_vars(block) || step < Fparam.start_step ||
        step > Fparam.end_step) {
        filter_log(0, "PLOT3D: the model (%ld nodes, %d kinds) does not hold block %d of step %ld.\n",
                   static_cast<long>(m_nnodes), m_nkinds, block, static_cast<long>(step));
        filter_io_fatal("Failed to read step data", __LINE__, __FILE__);
    }
    if (plot3d_dataSet_readStepData(data_set, m_values, step, block) != 0)
        filter_io_fatal("Failed to read step data", __LINE__, __FILE__);
    return 0;
}
