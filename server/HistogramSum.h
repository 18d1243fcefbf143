// The colour and opacity histograms of a particle request, summed job by job
// over the five transfer functions "t1" to "t5", 256 bins each.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvi {
class PointObject;
}

/// Tables per kind and bins per table that the reply carries.
constexpr size_t HistogramTables = 5;
constexpr size_t HistogramBins = 256;
constexpr size_t HistogramValues = HistogramTables * HistogramBins;

/// Adds colour table t of `object` bin by bin to color[256 t ...], and the
/// opacity tables likewise, for t from 0 to 4. A table that does not hold
/// exactly 256 bins (or is missing) is left out, so that a table of another
/// size never spills into its neighbour's bins or past the sums.
void AddPointHistograms(const orvi::PointObject& object, uint64_t* color, uint64_t* opacity);
