// What the filter's fuzz targets share: one scratch directory per process
// that also takes the filter's log files and is removed at exit, the input
// written as a file there, and the model cleared between inputs.
#pragma once

#include "filter/filter_model.h"

#include <omp.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace filterfuzz {

/// The scratch directory of this process. The first call makes it, points
/// FILTER_LOGFILE and FILTER_ERRFILE into it and keeps the filter's loops
/// on one thread: the inputs are small, and threads would only add
/// start-up cost.
inline const std::string& scratchDir()
{
    static const std::string dir = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "filter_fuzz_XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        ::setenv("FILTER_LOGFILE", (pattern + "/log").c_str(), 1);
        ::setenv("FILTER_ERRFILE", (pattern + "/err").c_str(), 1);
        omp_set_num_threads(1);
        return pattern;
    }();
    static const int removal = std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(scratchDir(), ignored);
    });
    (void)removal;
    return dir;
}

/// Writes the `size` bytes at `data` to `path`; aborts when it cannot.
inline void writeFile(const std::string& path, const uint8_t* data, size_t size)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0)
        std::abort();
}

/// Removes the last input's log files, which would grow without bound over
/// a run.
inline void removeLogs()
{
    std::remove((scratchDir() + "/log.0000").c_str());
    std::remove((scratchDir() + "/err.0000").c_str());
}

/// Frees the model's arrays and clears its counters and element-type counts.
inline void resetModel()
{
    initialize_memory();
    initialize_value();
    std::memset(m_types, 0, sizeof m_types);
}

} // namespace filterfuzz
