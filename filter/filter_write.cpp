// The filter's writers of the index, the grouped and time-step files and
// the ORVIML documents. Paths are formed whole (never cut to a buffer), the
// sub-volumes' records are made on the threads and go out in order in few
// large checked writes, and the index appears under its ".pfi" name only
// once its value ranges are in.
#include "filter/filter_write.h"

#include "filter/filter_comm.h"
#include "filter/filter_distribute.h"
#include "filter/filter_input.h"
#include "filter/filter_log.h"
#include "filter/filter_mesh.h"
#include "filter/filter_model.h"
#include "filter/filter_parallel.h"
#include "filter/filter_param.h"
#include "filter/filter_ranks.h"
#include "filter/filter_subvolume.h"

#include <fcntl.h>
#include <omp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string strprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string strprintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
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

// Output files get a large buffer: the sub-volumes' many small records then
// leave in few large writes.
constexpr size_t kFileBuffer = size_t(1) << 22;

FILE* open_file(const std::string& path, const char* mode)
{
    FILE* fp = std::fopen(path.c_str(), mode);
    if (fp == nullptr) {
        filter_log(0, "can not open %s.\n", path.c_str());
        return nullptr;
    }
    if (mode[0] != 'r')
        std::setvbuf(fp, nullptr, _IOFBF, kFileBuffer);
    return fp;
}

bool put(FILE* fp, const void* data, size_t bytes, const std::string& path)
{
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
    if (ok && !(flushed && closed)) {
        filter_log(0, "can not write %s.\n", path.c_str());
        return false;
    }
    return ok;
}

int swapped(int v)
{
    return ENDIAN == 1 ? ConvertEndianI(v) : v;
}

float swapped(float v)
{
    return ENDIAN == 1 ? ConvertEndianF(v) : v;
}

bool put_int(FILE* fp, int v, const std::string& path)
{
    const int w = swapped(v);
    return put(fp, &w, 4, path);
}

bool put_floats(FILE* fp, const float* v, int n, const std::string& path)
{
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
    return m_tree_node_no - m_nvolumes;
}

// Log lines gathered for one write: the same bytes as one message per line
// (each line led by the log's blank), without a write per line.
class LogLines {
public:
    void add(const std::string& line)
    {
        if (!m_text.empty())
            m_text += ' ';
        m_text += line;
    }
    void flush()
    {
        if (!m_text.empty())
            filter_log(1, "%s", m_text.c_str());
        m_text.clear();
    }

private:
    std::string m_text;
};

std::string corner_line(const float c[3])
{
    return strprintf("%20.8f,%20.8f,%20.8f\n", c[0], c[1], c[2]);
}

// The header, count tables and boxes of the index from the given totals.
bool write_index_tables(FILE* fp, const std::string& path, int nodes, int elements,
                        const float lo[3], const float hi[3], const unsigned int* node_counts,
                        const unsigned int* element_counts, const float* boxes)
{
    int first = 0, count = 0;
    selected_kinds(&first, &count);
    const int header[9] = {nodes, elements, index_element_type(), file_type_code(),
                           static_cast<int>(Fparam.out_num), count,
                           static_cast<int>(Fparam.start_step), static_cast<int>(Fparam.end_step),
                           m_nvolumes};
    bool ok = true;
    for (int h : header)
        ok = ok && put_int(fp, h, path);
    LogLines box_lines;
    box_lines.add("all min-max\n");
    box_lines.add(corner_line(lo));
    box_lines.add(corner_line(hi));
    box_lines.flush();
    ok = ok && put_floats(fp, lo, 3, path) && put_floats(fp, hi, 3, path);
    std::vector<int> table(static_cast<size_t>(m_nvolumes));
    for (int v = 0; v < m_nvolumes; v++)
        table[v] = swapped(static_cast<int>(node_counts[v]));
    ok = ok && put(fp, table.data(), 4 * table.size(), path);
    for (int v = 0; v < m_nvolumes; v++)
        table[v] = swapped(static_cast<int>(element_counts[v]));
    ok = ok && put(fp, table.data(), 4 * table.size(), path);
    std::vector<float> records(6 * static_cast<size_t>(m_nvolumes));
    LogLines lines;
    for (int v = 0; v < m_nvolumes; v++) {
        const float* b = boxes + 6 * v;
        lines.add(strprintf("min-max %04d:\n", static_cast<int>(first_leaf_index() + v)));
        lines.add(corner_line(b));
        lines.add(corner_line(b + 3));
        for (int q = 0; q < 6; q++)
            records[6 * v + q] = swapped(b[q]);
    }
    lines.flush();
    ok = ok && put(fp, records.data(), 4 * records.size(), path);
    if (count == 0)
        filter_log(1, "warning: %s holds no value kinds; the server opens no data set without them.\n",
                   index_path().c_str());
    return ok;
}

// Each leaf's box as minimum x, y, z, maximum x, y, z.
std::vector<float> leaf_boxes()
{
    std::vector<float> boxes(6 * static_cast<size_t>(m_nvolumes));
    for (int v = 0; v < m_nvolumes; v++) {
        const OctreeNode& leaf = m_tree[first_leaf_index() + v];
        for (int a = 0; a < 3; a++) {
            boxes[6 * v + a] = leaf.min[a];
            boxes[6 * v + 3 + a] = leaf.max[a];
        }
    }
    return boxes;
}

// The ranges of the selected kinds of every step.
bool write_ranges(FILE* fp, const std::string& path, const float* lo, const float* hi)
{
    int first = 0, count = 0;
    selected_kinds(&first, &count);
    bool ok = true;
    LogLines lines;
    for (int s = 0; s < m_nsteps; s++) {
        lines.add(strprintf("step:%i\n", s));
        for (int k = first; k < first + count; k++) {
            const int64_t r = int64_t(s) * m_nkinds + k;
            lines.add(strprintf("flag :  %19d, data : %20.12f\n", mt_nullflag ? mt_nullflag[r] : 0,
                                double(mt_nulldata ? mt_nulldata[r] : 0.0f)));
            lines.add(strprintf("[%i] maxv : %20.12f, minv : %20.12f\n", static_cast<int>(r),
                                double(hi[r]), double(lo[r])));
            const float pair[2] = {lo[r], hi[r]};
            ok = ok && put_floats(fp, pair, 2, path);
        }
    }
    lines.flush();
    return ok;
}

