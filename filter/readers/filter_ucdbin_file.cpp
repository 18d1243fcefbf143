// The records every AVS UCD binary file starts with: the step header, the
// counts and the nodes, with the box and the numbering they give.
#include "filter/readers/filter_ucdbin_file.h"

#include "filter/filter_log.h"
#include "filter/filter_mesh.h"
#include "filter/filter_parallel.h"
#include "filter/filter_range.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace ucdbin {

// Stops at the first record that fails, so on false `h` may be partly filled. The keyword takes 7
// of its 8 zeroed bytes and stays terminated; the title can fill all 70 of its bytes and then has
// no terminator.
bool read_step_header(UcdFile& file, StepHeader& h)
{
    float version = 0, step_time = 0;
    if (!file.record(h.keyword, 7, "the keyword record") ||
        !file.record(&version, 4, "the version record") ||
        !file.record(h.title, 70, "the title record") ||
        !file.int_record(h.step_no, "the step_no record") ||
        !file.record(&step_time, 4, "the step_time record"))
        return false;
    // Only the two floats are swapped here: `int_record` already gives `step_no` in host order.
    to_host_order(&version, 1);
    to_host_order(&step_time, 1);
    h.version = version;
    h.step_time = step_time;
    return true;
}

bool read_count(UcdFile& file, int& count, const char* record, const char* name)
{
    if (!file.int_record(count, record))
        return false;
    if (count < 0) {
        filter_log(0, "%s : invalid %s %d.\n", file.path(), name, count);
        return false;
    }
    return true;
}

// Both layouts end as x, y, z triples in `coords`, which must hold 3 * `nnodes` floats.
bool read_nodes(UcdFile& file, int desc_type, int64_t nnodes, int* ids, float* coords)
{
    if (desc_type == 1) {
        // The final `true` hands the records out on the threads, so record i writes only `ids[i]`
        // and `coords[3 * i]` to `coords[3 * i + 2]`.
        if (!file.records(nnodes, 16, "the node records", [&](const unsigned char* p, int64_t i) {
                std::memcpy(ids + i, p, 4);
                std::memcpy(coords + 3 * i, p + 4, 12);
            }, true))
            return false;
    } else {
        if (!file.chunked_record(ids, nnodes, 4, "the node id record"))
            return false;
        static const char* const axes[3] = {"the node x record", "the node y record",
                                            "the node z record"};
        for (int axis = 0; axis < 3; ++axis) {
            if (!file.scattered_record(nnodes, 4, axes[axis],
                                       [&](const unsigned char* chunk, int64_t first, int64_t n) {
                                           // With `first` 1000 and axis 1, `to` is `coords +
                                           // 3001`, and i = 2 fills `coords[3007]`, the y of node
                                           // index 1002.
                                           float* to = coords + 3 * first + axis;
                                           for_each_index(0, n, [&](int64_t i) {
                                               std::memcpy(to + 3 * i, chunk + 4 * i, 4);
                                           });
                                       }))
                return false;
        }
    }
    // Both branches copy raw file bytes, so the swap happens once, after everything is read.
    to_host_order(ids, nnodes);
    to_host_order(coords, 3 * nnodes);
    return true;
}

bool compute_box(const char* path, const char* lead)
{
    // The callback gets a 0-based node index; the message shows it 1-based beside the id.
    if (!coordinate_box(m_coords, m_nnodes, path, min, max, [](int64_t node, char* text, int size) {
            std::snprintf(text, size_t(size), "node %" PRId64 " (id %d)", node + 1, m_ids[node]);
        }))
        return false;
    filter_log(1, "%smax -> %8.2f, %8.2f, %8.2f\n", lead, double(max[0]), double(max[1]),
               double(max[2]));
    filter_log(1, "%smin -> %8.2f, %8.2f, %8.2f\n", lead, double(min[0]), double(min[1]),
               double(min[2]));
    return true;
}

int64_t first_renumbered_node()
{
    const int64_t nodes = m_nnodes;
    const int* ids = m_ids;
    // INT64_MAX stands for "none found", also for an empty mesh. The min reduction keeps the
    // lowest position whatever the thread count: ids 1, 2, 5, 9 give 2.
    int64_t first = INT64_MAX;
#pragma omp parallel for schedule(static) num_threads(threads_for(nodes)) reduction(min : first)
    for (int64_t i = 0; i < nodes; ++i)
        if (int64_t(ids[i]) != i + 1 && i < first)
            first = i;
    return first == INT64_MAX ? -1 : first;
}

}  // namespace ucdbin
