// The ".pfi" index: header, count tables and sub-volume boxes first, under
// a ".tmp" name, then the per-step value ranges, after which the file is
// renamed to ".pfi". PLOT3D input gathers its blocks and writes in the
// last block's conversion.
#include "filter/filter_write.h"

#include "filter/filter_log.h"
#include "filter/filter_mesh.h"
#include "filter/filter_param.h"
#include "filter/filter_subvolume.h"
#include "filter/filter_write_common.h"

#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

using namespace filter_write;

namespace {

// Log lines gathered for one write: the same bytes as one message per line
// (each line led by the log's blank), without a write per line.
class LogLines {
public:
    void add(const std::string& line)
    {
        // filter_log puts the blank before the first line, so only later lines get one here:
        // adding "a\n" and then "b\n" holds "a\n b\n".
        if (!m_text.empty())
            m_text += ' ';
        m_text += line;
    }
    void flush()
    {
        // An empty buffer logs nothing. The text goes through "%s", so a percent sign in a line is
        // not taken as a format.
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
    // The order of these nine integers is the file's layout, so a reader depends on it. The sixth
    // is the number of selected kinds, not m_nkinds, and write_ranges later writes that many pairs
    // a step.
    const int header[9] = {nodes, elements, index_element_type(), file_type_code(),
                           static_cast<int>(Fparam.out_num), count,
                           static_cast<int>(Fparam.start_step), static_cast<int>(Fparam.end_step),
                           m_nvolumes};
    // Once one put fails, ok stays false and the later puts are skipped, but the log lines below
    // still come out.
    bool ok = true;
    for (int h : header)
        ok = ok && put_int(fp, h, path);
    LogLines box_lines;
    box_lines.add("all min-max\n");
    box_lines.add(corner_line(lo));
    box_lines.add(corner_line(hi));
    box_lines.flush();
    ok = ok && put_floats(fp, lo, 3, path) && put_floats(fp, hi, 3, path);
    // One buffer serves both count tables, so the node counts have to be written before the
    // element counts overwrite it.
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
        // Six floats a sub-volume: for v = 2 the minimum is at boxes[12] to boxes[14] and the
        // maximum at boxes[15] to boxes[17].
        const float* b = boxes + 6 * v;
        // The number logged is the leaf's index in m_tree, not the sub-volume number v that orders
        // the tables.
        lines.add(strprintf("min-max %04d:\n", static_cast<int>(first_leaf_index() + v)));
        lines.add(corner_line(b));
        lines.add(corner_line(b + 3));
        for (int q = 0; q < 6; q++)
            records[6 * v + q] = swapped(b[q]);
    }
    lines.flush();
    ok = ok && put(fp, records.data(), 4 * records.size(), path);
    // Having no kinds is only a warning: the index is still written and ok is left as it was.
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
        // Sub-volume v is the leaf at first_leaf_index() + v, so the leaves have to lie together
        // in m_tree in sub-volume order.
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
    // The ranges are stored step by step and, within a step, kind by kind, with nothing in the
    // file to mark where a step begins.
    for (int s = 0; s < m_nsteps; s++) {
        lines.add(strprintf("step:%i\n", s));
        for (int k = first; k < first + count; k++) {
            // The range arrays hold all m_nkinds kinds of a step, even when fewer are selected.
            // With 3 kinds, step 2 and kind 1 give entry 2 * 3 + 1 = 7. The widening comes before
            // the product so that it can not overflow an int.
            const int64_t r = int64_t(s) * m_nkinds + k;
            // The null arrays may be absent, and then zeros are logged. They go to the log only,
            // not to the index.
            lines.add(strprintf("flag :  %19d, data : %20.12f\n", mt_nullflag ? mt_nullflag[r] : 0,
                                double(mt_nulldata ? mt_nulldata[r] : 0.0f)));
            lines.add(strprintf("[%i] maxv : %20.12f, minv : %20.12f\n", static_cast<int>(r),
                                double(hi[r]), double(lo[r])));
            // The file takes the minimum first, though the log line above shows the maximum first.
            const float pair[2] = {lo[r], hi[r]};
            ok = ok && put_floats(fp, pair, 2, path);
        }
    }
    lines.flush();
    return ok;
}

// Needs the tables that write_pfi left in the ".tmp" file: append mode would create a missing file
// and fill it with ranges alone. Returns 0, or 255 on failure, in which case the ".pfi" name is
// not touched.
int append_ranges_and_publish(const float* lo, const float* hi)
{
    const std::string path = index_path();
    const std::string tmp = path + ".tmp";
    FILE* fp = open_file(tmp, "ab");
    if (fp == nullptr)
        return 255;
    // The rename waits for finish to succeed, so a short write does not reach the ".pfi" name.
    if (!finish(fp, tmp, write_ranges(fp, tmp, lo, hi)))
        return 255;
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        filter_log(0, "can not rename %s to %s.\n", tmp.c_str(), path.c_str());
        return 255;
    }
    return 0;
}

}  // namespace

