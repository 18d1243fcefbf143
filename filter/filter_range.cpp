// Ranges over finite values, on every thread for long arrays. A minimum
// that keeps the first of equal values is associative, so contiguous
// slices of the rows scanned apart and combined in row order give exactly
// what one scan gives: the thread count changes no bit, -0 against +0
// included.
#include "filter/filter_range.h"

#include "filter/filter_comm.h"
#include "filter/filter_log.h"
#include "filter/filter_mesh.h"
#include "filter/filter_parallel.h"
#include "filter/filter_param.h"
#include "filter/filter_progress.h"
#include "filter/filter_ranks.h"

#include <omp.h>

#include <algorithm>
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

inline float as_float(float value)
{
    return value;
}

inline float as_float(double value)
{
    return to_float_or_infinity(value);
}

/// `later` (the ranges of the rows after those of `into`) added to `into`.
void combine(FiniteRange& into, const FiniteRange& later)
{
    if (later.count > 0) {
        if (into.count == 0) {
            into.min = later.min;
            into.max = later.max;
        } else {
            if (later.min < into.min)
                into.min = later.min;
            if (later.max > into.max)
                into.max = later.max;
        }
    }
    into.count += later.count;
    into.nonfinite += later.nonfinite;
}

/// A finite float: neither NaN nor infinite.
inline bool finite(float v)
{
    return std::fabs(v) <= FLT_MAX;
}

/// One column of contiguous rows: the common case, kept in registers. The
/// ends start at the infinities, so the first finite value replaces both,
/// and a later equal value neither.
template <typename T>
FiniteRange scan_column(const T* values, int64_t first, int64_t last, int64_t stride)
{
    float lo = HUGE_VALF, hi = -HUGE_VALF;
    int64_t bad = 0;
    for (int64_t r = first; r < last; r++) {
        const float v = as_float(values[r * stride]);
        if (!finite(v)) {
            bad++;
            continue;
        }
        if (v < lo)
            lo = v;
        if (v > hi)
            hi = v;
    }
    FiniteRange out;
    out.count = last - first - bad;
    out.nonfinite = bad;
    out.min = out.count > 0 ? lo : 0.0f;
    out.max = out.count > 0 ? hi : 0.0f;
    return out;
}

/// Rows [first, last) into out[0..width-1], which hold what earlier rows
/// gave. The ends are kept apart from `out` while scanning: a store to it
/// could alias the values and would be repeated for every value. The skips
/// and the row list are template flags, so that the common scan tests
/// neither.
template <typename T, bool Skip, bool Gather>
void scan_rows(const T* values, int64_t first, int64_t last, int64_t stride, int width,
               FiniteRange* out, const RangeSkip* skip, const int* rows_of)
{
    std::vector<float> lo(size_t(width), HUGE_VALF), hi(size_t(width), -HUGE_VALF);
    std::vector<int64_t> bad(size_t(width), 0), skipped(size_t(width), 0);
    float* __restrict const l = lo.data();
    float* __restrict const h = hi.data();
    for (int64_t r = first; r < last; r++) {
        const T* row = values + (Gather ? int64_t(rows_of[r]) : r) * stride;
        for (int c = 0; c < width; c++) {
            const float v = as_float(row[c]);
            if (Skip && skip->flags[c] && v == skip->values[c]) {
                skipped[size_t(c)]++;
                continue;
            }
            if (!finite(v)) {
                bad[size_t(c)]++;
                continue;
            }
            if (v < l[c])
                l[c] = v;
            if (v > h[c])
                h[c] = v;
        }
    }
    for (int c = 0; c < width; c++) {
        FiniteRange part;
        part.count = last - first - bad[size_t(c)] - skipped[size_t(c)];
        part.nonfinite = bad[size_t(c)];
        part.min = part.count > 0 ? l[c] : 0.0f;
        part.max = part.count > 0 ? h[c] : 0.0f;
        combine(out[c], part);
    }
}

template <typename T>
void scan_rows(const T* values, int64_t first, int64_t last, int64_t stride, int width,
               FiniteRange* out, const RangeSkip* skip, const int* rows_of)
{
    if (width == 1 && skip == nullptr && rows_of == nullptr)
        combine(out[0], scan_column(values, first, last, stride));
    else if (skip != nullptr)
        rows_of != nullptr ? scan_rows<T, true, true>(values, first, last, stride, width, out, skip, rows_of)
                           : scan_rows<T, true, false>(values, first, last, stride, width, out, skip, rows_of);
    else
        rows_of != nullptr ? scan_rows<T, false, true>(values, first, last, stride, width, out, skip, rows_of)
                           : scan_rows<T, false, false>(values, first, last, stride, width, out, skip, rows_of);
}

template <typename T>
void ranges_of(const T* values, int64_t rows, int64_t stride, int width, FiniteRange* out,
               const RangeSkip* skip, const int* rows_of)
{
    if (width <= 0)
        return;
    std::fill(out, out + width, FiniteRange());
    const int threads = omp_get_max_threads();
    if (rows <= 0 || rows * width <= kParallelMin || threads < 2) {
        scan_rows(values, 0, rows, stride, width, out, skip, rows_of);
        return;
    }
    // One slice per thread, each scanned into its own ranges (no cache
    // line shared while scanning) and kept by slice number.
    std::vector<FiniteRange> slices(size_t(threads) * size_t(width));
    int team = 1;
#pragma omp parallel num_threads(threads)
    {
        const int t = omp_get_thread_num();
        const int n = omp_get_num_threads();
        if (t == 0)
            team = n;
        std::vector<FiniteRange> mine(static_cast<size_t>(width));
        scan_rows(values, rows * t / n, rows * (t + 1) / n, stride, width, mine.data(), skip,
                  rows_of);
        std::copy(mine.begin(), mine.end(), slices.begin() + std::ptrdiff_t(t) * width);
    }
    for (int t = 0; t < team; t++)
        for (int c = 0; c < width; c++)
            combine(out[c], slices[size_t(t) * size_t(width) + size_t(c)]);
}

