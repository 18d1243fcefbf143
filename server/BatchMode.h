// Batch mode: the particles of every step and selected sub-volume of one
// data set, written as point-object file sets without a viewer. In the MPI
// build process 0 hands out the jobs and the workers generate and write.
#pragma once

#include <string>

struct ServerObjects;

/// The whole batch run on this process. Returns the exit status: 1 when the
/// output location, the index or the parameter file named by -pa is
/// missing, a number key of the parameter file is not one whole (or
/// decimal) number in its range, the parameter file's transfer functions
/// cannot be used, the model-box file or a file set could not be written, or
/// the sub-volume of a job could not be read (that job writes no file set;
/// the others are written, and process 0 names every such job at the end);
/// 0 otherwise. A crop region that selects no sub-volume is warned about.
/// Nothing is written before every setting is read and checked. The processes of
/// the MPI build agree on each of these exits, so that all of them end
/// with the same status.
int RunBatch(ServerObjects& objects);

/// The output prefix of -pout: its directory part ("." without a '/')
/// followed by "/" and its file-name part. `directory` receives the
/// directory with its "/".
std::string BatchOutputPrefix(const std::string& pout, std::string& directory);
