// The grouped files (file type 1): per group of consecutive sub-volumes
// its geometry, then the values of every step, written by descriptor at
// their offsets from the batches made on the threads. The files stay open
// from their geometry to their last step as far as the descriptors allow;
// the values of the others wait in memory, so that no file is opened once
// per step. With the steps shared each step goes to a piece file first,
// and the pieces are joined at the end.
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
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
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

// The grouped files of a conversion whose steps are not shared, by group,
// from their geometry to their last step. Each file either stays open
// throughout, as far as the process's descriptors allow, or is closed
// after its geometry; the values of such a file are held in memory and go
// out in one later opening, so that no file is opened once per step.
struct Held {
    const char* data;
    int64_t bytes;
};
struct GroupFile {
    bool tracked = false;    // its geometry was written by write_group_geoms
    bool keep = false;       // stays open from its geometry on
    int fd = -1;             // open now, or -1
    int64_t end = 0;         // where its next bytes go
    int64_t step_bytes = 0;  // the bytes of one step's values
    std::string path;
    std::vector<Held> held;  // values that wait for the file's next opening, in order
};
std::vector<GroupFile> g_files;
// The held values: one block per step held, each step's bytes of every
// file that is not open, and where the current step's next bytes go (null
// when the step is not held).
std::vector<std::unique_ptr<char[]>> g_held_steps;
char* g_hold_at = nullptr;
char* g_hold_end = nullptr;
int64_t g_held = 0;        // the bytes of the blocks
int64_t g_held_limit = 0;  // the most they may take

// Held values take at most the larger of this and the model's value array.
constexpr int64_t kHeldFloor = int64_t(256) << 20;
// The files a writer opens at a time besides those that stay open.
int64_t g_open_chunk = 1;

GroupFile* tracked_file(int group)
{
    return group >= 0 && static_cast<size_t>(group) < g_files.size() && g_files[group].tracked ? &g_files[group]
                                                                                               : nullptr;
}

// Closes the files of an earlier conversion that ended without
// `close_group_files` (a failed one) and forgets them.
void forget_group_files()
{
    for (GroupFile& f : g_files)
        if (f.fd >= 0)
            ::close(f.fd);
    g_files.clear();
    g_held_steps.clear();
    g_hold_at = g_hold_end = nullptr;
    g_held = 0;
}

// Sets up the files `files` of this conversion: the bytes of a step of
// each, and which of them stay open: those that get values, the largest
// first, as many as the descriptors allow.
void track_group_files(const std::vector<int>& files)
{
    forget_group_files();
    g_files.resize(static_cast<size_t>(Fparam.out_num > 0 ? Fparam.out_num : 0));
    int first = 0, count = 0;
    selected_kinds(&first, &count);
    std::vector<int> with_values;
    for (int g : files) {
        GroupFile* f = static_cast<size_t>(g) < g_files.size() ? &g_files[g] : nullptr;
        if (f == nullptr)
            continue;
        f->tracked = true;
        for (int v = m_vol_sta[g]; v <= m_vol_end[g]; v++)
            f->step_bytes += 4 * int64_t(count) * m_nodes_per_subvolume[v];
        if (f->step_bytes > 0)
            with_values.push_back(g);
    }
    // Besides the files that stay open: a writer's chunk, and room for
    // the files the process opens later (its input, its logs, the index,
    // the MPI library's).
    const size_t free = free_descriptors(with_values.size() + 2 * kOpenChunk);
    g_open_chunk = files_at_once(free);
    const size_t spare = std::min<size_t>(256, free / 2) + static_cast<size_t>(g_open_chunk);
    const size_t open = std::min(with_values.size(), free > spare ? free - spare : 0);
    std::stable_sort(with_values.begin(), with_values.end(),
                     [](int a, int b) { return g_files[a].step_bytes > g_files[b].step_bytes; });
    for (size_t i = 0; i < open; i++)
        g_files[with_values[i]].keep = true;
    g_held_limit = std::max(kHeldFloor, 4 * int64_t(m_nnodes) * m_nkinds);
}

// How a writer opens the files it has no open descriptor for.
enum class Opening {
    Anew,    // removed and created, for the geometry or a step piece
    Append,  // opened for the values that follow
};

