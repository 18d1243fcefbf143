// What the filter's fuzz targets share: one scratch directory per process
// that also takes the filter's log files and is removed at exit, the input
// written as a file there, the model cleared between inputs, and the value
// arrays the driver allocates before it reads steps.
#pragma once

#include "filter/filter_distribute.h"
#include "filter/filter_mesh.h"
#include "filter/filter_model.h"
#include "filter/filter_param.h"
#include "filter/filter_renumber.h"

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

/// The value arrays the driver allocates for `steps` steps, and with
/// `element_values` the node incidence the element values are averaged
/// over; false when the value array alone would exceed what a fuzz run may
/// take or the incidence cannot be built.
inline bool prepareValues(int steps, bool element_values)
{
    const int64_t values = m_nnodes * int64_t(m_nkinds > 0 ? m_nkinds : 1);
    if (values > (int64_t(1) << 22))
        return false;
    m_nsteps = steps;
    m_values = static_cast<float*>(std::calloc(size_t(values), sizeof(float)));
    const size_t table = size_t(steps) * size_t(m_nkinds > 0 ? m_nkinds : 1);
    m_value_min = static_cast<float*>(std::calloc(table, sizeof(float)));
    m_value_max = static_cast<float*>(std::calloc(table, sizeof(float)));
    mt_nullflag = static_cast<int*>(std::calloc(table, sizeof(int)));
    mt_nulldata = static_cast<float*>(std::calloc(table, sizeof(float)));
    if (!element_values)
        return true;
    if (Fparam.nodesearch && connect_sort() != 0)
        return false;
    m_elem_in_node = static_cast<int*>(std::calloc(size_t(m_nnodes), sizeof(int)));
    m_elem_in_node_addr = static_cast<int*>(std::calloc(size_t(m_nnodes), sizeof(int)));
    return set_element_in_node() == 0;
}

} // namespace filterfuzz
