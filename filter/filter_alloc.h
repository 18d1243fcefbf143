// Allocation of the model arrays: never of zero bytes, so that an empty
// array is a valid pointer, and null when the memory is short.
#ifndef DRAVO_FILTER_ALLOC_H
#define DRAVO_FILTER_ALLOC_H

#include <cstdint>
#include <cstdlib>

template <typename T>
T* allocate(int64_t count)
{
    return static_cast<T*>(std::malloc(sizeof(T) * static_cast<size_t>(count > 0 ? count : 1)));
}

template <typename T>
T* allocate_zeroed(int64_t count)
{
    return static_cast<T*>(std::calloc(static_cast<size_t>(count > 0 ? count : 1), sizeof(T)));
}

#endif
