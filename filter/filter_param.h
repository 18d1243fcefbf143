// The filter's parameter file: key=value lines read into `Fparam`.
#ifndef DRAVO_FILTER_PARAM_H
#define DRAVO_FILTER_PARAM_H

#include <cstdio>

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

/// Lists every key of the parameter file, one line each with its default
/// and meaning, grouped by input format, for the usage text; `mpi_build`
/// tells whether the MPI split keys are read or ignored.
void print_parameter_keys(FILE* out, bool mpi_build);

#endif
