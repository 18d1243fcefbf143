#include "lib/object/FrequencyTable.h"

#include <cmath>

namespace orvi {

FrequencyTable::FrequencyTable()
    : m_min_range(0),
      m_max_range(0),
      m_max_count(0),
      m_mean(0),
      m_variance(0),
      m_standard_deviation(0),
      m_nbins(0)
{
}

const char* FrequencyTable::className() const
{
    return "orvi::FrequencyTable";
}

FrequencyTable::~FrequencyTable() = default;

void FrequencyTable::setRange(double min_range, double max_range)
{
    m_min_range = min_range;
    m_max_range = max_range;
}

void FrequencyTable::setNBins(unsigned long nbins)
{
    m_nbins = nbins;
}

void FrequencyTable::setIgnoreValue(double value)
{
    m_ignore_values.push_back(value);
}

void FrequencyTable::allocate()
{
    m_bin.allocate(m_nbins);
    m_bin.fill(0);
}

bool FrequencyTable::is_ignore_value(double value) const
{
    for (double ignored : m_ignore_values)
        if (std::fabs(value - ignored) < 1e-6)
            return true;
    return false;
}

template <typename T>
void FrequencyTable::binning(const ValueArray<T>& values)
{
    m_max_count = 0;
    if (m_nbins == 0 || m_bin.size() < m_nbins) {
        m_mean = 0;
        m_variance = 0;
        m_standard_deviation = 0;
        return;
    }

    // nbins - 1 intervals: the last bin holds only the maximum itself. With
    // one bin the width is infinite and every value goes to bin 0.
    const double bins = static_cast<double>(m_nbins);
    const double width =
        m_nbins > 1 ? (m_max_range - m_min_range) / static_cast<double>(m_nbins - 1) : 0.0;
    unsigned long counted = 0;
    for (size_t k = 0; k < values.size(); ++k) {
        const double value = static_cast<double>(values[k]);
        if (is_ignore_value(value))
            continue;
        if (!(m_min_range <= value && value <= m_max_range))
            continue;
        // The minimum goes to bin 0 without a division, so that a range of
        // zero width (min equal to max) counts it there.
        unsigned long index = 0;
        if (m_nbins > 1 && value > m_min_range) {
            // Below nbins but for a width that overflowed or underflowed,
            // where a quotient too large or not a number gives the last bin.
            const double position =
                width > 0 ? (value - m_min_range) / width : HUGE_VAL;
            index = position < bins ? static_cast<unsigned long>(position) : m_nbins - 1;
        }
        const unsigned long count = ++m_bin[index];
        if (count > m_max_count)
            m_max_count = count;
        ++counted;
    }

    m_mean = static_cast<double>(counted) / bins;
    double sum = 0;
    for (unsigned long i = 0; i < m_nbins; ++i) {
        const double deviation = static_cast<double>(m_bin[i]) - m_mean;
        sum += deviation * deviation;
    }
    m_variance = sum / bins;
    m_standard_deviation = std::sqrt(m_variance);
}

template void FrequencyTable::binning<float>(const ValueArray<float>&);
template class ValueArray<FrequencyTable>;

} // namespace orvi
