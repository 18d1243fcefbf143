// The space the output takes, from the counts of the sub-volumes: the sizes
// the writers give every file, each rounded up to whole blocks of the file
// system, and the files of the same names already in the output directory,
// found by one pass over the directory.
#include "filter/filter_write.h"

#include "filter/filter_mesh.h"
#include "filter/filter_param.h"
#include "filter/filter_ranks.h"
#include "filter/filter_subvolume.h"
#include "filter/filter_write_common.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace filter_write;

namespace {

struct Tally {
    uint64_t block;
    uint64_t bytes = 0;
    uint64_t rounded(uint64_t size) const { return (size + block - 1) / block * block; }
    void file(uint64_t size, uint64_t copies = 1) { bytes += copies * rounded(size); }
};

int digits(int64_t value)
{
    int n = 1;
    for (; value >= 10; value /= 10)
        n++;
    return n;
}

uint64_t nodes(int v)
{
    return m_nodes_per_subvolume[v];
}

// Coordinates and connections of a sub-volume with nodes: nothing without.
uint64_t geometry_bytes(int v)
{
    return nodes(v) > 0 ? 12 * nodes(v) + 4 * uint64_t(m_conns_per_subvolume[v]) : 0;
}

// The nodes each sub-volume holds over the PLOT3D blocks so far: the last
// block writes every step's value array of all of them.
std::vector<uint64_t> g_block_nodes;

void documents_and_arrays(Tally& t, uint64_t kinds, uint64_t steps)
{
    const int n = m_nvolumes;
    const int s0 = int(Fparam.start_step), s1 = int(Fparam.end_step);
    // A document differs between sub-volumes in its two counts only; the
    // widest step and sub-volume numbers bound the rest.
    size_t base = 0;
    for (int s : {s0, s1})
        for (int i : {1, n})
            base = std::max(base, document_bytes(s, i, n, 0, 0));
    const bool blocks = plot3d() && number_of_blocks > 1;
    if (blocks && current_block == 0)
        g_block_nodes.assign(size_t(n), 0);
    for (int v = 0; v < n; v++) {
        t.file(nodes(v) > 0 ? 12 * nodes(v) : 0);
        t.file(nodes(v) > 0 ? 4 * uint64_t(m_conns_per_subvolume[v]) : 0);
        if (!blocks) {
            t.file(base - 2 + digits(nodes(v)) + digits(m_elems_per_subvolume[v]), steps);
            t.file(4 * kinds * nodes(v), steps);
            continue;
        }
        // Each block appends to one temporary per kind; the last joins them
        // into the value arrays and counts all blocks into the documents.
        if (size_t(v) < g_block_nodes.size())
            g_block_nodes[size_t(v)] += nodes(v);
        t.file(4 * nodes(v), kinds * steps);
        if (last_block()) {
            const uint64_t all = size_t(v) < g_block_nodes.size() ? g_block_nodes[size_t(v)] : nodes(v);
            t.file(base + 2 * 19, steps);
            t.file(4 * kinds * all, steps);
        }
    }
}

void grouped_files(Tally& t, uint64_t kinds, uint64_t steps)
{
    const bool pieces = mpidiv_s > 1;
    uint64_t largest_piece = 0;
    for (int64_t g = 0; g < Fparam.out_num; g++) {
        uint64_t geometry = 8, values = 0;
        for (int v = m_vol_sta[g]; v <= m_vol_end[g]; v++) {
            geometry += geometry_bytes(v);
            values += 4 * kinds * nodes(v);
        }
        if (!pieces) {
            t.file(geometry + steps * values);
            continue;
        }
        // The geometry and one piece per step until the pieces are joined;
        // the joined file never takes more than they did.
        t.file(geometry);
        t.file(values, steps);
        largest_piece = std::max(largest_piece, t.rounded(values));
    }
    // While joining, a piece and its copy exist at once, on every process.
    t.bytes += uint64_t(std::max(numpe_f, 1)) * largest_piece;
}

void step_files(Tally& t, uint64_t kinds, uint64_t steps)
{
    uint64_t all_nodes = 0, connections = 0;
    for (int v = 0; v < m_nvolumes; v++) {
        if (nodes(v) == 0)
            continue;
        all_nodes += nodes(v);
        connections += m_conns_per_subvolume[v];
    }
    t.file(12 * all_nodes);
    t.file(4 * connections);
    t.file(4 * kinds * all_nodes, steps);
}

// Reads a number of `name` at `at` (digits after an optional '-').
bool take_number(const std::string& name, size_t& at, long& value)
{
    const char* begin = name.c_str() + at;
    char* end = nullptr;
    if (!(*begin == '-' || (*begin >= '0' && *begin <= '9')))
        return false;
    value = std::strtol(begin, &end, 10);
    if (end == begin)
        return false;
    at += size_t(end - begin);
    return true;
}

bool converted_step(long s)
{
    return s >= Fparam.start_step && s <= Fparam.end_step;
}

// True when the writers of this conversion give a file the name `name`:
// each candidate's numbers are read, checked against the conversion's
// counts and written again as the writers write them.
bool output_name(const std::string& name)
{
    const std::string prefix = Fparam.out_prefix;
    if (name == prefix + ".pfi" || name == prefix + ".pfi.tmp")
        return true;
    if (name.compare(0, prefix.size() + 1, prefix + "_") != 0)
        return false;
    std::vector<long> numbers;
    size_t at = prefix.size() + 1;
    for (long value = 0; numbers.size() < 3 && take_number(name, at, value);) {
        numbers.push_back(value);
        if (at + 1 < name.size() && name[at] == '_' &&
            (name[at + 1] == '-' || (name[at + 1] >= '0' && name[at + 1] <= '9')))
            at++;
        else
            break;
    }
    const long n = m_nvolumes;
    const char* p = Fparam.out_prefix;
    switch (Fparam.file_type) {
    case 0:
        if (numbers.size() == 2 && numbers[0] >= 1 && numbers[0] <= n && numbers[1] == n)
            return name == strprintf("%s_%07d_%07d_coord.dat", p, int(numbers[0]), int(n)) ||
                   name == strprintf("%s_%07d_%07d_connect.dat", p, int(numbers[0]), int(n));
        if (numbers.size() == 3 && converted_step(numbers[0]) && numbers[1] >= 1 && numbers[1] <= n &&
            numbers[2] == n) {
            const std::string base = strprintf("%s_%05d_%07d_%07d", p, int(numbers[0]), int(numbers[1]), int(n));
            if (name == base + ".orviml" || name == base + "_value.dat")
                return true;
            for (int k = 0; k < m_nkinds; k++)
                if (name == base + strprintf("_value.%03d.tmp", k))
                    return true;
        }
        return false;
    case 1: {
        if (numbers.size() != 2 || numbers[0] < 1 || numbers[0] > Fparam.out_num || numbers[1] != Fparam.out_num)
            return false;
        const std::string base = strprintf("%s_%07d_%07ld", p, int(numbers[0]), long(Fparam.out_num));
        if (name == base + ".dat" || name == base + ".tmp0")
            return true;
        size_t after = base.size() + 1;
        long step = 0;
        return name.compare(0, after, base + "-") == 0 && take_number(name, after, step) &&
               converted_step(step) && name == base + strprintf("-%05d.tmp1", int(step));
    }
    default:
        if (numbers.empty())
            return name == prefix + "_coord.dat" || name == prefix + "_connect.dat";
        return numbers.size() == 1 && converted_step(numbers[0]) &&
               name == strprintf("%s_%05d_value.dat", p, int(numbers[0]));
    }
}

// The bytes that the regular files of this conversion's names in
// `out_dir` take now.
uint64_t replaced_bytes()
{
    DIR* dir = ::opendir(Fparam.out_dir);
    if (dir == nullptr)
        return 0;
    uint64_t bytes = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!output_name(name))
            continue;
        struct stat info;
        if (::stat(out_path(name).c_str(), &info) == 0 && S_ISREG(info.st_mode))
            bytes += uint64_t(info.st_blocks) * 512;
    }
    ::closedir(dir);
    return bytes;
}

}  // namespace

