/*
 * Checks how a table counts float values into equal-width bins and which statistics it derives
 * from them. Each table goes through the same steps: range and bin count are set, allocate creates
 * the bins, and binning then adds values to them. The expected numbers follow from a bin width of
 * (max - min) / (nbins - 1) and an index rounded down. The mean and variance describe the counts
 * per bin, not the values themselves. Later tests cover repeated passes, degenerate ranges, bins
 * that do not match the requested number, and tables that are copied or held in an array.
 */
#include "lib/object/FrequencyTable.h"

#include "lib/core/ValueArray.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using orvi::FrequencyTable;
using orvi::ValueArray;

// Keeps allocate last, because it takes the bin count set before it; a setNBins after it would
// leave the old bins in place and binning would then count nothing.
FrequencyTable allocated(unsigned long nbins, double min, double max)
{
    FrequencyTable table;
    table.setRange(min, max);
    table.setNBins(nbins);
    table.allocate();
    return table;
}

// Copies the bins into a vector so that one comparison covers both their number and their
// contents.
std::vector<unsigned long> counts(const FrequencyTable& table)
{
    return std::vector<unsigned long>(table.bin().begin(), table.bin().end());
}

TEST(FrequencyTable, DefaultTableIsEmpty)
{
    const FrequencyTable table;
    EXPECT_STREQ(table.className(), "orvi::FrequencyTable");
    EXPECT_EQ(table.minRange(), 0.0);
    EXPECT_EQ(table.maxRange(), 0.0);
    EXPECT_EQ(table.nbins(), 0u);
    EXPECT_EQ(table.bin().size(), 0u);
    EXPECT_EQ(table.maxCount(), 0u);
    EXPECT_EQ(table.mean(), 0.0);
    EXPECT_EQ(table.variance(), 0.0);
    EXPECT_EQ(table.standardDeviation(), 0.0);
}

// Five bins over 0 to 4 are one wide; the last holds only the maximum.
TEST(FrequencyTable, BinsCountValuesAndStatistics)
{
    // With the range 0 to 4 used below, 5 and -1 are rejected and 1.5 is rounded down into bin 1,
    // beside 1.
    const ValueArray<float> values(std::vector<float>{0, 1, 1.5f, 4, 5, -1});
    struct Case {
        const char* name;
        std::vector<double> ignored;
        std::vector<unsigned long> counts;
        unsigned long max_count;
        double mean, variance;
    };
    // In the first row four values are accepted in five bins, so the mean is 4 / 5 = 0.8 and the
    // variance (0.04 + 1.44 + 0.64 + 0.64 + 0.04) / 5 = 0.56. An ignored value removes whatever
    // lies strictly less than 1e-6 from it: 1.0000009 takes out 1, while 1e-6 leaves 0 counted.
    const Case cases[] = {
        {"nothing ignored", {}, {1, 2, 0, 0, 1}, 2, 0.8, 0.56},
        {"1 ignored, 1.5 kept", {1}, {1, 1, 0, 0, 1}, 1, 0.6, 0.24},
        {"1 ignored twice, and 4", {1, 1, 4}, {1, 1, 0, 0, 0}, 1, 0.4, 0.24},
        {"within 1e-6 of an ignored value", {1.0000009}, {1, 1, 0, 0, 1}, 1, 0.6, 0.24},
        {"exactly 1e-6 away is counted", {1e-6}, {1, 2, 0, 0, 1}, 2, 0.8, 0.56},
    };
    for (const Case& c : cases) {
        // A fresh table for each case, since ignored values and counts both accumulate.
        FrequencyTable table = allocated(5, 0, 4);
        for (double value : c.ignored)
            table.setIgnoreValue(value);
        table.binning(values);
        EXPECT_EQ(counts(table), c.counts) << c.name;
        EXPECT_EQ(table.maxCount(), c.max_count) << c.name;
        EXPECT_DOUBLE_EQ(table.mean(), c.mean) << c.name;
        EXPECT_NEAR(table.variance(), c.variance, 1e-12) << c.name;
        EXPECT_DOUBLE_EQ(table.standardDeviation(), std::sqrt(table.variance())) << c.name;
        EXPECT_EQ(table[1], c.counts[1]) << c.name;
        EXPECT_EQ(table.at(4), c.counts[4]) << c.name;
    }
}

