// The filter's settings: the record `Fparam` and the reading of the
// parameter file's key=value lines into it.
#ifndef DRAVO_FILTER_PARAM_H
#define DRAVO_FILTER_PARAM_H

#include <cstdint>
#include <cstdio>

/// One file of the AVS field step-file table.
struct StepFile {
    char fname[512];
    char ftype[16];  ///< "byte", "short", "integer", "float" or "double"
    int skip;
    int offset;
    int64_t stride;
    signed char close;
    int line;  ///< the field header's line that set the record; 0 for none
};

/// The files of one time step: `nspace` coordinate and `veclen` value files.
struct StepFileInfo {
    StepFile* coord;
    StepFile* value;
};

/// The filter's settings, read from the parameter file by `read_param_file`.
struct FilterParam {
    char in_dir[512];
    char in_prefix[512];
    char in_suffix[512];
    char out_dir[512];
    char out_prefix[512];
    char out_suffix[512];
    char field_file[512];
    char geom_file[512];
    char format[512];  ///< one int conversion: pass the step as an int
    char ucd_inp[512];
    char tmp_dir[512];
    int64_t start_step;
    int64_t end_step;
    int64_t n_layer;
    int64_t elem_ave;
    int64_t component;
    int64_t out_num;
    signed char file_type;
    int64_t nstep;
    int64_t ndim;
    int64_t dim1;
    int64_t dim2;
    int64_t dim3;
    int64_t nspace;
    int64_t veclen;
    char data[16];
    char field[16];
    char coordfile[3][512];
    char coordtype[3][512];
    int64_t coordskip[3];
    int64_t coordstride[3];
    char valuefile[512];
    char valuetype[512];
    int64_t valueskip;
    signed char avsucd;
    signed char struct_grid;
    signed char n_layer_given;
    signed char nodesearch;
    signed char headfoot;
    signed char mult_element_type;
    signed char temp_delete;
    int mpi_volume_div;
    int mpi_step_div;
    signed char mpi_div;
    int64_t blocksize;
    float min_ext[3];
    float max_ext[3];
    StepFileInfo* stepf;
    int input_format;  ///< 0 UCD/FLD, 2 STL text, 3 STL binary, 4 PLOT3D, 5 VTK
    char plot3d_config_file[512];
};

extern FilterParam Fparam;

/// Resets `Fparam` to its defaults and reads the parameter file `path` into
/// it, logs every value and checks them. 0, or 255 when the file cannot be
/// read, holds a line the record cannot take, a number key whose value is
/// not a whole number alone, or a value out of range, or the step range is
/// reversed. A line that names no key is ignored with a warning in the log
/// and on standard error (from the launcher's rank 0 only), naming the file
/// and line. This build's form of `read_parameters`.
int read_param_file(const char* path);

/// `read_param_file` with the MPI split keys stored (`mpi_keys` true, the
/// MPI build) or logged as ignored (false, the single-process build).
int read_parameters(const char* path, bool mpi_keys);

/// Broadcasts `Fparam` from process 0 over `m_mpi_comm`, field by field in
/// each field's own type, the step-file table of a structured grid included
/// (processes with `rank` > 0 build their own copy). Every process of the
/// communicator calls it together. 0, or 255 after a failed transfer or
/// allocation.
int bcast_param(int rank);

/// Sets `Fparam` to the defaults of an empty parameter file.
void set_default_param();

/// Lists every key name of the parameter file in the order a line is tested
/// for them, then every key again, one line each with its default and
/// meaning, grouped by input format, for the usage text; `mpi_build` tells
/// whether the MPI split keys are read or ignored.
void print_parameter_keys(FILE* out, bool mpi_build);

#endif
