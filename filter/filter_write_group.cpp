// The grouped files (file type 1): per group of consecutive sub-volumes
// its geometry, then the values of every step, written by descriptor at
// their offsets from the batches made on the threads. With the steps
// shared each step goes to a piece file first, and the pieces are joined
// at the end.
#include "filter/filter_write.h"

#include "filter/filter_log.h"
#include "filter/filter_mesh.h"
#include "filter/filter_parallel.h"
#include "filter/filter_param.h"
#include "filter/filter_ranks.h"
#include "filter/filter_subvolume.h"
#include "filter/filter_write_common.h"

#include <fcntl.h>
#include <omp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace filter_write;

int set_group_ranges()
{
    const int64_t groups = Fparam.out_num > 0 ? Fparam.out_num : m_nvolumes;
    std::free(m_vol_sta);
    std::free(m_vol_end);
    m_vol_sta = static_cast<int*>(std::malloc(sizeof(int) * static_cast<size_t>(groups)));
    m_vol_end = static_cast<int*>(std::malloc(sizeof(int) * static_cast<size_t>(groups)));
    if (m_vol_sta == nullptr || m_vol_end == nullptr) {
        filter_log(0, "can not allocate memory(m_vol_num).\n");
        return 255;
    }
    int first = 0;
    for (int64_t g = 0; g < groups; g++) {
        const int size = static_cast<int>(m_nvolumes / groups + (g < m_nvolumes % groups ? 1 : 0));
        m_vol_sta[g] = size > 0 ? first : m_nvolumes;
        m_vol_end[g] = size > 0 ? first + size - 1 : m_nvolumes - 1;
        first += size;
    }
    return 0;
}

namespace {

std::string group_path(int group, const char* suffix)
{
    return out_path(strprintf("%s_%07d_%07ld%s", Fparam.out_prefix, group + 1,
                              static_cast<long>(Fparam.out_num), suffix));
}

std::string piece_path(int group, int step)
{
    return out_path(strprintf("%s_%07d_%07ld-%05d.tmp1", Fparam.out_prefix, group + 1,
                              static_cast<long>(Fparam.out_num), step));
}

// The units of the grouped files `files`, whose lists follow one another
// from `node_offset` / `element_offset`.
std::vector<Unit> group_units(const std::vector<int>& files, int64_t node_offset, int64_t element_offset)
{
    std::vector<Unit> units;
    for (int g : files) {
        if (m_vol_sta[g] > m_vol_end[g])
            units.push_back(Unit{g, -1, node_offset, element_offset});
        for (int v = m_vol_sta[g]; v <= m_vol_end[g]; v++) {
            units.push_back(Unit{g, v, node_offset, element_offset});
            node_offset += m_nodes_per_subvolume[v];
            element_offset += m_elems_per_subvolume[v];
        }
    }
    return units;
}

// The grouped files this run writes and keeps open from their geometry to
// their last step, by group; -1 where none is open.
std::vector<int> g_group_fds;
std::vector<int64_t> g_group_ends;  // where the next bytes go
std::vector<std::string> g_group_names;

// Room for `files` more open files, raising the soft limit when the hard
// one allows it.
bool room_for_files(size_t files)
{
    const rlim_t wanted = static_cast<rlim_t>(files) + 256;
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted)
        return true;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted)
        return false;
    limit.rlim_cur = wanted;
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// Writes the units of grouped files: `name(group)` is a file's path,
// opened with `flags` (O_TRUNC, or else appended to) at its first unit
// unless it is kept open, and closed after its last one unless `keep`
// keeps it. A batch's bytes of one file go at their offsets in pieces of
// about `kWritePiece` on the threads; the bytes do not depend on the order
// the pieces land in.
class GroupWriter {
public:
    GroupWriter(const std::vector<Unit>& units, std::function<std::string(int)> name, int flags, bool keep)
        : m_units(units), m_name(std::move(name)), m_flags(flags), m_keep(keep)
    {
    }
    ~GroupWriter()
    {
        if (m_carry.fd >= 0 && !m_carry.kept)
            ::close(m_carry.fd);
    }
    GroupWriter(const GroupWriter&) = delete;
    GroupWriter& operator=(const GroupWriter&) = delete;