// Expected counts from tests/object/gen_frequency_cases.py (numpy's bincount
// over the values the test makes the same way).
TEST(FrequencyTable, CountsMatchNumpyBincount)
{
    struct Case {
        const char* name;
        unsigned long nbins;
        double min, max;
        long count, modulus;
        float scale, offset;
        std::vector<unsigned long> counts;
        unsigned long max_count;
        double mean, variance;
    };
    // The first width is 15 / 10 = 1.5, which binary floating point holds exactly; the second is
    // 0.6 / 6 = 0.1, which it cannot, so rounding at the bin edges is exercised too. Values reach
    // beyond both ends of each range: in the first case just 752 of the 1000 are accepted, giving
    // the mean 752 / 11.
    const Case cases[] = {
        {"exact width", 11, -2.5, 12.5, 1000, 160, 8.0, -4.0,
         {72, 72, 76, 78, 78, 76, 72, 72, 72, 77, 7},
         78, 68.36363636363636, 382.595041322314},
        {"inexact width", 7, 0.1, 0.7, 997, 200, 160.0, -0.125,
         {79, 75, 84, 75, 80, 85, 0},
         85, 68.28571428571429, 790.2040816326531},
    };
    for (const Case& c : cases) {
        // 7919 shares no factor with 160 or 200, so the loop runs through every remainder before
        // one repeats, and the values arrive out of order.
        ValueArray<float> values(static_cast<size_t>(c.count));
        for (long k = 0; k < c.count; ++k)
            values[k] = static_cast<float>((k * 7919) % c.modulus) / c.scale + c.offset;
        FrequencyTable table = allocated(c.nbins, c.min, c.max);
        table.binning(values);
        EXPECT_EQ(counts(table), c.counts) << c.name;
        EXPECT_EQ(table.maxCount(), c.max_count) << c.name;
        EXPECT_DOUBLE_EQ(table.mean(), c.mean) << c.name;
        EXPECT_NEAR(table.variance(), c.variance, 1e-9) << c.name;
    }
}

// Counts pile up over several passes, but the maximum and the mean are worked out from the latest
// pass alone, so they can disagree with the stored bins: bin 0 holds 3 here while maxCount gives
// 2.
TEST(FrequencyTable, BinningAddsToTheCountsUntilAllocate)
{
    FrequencyTable table = allocated(5, 0, 4);
    table.binning(ValueArray<float>(std::vector<float>{0, 0, 0, 2}));
    table.binning(ValueArray<float>(std::vector<float>{3, 3}));
    EXPECT_EQ(counts(table), (std::vector<unsigned long>{3, 0, 1, 2, 0}));
    // Only the second pass's values and bins: two values, bin 3 at 2.
    EXPECT_EQ(table.maxCount(), 2u);
    // Two values accepted in the second pass, spread over five bins: 2 / 5.
    EXPECT_DOUBLE_EQ(table.mean(), 0.4);
    // The variance takes every bin: deviations 2.6, -0.4, 0.6, 1.6, -0.4.
    EXPECT_NEAR(table.variance(), (6.76 + 0.16 + 0.36 + 2.56 + 0.16) / 5, 1e-12);

    table.setNBins(256);
    EXPECT_EQ(table.bin().size(), 5u); // setNBins alone leaves the bins
    EXPECT_EQ(table[0], 3u);
    table.allocate();
    EXPECT_EQ(counts(table), std::vector<unsigned long>(256, 0));
}

