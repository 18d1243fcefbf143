// One point object made of several, their coordinates, colours and normals
// concatenated in order. Used only by the generator's sixteen-file mode,
// which the running server never reaches.
#pragma once

#include "lib/object/PointObject.h"

#include <cstddef>

namespace orvi {

class PointObjectSummation : public PointObject {
public:
    /// sumPointData(sources, count, total).
    PointObjectSummation(PointObject** sources, size_t count, size_t total);
    ~PointObjectSummation() override;

    /// Replaces the arrays by fresh ones of 3 · total values each and copies
    /// every source's points after the previous ones, writing
    /// "total_particles = <total> nparticles = <points>" per source to
    /// standard output. `total` must be the sources' point count and every
    /// source needs one colour and one normal per point: what a source lacks
    /// stays zero and points beyond `total` are dropped, both reported. The
    /// box, sizes and histograms are not touched. Returns 0, or 1 after such
    /// a report.
    int sumPointData(PointObject** sources, size_t count, size_t total);
};

} // namespace orvi