    bool emit(int64_t first, int64_t last, const char* data, const int64_t* start)
    {
        // The runs of units of one file; only the last may go on into the
        // next batch, only the first may come from the previous one.
        std::vector<Run> runs;
        for (int64_t u = first; u < last;) {
            int64_t end = u + 1;
            while (end < last && m_units[end].file == m_units[u].file)
                end++;
            Run r;
            r.file = m_units[u].file;
            r.data = data + start[u - first];
            r.bytes = start[end - first] - start[u - first];
            r.ends_file = end == static_cast<int64_t>(m_units.size()) || m_units[end].file != r.file;
            runs.push_back(r);
            u = end;
        }
        const int64_t n = static_cast<int64_t>(runs.size());
        const int threads = threads_for(start[last - first] / 4);
        Failures failures(runs.size());
        // The files are opened by this thread alone: new names in one
        // directory go in one at a time, and threads contending for the
        // directory take several times as long as one.
        for (int64_t r = 0; r < n; r++)
            open_run(runs[r], r == 0, failures, static_cast<size_t>(r));
        std::vector<std::pair<int64_t, int64_t>> pieces;  // run, byte offset in the run
        for (int64_t r = 0; r < n; r++)
            for (int64_t at = 0; at == 0 || at < runs[r].bytes; at += kWritePiece)
                pieces.emplace_back(r, at);
        const int64_t m = static_cast<int64_t>(pieces.size());
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads)
        for (int64_t q = 0; q < m; q++) {
            const Run& run = runs[pieces[q].first];
            const int64_t at = pieces[q].second;
            const int64_t bytes = std::min(kWritePiece, run.bytes - at);
            if (run.file_fd >= 0 && bytes > 0 && !pwrite_all(run.file_fd, run.data + at, bytes, run.offset + at))
                failures.write_failed(static_cast<size_t>(pieces[q].first), run.path);
        }
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads)
        for (int64_t r = 0; r < n; r++)
            finish_run(runs[r], r == n - 1, failures, static_cast<size_t>(r));
        return failures.report();
    }

private:
    struct Run {
        int file = -1;
        const char* data = nullptr;
        int64_t bytes = 0;
        bool ends_file = false;
        int file_fd = -1;
        int64_t offset = 0;
        bool kept = false;
        std::string path;
    };
    // A file open from one batch to the next.
    struct Carry {
        int file = -1;
        int fd = -1;
        int64_t offset = 0;
        bool kept = false;
        std::string path;
    };

    void open_run(Run& r, bool first_run, Failures& failures, size_t item)
    {
        if (first_run && m_carry.file == r.file && m_carry.fd >= 0) {
            r.file_fd = m_carry.fd;
            r.offset = m_carry.offset;
            r.kept = m_carry.kept;
            r.path = m_carry.path;
            m_carry.fd = -1;
            return;
        }
        r.kept = static_cast<size_t>(r.file) < g_group_fds.size() && g_group_fds[r.file] >= 0;
        if (r.kept) {
            r.file_fd = g_group_fds[r.file];
            r.offset = g_group_ends[r.file];
            r.path = g_group_names[r.file];
            return;
        }
        r.path = m_name(r.file);
        r.file_fd = ::open(r.path.c_str(), m_flags | O_CLOEXEC, 0666);
        if (r.file_fd < 0) {
            failures.open_failed(item, r.path);
            return;
        }
        if ((m_flags & O_TRUNC) == 0) {
            const off_t end = ::lseek(r.file_fd, 0, SEEK_END);
            if (end < 0)
                failures.write_failed(item, r.path);
            r.offset = end < 0 ? 0 : int64_t(end);
        }
    }

    void finish_run(Run& r, bool last_run, Failures& failures, size_t item)
    {
        if (r.file_fd < 0)
            return;
        const int64_t end = r.offset + r.bytes;
        if (!r.ends_file && last_run) {
            m_carry = Carry{r.file, r.file_fd, end, r.kept, r.path};
            return;
        }
        if (r.kept) {
            g_group_ends[r.file] = end;
            return;
        }
        if (m_keep && !failures.failed(item)) {
            g_group_fds[r.file] = r.file_fd;
            g_group_ends[r.file] = end;
            g_group_names[r.file] = r.path;
            return;
        }
        if (::close(r.file_fd) != 0)
            failures.write_failed(item, r.path);
    }

    const std::vector<Unit>& m_units;
    std::function<std::string(int)> m_name;
    int m_flags;
    bool m_keep;
    Carry m_carry;
};

