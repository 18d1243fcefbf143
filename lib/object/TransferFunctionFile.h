// What a transfer-function file holds for a transfer function: a resolution,
// a value range, and each map either as control points or as a table.
#pragma once

#include "lib/core/ValueArray.h"
#include "lib/object/ColorMap.h"
#include "lib/object/OpacityMap.h"

#include <cstddef>

namespace orvi {

struct TransferFunctionFile {
    /// Number of table entries.
    size_t resolution = 0;
    /// Range ends; 0 when the file gives none.
    float min_value = 0.0f;
    float max_value = 0.0f;
    /// Control points in file order; empty when the map is given as a table.
    ColorMap::Points color_points;
    OpacityMap::Points opacity_points;
    /// Tables, shared with the reader: 3 x resolution bytes (red, green,
    /// blue per entry) and resolution opacities; empty when not given.
    ValueArray<unsigned char> colors;
    ValueArray<float> opacities;

    /// Loads the contents into a pair of maps. Range ends that differ by 1e-6
    /// or more become both maps' range (otherwise the maps keep theirs). A
    /// map given as points gets the file's resolution, the points appended
    /// after its own (opacities clamped) and a new table; a map given as a
    /// table shares it, takes its entry count as resolution and drops its
    /// points.
    void load(ColorMap& color_map, OpacityMap& opacity_map) const;
};

} // namespace orvi
