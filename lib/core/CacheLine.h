// The size of one cache line, for data that threads write side by side:
// state each thread rewrites is aligned to and padded to whole lines of its
// own, so that no two threads write the same line.
#pragma once

#include <cstddef>

namespace orvi {

constexpr std::size_t CacheLineBytes = 64;

/// `bytes` rounded up to whole cache lines, at least one.
constexpr std::size_t wholeCacheLines(std::size_t bytes)
{
    return bytes == 0 ? CacheLineBytes
                      : (bytes + CacheLineBytes - 1) / CacheLineBytes * CacheLineBytes;
}

} // namespace orvi