std::string geometry_file(int group)
{
    // With the steps shared the values come later, step piece by step
    // piece: the file keeps a temporary name until they are in.
    return group_path(group, mpidiv_s > 1 ? ".tmp0" : ".dat");
}

std::string value_file(int group)
{
    return group_path(group, ".dat");
}

// The units' bytes, `size(i)` of unit i made by `fill(i, out)`, in batches
// through `writer`. 0 or 255.
template <typename Size, typename Fill>
int write_units(const std::vector<Unit>& units, GroupWriter& writer, Size&& size, Fill&& fill)
{
    Batches batches;
    return batches.run(static_cast<int64_t>(units.size()), size, fill,
                       [&](int64_t first, int64_t last, const char* data, const int64_t* start) {
                           return writer.emit(first, last, data, start);
                       })
               ? 0
               : 255;
}

// The grouped files' geometry: per file its first and last sub-volume,
// then per sub-volume with nodes its connections and coordinates.
int write_group_geometry(const std::vector<int>& files, int64_t node_offset, int64_t element_offset,
                         bool keep)
{
    if (!ensure_offsets())
        return 255;
    const std::vector<Unit> units = group_units(files, node_offset, element_offset);
    const auto header = [&](const Unit& u) { return u.volume < 0 || u.volume == m_vol_sta[u.file]; };
    const auto size = [&](int64_t i) {
        const Unit& u = units[i];
        const int64_t nodes = nodes_of(u);
        return (header(u) ? 8 : 0) + (nodes > 0 ? 4 * int64_t(m_conns_per_subvolume[u.volume]) + 12 * nodes : 0);
    };
    const auto fill = [&](int64_t i, char* out) {
        const Unit& u = units[i];
        if (header(u)) {
            const int ends[2] = {swapped(m_vol_sta[u.file]), swapped(m_vol_end[u.file])};
            std::memcpy(out, ends, 8);
            out += 8;
        }
        const int64_t nodes = nodes_of(u);
        if (nodes > 0) {
            const int v = u.volume;
            if (!local_connections(v, u.node_offset, u.element_offset, block_offset(v), reinterpret_cast<int*>(out)))
                return false;
            gather_coords(reinterpret_cast<float*>(out + 4 * int64_t(m_conns_per_subvolume[v])), nodes, u.node_offset);
            if (plot3d() && offset_values != nullptr)
                offset_values[v] += nodes;
        }
        return true;
    };
    if (keep) {
        g_group_fds.assign(static_cast<size_t>(Fparam.out_num > 0 ? Fparam.out_num : 0), -1);
        g_group_ends.assign(g_group_fds.size(), 0);
        g_group_names.assign(g_group_fds.size(), std::string());
    }
    GroupWriter writer(units, geometry_file, O_WRONLY | O_CREAT | O_TRUNC, keep);
    return write_units(units, writer, size, fill);
}

// The current step's value blocks of every sub-volume of the grouped files
// `files` to the file `name(group)` of each (kept open, or opened with
// `flags`); every file is opened even when it gets no values.
int write_group_step(const std::vector<int>& files, int64_t node_offset,
                     const std::function<std::string(int)>& name, int flags)
{
    int first = 0, count = 0;
    selected_kinds(&first, &count);
    const std::vector<Unit> units = group_units(files, node_offset, 0);
    const auto size = [&](int64_t i) { return 4 * int64_t(count) * nodes_of(units[i]); };
    const auto fill = [&](int64_t i, char* out) {
        const Unit& u = units[i];
        gather_values(reinterpret_cast<float*>(out), first, count, nodes_of(u), u.node_offset);
        return true;
    };
    GroupWriter writer(units, name, flags, false);
    return write_units(units, writer, size, fill);
}

// Closes; false (logged) when it fails and `ok` was true.
bool close_fd(int fd, const std::string& path, bool ok)
{
    if (::close(fd) != 0 && ok) {
        filter_log(0, "can not write %s.\n", path.c_str());
        return false;
    }
    return ok;
}

}  // namespace

