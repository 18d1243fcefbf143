// Processor count and physical memory sizes of the host, asked of the
// operating system on every call.
#pragma once

#include <cstdint>

namespace orvi {

class SystemInformation {
public:
    /// Number of processors currently online; -1 when the query fails.
    static std::int64_t nprocessors();
    /// Physical memory in bytes; -1 when a query fails.
    static std::int64_t totalMemorySize();
    /// Currently available physical memory in bytes; -1 when a query fails.
    static std::int64_t freeMemorySize();
};

} // namespace orvi
