// The server's copy of a data set's ".pfi" index: the model's counts, the
// data-file layout, the step range, the model box, the box of every
// sub-volume and the value range of every value kind at every step.
#pragma once

#include "lib/core/Vector3.h"

#include <cstdint>
#include <string>
#include <vector>

class FilterInfo {
public:
    /// The range of one value kind at one step.
    struct ingredientsMinMax {
        float min = 0.0f;
        float max = 0.0f;
    };
    /// The ranges of every value kind at one step, in kind order.
    struct ingredientsStep {
        std::vector<ingredientsMinMax> ranges;
    };

    int32_t numberOfNodes = 0;
    int32_t numberOfElements = 0;
    int32_t elementType = 0;
    int32_t fileType = 0;
    int32_t numberOfFiles = 0;
    /// The number of value kinds.
    int32_t numberOfComponents = 0;
    int32_t startStep = 0;
    int32_t endStep = 0;
    /// endStep - startStep + 1.
    int32_t numberOfSteps = 0;
    int32_t numberOfSubvolumes = 0;
    orvi::Vector3<float> minObjectCoord;
    orvi::Vector3<float> maxObjectCoord;
    /// Minimum and maximum corner of each sub-volume, in sub-volume order.
    std::vector<orvi::Vector3<float>> subvolumeMinCoords;
    std::vector<orvi::Vector3<float>> subvolumeMaxCoords;
    /// Smallest minimum and largest maximum over every step and kind.
    float minValue = 0.0f;
    float maxValue = 0.0f;
    /// One entry per step from startStep: the range of kind c at step s is
    /// valueRanges[s - startStep].ranges[c].
    std::vector<ingredientsStep> valueRanges;
    /// A number of its own for every successful LoadPFI in this process,
    /// from 1 (0 before the first): what was derived from one loaded index
    /// stays valid while this number stands, and a re-open changes it.
    uint64_t loadSerial = 0;

    /// Reads the index file at `path`, replacing every field. Returns 0; on
    /// a file that cannot be opened, is shorter or longer than its header
    /// declares, or declares no sub-volume, no step or no value kind, reports
    /// the fault and returns 1 with the record unchanged.
    int LoadPFI(const std::string& path);
};