// Writes the units of grouped files: `name(group)` is a file's path. The
// values of a file the conversion tracks (`track`) go through its open
// descriptor; or, when it has none, they are held while the step is held
// (`g_hold_at`), else the file is opened and gets its held bytes and the
// new ones at once. The geometry writer leaves open the tracked files that
// are to stay open. Any other file is opened at its first unit and closed
// after its last. A batch's bytes of one file go at their offsets in
// pieces of about `kWritePiece` on the threads; the bytes do not depend on
// the order the pieces land in.
class GroupWriter {
public:
    GroupWriter(const std::vector<Unit>& units, std::function<std::string(int)> name, Opening opening, bool track)
        : m_units(units), m_name(std::move(name)), m_opening(opening), m_track(track),
          m_chunk(track && !g_files.empty() ? g_open_chunk : files_at_once(free_descriptors(2 * kOpenChunk)))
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
        Failures failures(runs.size());
        // The pieces of each run, which the last of them to land finishes.
        std::unique_ptr<std::atomic<int64_t>[]> left(new std::atomic<int64_t>[static_cast<size_t>(n)]);
        const auto landed = [&](int64_t r) {
            if (left[r].fetch_sub(1, std::memory_order_acq_rel) == 1)
                finish_run(runs[r], r == n - 1, failures, static_cast<size_t>(r));
        };
        // This thread alone opens the files (new names in one directory go
        // in one at a time, and threads contending for the directory take
        // several times as long as one; and a signal's handler, which runs
        // on the main thread, removes the run's files with no other thread
        // creating one behind it), the others write and close them
        // meanwhile; every `m_chunk` openings it waits for the files opened
        // so far to be closed, so that few are open at once besides those
        // that stay open.
        // Files of an earlier run under the names opened anew go first, on
        // the threads.
        if (m_opening == Opening::Anew) {
            std::vector<std::string> paths;
            for (int64_t r = 0; r < n; r++)
                if (opens(runs[r], r == 0))
                    paths.push_back(m_name(runs[r].file));
            remove_earlier_files(paths);
        }
#pragma omp parallel num_threads(threads_for(start[last - first] / 4))
#pragma omp master
        {
            std::vector<Piece> task;
            int64_t task_bytes = 0;
            const auto send = [&] {
                if (task.empty())
                    return;
#pragma omp task firstprivate(task) shared(runs, failures, landed)
                for (const Piece& p : task) {
                    const Run& run = runs[p.run];
                    if (p.to != nullptr)
                        std::memcpy(p.to, p.data, static_cast<size_t>(p.bytes));
                    else if (run.fd >= 0 && !pwrite_all(run.fd, p.data, p.bytes, p.offset))
                        failures.write_failed(p.run, run.path);
                    landed(static_cast<int64_t>(p.run));
                }
                task.clear();
                task_bytes = 0;
            };
            std::vector<Piece> pieces;
            int64_t opened = 0;
            for (int64_t r = 0; r < n; r++) {
                Run& run = runs[r];
                if (opens(run, r == 0) && ++opened > m_chunk) {
                    send();
#pragma omp taskwait
                    opened = 1;
                }
                open_run(run, r == 0, failures, static_cast<size_t>(r));
                pieces.clear();
                if (run.prefix != nullptr) {
                    int64_t at = run.offset - run.prefix_bytes;
                    for (const Held& h : *run.prefix) {
                        add_pieces(pieces, r, h.data, h.bytes, at, nullptr);
                        at += h.bytes;
                    }
                }
                add_pieces(pieces, r, run.data, run.bytes, run.offset, run.hold);
                if (pieces.empty())
                    pieces.push_back(Piece{static_cast<size_t>(r), nullptr, 0, 0, nullptr});
                left[r].store(static_cast<int64_t>(pieces.size()), std::memory_order_relaxed);
                // Small runs go several to a task, large ones a piece to a task.
                for (const Piece& p : pieces) {
                    task.push_back(p);
                    task_bytes += p.bytes;
                    if (task_bytes >= kWritePiece || task.size() >= kRunsPerTask)
                        send();
                }
            }
            send();
            // The tasks read this block's runs until they are done.
#pragma omp taskwait
        }
        return failures.report();
    }

