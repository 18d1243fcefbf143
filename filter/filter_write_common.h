// What the filter's writers share: checked writes to output files, the
// paths, the selected kinds and the PLOT3D block state, the walks over a
// sub-volume's elements and connections, and the batches in which the
// records made on the threads go out. Internal to filter_write_*.cpp.
#ifndef DRAVO_FILTER_WRITE_COMMON_H
#define DRAVO_FILTER_WRITE_COMMON_H

#include "filter/filter_byteorder.h"
#include "filter/filter_log.h"
#include "filter/filter_mesh.h"
#include "filter/filter_parallel.h"
#include "filter/filter_param.h"
#include "filter/filter_subvolume.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace filter_write {

std::string strprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// `name` in `Fparam.out_dir`.
std::string out_path(const std::string& name);
/// The index's path, "<out_dir>/<out_prefix>.pfi".
std::string index_path();

// Output files get a large buffer: the sub-volumes' many small records then
// leave in few large writes.
constexpr size_t kFileBuffer = size_t(1) << 22;

/// Removes the plain file `path`, if there is one, before it is written
/// anew. Rewriting a file by truncation makes the file system write its
/// pages out when it is closed, a wait that a new file does not have; and
/// a reader that has the old file open, or another link to it, keeps it
/// whole. Anything else of that name (a symbolic link, a device) stays, to
/// be written through as before.
void remove_for_rewrite(const std::string& path);
/// Removes the plain files `paths` of an earlier run (see
/// remove_for_rewrite) on the threads, ahead of their opening: freeing a
/// removed file's blocks takes longer than creating one. Looks only at the
/// first unless earlier files have turned up before.
void remove_earlier_files(const std::vector<std::string>& paths);
/// Opens `path` write-only as a new, empty file (see remove_for_rewrite),
/// with `flags` added: a descriptor, or -1 with errno set. Where no file
/// of that name exists, one call creates it; `removed`: an earlier one was
/// removed just now, by remove_earlier_files.
int open_anew(const std::string& path, int flags = 0, bool removed = false);
/// Opens `path` with `mode` (a written one with a large buffer; a "w" mode
/// opens it anew, as `open_anew` does); null after a logged "can not open
/// %s.".
FILE* open_file(const std::string& path, const char* mode);
/// Writes `bytes`; false after a logged "can not write %s.".
bool put(FILE* fp, const void* data, size_t bytes, const std::string& path);
/// Flushes and closes; false (logged) when either fails. The file is closed
/// in any case.
bool finish(FILE* fp, const std::string& path, bool ok);

/// `v` in file byte order: every field is 4 bytes, little-endian.
template <typename T>
T swapped(T v)
{
    static_assert(sizeof(T) == 4, "the files' fields are 4 bytes");
    return ENDIAN == 1 ? byte_swapped(v) : v;
}

/// One int, or `n` (at most 8) floats, in file byte order.
bool put_int(FILE* fp, int v, const std::string& path);
bool put_floats(FILE* fp, const float* v, int n, const std::string& path);

/// The bytes of the ORVIML document of step `s`, sub-volume `i` of `n`
/// with `elements` and `nodes` (file type 0).
size_t document_bytes(int s, int i, int n, int64_t elements, int64_t nodes);

/// The index's file type word: 0, 1 or 2.
int file_type_code();
/// The index's element type word.
int index_element_type();
/// A structured grid of three dimensions.
bool three_d_grid();
/// The input is PLOT3D, written block by block.
bool plot3d();
/// The current block is the last one.
bool last_block();
/// The tree index of the first leaf.
int64_t first_leaf_index();

