#include "lib/object/SystemInformation.h"

#include <unistd.h>

namespace orvi {

namespace {

// Pages times page size; -1 when either query failed (a product of two
// failures would otherwise look like a size of one byte) or the product
// does not fit.
std::int64_t pageBytes(long pages, long pageSize)
{
    if (pages < 0 || pageSize < 0)
        return -1;
    std::int64_t bytes = 0;
    if (__builtin_mul_overflow(static_cast<std::int64_t>(pages), static_cast<std::int64_t>(pageSize),
                               &bytes))
        return -1;
    return bytes;
}

} // namespace

std::int64_t SystemInformation::nprocessors()
{
    return static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
}

std::int64_t SystemInformation::totalMemorySize()
{
    return pageBytes(sysconf(_SC_PHYS_PAGES), sysconf(_SC_PAGESIZE));
}

std::int64_t SystemInformation::freeMemorySize()
{
    return pageBytes(sysconf(_SC_AVPHYS_PAGES), sysconf(_SC_PAGESIZE));
}

} // namespace orvi
