// A histogram: a fixed number of 64-bit bin counts over a value range, with
// values that binning leaves out, and the largest count, mean, variance and
// standard deviation of the bin counts after a binning pass.
#pragma once

#include "lib/core/ValueArray.h"

#include <list>

namespace orvi {

/// Use: setRange, setNBins, allocate, binning, then nbins() and operator[].
/// Copies share the bins.
class FrequencyTable {
public:
    /// Range 0 to 0, no bins, all statistics 0, no ignored values.
    FrequencyTable();
    FrequencyTable(const FrequencyTable& other) = default;
    FrequencyTable& operator=(const FrequencyTable& other) = default;

    virtual const char* className() const;
    virtual ~FrequencyTable();

    double minRange() const { return m_min_range; }
    double maxRange() const { return m_max_range; }
    /// The largest count touched by the last binning.
    unsigned long maxCount() const { return m_max_count; }
    double mean() const { return m_mean; }
    double variance() const { return m_variance; }
    double standardDeviation() const { return m_standard_deviation; }
    /// The number of bins the next allocate makes.
    unsigned long nbins() const { return m_nbins; }
    const ValueArray<unsigned long>& bin() const { return m_bin; }

    void setRange(double min_range, double max_range);
    /// Takes effect at the next allocate; the bins stay as they are.
    void setNBins(unsigned long nbins);
    /// Values within 1e-6 of `value` are left out by binning (duplicates kept).
    void setIgnoreValue(double value);
    /// Replaces the bins by a private array of nbins() zero counts.
    void allocate();

    /// The count of bin `index`; not checked.
    unsigned long operator[](unsigned long index) const { return m_bin[index]; }
    unsigned long at(unsigned long index) const { return m_bin[index]; }

    /// Adds the values in [minRange, maxRange] (both included, ignored values
    /// left out) to the bins, which are (max - min) / (nbins - 1) wide, and
    /// recomputes the statistics from all bins. The counts are not cleared
    /// first. With no bins (or fewer allocated than nbins()) nothing is
    /// counted and the statistics become 0; with minRange equal to maxRange a
    /// value equal to both goes to bin 0. Only the float instance exists.
    template <typename T>
    void binning(const ValueArray<T>& values);

private:
    /// True when some ignored value lies within 1e-6 (strictly) of `value`.
    bool is_ignore_value(double value) const;

    double m_min_range;
    double m_max_range;
    unsigned long m_max_count;
    double m_mean;
    double m_variance;
    double m_standard_deviation;
    unsigned long m_nbins;
    ValueArray<unsigned long> m_bin;
    std::list<double> m_ignore_values;
};

extern template void FrequencyTable::binning<float>(const ValueArray<float>&);
extern template class ValueArray<FrequencyTable>;

} // namespace orvi