int append_ranges_and_publish(const float* lo, const float* hi)
{
    const std::string path = index_path();
    const std::string tmp = path + ".tmp";
    FILE* fp = open_file(tmp, "ab");
    if (fp == nullptr)
        return 255;
    if (!finish(fp, tmp, write_ranges(fp, tmp, lo, hi)))
        return 255;
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        filter_log(0, "can not rename %s to %s.\n", tmp.c_str(), path.c_str());
        return 255;
    }
    return 0;
}

}  // namespace

void selected_kinds(int* first, int* count)
{
    *first = 0;
    *count = m_nkinds;
    const int64_t c = Fparam.component;
    if (c < 0 || c >= m_ncomponents || m_veclens == nullptr)
        return;
    int b = 0;
    for (int64_t i = 0; i < c; i++)
        b += m_veclens[i];
    *first = b;
    *count = m_veclens[c];
}

// ---------------------------------------------------------------------------
// Index

int write_pfi(const float lo[3], const float hi[3])
{
    return plot3d() ? write_pfi_multi(lo, hi) : write_pfi_single(lo, hi);
}

int write_pfi_single(const float lo[3], const float hi[3])
{
    const std::string tmp = index_path() + ".tmp";
    FILE* fp = open_file(tmp, "wb");
    if (fp == nullptr)
        return 255;
    const std::vector<float> boxes = leaf_boxes();
    const bool ok = write_index_tables(fp, tmp, static_cast<int>(m_nnodes), static_cast<int>(m_nelements),
                                       lo, hi, m_nodes_per_subvolume, m_elems_per_subvolume,
                                       boxes.data());
    return finish(fp, tmp, ok) ? 0 : 255;
}

namespace {

// What the PLOT3D index writers gather over the blocks of one run.
struct BlockTotals {
    bool started = false;
    int volumes = 0;
    int64_t nodes = 0;
    int64_t elements = 0;
    float lo[3] = {0, 0, 0};
    float hi[3] = {0, 0, 0};
    std::vector<unsigned int> node_counts;
    std::vector<unsigned int> element_counts;
    std::vector<float> boxes;  // per sub-volume: minimum x, y, z, maximum x, y, z
};
BlockTotals g_pfi_blocks;

struct BlockRanges {
    bool started = false;
    int64_t entries = 0;
    std::vector<float> lo;
    std::vector<float> hi;
};
BlockRanges g_pfi_ranges;

bool same_volume_count(int stored, const char* writer)
{
    if (stored == m_nvolumes)
        return true;
    filter_log(0, "%s: block %d has %d sub-volumes, the first block %d.\n", writer, current_block,
               m_nvolumes, stored);
    return false;
}

}  // namespace

namespace {

int accumulate_pfi_multi(const float lo[3], const float hi[3])
{
    const std::string tmp = index_path() + ".tmp";
    BlockTotals& t = g_pfi_blocks;
    if (current_block == 0 || !t.started) {
        t = BlockTotals();
        t.started = true;
        t.volumes = m_nvolumes;
        for (int a = 0; a < 3; a++) {
            t.lo[a] = lo[a];
            t.hi[a] = hi[a];
        }
        t.node_counts.assign(m_nodes_per_subvolume, m_nodes_per_subvolume + m_nvolumes);
        t.element_counts.assign(m_elems_per_subvolume, m_elems_per_subvolume + m_nvolumes);
        t.boxes = leaf_boxes();
        t.nodes = m_nnodes;
        t.elements = m_nelements;
    } else {
        if (!same_volume_count(t.volumes, "write_pfi_multi"))
            return 255;
        for (int a = 0; a < 3; a++) {
            t.lo[a] = lo[a] < t.lo[a] ? lo[a] : t.lo[a];
            t.hi[a] = hi[a] > t.hi[a] ? hi[a] : t.hi[a];
        }
        t.nodes += m_nnodes;
        t.elements += m_nelements;
        const std::vector<float> boxes = leaf_boxes();
        for (int v = 0; v < m_nvolumes; v++) {
            t.node_counts[v] += m_nodes_per_subvolume[v];
            t.element_counts[v] += m_elems_per_subvolume[v];
            for (int a = 0; a < 3; a++) {
                float& tlo = t.boxes[6 * v + a];
                float& thi = t.boxes[6 * v + 3 + a];
                tlo = boxes[6 * v + a] < tlo ? boxes[6 * v + a] : tlo;
                thi = boxes[6 * v + 3 + a] > thi ? boxes[6 * v + 3 + a] : thi;
            }
        }
    }

    FILE* fp = open_file(tmp, "wb");
    if (fp == nullptr)
        return 255;
    bool ok = true;
    if (last_block()) {
        ok = write_index_tables(fp, tmp, static_cast<int>(t.nodes), static_cast<int>(t.elements), t.lo,
                                t.hi, t.node_counts.data(), t.element_counts.data(), t.boxes.data());
        filter_log_note("write_pfi_multi ONE TIME FREE\n");
        t = BlockTotals();
    }
    return finish(fp, tmp, ok) ? 0 : 255;
}

}  // namespace

int write_pfi_multi(const float lo[3], const float hi[3])
{
    try {
        return accumulate_pfi_multi(lo, hi);
    } catch (const std::bad_alloc&) {
        filter_log(0, "can not allocate memory(write_pfi_multi).\n");
        return 255;
    }
}

int write_pfi_value()
{
    return plot3d() ? write_pfi_value_multi() : write_pfi_value_single();
}

