// The table of input readers and the one place that tells the input
// formats apart. Each row's reads call the format's reader and end the run
// with the driver's message when it fails.
#include "filter/filter_input.h"

#include "filter/filter_comm.h"
#include "filter/filter_log.h"
#include "filter/filter_mesh.h"
#include "filter/filter_parallel.h"
#include "filter/filter_param.h"
#include "filter/readers/filter_avsfld.h"
#include "filter/readers/filter_io_stl.h"
#include "filter/readers/filter_ucdbin.h"
#include "filter/readers/filter_ucdinp.h"
#include "filter_io_plot3d/filter_io_plot3d.h"

#include <cstdio>

namespace {

// ---------------------------------------------------------------------------
// What the one-model readers share

int one_block()
{
    return 1;
}

// The text UCD index file is read whenever the parameters name one.
int named_ucd_index()
{
    return Fparam.ucd_inp[0] != '\0' ? read_inp_file() : 0;
}

int64_t model_cells()
{
    return m_nelements;
}

int no_coordinates(int)
{
    return 255;
}

void nothing_to_close() {}

// ---------------------------------------------------------------------------
// AVS field

void field_geometry(int)
{
    if (read_fld_file() != 0)
        filter_fail("read_filter_fld error.\n");
}

int field_coordinates(int)
{
    return Fparam.coordfile[0][0] != '\0' ? read_coord_1(0) : read_geom();
}

void field_step(int, int step)
{
    m_stepn = step;
    const int result = Fparam.in_prefix[0] == '\0' ? read_variables_3(step - static_cast<int>(Fparam.start_step))
                                                    : read_variables_per_step(step);
    if (result != 0)
        filter_fail("read_variables_per_step error.\n");
}

// ---------------------------------------------------------------------------
// AVS UCD

// One pass writes one element type per data set: the index and every
// reader of the output know a single type, so a mixed model is refused
// here, before anything is written.
void refuse_mixed_elements()
{
    if (Fparam.mult_element_type && !m_multi_element) {
        filter_log(0, "the model mixes element types; set multi_element_type=1 to convert "
                      "each type as a data set of its own.\n");
        filter_fail("read_ucdbin_geom error.\n");
    }
}

void log_ucd_input()
{
    filter_log(1, "|||| Fparam.ucd_inp : %s, m_multi_element : %d\n", Fparam.ucd_inp, m_multi_element);
}

void ucd_binary_geometry(int)
{
    log_ucd_input();
    filter_log(1, "||   read ucd binary data start.\n");
    if (read_ucdbin_geom() != 0)
        filter_fail("read_ucdbin_geom error.\n");
    filter_log(1, "||   read ucd binary data end.\n");
    refuse_mixed_elements();
}

void ucd_binary_step(int, int step)
{
    if (read_ucdbin_data(step) != 0)
        filter_fail("read_ucdbin_data error.\n");
}

void ucd_text_geometry(int)
{
    log_ucd_input();
    filter_log(1, "||   read ucd ascii data start.\n");
    if (skip_ucd_ascii(1) != 0 || read_ucd_ascii_geom() != 0 || read_ucd_ascii_value(-1) != 0)
        filter_fail("read_ucdbin_geom error.\n");
    std::rewind(m_ucd_ascii_fp);
    filter_log(1, "||   read ucd ascii data  end.\n");
    refuse_mixed_elements();
}

void ucd_text_step(int, int step)
{
    bool ok = skip_ucd_ascii(step) == 0;
    if (ok && ucd_ascii_step_has_geometry(step))
        ok = skip_ucd_ascii_geom() == 0;
    if (!ok || read_ucd_ascii_value(step) != 0)
        filter_fail("read_ucdbin_data error.\n");
}

// ---------------------------------------------------------------------------
// STL

void stl_setup()
{
    filter_log(1, "INPUT IS STL.\n");
    if (setup_stl_geom() != 0)
        filter_fail("setup_stl_geom error.\n");
}

void stl_ascii_geometry(int)
{
    filter_log(1, "INPUT IS STL ASCII.\n");
    if (stl_ascii_read_geom() != 0)
        filter_fail("stl_ascii_read_geom error in filter_convert .\n");
    stl_setup();
}

void stl_binary_geometry(int)
{
    filter_log(1, "INPUT IS STL BINARY.\n");
    if (stl_bin_read_geom() != 0)
        filter_fail("stl_bin_read_geom error in filter_convert .\n");
    stl_setup();
}

// A surface carries no values: every node gets the smallest normal float,
// which renders it at the foot of every transfer function.
void stl_step(int, int step)
{
    filter_log(1, "ENTER STL BRANCH.\n");
    for_each_index(0, m_nnodes * m_nkinds, [](int64_t i) { m_values[i] = 1.1754944e-38F; });
    const int row = step - static_cast<int>(Fparam.start_step);
    for (int k = 0; k < m_nkinds; k++) {
        m_value_min[row * m_nkinds + k] = 1.1754944e-38F;
        m_value_max[row * m_nkinds + k] = 1.1754944e-38F;
    }
}

// ---------------------------------------------------------------------------
// PLOT3D

void plot3d_geometry(int block)
{
    if (plot3d_setBlockParameters(block) != 0)
        filter_fail("read_filter_fld error.\n");
}

void plot3d_step(int block, int step)
{
    m_stepn = step;
    if (plot3d_getBlockValuesForTstep(block, step) != 0)
        filter_fail("plot3d_getBlockValuesForTstep error.\n");
}

// ---------------------------------------------------------------------------
// VTK

int vtk_open()
{
    filter_fatal("VTK Not enabled in this build\n", 76, "filter_main");
}

void no_geometry(int) {}
void no_step(int, int) {}

// ---------------------------------------------------------------------------

const InputReader kReaders[] = {
    {InputFormat::Field, false, InputFormat::Field, one_block, named_ucd_index, model_cells, field_geometry,
     field_coordinates, field_step, nothing_to_close},
    {InputFormat::UcdBinary, false, InputFormat::UcdBinary, one_block, named_ucd_index, model_cells,
     ucd_binary_geometry, no_coordinates, ucd_binary_step, nothing_to_close},
    {InputFormat::UcdText, false, InputFormat::UcdBinary, one_block, named_ucd_index, model_cells,
     ucd_text_geometry, no_coordinates, ucd_text_step, nothing_to_close},
    {InputFormat::StlAscii, false, InputFormat::StlAscii, one_block, named_ucd_index, model_cells,
     stl_ascii_geometry, no_coordinates, stl_step, nothing_to_close},
    {InputFormat::StlBinary, false, InputFormat::StlBinary, one_block, named_ucd_index, model_cells,
     stl_binary_geometry, no_coordinates, stl_step, nothing_to_close},
    {InputFormat::Plot3d, true, InputFormat::Plot3d, plot3d_open, named_ucd_index, plot3d_cells, plot3d_geometry,
     plot3d_getBlockCoordinates, plot3d_step, plot3d_close},
    {InputFormat::Vtk, false, InputFormat::Vtk, vtk_open, named_ucd_index, model_cells, no_geometry,
     no_coordinates, no_step, nothing_to_close},
};

const InputReader* g_chosen = &kReaders[static_cast<int>(InputFormat::UcdBinary)];

// The format codes of the parameter reader: 2 and 3 STL text and binary,
// 4 PLOT3D, 5 VTK, else AVS (a field when the parameters name a structured
// grid, UCD text when they name its index file).
InputFormat format_of_parameters()
{
    switch (Fparam.input_format) {
    case 5:
        return InputFormat::Vtk;
    case 4:
        return InputFormat::Plot3d;
    default:
        break;
    }
    if (Fparam.struct_grid)
        return InputFormat::Field;
    if (Fparam.input_format == 2)
        return InputFormat::StlAscii;
    if (Fparam.input_format == 3)
        return InputFormat::StlBinary;
    return Fparam.ucd_inp[0] == '\0' ? InputFormat::UcdBinary : InputFormat::UcdText;
}

}  // namespace

const InputReader& input_reader(InputFormat format)
{
    return kReaders[static_cast<int>(format)];
}

const InputReader& filter_input_choose()
{
    // The AVS readers of format code 0 count the nodes of an element by the
    // UCD element table.
    if (Fparam.input_format == 0)
        m_elementsize = ucd_elementsize;
    g_chosen = &input_reader(format_of_parameters());
    return *g_chosen;
}

const InputReader& filter_input()
{
    return *g_chosen;
}
