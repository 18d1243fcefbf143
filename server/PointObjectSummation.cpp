/*
 * Joins several point objects into one by copying their arrays end to end. The three arrays
 * advance by one shared position, which keeps each point's coordinates, colour and normal at the
 * same index. Null and empty sources are logged with 0 points and skipped.
 */
#include "server/PointObjectSummation.h"

#include "lib/core/Message.h"

#include <algorithm>
#include <cstring>
#include <iostream>

namespace orvi {

PointObjectSummation::PointObjectSummation(PointObject** sources, size_t count, size_t total)
{
    sumPointData(sources, count, total);
}

PointObjectSummation::~PointObjectSummation() = default;

int PointObjectSummation::sumPointData(PointObject** sources, size_t count, size_t total)
{
    ValueArray<float> coords(3 * total);
    ValueArray<unsigned char> colors(3 * total);
    ValueArray<float> normals(3 * total);
    coords.fill(0);
    colors.fill(0);
    normals.fill(0);

    int result = 0;
    // Counts array values, three per point, not points.
    size_t position = 0;
    for (size_t i = 0; i < count; ++i) {
        const PointObject* source = sources ? sources[i] : nullptr;
        const size_t points = source ? source->nvertices() : 0;
        std::cout << "total_particles = " << total << " nparticles = " << points << std::endl;
        if (points == 0)
            continue;
        const size_t room = coords.size() - position;
        // With a total of 10 there are 30 values: after a source of 6 points, one of 5 needs 15
        // but finds room for 12, so 4 of its points are copied and the result is 1.
        const size_t values = std::min(3 * points, room);
        if (values < 3 * points) {
            ORVI_ERROR("The sources hold more than the %zu points given; the rest is dropped.",
                       total);
            result = 1;
        }
        if (source->colors().size() < values || source->normals().size() < values) {
            ORVI_ERROR("A source has fewer colours or normals than points; they stay zero.");
            result = 1;
        }
        // The arrays are full; later sources are still logged and reported.
        if (values == 0)
            continue;
        std::memcpy(coords.pointer() + position, source->coords().pointer(), values * sizeof(float));
        std::memcpy(colors.pointer() + position, source->colors().pointer(),
                    std::min(values, source->colors().size()));
        std::memcpy(normals.pointer() + position, source->normals().pointer(),
                    std::min(values, source->normals().size()) * sizeof(float));
        // Advances by the coordinates copied even when colours or normals ran short, so the next
        // source stays aligned in all three arrays.
        position += values;
    }
    setCoords(coords);
    setColors(colors);
    setNormals(normals);
    return result;
}

} // namespace orvi