// Calls f(entry) for every connection of element e as a 0-based model node.
template <typename F>
void for_each_connection(int64_t e, F&& f)
{
    if (Fparam.struct_grid) {
        const int first = m_conn_top_node[e] - 1;
        const int n = static_cast<int>(Fparam.dim1);
        if (Fparam.ndim == 2) {
            for (int node : {first, first + 1, first + n + 1, first + n})
                f(node);
            return;
        }
        const int D = static_cast<int>(Fparam.dim1 * Fparam.dim2);
        for (int node : {first, first + 1, first + n + 1, first + n, first + D, first + D + 1,
                         first + D + n + 1, first + D + n})
            f(node);
        return;
    }
    if (Fparam.mult_element_type) {
        const int* c = m_connections + m_conn_offsets[e];
        const int count = m_elementsize != nullptr ? m_elementsize[m_elemtypes[e]]
                                                   : ucd_elementsize[m_elemtypes[e]];
        for (int q = 0; q < count; q++)
            f(c[q] - 1);
        return;
    }
    const int* c = m_connections + e * m_elemcoms;
    for (int q = 0; q < m_elemcoms; q++)
        f(c[q] - 1);
}

// Calls f(e) for the elements of a sub-volume, in element order.
template <typename F>
void for_each_element(int leaf, int64_t elements, int64_t element_offset, F&& f)
{
    if (m_subvolume_elems != nullptr) {
        const int* list = m_subvolume_elems + element_offset;
        const ElementPrefetch prefetch;
        constexpr int64_t ahead = 8;
        for (int64_t i = 0; i < elements; i++) {
            if (i + ahead < elements)
                prefetch(list[i + ahead]);
            f(static_cast<int64_t>(list[i]));
        }
        return;
    }
    for (int64_t e = 0; e < m_nelements; e++) {
        if (m_subvolume_num[e] == leaf)
            f(e);
    }
}

/// The coordinates of a sub-volume's nodes (3 n floats), in file byte order.
void gather_coords(float* out, int64_t nodes, int64_t node_offset);
/// The value block of kind k of a sub-volume, in file byte order.
void gather_kind(float* out, int k, int64_t nodes, int64_t node_offset);
/// The blocks of the selected kinds first .. first + count - 1 of a
/// sub-volume one after the other, in file byte order.
void gather_values(float* out, int first, int count, int64_t nodes, int64_t node_offset);
/// Makes the connection offsets of mixed element types when they are
/// missing; false (logged) when they cannot be made.
bool ensure_offsets();
// The connections of sub-volume v (its lists at `node_offset` and
// `element_offset`) as 0-based local numbers plus `offset`, in file byte
// order, at `out`: the numbers `set_geom` gives through `m_nodes_trans`.
// Outside a parallel region a large sub-volume makes itself current in
// `m_nodes_trans` and translates on the threads; otherwise the thread's own
// table serves. False (logged) when the table cannot be made.
bool local_connections(int v, int64_t node_offset, int64_t element_offset, int offset, int* out);

// Output made on the threads. A writer's output is a sequence of units
// whose sizes (multiples of 4 bytes) are known beforehand. The units go in
// batches of about `kBatchBytes`: the threads fill a batch's units into one
// buffer, then the batch is written, each byte to its place, so that no
// byte depends on the threads (an MPI file is written by the calling thread
// alone). A batch of one unit is filled outside a parallel region, so that
// its own loops may use the threads.
constexpr int64_t kBatchBytes = int64_t(1) << 24;
constexpr int64_t kBatchUnits = 65536;

class Batches {
public:
    Batches() = default;
    Batches(const Batches&) = delete;
    Batches& operator=(const Batches&) = delete;
    ~Batches() { std::free(m_buffer); }

