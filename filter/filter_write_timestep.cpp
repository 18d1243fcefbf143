// The time-step files (file type 2): "_coord.dat" and "_connect.dat" of all
// sub-volumes and one "_%05d_value.dat" per step, each sub-volume at its
// prefix-sum offset, written together by the processes that share them.
#include "filter/filter_write.h"

#include "filter/filter_byteorder.h"
#include "filter/filter_comm.h"
#include "filter/filter_log.h"
#include "filter/filter_mesh.h"
#include "filter/filter_parallel.h"
#include "filter/filter_param.h"
#include "filter/filter_ranks.h"
#include "filter/filter_subvolume.h"
#include "filter/filter_write_common.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <vector>

using namespace filter_write;

// Turns the counts into the sums of what precedes each sub-volume, from which the file positions
// are computed. The global arrays are replaced only once the three new ones exist, so a failed
// allocation leaves the old sums in place.
int set_accumulate()
{
    int64_t* arrays[3] = {nullptr, nullptr, nullptr};
    for (int64_t*& a : arrays) {
        a = static_cast<int64_t*>(std::malloc(sizeof(int64_t) * static_cast<size_t>(m_nvolumes)));
        if (a == nullptr) {
            filter_log(0, "can not allocate memory(m_nodes_accumulate).\n");
            // Entries not yet allocated are still null, which free() accepts.
            for (int64_t* b : arrays)
                std::free(b);
            return 255;
        }
    }
    // The counts are 32-bit but their sums are kept in 64 bits, as the total over the sub-volumes
    // may exceed 32.
    int64_t sums[3] = {0, 0, 0};
    for (int v = 0; v < m_nvolumes; v++) {
        const unsigned int counts[3] = {m_elems_per_subvolume[v], m_nodes_per_subvolume[v],
                                        m_conns_per_subvolume[v]};
        for (int q = 0; q < 3; q++) {
            // Stored before adding, so a sub-volume's own count is left out: counts 10, 20, 5 give
            // 0, 10, 30.
            arrays[q][v] = sums[q];
            sums[q] += counts[q];
        }
    }
    // The globals own malloc'ed memory, so the earlier arrays are freed before the new ones take
    // their place.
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

// Writes the units [first, last) of a shared file, unit u at `at(u)`
// bytes, by put(offset, data, bytes): runs of units that follow one another
// in the file go in pieces of about `kWritePiece`, on the threads when the
// file takes writes from several at once.
template <typename At, typename Put>
bool put_runs(int64_t first, int64_t last, const char* data, const int64_t* start, bool concurrent,
              At&& at, Put&& put)
{
    // `data` points into the batch's buffer, which must stay unchanged until the pieces are
    // written.
    struct Piece {
        int64_t offset;
        const char* data;
        int64_t bytes;
    };
    std::vector<Piece> pieces;
    for (int64_t u = first; u < last;) {
        int64_t end = u + 1;
        // `start` is indexed from the batch's first unit, while `at` takes the unit's full index.
        // A unit joins the run when its file position equals the run's start plus the bytes
        // gathered so far: after 144 bytes from position 0, the next must be at 144.
        while (end < last && at(end) == at(u) + (start[end - first] - start[u - first]))
            end++;
        const int64_t bytes = start[end - first] - start[u - first];
        // The last piece of a run takes what remains, and a run of no bytes yields no piece.
        for (int64_t done = 0; done < bytes; done += kWritePiece)
            pieces.push_back(Piece{at(u) + done, data + start[u - first] + done, std::min(kWritePiece, bytes - done)});
        u = end;
    }
    const int64_t n = static_cast<int64_t>(pieces.size());
    bool ok = true;
    // One after the other, the writing stops at the first piece that fails.
    if (!concurrent) {
        for (int64_t q = 0; q < n && ok; q++)
            ok = put(pieces[q].offset, pieces[q].data, pieces[q].bytes);
        return ok;
    }
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads_for(start[last - first] / 4)) reduction(&& : ok)
    // put() stands before `&& ok`, so a thread still writes its remaining pieces after a failure.
    // The reduction then combines the threads' results into one.
    for (int64_t q = 0; q < n; q++)
        ok = put(pieces[q].offset, pieces[q].data, pieces[q].bytes) && ok;
    return ok;
}

// Writes the units [first, last) of a batch to the shared `file` as words
// of `Word` (float or int), unit u at `at(u)` bytes.
template <typename Word, typename At>
bool put_shared(FilterSharedFile* file, int64_t first, int64_t last, const char* data, const int64_t* start,
                At&& at)
{
    return put_runs(first, last, data, start, filter_file_concurrent(file), at,
                    [&](int64_t offset, const char* p, int64_t bytes) {
                        // Both word types have 4 bytes, so bytes / 4 is the number of words handed
                        // to the write.
                        if constexpr (std::is_same_v<Word, int>)
                            return filter_file_write_ints(file, offset, reinterpret_cast<const int*>(p), bytes / 4) == 0;
                        else
                            return filter_file_write_floats(file, offset, reinterpret_cast<const float*>(p),
                                                            bytes / 4) == 0;
                    });
}