/// Non-finite values per kind: of the pass being converted, and of the run
/// (the blocks of a PLOT3D input so far).
std::vector<int64_t> g_pass_counts;
std::vector<int64_t> g_run_counts;

void default_point_name(int64_t point, char* text, int size)
{
    std::snprintf(text, size_t(size), "node %" PRId64, point + 1);
}

/// The name of the component that holds `kind`, without trailing blanks.
std::string component_of(int kind)
{
    if (m_veclens == nullptr || pm_names == nullptr)
        return std::string();
    int first = 0;
    for (int c = 0; c < m_ncomponents; c++) {
        if (kind < first + m_veclens[c]) {
            if (pm_names[c] == nullptr)
                return std::string();
            std::string name(pm_names[c], strnlen(pm_names[c], 16));
            while (!name.empty() && name.back() == ' ')
                name.pop_back();
            return name;
        }
        first += m_veclens[c];
    }
    return std::string();
}

}  // namespace

void finite_ranges(const float* values, int64_t rows, int64_t stride, int width,
                   FiniteRange* out, const RangeSkip* skip, const int* rows_of)
{
    ranges_of(values, rows, stride, width, out, skip, rows_of);
}

void finite_ranges(const double* values, int64_t rows, int64_t stride, int width,
                   FiniteRange* out, const RangeSkip* skip, const int* rows_of)
{
    ranges_of(values, rows, stride, width, out, skip, rows_of);
}

void refuse_coordinate(const char* file, const char* where, int axis, double value)
{
    filter_log(0, "%s : %s has the %c coordinate %.9g, which is not a finite float.\n", file,
               where, "xyz"[axis < 0 || axis > 2 ? 0 : axis], value);
}

bool coordinate_box(const float* coords, int64_t points, const char* file, float lo[3],
                    float hi[3], PointName name)
{
    const char* const files[3] = {file, file, file};
    return coordinate_box(coords, points, files, lo, hi, name);
}

bool coordinate_box(const float* coords, int64_t points, const char* const files[3],
                    float lo[3], float hi[3], PointName name)
{
    FiniteRange box[3];
    finite_ranges(coords, points, 3, 3, box);
    if (box[0].nonfinite + box[1].nonfinite + box[2].nonfinite > 0) {
        for (int64_t i = 0; i < 3 * points; i++) {
            if (std::isfinite(coords[i]))
                continue;
            char where[96];
            (name != nullptr ? name : default_point_name)(i / 3, where, int(sizeof where));
            refuse_coordinate(files[i % 3], where, int(i % 3), double(coords[i]));
            return false;
        }
    }
    for (int a = 0; a < 3; a++) {
        lo[a] = box[a].count > 0 ? box[a].min : 0.0f;
        hi[a] = box[a].count > 0 ? box[a].max : 0.0f;
    }
    return true;
}

void store_value_ranges(int64_t row, int first, const FiniteRange* ranges, int n)
{
    for (int c = 0; c < n; c++) {
        const int64_t at = row * m_nkinds + first + c;
        m_value_min[at] = ranges[c].count > 0 ? ranges[c].min : kEmptyRangeMin;
        m_value_max[at] = ranges[c].count > 0 ? ranges[c].max : kEmptyRangeMax;
        if (ranges[c].nonfinite == 0)
            continue;
        const size_t kind = size_t(first + c);
        if (g_pass_counts.size() <= kind)
            g_pass_counts.resize(kind + 1, 0);
        g_pass_counts[kind] += ranges[c].nonfinite;
    }
}

void nonfinite_count_start()
{
    g_pass_counts.clear();
    if (current_block == 0)
        g_run_counts.clear();
}

int nonfinite_count_finish(bool reduce, int comm)
{
    const int kinds = std::max(m_nkinds, 0);
    std::vector<int64_t> counts(size_t(kinds), 0);
    for (size_t k = 0; k < g_pass_counts.size() && k < counts.size(); k++)
        counts[k] = g_pass_counts[k];
    g_pass_counts.clear();
    if (reduce && kinds > 0 && filter_allreduce_sum(counts.data(), kinds, comm) != 0)
        return 255;
    if (g_run_counts.size() < counts.size())
        g_run_counts.resize(counts.size(), 0);
    for (size_t k = 0; k < counts.size(); k++)
        g_run_counts[k] += counts[k];
    if (current_block < number_of_blocks - 1)
        return 0;
    for (size_t k = 0; mype_f == 0 && k < g_run_counts.size(); k++) {
        if (g_run_counts[k] == 0)
            continue;
        const std::string name = component_of(int(k));
        char text[768];
        std::snprintf(text, sizeof text,
                      "warning: kind %d (%s) of %s holds %" PRId64 " non-finite values (NaN or "
                      "infinite); the value ranges leave them out, the values are written as "
                      "read.\n",
                      int(k), name.empty() ? "no name" : name.c_str(), Fparam.out_prefix,
                      g_run_counts[k]);
        filter_log(1, "%s", text);
        filter_progress_print(stderr, text);
    }
    g_run_counts.clear();
    return 0;
}