OutputSpace output_space(uint64_t block)
{
    Tally t{block > 0 ? block : 4096};
    int first = 0, count = 0;
    selected_kinds(&first, &count);
    const uint64_t kinds = uint64_t(count > 0 ? count : 0);
    const uint64_t steps = uint64_t(m_nsteps > 0 ? m_nsteps : 0);
    t.file(60 + 32 * uint64_t(m_nvolumes) + 8 * kinds * steps);
    switch (Fparam.file_type) {
    case 0:
        documents_and_arrays(t, kinds, steps);
        break;
    case 1:
        grouped_files(t, kinds, steps);
        break;
    default:
        step_files(t, kinds, steps);
        break;
    }
    OutputSpace space;
    space.needed = t.bytes + t.bytes / 512;
    // A later PLOT3D block appends to the files of the first.
    space.replaced = current_block == 0 ? replaced_bytes() : 0;
    return space;
}

namespace {

// Files of known first parts `known` (one per sub-volume) to which
// `extra` bytes go, spread in a way not known yet: each file takes at
// least its rounded first part, and what the rounding left free takes
// that much of `extra` before any more is needed.
uint64_t at_least(const Tally& t, const std::vector<uint64_t>& known, uint64_t extra)
{
    uint64_t rounded = 0, slack = 0;
    for (uint64_t bytes : known) {
        rounded += t.rounded(bytes);
        slack += t.rounded(bytes) - bytes;
    }
    return rounded + (extra > slack ? extra - slack : 0);
}

}  // namespace