// Opens the shared file `path` anew over `comm`: its first process
// (`first`) removes the earlier file (see remove_for_rewrite) before all
// of them open it.
FilterSharedFile* open_shared_anew(const std::string& path, int comm, bool first)
{
    if (first)
        remove_for_rewrite(path);
    // Without the barrier another process could open the earlier file before it is removed and
    // write into that one. The processes of `comm` must therefore all come through here.
    filter_barrier(comm);
    return filter_file_open(path.c_str(), comm);
}

}  // namespace

int write_timestep_geom()
{
    return write_timestep_geom(all_volumes());
}

// `volumes` are the sub-volumes this process writes. The opens wait on the processes of
// FILTER_COMM_FILTER, so a process with an empty list must make the call too.
int write_timestep_geom(const std::vector<int>& volumes)
{
    // Sums that exist are used as they are, so they must match the current counts; after a change
    // of the counts set_accumulate() has to run again.
    if (m_nodes_accumulate == nullptr && set_accumulate() != 0)
        return 255;
    if (!ensure_offsets()) {
        filter_log(0, "set_geom error.\n");
        return 255;
    }
    const std::string coord_path = out_path(std::string(Fparam.out_prefix) + "_coord.dat");
    const std::string connect_path = out_path(std::string(Fparam.out_prefix) + "_connect.dat");
    FilterSharedFile* coords = open_shared_anew(coord_path, FILTER_COMM_FILTER, mype_f == 0);
    if (coords == nullptr)
        return 255;
    FilterSharedFile* conns = open_shared_anew(connect_path, FILTER_COMM_FILTER, mype_f == 0);
    if (conns == nullptr) {
        // The coordinate file is already open at this point and would otherwise stay so.
        filter_file_close(coords);
        return 255;
    }
    std::vector<Unit> units;
    // Units without nodes are left out here, so neither pass has to deal with them.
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
            // A node takes three floats, 12 bytes: with 30 nodes in the sub-volumes before it, a
            // unit starts at byte 360.
            return put_shared<float>(coords, first, last, data, start,
                                     [&](int64_t i) { return 12 * m_nodes_accumulate[units[i].volume]; });
        });
    // The connections are skipped when the coordinates failed, but both files are still closed
    // below.
    ok = ok && batches.run(
        n, [&](int64_t i) { return 4 * int64_t(m_conns_per_subvolume[units[i].volume]); },
        [&](int64_t i, char* out) {
            const Unit& u = units[i];
            if (!local_connections(u.volume, u.node_offset, u.element_offset, block_offset(u.volume),
                                   reinterpret_cast<int*>(out)))
                return false;
            // The count moves on only after block_offset() was taken for this unit's connections,
            // so that the next PLOT3D block numbers its nodes after these.
            if (plot3d() && offset_values != nullptr)
                offset_values[u.volume] += nodes_of(u);
            return true;
        },
        [&](int64_t first, int64_t last, const char* data, const int64_t* start) {
            return put_shared<int>(conns, first, last, data, start,
                                   [&](int64_t i) { return 4 * m_conns_accumulate[units[i].volume]; });
        });
    // The close stands on the left of `&&` so that it runs even when `ok` is already false. A
    // failed close also makes the result 255.
    ok = filter_file_close(coords) == 0 && ok;
    return filter_file_close(conns) == 0 && ok ? 0 : 255;
}

int write_timestep_value(int step)
{
    return write_timestep_value(step, all_volumes());
}

// Here the file is shared over FILTER_COMM_VOLM, not the communicator of the geometry, so process
// 0 of that one removes the old file and its processes must call together for the same step.
int write_timestep_value(int step, const std::vector<int>& volumes)
{
    if (m_nodes_accumulate == nullptr && set_accumulate() != 0)
        return 255;
    const std::string path = out_path(strprintf("%s_%05d_value.dat", Fparam.out_prefix, step));
    FilterSharedFile* file = open_shared_anew(path, FILTER_COMM_VOLM, mype_v == 0);
    if (file == nullptr)
        return 255;
    int first = 0, count = 0;
    // `count` sets both the size of a unit and its place in the file, so the processes sharing the
    // file must have the same selection.
    selected_kinds(&first, &count);
    std::vector<Unit> units;
    for (const Unit& u : volume_units(volumes))
        if (nodes_of(u) > 0)
            units.push_back(u);
    Batches batches;
    const bool ok = batches.run(
        static_cast<int64_t>(units.size()), [&](int64_t i) { return 4 * int64_t(count) * nodes_of(units[i]); },
        [&](int64_t i, char* out) {
            // Within a unit the selected kinds follow one another as whole blocks, so the file is
            // ordered by sub-volume first and by kind inside it.
            gather_values(reinterpret_cast<float*>(out), first, count, nodes_of(units[i]), units[i].node_offset);
            return true;
        },
        [&](int64_t a, int64_t b, const char* data, const int64_t* start) {
            return put_shared<float>(file, a, b, data, start, [&](int64_t i) {
                // With 2 kinds selected and 30 nodes in the sub-volumes before it, a unit starts
                // at byte 4 * 2 * 30 = 240.
                return 4 * int64_t(count) * m_nodes_accumulate[units[i].volume];
            });
        });
    return filter_file_close(file) == 0 && ok ? 0 : 255;
}