TEST(FrequencyTable, RangesOfOneBinAndReversedRange)
{
    // One bin over a range of positive width: infinite width, all in bin 0.
    FrequencyTable one = allocated(1, 0, 10);
    // The width is 10 / 0, infinite, and any accepted offset divided by it gives index 0. 11 is
    // still rejected by the range, which leaves three.
    one.binning(ValueArray<float>(std::vector<float>{0, 5, 10, 11}));
    EXPECT_EQ(counts(one), std::vector<unsigned long>{3});
    EXPECT_EQ(one.maxCount(), 3u);
    EXPECT_DOUBLE_EQ(one.mean(), 3.0);
    EXPECT_EQ(one.variance(), 0.0);

    // Maximum below minimum: nothing accepted, the old counts stay.
    FrequencyTable reversed = allocated(3, 0, 2);
    reversed.binning(ValueArray<float>(std::vector<float>{1}));
    reversed.setRange(2, 0);
    reversed.binning(ValueArray<float>(std::vector<float>{0, 1, 2}));
    EXPECT_EQ(counts(reversed), (std::vector<unsigned long>{0, 1, 0}));
    EXPECT_EQ(reversed.maxCount(), 0u);
    EXPECT_EQ(reversed.mean(), 0.0);
    // The rejected pass sets the mean to 0, yet the variance still reads the old counts 0, 1, 0:
    // (0 + 1 + 0) / 3.
    EXPECT_NEAR(reversed.variance(), 1.0 / 3, 1e-12);

    // Not a number is outside every range.
    FrequencyTable nan = allocated(3, 0, 2);
    // Comparisons with NaN are false, so the range test has to be one that NaN fails; converting
    // it to an index would be undefined.
    nan.binning(ValueArray<float>(std::vector<float>{std::numeric_limits<float>::quiet_NaN()}));
    EXPECT_EQ(counts(nan), (std::vector<unsigned long>{0, 0, 0}));
}

// Without bins, or with a range of zero width, there is no index to compute:
// nothing is written outside the bins (ASan checks) and no NaN index is used.
TEST(FrequencyTable, DegenerateTablesCountSafely)
{
    // 3.0000003f is stored as the next float above 3, so a range of 3 to 3 rejects it along with 2
    // and 4.
    const ValueArray<float> values(std::vector<float>{3, 3, 2, 4, 3.0000003f});

    FrequencyTable none = allocated(0, 0, 4);
    none.binning(values);
    EXPECT_EQ(none.bin().size(), 0u);
    EXPECT_EQ(none.maxCount(), 0u);
    EXPECT_EQ(none.mean(), 0.0);
    EXPECT_EQ(none.variance(), 0.0);
    EXPECT_EQ(none.standardDeviation(), 0.0);

    // Only values equal to the minimum (and maximum) count, all in bin 0.
    for (unsigned long nbins : {1ul, 4ul, 256ul}) {
        // With minimum and maximum equal the width is zero, or 0 / 0 for a single bin, so the
        // index cannot come from a division.
        FrequencyTable point = allocated(nbins, 3, 3);
        point.binning(values);
        std::vector<unsigned long> expected(nbins, 0);
        expected[0] = 2;
        EXPECT_EQ(counts(point), expected) << nbins;
        EXPECT_EQ(point.maxCount(), 2u) << nbins;
        EXPECT_DOUBLE_EQ(point.mean(), 2.0 / nbins) << nbins;
    }

    // More bins asked for than allocated: nothing is counted.
    FrequencyTable stale = allocated(2, 0, 4);
    // The requested number is now 256 while two bins exist; an index computed for 256 bins could
    // land far past the second one.
    stale.setNBins(256);
    stale.binning(values);
    EXPECT_EQ(counts(stale), (std::vector<unsigned long>{0, 0}));
    EXPECT_EQ(stale.maxCount(), 0u);
    EXPECT_EQ(stale.mean(), 0.0);
}

// Array elements start out default-constructed, so each one must be usable before it has a range
// or bins.
TEST(FrequencyTable, TablesAsElementsOfASharedArray)
{
    ValueArray<FrequencyTable> tables(5);
    for (const FrequencyTable& table : tables)
        EXPECT_EQ(table.nbins(), 0u);
    tables[2].setRange(0, 1);
    tables[2].setNBins(256);
    tables[2].allocate();
    tables[2].binning(ValueArray<float>(std::vector<float>{0.5f}));
    const ValueArray<FrequencyTable> shared(tables);
    EXPECT_EQ(shared[2].nbins(), 256u);
    // The width is 1 / 255, so 0.5 gives 127.5, rounded down to bin 127.
    EXPECT_EQ(shared[2][127], 1u);

    // A copied table shares its bins.
    const FrequencyTable copy(tables[2]);
    EXPECT_EQ(copy.bin().pointer(), tables[2].bin().pointer());
}

} // namespace
