/*
 * Adds an object's colour and opacity histograms into running sums, which the caller must zero
 * before the first object.
 */
#include "server/HistogramSum.h"

#include "lib/object/PointObject.h"

namespace {

void addTables(const orvi::ValueArray<orvi::FrequencyTable>& tables, uint64_t* sums)
{
    for (size_t t = 0; t < HistogramTables && t < tables.size(); ++t) {
        const orvi::FrequencyTable& table = tables[t];
        if (table.nbins() != HistogramBins || table.bin().size() != HistogramBins)
            continue;
        // Tables lie end to end, so bin 10 of table 2 lands in sums[522].
        for (size_t b = 0; b < HistogramBins; ++b)
            sums[HistogramBins * t + b] += table[b];
    }
}

} // namespace

void AddPointHistograms(const orvi::PointObject& object, uint64_t* color, uint64_t* opacity)
{
    addTables(object.getColorHistogram(), color);
    addTables(object.getOpacityHistogram(), opacity);
}
