// The PLOT3D configuration file: where the grid, solution and function files
// are and how each is encoded, read once per run into `sParams`.
#ifndef DRAVO_FILTER_IO_PLOT3D_CONFIG_H
#define DRAVO_FILTER_IO_PLOT3D_CONFIG_H

/// The settings of one file family.
struct Plot3dConfigBlock {
    char file_prefix[1024];    ///< name before the step number or the extension
    char file_suffix[12];      ///< extension, after the "."
    signed char iblanks;       ///< grid blocks carry iblank arrays
    int read_mode;             ///< 0 text, 1 binary
    int precision;             ///< 3 double, 2 float (type codes of `dataTypes`)
    signed char use_bytecount; ///< records framed in 4-byte Fortran markers
    int endian;                ///< 0 little-endian, 1 big-endian
    int section_kind;          ///< 0 coordinate, 1 solution, 2 function
    int num_vars;              ///< 3 / 5 / 0; only the solution's is used
    signed char use_blockcount; ///< the file starts with a block-count record
    signed char file_given;    ///< a file_prefix or file_suffix line was read
};

/// The whole configuration: grid file, solution files, function files.
struct Plot3dConfig {
    Plot3dConfigBlock coordinate;
    Plot3dConfigBlock solution;
    Plot3dConfigBlock function;
    char field_type[16];       ///< "irregular" by default
};

extern Plot3dConfig sParams;

/// Reads "%s/%s" of `in_dir` and `plot3d_config_file` into `sParams` and
/// logs the result; 0. Ends the run when the file cannot be opened, a token
/// is longer than its field, or the solution's num_vars is not 5.
int plot3d_config_read();

/// Sets `sParams` to the defaults.
void plot3d_config_initializeConfig();

/// Logs the eight lines of one section at level 1.
void plot3d_config_dumpConfigBlock(const Plot3dConfigBlock* section);

#endif
