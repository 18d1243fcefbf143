// Loads one sub-volume at one time step of a data set converted with file
// type 1: the ".pfi" index and the grouped data files, each holding the
// geometry of a run of sub-volumes followed by their node values of every
// step. All the work is done by the loading constructor.
#pragma once

#include "lib/importer/SubvolumeLoaderBase.h"

#include <string>

namespace orvi {

class GSubvolumeObjectUnstructuredVolume : public SubvolumeLoaderBase {
public:
    /// Empty: no cell-type word, counts 0, empty arrays, not successful.
    GSubvolumeObjectUnstructuredVolume();
    /// Loads sub-volume `subvolume` (0-based) at the absolute time step
    /// `step` of the data set whose files begin with `prefix`. On failure
    /// (reported) the object stays empty and isFailure() is true; an
    /// unknown element type is reported and leaves the word empty.
    GSubvolumeObjectUnstructuredVolume(const std::string& prefix, int step, int subvolume);
    ~GSubvolumeObjectUnstructuredVolume() override;

    const char* className() const override;

private:
    bool load(const std::string& prefix, int step, int subvolume);
};

} // namespace orvi
