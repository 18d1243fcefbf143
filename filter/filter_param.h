// The filter's parameter file: key=value lines read into `Fparam`.
#ifndef DRAVO_FILTER_PARAM_H
#define DRAVO_FILTER_PARAM_H

/// Resets `Fparam` to its defaults and reads the parameter file `path` into
/// it, logs every value and checks them. 0, or 255 when the file cannot be
/// read, holds a line the record cannot take or a value out of range, or
/// the step range is reversed. This build's form of `read_parameters`.
int read_param_file(const char* path);

/// `read_param_file` with the MPI split keys stored (`mpi_keys` true, the
/// MPI build) or logged as ignored (false, the single-process build).
int read_parameters(const char* path, bool mpi_keys);

/// Sets `Fparam` to the defaults of an empty parameter file.
void set_default_param();

#endif
