// Batch mode: the particles of every step and selected sub-volume of one
// data set, written as point-object file sets without a viewer. In the MPI
// build process 0 hands out the jobs and the workers generate and write.
#pragma once

#include <string>

struct ServerObjects;

/// The whole batch run on this process. Returns the exit status: 1 when the
/// output location or the index is missing, or a file set could not be
/// written; 0 otherwise. Every process of the MPI build takes the same
/// error exits, before any collective call.
int RunBatch(ServerObjects& objects);

/// The output prefix of -pout: its directory part ("." without a '/')
/// followed by "/" and its file-name part. `directory` receives the
/// directory with its "/".
std::string BatchOutputPrefix(const std::string& pout, std::string& directory);
