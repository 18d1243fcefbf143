// How the filter's array loops share the OpenMP threads.
#ifndef DRAVO_FILTER_PARALLEL_H
#define DRAVO_FILTER_PARALLEL_H

#include <cstdint>

/// Array loops shorter than this run on one thread: a parallel region costs
/// more than it saves on a small sub-volume.
constexpr int64_t kParallelMin = 262144;

/// Calls f(i) for i in [begin, end): an OpenMP loop with a static split when
/// the range is long, a plain loop otherwise.
template <typename F>
void for_each_index(int64_t begin, int64_t end, F&& f)
{
    if (end - begin > kParallelMin) {
#pragma omp parallel for schedule(static)
        for (int64_t i = begin; i < end; i++)
            f(i);
    } else {
        for (int64_t i = begin; i < end; i++)
            f(i);
    }
}

/// The threads for work over `items` items: one below `kParallelMin`, else
/// the OpenMP maximum.
int threads_for(int64_t items);

/// Part `part` of [0, n) cut into `parts` consecutive parts of nearly equal
/// length, as [*begin, *end).
inline void part_of(int64_t n, int parts, int part, int64_t* begin, int64_t* end)
{
    *begin = n * part / parts;
    *end = n * (part + 1) / parts;
}

#endif
