// What the filter's writers share: checked writes to output files, the
// paths, the selected kinds and the PLOT3D block state. Paths are formed
// whole (never cut to a buffer); the writers of the index, the grouped and
// time-step files and the ORVIML documents are filter_write_*.cpp.
#include "filter/filter_write.h"

#include "filter/filter_comm.h"
#include "filter/filter_distribute.h"
#include "filter/filter_input.h"
#include "filter/filter_log.h"
#include "filter/filter_mesh.h"
#include "filter/filter_param.h"
#include "filter/filter_subvolume.h"
#include "filter/filter_write_common.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace filter_write {

std::string strprintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // The first pass only measures. It consumes a copy of the arguments because a va_list cannot
    // be read twice, and the second pass needs the original. A formatting error gives an empty
    // string.
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0)
        std::vsnprintf(out.data(), out.size() + 1, format, args);
    va_end(args);
    return out;
}

std::string out_path(const std::string& name)
{
    return std::string(Fparam.out_dir) + "/" + name;
}

std::string index_path()
{
    return out_path(std::string(Fparam.out_prefix) + ".pfi");
}

void remove_for_rewrite(const std::string& path)
{
    struct stat info;
    // lstat does not follow links, so a symbolic link, like a device or directory, is left in
    // place. A failed unlink is not reported here; open_anew meets it as EEXIST.
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        ::unlink(path.c_str());
}

namespace {

// Whether a file of an earlier run has turned up: then the next ones are
// likely there too, and are looked for first.
std::atomic<bool> g_earlier{false};

}  // namespace

void remove_earlier_files(const std::vector<std::string>& paths)
{
    if (paths.empty())
        return;
    struct stat info;
    // Only the first path is probed while no earlier file has been seen, which spares a lookup per
    // file in a fresh directory. If a later path exists after all, open_anew still finds it.
    if (!g_earlier.load(std::memory_order_relaxed) && ::lstat(paths[0].c_str(), &info) != 0)
        return;
    g_earlier.store(true, std::memory_order_relaxed);
    const int64_t n = static_cast<int64_t>(paths.size());
#pragma omp parallel for schedule(dynamic, 16) num_threads(threads_for(n * 4096))
    for (int64_t i = 0; i < n; i++)
        remove_for_rewrite(paths[static_cast<size_t>(i)]);
}

int open_anew(const std::string& path, int flags, bool removed)
{
    // A caller that has already removed the path passes removed to skip a second lookup.
    if (!removed && g_earlier.load(std::memory_order_relaxed))
        remove_for_rewrite(path);
    // O_EXCL makes an existing file show up as EEXIST instead of being silently reused; other
    // errors go back to the caller with errno set.
    const int anew = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | flags;
    int fd = ::open(path.c_str(), anew, 0666);
    if (fd >= 0 || errno != EEXIST)
        return fd;
    g_earlier.store(true, std::memory_order_relaxed);
    remove_for_rewrite(path);
    fd = ::open(path.c_str(), anew, 0666);
    if (fd >= 0 || errno != EEXIST)
        return fd;
    // Not a plain file, or one that could not be removed: emptied instead.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | flags, 0666);
}

FILE* open_file(const std::string& path, const char* mode)
{
    FILE* fp = nullptr;
    if (mode[0] == 'w') {
        const int fd = open_anew(path);
        fp = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
        // When fdopen fails the descriptor still belongs to this function and has to be closed
        // here.
        if (fd >= 0 && fp == nullptr)
            ::close(fd);
    } else {
        fp = std::fopen(path.c_str(), mode);
    }
    if (fp == nullptr) {
        filter_log(0, "can not open %s.\n", path.c_str());
        return nullptr;
    }
    // The buffer must be set before the first transfer on the stream.
    if (mode[0] != 'r')
        std::setvbuf(fp, nullptr, _IOFBF, kFileBuffer);
    return fp;
}

bool put(FILE* fp, const void* data, size_t bytes, const std::string& path)
{
    // Zero bytes succeed without touching data, so an empty array may be passed as null.
    if (bytes == 0 || std::fwrite(data, 1, bytes, fp) == bytes)
        return true;
    filter_log(0, "can not write %s.\n", path.c_str());
    return false;
}

// Flushes and closes; false (logged) when either fails. The file is closed
// in any case.
bool finish(FILE* fp, const std::string& path, bool ok)
{
    const bool flushed = std::fflush(fp) == 0;
    const bool closed = std::fclose(fp) == 0;
    // When ok is already false the earlier failure has been logged, so a second message is not
    // added.
    if (ok && !(flushed && closed)) {
        filter_log(0, "can not write %s.\n", path.c_str());
        return false;
    }
    return ok;
}

bool put_int(FILE* fp, int v, const std::string& path)
{
    const int w = swapped(v);
    return put(fp, &w, 4, path);
}

bool put_floats(FILE* fp, const float* v, int n, const std::string& path)
{
    // n must not exceed 8, the size of this local buffer.
    float w[8];
    for (int i = 0; i < n; i++)
        w[i] = swapped(v[i]);
    return put(fp, w, sizeof(float) * static_cast<size_t>(n), path);
}