private:
    struct Run {
        int file = -1;
        const char* data = nullptr;
        int64_t bytes = 0;
        bool ends_file = false;
        int fd = -1;
        int64_t offset = 0;  // where the run's bytes go
        bool kept = false;   // the descriptor stays open after the run
        std::string path;
        char* hold = nullptr;                      // where the bytes are held instead
        const std::vector<Held>* prefix = nullptr;  // held bytes that go first, before `offset`
        int64_t prefix_bytes = 0;
    };
    // A file open from one batch to the next.
    struct Carry {
        int file = -1;
        int fd = -1;
        int64_t offset = 0;
        bool kept = false;
        std::string path;
    };
    static constexpr size_t kRunsPerTask = 64;
    // A share of a run's bytes: written at `offset`, or copied to `to`.
    struct Piece {
        size_t run;
        const char* data;
        int64_t bytes;
        int64_t offset;
        char* to;
    };

    static void add_pieces(std::vector<Piece>& pieces, int64_t run, const char* data, int64_t bytes, int64_t offset,
                           char* to)
    {
        for (int64_t at = 0; at < bytes; at += kWritePiece)
            pieces.push_back(Piece{static_cast<size_t>(run), data + at, std::min(kWritePiece, bytes - at),
                                   offset + at, to != nullptr ? to + at : nullptr});
    }

    // Whether `open_run` opens a file for `r`.
    bool opens(const Run& r, bool first_run) const
    {
        if (first_run && m_carry.file == r.file && m_carry.fd >= 0)
            return false;
        const GroupFile* f = m_track ? tracked_file(r.file) : nullptr;
        if (f == nullptr || m_opening != Opening::Append)
            return true;
        return f->fd < 0 && (r.bytes > 0 || !f->held.empty()) &&
               !(g_hold_at != nullptr && r.bytes <= g_hold_end - g_hold_at);
    }

    void open_run(Run& r, bool first_run, Failures& failures, size_t item)
    {
        if (first_run && m_carry.file == r.file && m_carry.fd >= 0) {
            r.fd = m_carry.fd;
            r.offset = m_carry.offset;
            r.kept = m_carry.kept;
            r.path = m_carry.path;
            m_carry.fd = -1;
            return;
        }
        GroupFile* f = m_track ? tracked_file(r.file) : nullptr;
        if (f != nullptr && m_opening == Opening::Append) {
            open_tracked(r, *f, failures, item);
            return;
        }
        r.path = m_name(r.file);
        r.fd = m_opening == Opening::Anew ? open_anew(r.path, 0, true)
                                          : ::open(r.path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        if (r.fd < 0) {
            failures.open_failed(item, r.path);
            return;
        }
        if (m_opening == Opening::Append) {
            const off_t end = ::lseek(r.fd, 0, SEEK_END);
            if (end < 0)
                failures.write_failed(item, r.path);
            r.offset = end < 0 ? 0 : int64_t(end);
        }
    }

    // A tracked file's values: through its open descriptor, held, or with
    // its held bytes in one opening.
    void open_tracked(Run& r, GroupFile& f, Failures& failures, size_t item)
    {
        r.path = f.path;
        if (f.fd >= 0) {
            r.fd = f.fd;
            r.offset = f.end;
            r.kept = true;
            return;
        }
        if (r.bytes == 0 && f.held.empty())
            return;
        if (g_hold_at != nullptr && r.bytes <= g_hold_end - g_hold_at) {
            if (r.bytes > 0) {
                r.hold = g_hold_at;
                g_hold_at += r.bytes;
                f.held.push_back(Held{r.hold, r.bytes});
            }
            return;
        }
        // The file exists since its geometry: one gone since is not made
        // again without it.
        r.fd = ::open(r.path.c_str(), O_WRONLY | O_CLOEXEC);
        if (r.fd < 0) {
            failures.open_failed(item, r.path);
            return;
        }
        r.prefix = &f.held;
        for (const Held& h : f.held)
            r.prefix_bytes += h.bytes;
        r.offset = f.end + r.prefix_bytes;
    }

    void finish_run(Run& r, bool last_run, Failures& failures, size_t item)
    {
        GroupFile* f = m_track ? tracked_file(r.file) : nullptr;
        if (r.prefix != nullptr)
            std::vector<Held>().swap(f->held);
        if (r.fd < 0)
            return;
        const int64_t end = r.offset + r.bytes;
        if (!r.ends_file && last_run) {
            m_carry = Carry{r.file, r.fd, end, r.kept, r.path};
            return;
        }
        if (f != nullptr)
            f->end = end;
        if (r.kept)
            return;
        if (f != nullptr && m_opening == Opening::Anew) {
            f->path = value_file(r.file);
            if (f->keep && !failures.failed(item)) {
                f->fd = r.fd;
                return;
            }
        }
        if (::close(r.fd) != 0)
            failures.write_failed(item, r.path);
    }

    const std::vector<Unit>& m_units;
    std::function<std::string(int)> m_name;
    Opening m_opening;
    bool m_track;
    int64_t m_chunk;
    Carry m_carry;
};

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
// then per sub-volume with nodes its connections and coordinates. With
// `track` the files are those `track_group_files` set up.
int write_group_geometry(const std::vector<int>& files, int64_t node_offset, int64_t element_offset,
                         bool track)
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
    GroupWriter writer(units, geometry_file, Opening::Anew, track);
    return write_units(units, writer, size, fill);
}