    // size(u) is the byte size of unit u; fill(u, out) writes it at out
    // (false when it fails, having logged why); emit(first, last, data,
    // start) writes units first .. last - 1, unit u at data + start[u -
    // first]. False at the first failure.
    template <typename Size, typename Fill, typename Emit>
    bool run(int64_t units, Size&& size, Fill&& fill, Emit&& emit)
    {
        for (int64_t first = 0; first < units;) {
            m_start.clear();
            int64_t last = first, bytes = 0;
            while (last < units && last - first < kBatchUnits &&
                   (last == first || bytes + size(last) <= kBatchBytes)) {
                m_start.push_back(bytes);
                bytes += size(last);
                last++;
            }
            m_start.push_back(bytes);
            if (!reserve(bytes))
                return false;
            const int64_t n = last - first;
            bool ok = true;
            if (n == 1) {
                ok = fill(first, m_buffer);
            } else {
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads_for(bytes / 4)) reduction(&& : ok)
                for (int64_t i = 0; i < n; i++)
                    ok = fill(first + i, m_buffer + m_start[i]) && ok;
            }
            if (!ok || !emit(first, last, static_cast<const char*>(m_buffer), m_start.data()))
                return false;
            first = last;
        }
        return true;
    }

private:
    bool reserve(int64_t bytes)
    {
        if (bytes <= m_capacity)
            return true;
        char* grown = static_cast<char*>(std::realloc(m_buffer, static_cast<size_t>(bytes)));
        if (grown == nullptr) {
            filter_log(0, "can not allocate memory(m_subvolume_connect).\n");
            return false;
        }
        m_buffer = grown;
        m_capacity = bytes;
        return true;
    }

    char* m_buffer = nullptr;
    int64_t m_capacity = 0;
    std::vector<int64_t> m_start;
};

/// The descriptors the process may still open: its soft limit, raised
/// toward the hard one as far as `wanted` more need, less those open now.
size_t free_descriptors(size_t wanted);
// Files a writer opens, writes and closes a chunk at a time, so that few
// are open at once: at most this many, and a quarter of the free
// descriptors.
constexpr int64_t kOpenChunk = 512;
inline int64_t files_at_once(size_t free)
{
    return std::max<int64_t>(1, std::min<int64_t>(kOpenChunk, static_cast<int64_t>(free / 4)));
}

/// Writes `bytes` to the plain file `fd` at `offset`, unbuffered (so that
/// several threads may write one file); false when it fails.
bool pwrite_all(int fd, const char* data, int64_t bytes, int64_t offset);

// Work on the threads whose failures are reported as a run in order would
// meet them: each item notes its own, and the first in order is logged.
class Failures {
public:
    explicit Failures(size_t items) : m_what(items, 0), m_path(items) {}
    void open_failed(size_t item, const std::string& path) { note(item, 1, path); }
    void write_failed(size_t item, const std::string& path) { note(item, 2, path); }
    bool failed(size_t item) const { return m_what[item] != 0; }
    // Logs the first failure; false when there was one.
    bool report() const
    {
        for (size_t i = 0; i < m_what.size(); i++) {
            if (m_what[i] != 0) {
                filter_log(0, m_what[i] == 1 ? "can not open %s.\n" : "can not write %s.\n",
                           m_path[i].c_str());
                return false;
            }
        }
        return true;
    }

private:
    void note(size_t item, char what, const std::string& path)
    {
        // Rare, and the pieces of one item may fail at once.
#pragma omp critical(filter_write_failures)
        if (m_what[item] == 0) {
            m_what[item] = what;
            m_path[item] = path;
        }
    }
    std::vector<char> m_what;
    std::vector<std::string> m_path;
};

// Pieces of about this size spread one file's bytes over the threads.
constexpr int64_t kWritePiece = int64_t(1) << 20;

/// The offset added to a sub-volume's local numbers: the nodes earlier
/// PLOT3D blocks gave it.
int block_offset(int v);

// One sub-volume of a writer's share, with the places of its lists; a
// grouped file without sub-volumes is one unit of volume -1.
struct Unit {
    int file;
    int volume;
    int64_t node_offset;
    int64_t element_offset;
};

/// The units of the sub-volumes `volumes`, whose lists follow one another.
std::vector<Unit> volume_units(const std::vector<int>& volumes);

inline int64_t nodes_of(const Unit& u)
{
    return u.volume < 0 ? 0 : m_nodes_per_subvolume[u.volume];
}

}  // namespace filter_write

#endif