int write_pfi_value_single()
{
    return append_ranges_and_publish(m_value_min, m_value_max);
}

namespace {

int accumulate_pfi_value_multi()
{
    BlockRanges& r = g_pfi_ranges;
    const int64_t entries = int64_t(m_nsteps) * m_nkinds;
    if (current_block == 0 || !r.started) {
        r = BlockRanges();
        r.started = true;
        r.entries = entries;
        r.lo.assign(m_value_min, m_value_min + entries);
        r.hi.assign(m_value_max, m_value_max + entries);
    } else {
        if (r.entries != entries) {
            filter_log(0, "write_pfi_value_multi: block %d has %lld ranges, the first block %lld.\n",
                       current_block, static_cast<long long>(entries), static_cast<long long>(r.entries));
            return 255;
        }
        for (int64_t e = 0; e < entries; e++) {
            // An empty range (a kind of no finite value in a block) adds
            // nothing, and gives way to the first range that is not.
            if (m_value_min[e] > m_value_max[e])
                continue;
            if (r.lo[e] > r.hi[e]) {
                r.lo[e] = m_value_min[e];
                r.hi[e] = m_value_max[e];
                continue;
            }
            r.lo[e] = m_value_min[e] < r.lo[e] ? m_value_min[e] : r.lo[e];
            r.hi[e] = m_value_max[e] > r.hi[e] ? m_value_max[e] : r.hi[e];
        }
    }
    if (!last_block())
        return 0;
    filter_log_note("Write_pfi_value %s.\n", index_path().c_str());
    const int result = append_ranges_and_publish(r.lo.data(), r.hi.data());
    filter_log_note("write_pfi_value_multi ONE TIME FREE\n");
    r = BlockRanges();
    return result;
}

}  // namespace

int write_pfi_value_multi()
{
    try {
        return accumulate_pfi_value_multi();
    } catch (const std::bad_alloc&) {
        filter_log(0, "can not allocate memory(write_pfi_value_multi).\n");
        return 255;
    }
}

// ---------------------------------------------------------------------------
// Sub-volume records

namespace {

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

// Rows of the node list's nodes a little ahead are asked of the cache.
constexpr int64_t kRowsAhead = 16;

void gather_coords(float* out, int64_t nodes, int64_t node_offset)
{
    for_each_index(0, nodes, [out, nodes, node_offset](int64_t i) {
        if (i + kRowsAhead < nodes)
            __builtin_prefetch(m_coords + 3 * int64_t(m_subvolume_nodes[node_offset + i + kRowsAhead]));
        const int64_t node = m_subvolume_nodes[node_offset + i];
        for (int a = 0; a < 3; a++)
            out[3 * i + a] = swapped(m_coords[3 * node + a]);
    });
}

// The value block of kind k of a sub-volume, in file byte order.
void gather_kind(float* out, int k, int64_t nodes, int64_t node_offset)
{
    const int64_t kinds = m_nkinds;
    for_each_index(0, nodes, [out, k, kinds, node_offset](int64_t i) {
        out[i] = m_values[k + kinds * m_subvolume_nodes[node_offset + i]];
    });
    if (ENDIAN == 1)
        for_each_index(0, nodes, [out](int64_t i) { out[i] = ConvertEndianF(out[i]); });
}

// The blocks of the selected kinds first .. first + count - 1 of a
// sub-volume one after the other, in file byte order: each node's row is
// read once for all its kinds.
void gather_values(float* out, int first, int count, int64_t nodes, int64_t node_offset)
{
    const int64_t kinds = m_nkinds;
    for_each_index(0, nodes, [=](int64_t i) {
        if (i + kRowsAhead < nodes)
            __builtin_prefetch(m_values + kinds * m_subvolume_nodes[node_offset + i + kRowsAhead] + first);
        const float* row = m_values + kinds * m_subvolume_nodes[node_offset + i] + first;
        for (int k = 0; k < count; k++)
            out[k * nodes + i] = swapped(row[k]);
    });
}

bool ensure_offsets()
{
    return Fparam.struct_grid || !Fparam.mult_element_type || m_conn_offsets != nullptr ||
           set_connection_offsets() == 0;
}

// The local numbers of one sub-volume's nodes for one thread, in place of
// the model-wide `m_nodes_trans`: an open-addressing table of the nodes,
// small enough to stay in the cache while the connections are translated.
class LocalNumbers {
public:
    void build(const int* nodes, const int* trans, int64_t count)
    {
        m_bits = 4;
        while ((int64_t(1) << m_bits) < 2 * count)
            m_bits++;
        m_slots.assign(size_t(1) << m_bits, Slot{-1, 0});
        const size_t mask = m_slots.size() - 1;
        for (int64_t i = 0; i < count; i++) {
            size_t h = slot(nodes[i]);
            while (m_slots[h].node != -1 && m_slots[h].node != nodes[i])
                h = (h + 1) & mask;
            m_slots[h] = Slot{nodes[i], trans[i]};
        }
    }

    // The local number of `node`, 0 for a node not in the sub-volume.
    int operator()(int node) const
    {
        const size_t mask = m_slots.size() - 1;
        for (size_t h = slot(node);; h = (h + 1) & mask) {
            if (m_slots[h].node == node)
                return m_slots[h].local;
            if (m_slots[h].node == -1)
                return 0;
        }
    }