// write_pfi_value makes the same plot3d() choice, so the two calls of a conversion take matching
// paths.
int write_pfi(const float lo[3], const float hi[3])
{
    return plot3d() ? write_pfi_multi(lo, hi) : write_pfi_single(lo, hi);
}

int write_pfi_single(const float lo[3], const float hi[3])
{
    // Opening with "wb" drops what an earlier run left under the ".tmp" name. The file keeps that
    // name here, as write_pfi_value_single still has to append the ranges.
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
    // Tells a fresh collection from one that already holds a block; the zero box below is
    // overwritten by the first block and never merged.
    bool started = false;
    // The first block's sub-volume count, which later blocks must match because counts and boxes
    // are merged index by index.
    int volumes = 0;
    int64_t nodes = 0;
    int64_t elements = 0;
    float lo[3] = {0, 0, 0};
    float hi[3] = {0, 0, 0};
    std::vector<unsigned int> node_counts;
    std::vector<unsigned int> element_counts;
    std::vector<float> boxes;  // per sub-volume: minimum x, y, z, maximum x, y, z
};
// Lives between calls, since one call brings one block, and is emptied after the last block.
BlockTotals g_pfi_blocks;

// The arrays are indexed like m_value_min, by step * m_nkinds + kind. An entry whose lo is above
// its hi is empty.
struct BlockRanges {
    bool started = false;
    int64_t entries = 0;
    std::vector<float> lo;
    std::vector<float> hi;
};
BlockRanges g_pfi_ranges;

// Logs the mismatch itself, so the caller only has to return its error code.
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
    // Block 0 starts over even if an unfinished run left totals behind. The blocks have to come in
    // order from 0, one call each, or the sums miss or repeat one.
    if (current_block == 0 || !t.started) {
        t = BlockTotals();
        t.started = true;
        t.volumes = m_nvolumes;
        for (int a = 0; a < 3; a++) {
            t.lo[a] = lo[a];
            t.hi[a] = hi[a];
        }
        // These are copies, so the totals do not depend on the mesh arrays, which describe the
        // current block only.
        t.node_counts.assign(m_nodes_per_subvolume, m_nodes_per_subvolume + m_nvolumes);
        t.element_counts.assign(m_elems_per_subvolume, m_elems_per_subvolume + m_nvolumes);
        t.boxes = leaf_boxes();
        t.nodes = m_nnodes;
        t.elements = m_nelements;
    } else {
        // Checked before anything is added, so a refused block leaves the totals as they were.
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
                // The box grows to the union of the blocks' boxes: a stored 0 to 1 merged with
                // -0.5 to 0.8 becomes -0.5 to 1.
                float& tlo = t.boxes[6 * v + a];
                float& thi = t.boxes[6 * v + 3 + a];
                tlo = boxes[6 * v + a] < tlo ? boxes[6 * v + a] : tlo;
                thi = boxes[6 * v + 3 + a] > thi ? boxes[6 * v + 3 + a] : thi;
            }
        }
    }

    // Runs for every block that gets this far; until the last one the ".tmp" file is just created
    // or emptied.
    FILE* fp = open_file(tmp, "wb");
    if (fp == nullptr)
        return 255;
    bool ok = true;
    if (last_block()) {
        ok = write_index_tables(fp, tmp, static_cast<int>(t.nodes), static_cast<int>(t.elements), t.lo,
                                t.hi, t.node_counts.data(), t.element_counts.data(), t.boxes.data());
        filter_log_note("write_pfi_multi ONE TIME FREE\n");
        // Comes after the tables are written from t, and also when that write failed, so another
        // attempt has to begin at block 0.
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
        // A failed allocation becomes the same 255 as a file error and does not leave as an
        // exception.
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
    // Steps times kinds, for all kinds and not just the selected ones, because write_ranges picks
    // those out later.
    const int64_t entries = int64_t(m_nsteps) * m_nkinds;
    if (current_block == 0 || !r.started) {
        r = BlockRanges();
        r.started = true;
        r.entries = entries;
        r.lo.assign(m_value_min, m_value_min + entries);
        r.hi.assign(m_value_max, m_value_max + entries);
    } else {
        // The merge below walks both arrays by one index, so a block with other steps or kinds can
        // not be combined.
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
            // An empty entry is replaced whole: stored 1 to -1, then 2 to 5, gives 2 to 5, and a
            // further 3 to 7 gives 2 to 7.
            if (r.lo[e] > r.hi[e]) {
                r.lo[e] = m_value_min[e];
                r.hi[e] = m_value_max[e];
                continue;
            }
            r.lo[e] = m_value_min[e] < r.lo[e] ? m_value_min[e] : r.lo[e];
            r.hi[e] = m_value_max[e] > r.hi[e] ? m_value_max[e] : r.hi[e];
        }
    }
    // Earlier blocks only gather; nothing is appended until the last one.
    if (!last_block())
        return 0;
    filter_log_note("Write_pfi_value %s.\n", index_path().c_str());
    const int result = append_ranges_and_publish(r.lo.data(), r.hi.data());
    filter_log_note("write_pfi_value_multi ONE TIME FREE\n");
    // The append reads r's arrays, so they are released only after its result is held.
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