int file_type_code()
{
    return Fparam.file_type == 0 ? 0 : Fparam.file_type == 1 ? 1 : 2;
}

int index_element_type()
{
    // A mixed unstructured model is described by the type of its first element; without a table or
    // elements the model-wide type is used.
    if (Fparam.struct_grid || m_elemtypes == nullptr || m_nelements == 0)
        return m_element_type;
    return static_cast<signed char>(m_elemtypes[0]);
}

bool three_d_grid()
{
    return Fparam.struct_grid && Fparam.ndim != 2;
}

bool plot3d()
{
    return filter_input().block_wise;
}

bool last_block()
{
    return current_block >= number_of_blocks - 1;
}

int64_t first_leaf_index()
{
    // The leaves are the last nodes of the breadth-first tree: 73 nodes and 64 sub-volumes give 9.
    return m_tree_node_no - m_nvolumes;
}

bool pwrite_all(int fd, const char* data, int64_t bytes, int64_t offset)
{
    while (bytes > 0) {
        // A request is capped at 1 GiB and a short write simply continues from where it stopped.
        // The offset is explicit, so the descriptor's own position is neither used nor moved.
        const ssize_t n = ::pwrite(fd, data, static_cast<size_t>(std::min<int64_t>(bytes, int64_t(1) << 30)),
                                   static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        // A return of 0 is treated as failure too, since retrying it could loop without end.
        if (n <= 0)
            return false;
        data += n;
        bytes -= n;
        offset += n;
    }
    return true;
}

namespace {

// The descriptors the process has open now.
size_t open_descriptors()
{
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr)
        return 64;  // no /proc: a guess on the safe side
    size_t n = 0;
    while (const dirent* entry = ::readdir(dir))
        n += entry->d_name[0] != '.';
    ::closedir(dir);
    return n > 0 ? n - 1 : 0;  // less the directory's own
}

}  // namespace

// Returns how many more files may be opened, which can be less or more than wanted. With 20 open,
// 2000 wanted, a soft limit of 1024 and a hard one of 4096, the soft limit becomes 2020 and the
// result is 2000; a hard limit of 1500 would give 1480.
size_t free_descriptors(size_t wanted)
{
    const rlim_t open = open_descriptors();
    const rlim_t needed = open + static_cast<rlim_t>(wanted);
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < needed) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? needed : std::min(needed, limit.rlim_max);
        // If raising fails, the count below is based on the old limit.
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    if (limit.rlim_cur == RLIM_INFINITY)
        return std::max<size_t>(wanted, 1 << 20);
    return limit.rlim_cur > open ? static_cast<size_t>(limit.rlim_cur - open) : 0;
}

int block_offset(int v)
{
    // offset_values is read only for blocks after the first of a three-dimensional PLOT3D grid;
    // the null test has to precede the index.
    return plot3d() && current_block > 0 && three_d_grid() && offset_values != nullptr
               ? static_cast<int>(offset_values[v])
               : 0;
}

std::vector<Unit> volume_units(const std::vector<int>& volumes)
{
    std::vector<Unit> units;
    units.reserve(volumes.size());
    int64_t node_offset = 0, element_offset = 0;
    // The offsets are running sums, so volumes must be in the order in which their lists were
    // stored. Node counts 10, 20 and 5 give the offsets 0, 10 and 30.
    for (int v : volumes) {
        units.push_back(Unit{-1, v, node_offset, element_offset});
        node_offset += m_nodes_per_subvolume[v];
        element_offset += m_elems_per_subvolume[v];
    }
    return units;
}

}  // namespace filter_write

int selectable_components()
{
    // A model without a component table (STL) has its kinds as one.
    if (m_veclens == nullptr || m_ncomponents == 0)
        return m_nkinds > 0 ? 1 : 0;
    int64_t kinds = 0;
    int components = 0;
    for (; components < m_ncomponents; components++) {
        kinds += m_veclens[components];
        // Stops at the first component that does not fit whole: lengths 3, 1, 3 with 4 kinds give
        // 2 components.
        if (kinds > m_nkinds)
            break;
    }
    return components;
}

int check_component()
{
    const int64_t c = Fparam.component;
    const int components = selectable_components();
    // A negative component, which selects all kinds, passes this test as well.
    if (c < components)
        return 0;
    filter_log(0, "component %lld does not exist: the model has %d component%s.\n",
               static_cast<long long>(c), components, components == 1 ? "" : "s");
    return 255;
}

void selected_kinds(int* first, int* count)
{
    *first = 0;
    *count = m_nkinds;
    const int64_t c = Fparam.component;
    // Without a component table, component 0 also means all kinds, which matches the single
    // component selectable_components reports for such a model.
    if (c < 0 || c >= m_ncomponents || m_veclens == nullptr)
        return;
    int b = 0;
    // For lengths 3, 1, 3, component 2 starts at kind 4 and has 3 kinds. Whether these lie within
    // m_nkinds is tested by check_component, not here.
    for (int64_t i = 0; i < c; i++)
        b += m_veclens[i];
    *first = b;
    *count = m_veclens[c];
}