uint64_t output_space_all_blocks(uint64_t block, const std::vector<BlockSize>& later)
{
    const Tally t{block > 0 ? block : 4096};
    int first = 0, count = 0;
    selected_kinds(&first, &count);
    const uint64_t kinds = uint64_t(count > 0 ? count : 0);
    const uint64_t steps = uint64_t(m_nsteps > 0 ? m_nsteps : 0);
    // The points (of blocks with cells) and cells of the blocks after this
    // one: of those before the last, and of all.
    uint64_t points_before = 0, cells_before = 0, points = 0, cells = 0;
    for (size_t b = 0; b < later.size(); b++) {
        const uint64_t c = uint64_t(std::max<int64_t>(later[b].cells, 0));
        const uint64_t p = c > 0 ? uint64_t(std::max<int64_t>(later[b].points, 0)) : 0;
        points += p;
        cells += c;
        if (b + 1 < later.size()) {
            points_before += p;
            cells_before += c;
        }
    }
    const int n = m_nvolumes;
    const size_t volumes = size_t(n > 0 ? n : 0);
    std::vector<uint64_t> coords(volumes), conns(volumes), kind(volumes), array(volumes);
    for (int v = 0; v < n; v++) {
        coords[size_t(v)] = 12 * nodes(v);
        conns[size_t(v)] = nodes(v) > 0 ? 4 * uint64_t(m_conns_per_subvolume[v]) : 0;
        kind[size_t(v)] = 4 * nodes(v);
        array[size_t(v)] = 4 * kinds * nodes(v);
    }
    // Before the last block: the geometry and one value temporary per step,
    // sub-volume and kind.
    const uint64_t before = at_least(t, coords, 12 * points_before) + at_least(t, conns, 32 * cells_before) +
                            steps * kinds * at_least(t, kind, 4 * points_before);
    // The result: the geometry, the documents and the value arrays.
    size_t base = SIZE_MAX;
    for (int s : {int(Fparam.start_step), int(Fparam.end_step)})
        for (int i : {1, n})
            base = std::min(base, document_bytes(s, i, n, 0, 0));
    uint64_t documents = 0;
    for (int v = 0; v < n; v++)
        documents += t.rounded(base - 2 + digits(nodes(v)) + digits(m_elems_per_subvolume[v]));
    const uint64_t after = at_least(t, coords, 12 * points) + at_least(t, conns, 32 * cells) +
                           steps * documents + steps * at_least(t, array, 4 * kinds * points);
    return std::max(before, after);
}