    // Gives back the memory of a table grown for a large sub-volume.
    void trim()
    {
        if (m_slots.size() > (size_t(1) << 20))
            std::vector<Slot>().swap(m_slots);
    }

private:
    struct Slot {
        int node;
        int local;
    };
    size_t slot(int node) const
    {
        return static_cast<size_t>((uint64_t(uint32_t(node)) * 0x9E3779B97F4A7C15ull) >> (64 - m_bits));
    }
    std::vector<Slot> m_slots;
    int m_bits = 4;
};

LocalNumbers& local_numbers()
{
    static thread_local LocalNumbers table;
    return table;
}

// Connections per element when every element has the same count.
int64_t uniform_connections()
{
    if (Fparam.struct_grid)
        return Fparam.ndim == 2 ? 4 : 8;
    return Fparam.mult_element_type ? 0 : m_elemcoms;
}

// The connections of sub-volume v (its lists at `node_offset` and
// `element_offset`) as 0-based local numbers plus `offset`, in file byte
// order, at `out`: the numbers `set_geom` gives through `m_nodes_trans`.
// Outside a parallel region a large sub-volume makes itself current in
// `m_nodes_trans` and translates on the threads; otherwise the thread's own
// table serves. False (logged) when the table cannot be made.
bool local_connections(int v, int64_t node_offset, int64_t element_offset, int offset, int* out)
{
    const int leaf = static_cast<int>(first_leaf_index() + v);
    const int64_t nodes = m_nodes_per_subvolume[v];
    const int64_t elements = m_elems_per_subvolume[v];
    const int64_t per = uniform_connections();
    if (!omp_in_parallel() && nodes > kParallelMin && m_nodes_trans != nullptr && per > 0 &&
        m_subvolume_elems != nullptr) {
        set_nodes_in_subvolume(nodes, node_offset);
        for_each_index(0, elements, [=](int64_t i) {
            int* to = out + i * per;
            for_each_connection(m_subvolume_elems[element_offset + i],
                                [&](int node) { *to++ = swapped(m_nodes_trans[node] - 1 + offset); });
        });
        return true;
    }
    LocalNumbers& local = local_numbers();
    try {
        local.build(m_subvolume_nodes + node_offset, m_subvolume_trans + node_offset, nodes);
    } catch (const std::bad_alloc&) {
        filter_log(0, "can not allocate memory(m_subvolume_connect).\n");
        return false;
    }
    int64_t c = 0;
    for_each_element(leaf, elements, element_offset, [&](int64_t e) {
        for_each_connection(e, [&](int node) { out[c++] = swapped(local(node) - 1 + offset); });
    });
    local.trim();
    return true;
}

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

// Plain files by descriptor, written at given offsets (so that several
// threads may write one file), without buffering.
bool pwrite_all(int fd, const char* data, int64_t bytes, int64_t offset)
{
    while (bytes > 0) {
        const ssize_t n = ::pwrite(fd, data, static_cast<size_t>(std::min<int64_t>(bytes, int64_t(1) << 30)),
                                   static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        bytes -= n;
        offset += n;
    }
    return true;
}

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

int set_geom(int leaf, int64_t nodes, int64_t elements, int64_t node_offset, int64_t element_offset)
{
    if (!ensure_offsets())
        return 255;
    gather_coords(m_subvolume_coord, nodes, node_offset);
    const int64_t v = leaf - first_leaf_index();
    const int offset = plot3d() && current_block > 0 && three_d_grid() && offset_values != nullptr
                           ? static_cast<int>(offset_values[v])
                           : 0;
    int64_t c = 0;
    for_each_element(leaf, elements, element_offset, [&](int64_t e) {
        for_each_connection(e, [&](int node) {
            m_subvolume_connect[c++] = swapped(m_nodes_trans[node] - 1 + offset);
        });
    });
    if (plot3d() && offset_values != nullptr)
        offset_values[v] += nodes;
    return 0;
}

int set_value(int64_t nodes, int64_t node_offset)
{
    int first = 0, count = 0;
    selected_kinds(&first, &count);
    for (int k = first; k < first + count; k++)
        gather_kind(m_subvolume_value + (k - first) * nodes, k, nodes, node_offset);
    return 0;
}

int write_value_records(FILE* fp, const char* path, int64_t nodes, int64_t node_offset)
{
    if (nodes <= 0)
        return 0;
    int first = 0, count = 0;
    selected_kinds(&first, &count);
    // All blocks in one write, unless they are large: then block by block.
    if (int64_t(count) * nodes <= kParallelMin) {
        std::vector<float> blocks(static_cast<size_t>(count) * static_cast<size_t>(nodes));
        gather_values(blocks.data(), first, count, nodes, node_offset);
        return put(fp, blocks.data(), 4 * blocks.size(), path) ? 0 : 255;
    }
    std::vector<float> block(static_cast<size_t>(nodes));
    for (int k = first; k < first + count; k++) {
        gather_kind(block.data(), k, nodes, node_offset);
        if (!put(fp, block.data(), 4 * block.size(), path))
            return 255;
    }
    return 0;
}

int write_value_per_vol(int group, int64_t nodes, int64_t node_offset)
{
    const std::string path = out_path(strprintf("%s_%07d_%07ld.dat", Fparam.out_prefix, group + 1,
                                                static_cast<long>(Fparam.out_num)));
    FILE* fp = open_file(path, "ab");
    if (fp == nullptr)
        return 255;
    const bool ok = write_value_records(fp, path.c_str(), nodes, node_offset) == 0;
    return finish(fp, path, ok) ? 0 : 255;
}

int write_value_tmp1(FILE* fp, int, int64_t nodes, int64_t node_offset)
{
    return write_value_records(fp, "the step's temporary file", nodes, node_offset);
}

int output_value_single(FILE* fp, int kinds, int component, int64_t nodes, int64_t node_offset)
{
    const int saved_kinds = m_nkinds;
    const int64_t saved_component = Fparam.component;
    m_nkinds = kinds;
    Fparam.component = component;
    const int result = write_value_records(fp, "the value file", nodes, node_offset);
    m_nkinds = saved_kinds;
    Fparam.component = saved_component;
    return result;
}

int output_value_multi(FILE* fp, int kinds, int component, int64_t nodes, int64_t node_offset,
                       int kind)
{
    if (nodes <= 0)
        return 0;
    const int saved_kinds = m_nkinds;
    const int64_t saved_component = Fparam.component;
    m_nkinds = kinds;
    Fparam.component = component;
    int first = 0, count = 0;
    selected_kinds(&first, &count);
    int result = 0;
    if (component < 0 || count == kinds) {
        std::vector<float> block(static_cast<size_t>(nodes));
        gather_kind(block.data(), kind, nodes, node_offset);
        result = put(fp, block.data(), 4 * block.size(), "the value file") ? 0 : 255;
    } else {
        result = write_value_records(fp, "the value file", nodes, node_offset);
    }
    m_nkinds = saved_kinds;
    Fparam.component = saved_component;
    return result;
}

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

int set_accumulate()
{
    int64_t* arrays[3] = {nullptr, nullptr, nullptr};
    for (int64_t*& a : arrays) {
        a = static_cast<int64_t*>(std::malloc(sizeof(int64_t) * static_cast<size_t>(m_nvolumes)));
        if (a == nullptr) {
            filter_log(0, "can not allocate memory(m_nodes_accumulate).\n");
            for (int64_t* b : arrays)
                std::free(b);
            return 255;
        }
    }
    int64_t sums[3] = {0, 0, 0};
    for (int v = 0; v < m_nvolumes; v++) {
        const unsigned int counts[3] = {m_elems_per_subvolume[v], m_nodes_per_subvolume[v],
                                        m_conns_per_subvolume[v]};
        for (int q = 0; q < 3; q++) {
            arrays[q][v] = sums[q];
            sums[q] += counts[q];
        }
    }
    std::free(m_elems_accumulate);
    std::free(m_nodes_accumulate);
    std::free(m_conns_accumulate);
    m_elems_accumulate = arrays[0];
    m_nodes_accumulate = arrays[1];
    m_conns_accumulate = arrays[2];
    return 0;
}

namespace {

std::vector<int> all_volumes()
{
    std::vector<int> volumes(static_cast<size_t>(m_nvolumes));
    for (int v = 0; v < m_nvolumes; v++)
        volumes[v] = v;
    return volumes;
}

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

// The offset added to a sub-volume's local numbers: the nodes earlier
// PLOT3D blocks gave it.
int block_offset(int v)
{
    return plot3d() && current_block > 0 && three_d_grid() && offset_values != nullptr
               ? static_cast<int>(offset_values[v])
               : 0;
}

// One sub-volume of a writer's share, with the places of its lists; a
// grouped file without sub-volumes is one unit of volume -1.
struct Unit {
    int file;
    int volume;
    int64_t node_offset;
    int64_t element_offset;
};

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

// The units of the sub-volumes `volumes`, whose lists follow one another.
std::vector<Unit> volume_units(const std::vector<int>& volumes)
{
    std::vector<Unit> units;
    units.reserve(volumes.size());
    int64_t node_offset = 0, element_offset = 0;
    for (int v : volumes) {
        units.push_back(Unit{-1, v, node_offset, element_offset});
        node_offset += m_nodes_per_subvolume[v];
        element_offset += m_elems_per_subvolume[v];
    }
    return units;
}

int64_t nodes_of(const Unit& u)
{
    return u.volume < 0 ? 0 : m_nodes_per_subvolume[u.volume];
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
// about `kWritePiece`, the files and pieces on the threads; the bytes do
// not depend on the order the pieces land in.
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
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads)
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
    Batches batches;
    return batches.run(static_cast<int64_t>(units.size()), size, fill,
                       [&](int64_t first, int64_t last, const char* data, const int64_t* start) {
                           return writer.emit(first, last, data, start);
                       })
               ? 0
               : 255;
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
    Batches batches;
    return batches.run(static_cast<int64_t>(units.size()), size, fill,
                       [&](int64_t a, int64_t b, const char* data, const int64_t* start) {
                           return writer.emit(a, b, data, start);
                       })
               ? 0
               : 255;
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

int write_timestep_geom()
{
    return write_timestep_geom(all_volumes());
}

namespace {

// Writes the units [first, last) of a shared file, unit u at `at(u)`
// bytes, by put(offset, data, bytes): runs of units that follow one another
// in the file go in pieces of about `kWritePiece`, on the threads when the
// file takes writes from several at once.
template <typename At, typename Put>
bool put_runs(int64_t first, int64_t last, const char* data, const int64_t* start, bool concurrent,
              At&& at, Put&& put)
{
    struct Piece {
        int64_t offset;
        const char* data;
        int64_t bytes;
    };
    std::vector<Piece> pieces;
    for (int64_t u = first; u < last;) {
        int64_t end = u + 1;
        while (end < last && at(end) == at(u) + (start[end - first] - start[u - first]))
            end++;
        const int64_t bytes = start[end - first] - start[u - first];
        for (int64_t done = 0; done < bytes; done += kWritePiece)
            pieces.push_back(Piece{at(u) + done, data + start[u - first] + done, std::min(kWritePiece, bytes - done)});
        u = end;
    }
    const int64_t n = static_cast<int64_t>(pieces.size());
    bool ok = true;
    if (!concurrent) {
        for (int64_t q = 0; q < n && ok; q++)
            ok = put(pieces[q].offset, pieces[q].data, pieces[q].bytes);
        return ok;
    }
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads_for(start[last - first] / 4)) reduction(&& : ok)
    for (int64_t q = 0; q < n; q++)
        ok = put(pieces[q].offset, pieces[q].data, pieces[q].bytes) && ok;
    return ok;
}

}  // namespace

int write_timestep_geom(const std::vector<int>& volumes)
{
    if (m_nodes_accumulate == nullptr && set_accumulate() != 0)
        return 255;
    if (!ensure_offsets()) {
        filter_log(0, "set_geom error.\n");
        return 255;
    }
    const std::string coord_path = out_path(std::string(Fparam.out_prefix) + "_coord.dat");
    const std::string connect_path = out_path(std::string(Fparam.out_prefix) + "_connect.dat");
    FilterSharedFile* coords = filter_file_open(coord_path.c_str(), FILTER_COMM_FILTER);
    if (coords == nullptr)
        return 255;
    FilterSharedFile* conns = filter_file_open(connect_path.c_str(), FILTER_COMM_FILTER);
    if (conns == nullptr) {
        filter_file_close(coords);
        return 255;
    }
    std::vector<Unit> units;
    for (const Unit& u : volume_units(volumes))
        if (nodes_of(u) > 0)
            units.push_back(u);
    const int64_t n = static_cast<int64_t>(units.size());
    Batches batches;
    // The coordinates, then the connections: each file in one pass.
    bool ok = batches.run(
        n, [&](int64_t i) { return 12 * nodes_of(units[i]); },
        [&](int64_t i, char* out) {
            gather_coords(reinterpret_cast<float*>(out), nodes_of(units[i]), units[i].node_offset);
            return true;
        },
        [&](int64_t first, int64_t last, const char* data, const int64_t* start) {
            return put_runs(first, last, data, start, filter_file_concurrent(coords),
                            [&](int64_t i) { return 12 * m_nodes_accumulate[units[i].volume]; },
                            [&](int64_t at, const char* p, int64_t bytes) {
                                return filter_file_write_floats(coords, at, reinterpret_cast<const float*>(p), bytes / 4) == 0;
                            });
        });
    ok = ok && batches.run(
        n, [&](int64_t i) { return 4 * int64_t(m_conns_per_subvolume[units[i].volume]); },
        [&](int64_t i, char* out) {
            const Unit& u = units[i];
            if (!local_connections(u.volume, u.node_offset, u.element_offset, block_offset(u.volume),
                                   reinterpret_cast<int*>(out)))
                return false;
            if (plot3d() && offset_values != nullptr)
                offset_values[u.volume] += nodes_of(u);
            return true;
        },
        [&](int64_t first, int64_t last, const char* data, const int64_t* start) {
            return put_runs(first, last, data, start, filter_file_concurrent(conns),
                            [&](int64_t i) { return 4 * m_conns_accumulate[units[i].volume]; },
                            [&](int64_t at, const char* p, int64_t bytes) {
                                return filter_file_write_ints(conns, at, reinterpret_cast<const int*>(p), bytes / 4) == 0;
                            });
        });
    ok = filter_file_close(coords) == 0 && ok;
    return filter_file_close(conns) == 0 && ok ? 0 : 255;
}

int write_timestep_value(int step)
{
    return write_timestep_value(step, all_volumes());
}

int write_timestep_value(int step, const std::vector<int>& volumes)
{
    if (m_nodes_accumulate == nullptr && set_accumulate() != 0)
        return 255;
    const std::string path = out_path(strprintf("%s_%05d_value.dat", Fparam.out_prefix, step));
    FilterSharedFile* file = filter_file_open(path.c_str(), FILTER_COMM_VOLM);
    if (file == nullptr)
        return 255;
    int first = 0, count = 0;
    selected_kinds(&first, &count);
    std::vector<Unit> units;
    for (const Unit& u : volume_units(volumes))
        if (nodes_of(u) > 0)
            units.push_back(u);
    Batches batches;
    const bool ok = batches.run(
        static_cast<int64_t>(units.size()), [&](int64_t i) { return 4 * int64_t(count) * nodes_of(units[i]); },
        [&](int64_t i, char* out) {
            gather_values(reinterpret_cast<float*>(out), first, count, nodes_of(units[i]), units[i].node_offset);
            return true;
        },
        [&](int64_t a, int64_t b, const char* data, const int64_t* start) {
            return put_runs(a, b, data, start, filter_file_concurrent(file),
                            [&](int64_t i) { return 4 * int64_t(count) * m_nodes_accumulate[units[i].volume]; },
                            [&](int64_t at, const char* p, int64_t bytes) {
                                return filter_file_write_floats(file, at, reinterpret_cast<const float*>(p), bytes / 4) == 0;
                            });
        });
    return filter_file_close(file) == 0 && ok ? 0 : 255;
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

// ---------------------------------------------------------------------------
// ORVIML documents

const char* orviml_cell_type(int code)
{
    switch (code) {
    case 2: return "triangle";
    case 3: return "quadratic";
    case 4: return "tetrahedra";
    case 5: return "pyramid";
    case 6: return "prism";
    case 7: return "hexahedra";
    case 9: return "triangle2";
    case 10: return "quadratic2";
    case 11: return "quadratic tetrahedra";
    case 14: return "quadratic hexahedra";
    default: return "unknown";
    }
}

namespace {

std::string geometry_base(int i, int n)
{
    return strprintf("%s_%07d_%07d", Fparam.out_prefix, i, n);
}

std::string value_base(int s, int i, int n)
{
    return strprintf("%s_%05d_%07d_%07d", Fparam.out_prefix, s, i, n);
}

std::string document(const char* cell_type, int64_t nodes, int veclen, const std::string& values,
                     int64_t cells, const std::string& geometry)
{
    std::string d;
    d += "<?xml version=\"1.0\" ?>\n";
    d += "<ORVIML>\n";
    d += "    <Object type=\"UnstructuredVolumeObject\">\n";
    d += strprintf("        <UnstructuredVolumeObject cell_type=\"%s\">\n", cell_type);
    d += strprintf("            <Node nnodes=\"%ld\">\n", static_cast<long>(nodes));
    d += strprintf("                <Value veclen=\"%d\">\n", veclen);
    d += strprintf("                    <DataArray type=\"float\" file=\"%s_value.dat\" format=\"binary\" />\n",
                   values.c_str());
    d += "                </Value>\n";
    d += "                <Coord>\n";
    d += strprintf("                    <DataArray type=\"float\" file=\"%s_coord.dat\" format=\"binary\" />\n",
                   geometry.c_str());
    d += "                </Coord>\n";
    d += "            </Node>\n";
    d += strprintf("            <Cell ncells=\"%ld\">\n", static_cast<long>(cells));
    d += "                <Connection>\n";
    d += strprintf("                    <DataArray type=\"uint\"  file=\"%s_connect.dat\" format=\"binary\" />\n",
                   geometry.c_str());
    d += "                </Connection>\n";
    d += "            </Cell>\n";
    d += "        </UnstructuredVolumeObject>\n";
    d += "    </Object>\n";
    d += "</ORVIML>\n";
    return d;
}

int write_text(const std::string& path, const std::string& text)
{
    FILE* fp = open_file(path, "w");
    if (fp == nullptr)
        return 255;
    return finish(fp, path, put(fp, text.data(), text.size(), path)) ? 0 : 255;
}

int write_document(int s, int i, int n, int64_t elements, int64_t nodes)
{
    int first = 0, count = 0;
    selected_kinds(&first, &count);
    const std::string path = out_path(strprintf("%s_%05d_%07d_%07d.orviml", Fparam.out_prefix, s, i, n));
    return write_text(path, document(orviml_cell_type(m_element_type), nodes, count,
                                     value_base(s, i, n), elements, geometry_base(i, n)));
}

// Per sub-volume node and element totals of the PLOT3D blocks so far.
struct DocumentTotals {
    int volumes = 0;
    std::vector<int64_t> nodes;
    std::vector<int64_t> elements;
    std::vector<int> counted_block;  // last block counted, -1 none
};
DocumentTotals g_document_totals;

}  // namespace

int write_orviml_geom(int i, int n, int leaf, int64_t elements, int64_t nodes, int64_t node_offset,
                      int64_t element_offset)
{
    if (!Fparam.struct_grid && Fparam.mult_element_type) {
        filter_log(0, "file type 0 holds one element type per document; the model mixes them.\n");
        return 255;
    }
    const bool append = plot3d() && current_block > 0;
    const char* mode = append ? "ab" : "wb";
    const int64_t v = i - 1;
    const int offset = append && three_d_grid() && offset_values != nullptr
                           ? static_cast<int>(offset_values[v])
                           : 0;

    const std::string coord_path = out_path(geometry_base(i, n) + "_coord.dat");
    FILE* fp = open_file(coord_path, mode);
    if (fp == nullptr)
        return 255;
    bool ok = true;
    if (nodes > 0) {
        std::vector<float> coords(3 * static_cast<size_t>(nodes));
        gather_coords(coords.data(), nodes, node_offset);
        ok = put(fp, coords.data(), 4 * coords.size(), coord_path);
    }
    if (!finish(fp, coord_path, ok))
        return 255;

    const std::string connect_path = out_path(geometry_base(i, n) + "_connect.dat");
    fp = open_file(connect_path, mode);
    if (fp == nullptr)
        return 255;
    if (nodes > 0) {
        std::vector<int> conns;
        conns.reserve(static_cast<size_t>(elements) * (Fparam.struct_grid ? 8 : m_elemcoms));
        for_each_element(leaf, elements, element_offset, [&](int64_t e) {
            for_each_connection(e, [&](int node) {
                conns.push_back(swapped(m_nodes_trans[node] - 1 + offset));
            });
        });
        ok = put(fp, conns.data(), 4 * conns.size(), connect_path);
        if (plot3d() && three_d_grid() && offset_values != nullptr)
            offset_values[v] += nodes;
    }
    return finish(fp, connect_path, ok) ? 0 : 255;
}

int write_orviml_geoms(const std::vector<int>& volumes)
{
    if (!Fparam.struct_grid && Fparam.mult_element_type) {
        filter_log(0, "file type 0 holds one element type per document; the model mixes them.\n");
        return 255;
    }
    const bool append = plot3d() && current_block > 0;
    const int flags = O_WRONLY | O_CREAT | (append ? 0 : O_TRUNC);
    const std::vector<Unit> units = volume_units(volumes);
    const auto conns_of = [](const Unit& u) { return nodes_of(u) > 0 ? 4 * int64_t(m_conns_per_subvolume[u.volume]) : 0; };
    Batches batches;
    return batches.run(
               static_cast<int64_t>(units.size()),
               [&](int64_t i) { return 12 * nodes_of(units[i]) + conns_of(units[i]); },
               [&](int64_t i, char* out) {
                   const Unit& u = units[i];
                   const int64_t nodes = nodes_of(u);
                   if (nodes == 0)
                       return true;
                   gather_coords(reinterpret_cast<float*>(out), nodes, u.node_offset);
                   if (!local_connections(u.volume, u.node_offset, u.element_offset, block_offset(u.volume),
                                          reinterpret_cast<int*>(out + 12 * nodes)))
                       return false;
                   if (plot3d() && three_d_grid() && offset_values != nullptr)
                       offset_values[u.volume] += nodes;
                   return true;
               },
               [&](int64_t first, int64_t last, const char* data, const int64_t* start) {
                   // Each sub-volume's two files on the threads; the first
                   // failure in order is reported.
                   const int64_t n = last - first;
                   Failures failures(2 * static_cast<size_t>(n));
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads_for(start[n] / 4))
                   for (int64_t i = 0; i < n; i++) {
                       const Unit& u = units[first + i];
                       const char* at = data + start[i];
                       const int64_t coord_bytes = 12 * nodes_of(u);
                       const std::string base = geometry_base(u.volume + 1, m_nvolumes);
                       for (int part = 0; part < 2; part++) {
                           const size_t item = 2 * static_cast<size_t>(i) + static_cast<size_t>(part);
                           const std::string path = out_path(base + (part == 0 ? "_coord.dat" : "_connect.dat"));
                           const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
                           if (fd < 0) {
                               failures.open_failed(item, path);
                               break;
                           }
                           // Appending: this block's bytes go after the earlier blocks'.
                           const off_t end = append ? ::lseek(fd, 0, SEEK_END) : 0;
                           const bool ok = end >= 0 && (part == 0 ? pwrite_all(fd, at, coord_bytes, end)
                                                                  : pwrite_all(fd, at + coord_bytes, conns_of(u), end));
                           if (::close(fd) != 0 || !ok) {
                               failures.write_failed(item, path);
                               break;
                           }
                       }
                   }
                   return failures.report();
               })
               ? 0
               : 255;
}

int write_orviml_xmls(int s, int i, int n, int64_t elements, int64_t nodes)
{
    return plot3d() ? write_orviml_xmls_multi(s, i, n, elements, nodes)
                    : write_orviml_xmls_single(s, i, n, elements, nodes);
}

int write_orviml_xmls_single(int s, int i, int n, int64_t elements, int64_t nodes)
{
    return write_document(s, i, n, elements, nodes);
}

namespace {

int accumulate_orviml_xmls_multi(int s, int i, int n, int64_t elements, int64_t nodes)
{
    DocumentTotals& t = g_document_totals;
    if (t.nodes.empty()) {
        t.volumes = n;
        t.nodes.assign(static_cast<size_t>(n), 0);
        t.elements.assign(static_cast<size_t>(n), 0);
        t.counted_block.assign(static_cast<size_t>(n), -1);
    } else if (t.volumes != n) {
        filter_log(0, "write_orviml_xmls_multi: block %d has %d sub-volumes, the first block %d.\n",
                   current_block, n, t.volumes);
        return 255;
    }
    const size_t v = static_cast<size_t>(i - 1);
    if (t.counted_block[v] != current_block) {
        t.counted_block[v] = current_block;
        t.nodes[v] += nodes;
        t.elements[v] += elements;
    }
    if (!last_block())
        return 0;
    const int result = write_document(s, i, n, t.elements[v], t.nodes[v]);
    if (s == Fparam.end_step && i == n) {
        filter_log_note("write_orviml_xmls_multi ONE TIME FREE\n");
        t = DocumentTotals();
    }
    return result;
}

}  // namespace

int write_orviml_xmls_multi(int s, int i, int n, int64_t elements, int64_t nodes)
{
    try {
        return accumulate_orviml_xmls_multi(s, i, n, elements, nodes);
    } catch (const std::bad_alloc&) {
        filter_log(0, "can not allocate memory(write_orviml_xmls_multi).\n");
        return 255;
    }
}

int write_orviml_value(int s, int i, int n, int64_t nodes, int64_t node_offset)
{
    if (plot3d() && number_of_blocks > 1)
        return write_orviml_value_multi(s, i, n, nodes, node_offset);
    return write_orviml_value_single(s, i, n, nodes, node_offset);
}

int write_orviml_value_single(int s, int i, int n, int64_t nodes, int64_t node_offset)
{
    const std::string path = out_path(value_base(s, i, n) + "_value.dat");
    FILE* fp = open_file(path, "wb");
    if (fp == nullptr)
        return 255;
    const bool ok = write_value_records(fp, path.c_str(), nodes, node_offset) == 0;
    return finish(fp, path, ok) ? 0 : 255;
}

int write_orviml_value_multi(int s, int i, int n, int64_t nodes, int64_t node_offset)
{
    int first = 0, count = 0;
    selected_kinds(&first, &count);
    const std::string base = out_path(value_base(s, i, n));
    std::vector<float> block(static_cast<size_t>(nodes > 0 ? nodes : 0));
    for (int k = first; k < first + count; k++) {
        const std::string tmp = base + strprintf("_value.%03d.tmp", k);
        FILE* fp = open_file(tmp, current_block == 0 ? "wb" : "ab");
        if (fp == nullptr)
            return 255;
        bool ok = true;
        if (nodes > 0) {
            gather_kind(block.data(), k, nodes, node_offset);
            ok = put(fp, block.data(), 4 * block.size(), tmp);
        }
        if (!finish(fp, tmp, ok))
            return 255;
    }
    if (!last_block())
        return 0;

    std::printf("\nConcatenating multi grid components...\n");
    const std::string path = base + "_value.dat";
    FILE* out = open_file(path, "wb");
    if (out == nullptr)
        return 255;
    bool ok = true;
    std::vector<char> chunk(1 << 16);
    for (int k = first; k < first + count && ok; k++) {
        const std::string tmp = base + strprintf("_value.%03d.tmp", k);
        FILE* in = open_file(tmp, "rb");
        if (in == nullptr) {
            ok = false;
            break;
        }
        size_t got;
        while (ok && (got = std::fread(chunk.data(), 1, chunk.size(), in)) > 0)
            ok = put(out, chunk.data(), got, path);
        if (std::ferror(in)) {
            filter_log(0, "can not read %s.\n", tmp.c_str());
            ok = false;
        }
        std::fclose(in);
        if (ok && std::remove(tmp.c_str()) != 0)
            filter_log(0, "warning: can not remove %s.\n", tmp.c_str());
    }
    return finish(out, path, ok) ? 0 : 255;
}

int write_orviml_xml(int i, int n, int64_t cells)
{
    const char* word = orviml_cell_type(m_element_type);
    switch (m_element_type) {
    case 2: word = "Triangle"; break;
    case 3: word = "Quadratic"; break;
    case 5: word = "Pyramid"; break;
    case 6: word = "Prism"; break;
    case 9: word = "Triangle2"; break;
    case 10: word = "Quadratic2"; break;
    case 11: word = "tetrahedra2"; break;
    case 14: word = "hexahedra2"; break;
    default: break;
    }
    const int veclen = Fparam.component < 0 ? m_ncomponents : 1;
    const std::string values = strprintf("%s_%05ld_%07d_%07d", Fparam.out_prefix,
                                         static_cast<long>(Fparam.start_step), i, n);
    const std::string path = out_path(geometry_base(i, n) + ".orviml");
    return write_text(path, document(word, m_nnodes, veclen, values, cells, geometry_base(i, n)));
}
