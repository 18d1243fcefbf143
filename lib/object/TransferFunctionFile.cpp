/*
 * Transfers parsed file contents into a colour map and an opacity map. The range is set first,
 * because create and the table constructors below both use the range the maps hold by then.
 */
#include "lib/object/TransferFunctionFile.h"

#include <cmath>

namespace orvi {

void TransferFunctionFile::load(ColorMap& color_map, OpacityMap& opacity_map) const
{
    if (!(std::fabs(static_cast<double>(max_value - min_value)) < 1e-6)) {
        color_map.setRange(min_value, max_value);
        opacity_map.setRange(min_value, max_value);
    }

    color_map.setResolution(resolution);
    if (!color_points.empty()) {
        for (const ColorMap::Point& point : color_points)
            color_map.addPoint(point.first, point.second);
        color_map.create();
    } else {
        // Building a new map drops the old points; passing the current ends carries the range
        // over.
        color_map = ColorMap(colors, color_map.minValue(), color_map.maxValue());
    }

    opacity_map.setResolution(resolution);
    if (!opacity_points.empty()) {
        for (const OpacityMap::Point& point : opacity_points)
            opacity_map.addPoint(point.first, point.second);
        opacity_map.create();
    } else {
        opacity_map = OpacityMap(opacities, opacity_map.minValue(), opacity_map.maxValue());
    }
}

} // namespace orvi
