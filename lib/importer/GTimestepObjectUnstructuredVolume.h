// Loads one sub-volume at one time step of a data set converted with file
// type 2: the ".pfi" index, one connection and one coordinate file for all
// sub-volumes and one value file per time step. All the work is done by the
// loading constructor.
#pragma once

#include "lib/importer/SubvolumeLoaderBase.h"

#include <string>

namespace orvi {

class GTimestepObjectUnstructuredVolume : public SubvolumeLoaderBase {
public:
    /// Empty: no cell-type word, counts 0, empty arrays, not successful.
    GTimestepObjectUnstructuredVolume();
    /// Loads sub-volume `subvolume` (0-based) at the absolute time step
    /// `step` of the data set whose files begin with `prefix`. On failure
    /// (reported) the object stays empty and isFailure() is true; an
    /// unknown element type is reported and leaves the word empty.
    GTimestepObjectUnstructuredVolume(const std::string& prefix, int step, int subvolume);
    ~GTimestepObjectUnstructuredVolume() override;

    const char* className() const override;

private:
    bool load(const std::string& prefix, int step, int subvolume);
};

} // namespace orvi