int write_group_geom(int group, int64_t node_offset, int64_t element_offset)
{
    return write_group_geometry({group}, node_offset, element_offset, false);
}

int write_group_geoms(const std::vector<int>& files)
{
    // The values of every step follow in the same files: they stay open
    // when the process may hold them all.
    const bool keep = mpidiv_s < 2 && room_for_files(files.size());
    return write_group_geometry(files, 0, 0, keep);
}

int write_group_values(int group, int64_t node_offset)
{
    return write_group_step({group}, node_offset, value_file, O_WRONLY | O_CREAT);
}

int write_group_values(const std::vector<int>& files)
{
    return write_group_step(files, 0, value_file, O_WRONLY | O_CREAT);
}

int close_group_files()
{
    bool ok = true;
    for (size_t g = 0; g < g_group_fds.size(); g++) {
        if (g_group_fds[g] >= 0)
            ok = close_fd(g_group_fds[g], g_group_names[g], ok) && ok;
    }
    g_group_fds.clear();
    g_group_ends.clear();
    g_group_names.clear();
    return ok ? 0 : 255;
}

int write_group_step_piece(int group, int step, int64_t node_offset)
{
    return write_group_step({group}, node_offset, [step](int g) { return piece_path(g, step); },
                            O_WRONLY | O_CREAT | O_TRUNC);
}

int write_group_step_pieces(const std::vector<int>& files, int step)
{
    return write_group_step(files, 0, [step](int g) { return piece_path(g, step); },
                            O_WRONLY | O_CREAT | O_TRUNC);
}

namespace {

// Appends the step piece of `group` to its ".tmp0" file: exactly the
// floats the step writer wrote for the group's sub-volumes, no more.
bool append_piece(FILE* out, const std::string& out_name, int group, int step)
{
    const std::string name = piece_path(group, step);
    FILE* in = std::fopen(name.c_str(), "rb");
    if (in == nullptr) {
        filter_log(0, "file open error. %s\n", name.c_str());
        return false;
    }
    int first = 0, count = 0;
    selected_kinds(&first, &count);
    int64_t left = 0;
    for (int v = m_vol_sta[group]; v <= m_vol_end[group]; v++)
        left += int64_t(m_nodes_per_subvolume[v]) * count * 4;
    std::vector<char> chunk(size_t(1) << 20);
    bool ok = true;
    while (ok && left > 0) {
        const size_t want = left < int64_t(chunk.size()) ? static_cast<size_t>(left) : chunk.size();
        if (std::fread(chunk.data(), 1, want, in) != want) {
            filter_log(0, "can not read %s.\n", name.c_str());
            ok = false;
        } else {
            ok = put(out, chunk.data(), want, out_name);
            left -= static_cast<int64_t>(want);
        }
    }
    if (ok && std::fgetc(in) != EOF) {
        filter_log(0, "%s is longer than its sub-volumes' values.\n", name.c_str());
        ok = false;
    }
    std::fclose(in);
    if (ok && std::remove(name.c_str()) != 0)
        filter_log(0, "warning: can not remove %s.\n", name.c_str());
    return ok;
}

}  // namespace

int assemble_group_files()
{
    for (int64_t g = mype_f; g < Fparam.out_num; g += numpe_f > 0 ? numpe_f : 1) {
        const int group = static_cast<int>(g);
        const std::string name = group_path(group, ".tmp0");
        FILE* out = std::fopen(name.c_str(), "ab");
        if (out == nullptr) {
            filter_log(0, "file open error. %s\n", name.c_str());
            return 255;
        }
        std::setvbuf(out, nullptr, _IOFBF, kFileBuffer);
        bool ok = true;
        for (int64_t s = Fparam.start_step; ok && s <= Fparam.end_step; s++)
            ok = append_piece(out, name, group, static_cast<int>(s));
        if (!finish(out, name, ok))
            return 255;
        const std::string to = group_path(group, ".dat");
        if (std::rename(name.c_str(), to.c_str()) != 0) {
            filter_log(0, "can not rename %s to %s.\n", name.c_str(), to.c_str());
            return 255;
        }
    }
    return 0;
}
