// Ranges of the model's coordinates and values over finite values only, the
// test every coordinate must pass, and the run's count of non-finite values
// per kind. Every reader and pass that takes a range of coordinates or
// values takes it here: long arrays are scanned on every thread, and the
// result has the same bits for any thread count.
#ifndef DRAVO_FILTER_RANGE_H
#define DRAVO_FILTER_RANGE_H

#include <cfloat>
#include <cmath>
#include <cstdint>

/// The range of one column.
struct FiniteRange {
    float min = 0.0f;       ///< valid when `count` > 0
    float max = 0.0f;
    int64_t count = 0;      ///< finite values taken
    int64_t nonfinite = 0;  ///< NaN and infinite values left out
};

/// Values a range leaves out, uncounted, besides the non-finite ones: in
/// column c a value equal to values[c] while flags[c] is set (the null
/// values of UCD data).
struct RangeSkip {
    const int* flags;
    const float* values;
};

/// The range of a kind that holds no value to take: the largest float to
/// the smallest normal float, an inverted range.
constexpr float kEmptyRangeMin = 3.4028235e38f;
constexpr float kEmptyRangeMax = 1.1754944e-38f;

/// Ranges of `width` columns over `rows` rows into out[0..width-1]: column
/// c of row r is values[r * stride + c], or values[rows_of[r] * stride + c]
/// when `rows_of` is given. Non-finite values are counted, not taken. Of
/// equal values (-0 and +0) each end keeps the first in row order, as a loop
/// that replaces its minimum only on < and its maximum only on > does.
/// Above `kParallelMin` values every thread scans one slice of the rows and
/// the slices are combined in row order, so any thread count gives the
/// same bits. Doubles are taken as the floats `to_float_or_infinity` gives.
void finite_ranges(const float* values, int64_t rows, int64_t stride, int width,
                   FiniteRange* out, const RangeSkip* skip = nullptr,
                   const int* rows_of = nullptr);
void finite_ranges(const double* values, int64_t rows, int64_t stride, int width,
                   FiniteRange* out, const RangeSkip* skip = nullptr,
                   const int* rows_of = nullptr);

/// `value` as a float; beyond the float range an infinity of its sign (a
/// plain conversion of such a double is undefined).
inline float to_float_or_infinity(double value)
{
    if (value > double(FLT_MAX))
        return HUGE_VALF;
    if (value < -double(FLT_MAX))
        return -HUGE_VALF;
    return float(value);
}

/// True when `value` is a finite float: not NaN, not infinite, not beyond
/// the float range.
inline bool finite_float(double value)
{
    return std::fabs(value) <= double(FLT_MAX);
}

/// Logs (level 0) "<file> : <where> has the <x, y or z> coordinate <value>,
/// which is not a finite float.": the refusal of a coordinate.
void refuse_coordinate(const char* file, const char* where, int axis, double value);

/// Names point `point` (0-based) of a reader's coordinates for a message.
typedef void (*PointName)(int64_t point, char* text, int size);

/// The box of `points` points of x, y, z in `coords` into `lo` and `hi`
/// (zeros for no points). False, after `refuse_coordinate` naming the first
/// point with a coordinate that is not finite (by `name`, else as
/// "node <point + 1>"), when there is one; `files` names the file of each
/// axis, `file` that of all three.
bool coordinate_box(const float* coords, int64_t points, const char* const files[3],
                    float lo[3], float hi[3], PointName name = nullptr);
bool coordinate_box(const float* coords, int64_t points, const char* file, float lo[3],
                    float hi[3], PointName name = nullptr);

/// Stores ranges[0..n-1] as kinds first..first+n-1 of row `row` of
/// `m_value_min` and `m_value_max` (a kind with no value taken gets the
/// empty range) and adds their non-finite counts to the pass's count.
void store_value_ranges(int64_t row, int first, const FiniteRange* ranges, int n);

/// Starts the count of non-finite values of a conversion pass; the first
/// PLOT3D block (and every other conversion) also starts the run's count.
void nonfinite_count_start();
/// Ends the pass: its counts are summed over `comm` when `reduce` is set
/// (the readers of the steps), then added to the run's; after the last
/// block, process 0 of the working processes warns once per kind holding
/// non-finite values, with their number, in the log and on standard error.
/// 0, or 255 when the sum fails.
int nonfinite_count_finish(bool reduce, int comm);

#endif