// The current step's value blocks of every sub-volume of the grouped files
// `files` to the file `name(group)` of each: see GroupWriter for the files
// the conversion tracks (`track`); any other is opened anew or appended
// to, as `opening` says, even when it gets no values.
int write_group_step(const std::vector<int>& files, int64_t node_offset,
                     const std::function<std::string(int)>& name, Opening opening, bool track)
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
    GroupWriter writer(units, name, opening, track);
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

// Writes the held values of a tracked file in one opening; false (logged)
// when it fails.
bool write_held(GroupFile& f)
{
    if (f.held.empty())
        return true;
    const int fd = ::open(f.path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        filter_log(0, "can not open %s.\n", f.path.c_str());
        return false;
    }
    bool ok = true;
    for (const Held& h : f.held) {
        ok = ok && pwrite_all(fd, h.data, h.bytes, f.end);
        f.end += h.bytes;
    }
    if (!ok)
        filter_log(0, "can not write %s.\n", f.path.c_str());
    ok = close_fd(fd, f.path, ok);
    std::vector<Held>().swap(f.held);
    return ok;
}

// Writes what every tracked file still holds, then lets the held steps go.
bool write_all_held()
{
    bool ok = true;
    for (GroupFile& f : g_files)
        ok = write_held(f) && ok;
    g_held_steps.clear();
    g_held = 0;
    return ok;
}

}  // namespace

int write_group_geom(int group, int64_t node_offset, int64_t element_offset)
{
    return write_group_geometry({group}, node_offset, element_offset, false);
}

int write_group_geoms(const std::vector<int>& files)
{
    // The values of every step follow in the same files: unless the steps
    // are shared, the conversion keeps track of them to the last step.
    const bool track = mpidiv_s < 2;
    if (track)
        track_group_files(files);
    return write_group_geometry(files, 0, 0, track);
}

int write_group_values(int group, int64_t node_offset)
{
    return write_group_step({group}, node_offset, value_file, Opening::Append, true);
}

int write_group_values(const std::vector<int>& files, bool last_step)
{
    // The step is held for the files that are not open, unless it is the
    // last one or it would take the held values past their limit; else
    // each such file gets its held values and the step's in one opening.
    int64_t closed_bytes = 0;
    for (int g : files) {
        const GroupFile* f = tracked_file(g);
        if (f != nullptr && f->fd < 0)
            closed_bytes += f->step_bytes;
    }
    if (!last_step && closed_bytes > 0 && g_held + closed_bytes <= g_held_limit) {
        char* step = new (std::nothrow) char[static_cast<size_t>(closed_bytes)];
        if (step != nullptr) {
            g_held_steps.emplace_back(step);
            g_hold_at = step;
            g_hold_end = step + closed_bytes;
            g_held += closed_bytes;
        }
    }
    const bool held = g_hold_at != nullptr;
    int result = write_group_step(files, 0, value_file, Opening::Append, true);
    g_hold_at = g_hold_end = nullptr;
    if (!held && result == 0 && !write_all_held())
        result = 255;
    return result;
}

int close_group_files()
{
    bool ok = write_all_held();
    for (GroupFile& f : g_files) {
        if (f.fd >= 0)
            ok = close_fd(f.fd, f.path, ok) && ok;
        f.fd = -1;
    }
    g_files.clear();
    return ok ? 0 : 255;
}

int write_group_step_piece(int group, int step, int64_t node_offset)
{
    return write_group_step({group}, node_offset, [step](int g) { return piece_path(g, step); }, Opening::Anew,
                            false);
}

int write_group_step_pieces(const std::vector<int>& files, int step)
{
    return write_group_step(files, 0, [step](int g) { return piece_path(g, step); }, Opening::Anew, false);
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
