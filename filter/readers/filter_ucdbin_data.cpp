// The component values of every step of an AVS UCD binary file: the node
// and element sections in each of the four layouts, the element values
// averaged onto the nodes, and the step's row of the value ranges.
#include "filter/readers/filter_ucdbin.h"

#include "filter/filter_log.h"
#include "filter/filter_mesh.h"
#include "filter/filter_parallel.h"
#include "filter/filter_param.h"
#include "filter/filter_range.h"
#include "filter/readers/filter_reader_common.h"
#include "filter/readers/filter_ucdbin_file.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

using namespace ucdbin;

// ---------------------------------------------------------------------------
// Step data

namespace {

/// Where a section's values go: row r, kind k (0-based in the section) at
/// values[r * stride + k].
struct SectionTarget {
    const char* section;
    int64_t rows;
    float* values;
    int64_t stride;
};

/// Element positions by element id, the first element of an id winning.
class ElementPositions {
public:
    /// Builds the table on first use; false when it cannot be allocated.
    bool build()
    {
        if (m_built)
            return true;
        try {
            m_positions.reserve(size_t(m_nelements));
            for (int64_t e = 0; e < m_nelements; ++e)
                m_positions.emplace(m_elementids[e], e);
        } catch (const std::bad_alloc&) {
            filter_log(0, "can not allocate memory(values).\n");
            return false;
        }
        m_built = true;
        return true;
    }
    /// The 0-based position of the first element with `id`, or -1.
    int64_t operator()(int id) const
    {
        const auto it = m_positions.find(id);
        return it == m_positions.end() ? -1 : it->second;
    }

private:
    std::unordered_map<int, int64_t> m_positions;
    bool m_built = false;
};

/// Sparse element ids to their 0-based positions (-1 for an id that no
/// element has); each thread maps its own slice of the list.
void read_ucdbin_data_omp_map_element_ids(const int* ids, int64_t count,
                                          const ElementPositions& positions, int64_t* rows)
{
#pragma omp parallel for schedule(static)
    for (int64_t j = 0; j < count; ++j)
        rows[j] = positions(ids[j]);
}

/// Reads a section's data in the layout of its data type into `target`.
/// Sparse numbers that name no node (element) are skipped and counted in
/// `skipped`.
bool read_section_data(UcdFile& file, const SectionHeaders& h, const SectionTarget& target,
                       ElementPositions* elements, int64_t& skipped)
{
    const std::string what = std::string("the ") + target.section + " component";
    const int64_t kinds = h.kinds;
    const int64_t rows = target.rows;
    float* const values = target.values;
    const int64_t stride = target.stride;
    const auto position = [&](int number) -> int64_t {
        if (elements)
            return (*elements)(number);
        return number >= 1 && number <= rows ? int64_t(number) - 1 : -1;
    };
    const auto set_null = [&](int64_t kind, float null) {
        for (int64_t r = 0; r < rows; ++r)
            values[r * stride + kind] = null;
    };

    switch (h.datatype) {
    case 1:
        if (kinds == 0)
            return file.skip(rows, 0, (what + " value records").c_str());
        return file.records(rows, 4 * kinds, (what + " value records").c_str(),
                            [&](const unsigned char* p, int64_t r) {
                                float* row = values + r * stride;
                                std::memcpy(row, p, size_t(4 * kinds));
                                to_host_order(row, kinds);
                            }, true);
    case 2:
        // One record per kind: the kinds' chunks together, each row once.
        return file.column_records(kinds, rows, (what + " value records").c_str(),
                                   [&](const unsigned char* chunk, int64_t first, int64_t n) {
                                       for_each_index(0, n, [&](int64_t i) {
                                           float* row = values + (first + i) * stride;
                                           for (int64_t k = 0; k < kinds; ++k)
                                               std::memcpy(row + k, chunk + 4 * (k * n + i), 4);
                                           to_host_order(row, kinds);
                                       });
                                   });
    default:
        break;
    }

    if (elements && !elements->build())
        return false;
    int64_t first_kind = 0;
    for (int c = 0; c < h.count; ++c) {
        const int64_t veclen = h.veclens[c];
        int count = 0;
        if (!read_count(file, count, (what + " sparse count record").c_str(), "sparse count"))
            return false;
        for (int64_t k = first_kind; k < first_kind + veclen; ++k)
            set_null(k, h.nulls[c]);
        if (h.datatype == 3) {
            if (!file.records(count, 4 + 4 * veclen, (what + " sparse records").c_str(),
                              [&](const unsigned char* p, int64_t) {
                                  const int64_t r = position(int_at(p));
                                  if (r < 0) {
                                      ++skipped;
                                      return;
                                  }
                                  if (veclen == 0)
                                      return;
                                  float* row = values + r * stride + first_kind;
                                  std::memcpy(row, p + 4, size_t(4 * veclen));
                                  to_host_order(row, veclen);
                              }))
                return false;
        } else {
            const std::string numbers_record = what + " sparse number record";
            if (!file.fits(1, 4 * int64_t(count), numbers_record.c_str()))
                return false;
            std::vector<int> numbers;
            std::vector<int64_t> where;
            try {
                numbers.resize(size_t(count));
                where.resize(size_t(count));
            } catch (const std::bad_alloc&) {
                filter_log(0, "can not allocate memory(values).\n");
                return false;
            }
            if (!file.chunked_record(numbers.data(), count, 4, numbers_record.c_str()))
                return false;
            to_host_order(numbers.data(), count);
            if (elements) {
                read_ucdbin_data_omp_map_element_ids(numbers.data(), count, *elements,
                                                     where.data());
            } else {
                for (int64_t j = 0; j < count; ++j)
                    where[j] = position(numbers[j]);
            }
            skipped += std::count(where.begin(), where.end(), int64_t(-1));
            for (int64_t k = first_kind; k < first_kind + veclen; ++k) {
                if (!file.scattered_record(
                        count, 4, (what + " sparse value records").c_str(),
                        [&](const unsigned char* chunk, int64_t first, int64_t n) {
                            for (int64_t i = 0; i < n; ++i) {
                                const int64_t r = where[first + i];
                                if (r < 0)
                                    continue;
                                float* to = values + r * stride + k;
                                std::memcpy(to, chunk + 4 * i, 4);
                                to_host_order(to, 1);
                            }
                        }))
                    return false;
            }
        }
        first_kind += veclen;
    }
    return true;
}

/// A later step's section must match the first step's: the arrays are
/// sized by it.
bool same_as_first(const char* path, const char* what, int64_t value, int64_t first)
{
    if (value == first)
        return true;
    filter_log(0, "%s : %s %" PRId64 " differs from %" PRId64 " of the first step.\n", path,
               what, value, first);
    return false;
}

/// Reads a section's count and, when it is not 0, its headers, the count
/// and the vector lengths checked against the first step's.
bool read_checked_headers(UcdFile& file, const char* section, const char* table,
                          int first_component, int model_count, int& count, SectionHeaders& h)
{
    const bool elements = std::strcmp(section, "element") == 0;
    const std::string what = std::string("the ") + section + " component count record";
    if (!read_count(file, count, what.c_str(),
                    elements ? "element component count" : "node component count"))
        return false;
    if (count == 0)
        return true;
    const std::string counted = std::string(section) + " component count";
    if (!same_as_first(file.path(), counted.c_str(), count, model_count) ||
        !read_section_headers(file, section, table, count, h))
        return false;
    for (int c = 0; c < count; ++c) {
        const std::string veclen = std::string("veclen of ") + section + " component " +
                                   std::to_string(c);
        if (!same_as_first(file.path(), veclen.c_str(), h.veclens[c],
                           m_veclens[first_component + c]))
            return false;
    }
    return true;
}

/// Reads a section's count, headers and data: the headers replace the
/// component tables from `first_component` and `first_kind` on. A count of
/// 0 leaves the section's kinds as they were.
bool read_step_section(UcdFile& file, const char* section, int first_component, int first_kind,
                       int model_count, const SectionTarget& target, ElementPositions* elements,
                       const char* table, int& count, bool log_names)
{
    SectionHeaders h;
    if (!read_checked_headers(file, section, table, first_component, model_count, count, h))
        return false;
    filter_log(1, "|||+ ncomponents       : %10d\n", count);
    if (elements) {
        filter_log(1, "|||+ m_nelements       : %10d\n", int(m_nelements));
        filter_log(1, "|||+ m_nelemkinds      : %10d\n", m_nelemkinds);
    } else {
        filter_log(1, "|||+ m_nnodes          : %10d\n", int(m_nnodes));
        filter_log(1, "|||+ m_nnodekinds      : %10d\n", m_nnodekinds);
    }
    if (count == 0)
        return true;
    filter_log(1, "|||+ datatype          : %10d\n", h.datatype);
    store_headers(h, first_component, first_kind);
    if (log_names && h.datatype == 1) {
        for (int c = 0; c < count; ++c) {
            char name[17];
            SectionHeaders::text(h.names, c, name);
            filter_log(1, "||||  component_name    : %s\n", name);
        }
    }
    int64_t skipped = 0;
    if (!read_section_data(file, h, target, elements, skipped))
        return false;
    if (skipped > 0)
        filter_log(1, "%s : %" PRId64 " sparse %s numbers name no %s and were skipped.\n",
                   file.path(), skipped, section, section);
    return true;
}

/// What the model holds of a component section (0 node, 1 element) over
/// the steps this process has read since it started over (`pre_step` -1):
/// the values and headers of step `held` (`kNoStep` for none), which are
/// what reading every step up to `known` in order leaves.
struct HeldSection {
    int64_t held;
    int64_t known;
};
constexpr int64_t kNoStep = INT64_MIN;
HeldSection g_held[2] = {{kNoStep, kNoStep}, {kNoStep, kNoStep}};

/// Element values (E rows of `m_nelemkinds`) averaged onto the nodes through
/// the node-to-element lists: every occurrence of a node in an element
/// counts, a flagged kind's null value is left out, and a node without
/// values gets the kind's null value.
void average_onto_nodes(const float* element_values)
{
    const int kinds = m_nelemkinds;
    const int offset = m_nnodekinds;
    const int64_t nodes = m_nnodes, elements = m_nelements, entries = m_connectsize;
    const int* first = m_elem_in_node_addr;
    const int* length = m_elem_in_node;
    const int* list = m_elem_in_node_array;
    const int* flags = m_nullflags + offset;
    const float* nulls = m_nulldatas + offset;
    float* const values = m_values;
    const int64_t stride = m_nkinds;
    // Each node gathers its own sum in its list's order, so the threads
    // change no bit. The element rows are read at random: the row a few
    // list entries ahead is fetched early.
    constexpr int64_t ahead = 16;
#pragma omp parallel num_threads(threads_for(nodes))
    {
        std::vector<double> sums(size_t(std::max(kinds, 1)));
        std::vector<int64_t> counts(size_t(std::max(kinds, 1)));
#pragma omp for schedule(static)
        for (int64_t i = 0; i < nodes; ++i) {
            std::fill(sums.begin(), sums.end(), 0.0);
            std::fill(counts.begin(), counts.end(), 0);
            const int64_t begin = first[i];
            const int64_t end = begin + length[i];
            for (int64_t j = begin; j < end; ++j) {
                if (j + ahead < entries) {
                    const int64_t later = list[j + ahead];
                    if (later >= 1 && later <= elements)
                        __builtin_prefetch(element_values + (later - 1) * kinds);
                }
                const int64_t e = list[j];
                if (e < 1 || e > elements)
                    continue;
                const float* v = element_values + (e - 1) * kinds;
                for (int k = 0; k < kinds; ++k) {
                    if (flags[k] && v[k] == nulls[k])
                        continue;
                    sums[k] += double(v[k]);
                    counts[k] += 1;
                }
            }
            float* row = values + i * stride + offset;
            for (int k = 0; k < kinds; ++k)
                row[k] = counts[k] ? float(sums[k] / double(counts[k])) : nulls[k];
        }
    }
}

/// The work array of a step's element values, averaged onto the nodes once
/// read; false, logged, when it cannot be allocated.
bool element_work_array(std::vector<float>& values)
{
    try {
        values.resize(size_t(m_nelements * m_nelemkinds));
    } catch (const std::bad_alloc&) {
        filter_log(0, "can not allocate memory(values).\n");
        return false;
    }
    return true;
}

/// The element values of a step onto the nodes, once the node-to-element
/// lists are built.
bool average_elements(const float* element_values)
{
    if (!m_elem_in_node || !m_elem_in_node_addr || !m_elem_in_node_array) {
        filter_log(0, "read_ucdbin_data: the node-to-element lists are not built.\n");
        return false;
    }
    average_onto_nodes(element_values);
    return true;
}

/// Passes over a section: its count, headers (checked against the first
/// step's) and data.
bool skip_step_section(UcdFile& file, const char* section, const char* table, int first_component,
                       int model_count, int64_t rows)
{
    int count = 0;
    SectionHeaders h;
    if (!read_checked_headers(file, section, table, first_component, model_count, count, h))
        return false;
    if (count == 0)
        return true;
    return skip_section_data(file, section, rows, h);
}

/// Reads the element section (`elements`) or the node section of the
/// earlier step `t`'s file (`filename`) into the model as the read of
/// that step does: its count into `count` and, when above 0, its headers
/// and values. The geometry records of a full file, and before the element
/// section the node section, are passed over.
bool read_earlier_section(int64_t t, bool elements, int& count)
{
    UcdFile file(filename);
    if (!file.open()) {
        filter_log(0, "can not open %s.\n", filename);
        return false;
    }
    int first = 0;
    if (!file.first_word(first))
        return false;
    const unsigned char headfoot = first == 7 ? 1 : 0;
    file.set_markers(headfoot == 1);
    StepHeader h;
    if (!read_step_header(file, h))
        return false;
    if (t == Fparam.start_step || file.size() == m_filesize || headfoot != m_headfoot) {
        const int64_t n = m_nnodes;
        int nnodes = 0, desc_type = 0, nelements = 0;
        if (!file.int_record(nnodes, "the nnodes record") ||
            !file.int_record(desc_type, "the desc_type record") ||
            !same_as_first(filename, "node count", nnodes, m_nnodes) ||
            !same_as_first(filename, "desc_type", desc_type, m_desctype) ||
            !(m_desctype == 1 ? file.skip(n, 16, "the node records") : file.skip(4, 4 * n, "the node records")) ||
            !file.int_record(nelements, "the nelements record") ||
            !same_as_first(filename, "element count", nelements, m_nelements) ||
            !file.skip(2, 4 * m_nelements, "the element id and material records") ||
            !file.skip(1, m_nelements, "the element type record") ||
            !file.skip(1, 4 * m_connectsize, "the connection record"))
            return false;
    }
    if (!elements) {
        const SectionTarget nodes = {"node", m_nnodes, m_values, m_nkinds};
        return read_step_section(file, "node", 0, 0, m_nnodecomponents, nodes, nullptr, "mn", count, false);
    }
    if (!skip_step_section(file, "node", "mn", 0, m_nnodecomponents, m_nnodes))
        return false;
    std::vector<float> element_values;
    if (!element_work_array(element_values))
        return false;
    const SectionTarget target = {"element", m_nelements, element_values.data(), m_nelemkinds};
    ElementPositions positions;
    if (!read_step_section(file, "element", m_nnodecomponents, m_nnodekinds, m_nelemcomponents, target,
                           &positions, "me", count, false))
        return false;
    return count == 0 || m_nelemkinds == 0 || average_elements(element_values.data());
}

/// After section `elements` (else the node section) of `step` gave
/// `count` components: a section of count 0 keeps the values and headers
/// of the most recent earlier step whose section has them, as reading the
/// steps in order leaves them. A process that has not read every step
/// since that one (the steps shared over processes) reads them from that
/// step's file; each step before is looked at once.
bool hold_section(int64_t step, bool elements, int count)
{
    HeldSection& h = g_held[elements ? 1 : 0];
    const int model_count = elements ? m_nelemcomponents : m_nnodecomponents;
    if (count > 0 || model_count == 0) {
        h = {step, step};
        return true;
    }
    // A step read again, or before the last one: nothing is known of it.
    if (h.known >= step)
        h = {kNoStep, Fparam.start_step - 1};
    const char* section = elements ? "element" : "node";
    for (int64_t t = step - 1; t > h.known && t >= Fparam.start_step; --t) {
        int found = 0;
        const bool read = build_step_path(t) && read_earlier_section(t, elements, found);
        if (!build_step_path(step) || !read)
            return false;
        if (found > 0) {
            filter_log(1, "|||+ the %s values of step %" PRId64 ", whose %s component count is 0: "
                          "those of step %" PRId64 "\n", section, step, section, t);
            h.held = t;
            break;
        }
    }
    if (h.held == kNoStep) {
        filter_log(0, "%s : the %s component count of step %" PRId64 " is 0, and no step from start_step %"
                      PRId64 " on before it holds the %s values.\n",
                   filename, section, step, Fparam.start_step, section);
        return false;
    }
    h.known = step;
    return true;
}

/// The step's row of the value ranges and null settings: a flagged kind
/// leaves its null value out, every kind its non-finite values (and gets
/// the empty range when nothing else is left).
void form_ranges(int64_t row)
{
    const int kinds = m_nkinds;
    if (kinds == 0)
        return;
    std::vector<FiniteRange> ranges(static_cast<size_t>(kinds));
    const RangeSkip nulls = {m_nullflags, m_nulldatas};
    finite_ranges(m_values, m_nnodes, kinds, kinds, ranges.data(), &nulls);
    store_value_ranges(row, 0, ranges.data(), kinds);
    for (int k = 0; k < kinds; ++k) {
        const int64_t at = row * kinds + k;
        mt_nullflag[at] = m_nullflags[k];
        mt_nulldata[at] = m_nulldatas[k];
    }
}

} // namespace

int read_ucdbin_data(int step)
{
    if (step < Fparam.start_step || step > Fparam.end_step) {
        filter_log(0, "step %d is outside the converted steps %" PRId64 " to %" PRId64 ".\n",
                   step, Fparam.start_step, Fparam.end_step);
        return Failed;
    }
    if ((m_nkinds > 0 && (!m_values || !m_value_min || !m_value_max || !mt_nullflag ||
                          !mt_nulldata || !m_nullflags || !m_nulldatas)) ||
        (m_ncomponents > 0 && (!pm_names || !pm_units || !m_veclens)) || !m_ids || !m_coords) {
        filter_log(0, "read_ucdbin_data: the model of step %d is not allocated.\n", step);
        return Failed;
    }
    if (!build_step_path(step))
        return Failed;
    if (pre_step == -1) {
        for (HeldSection& h : g_held)
            h = {kNoStep, Fparam.start_step - 1};
    }
    UcdFile file(filename);
    if (!file.open()) {
        filter_log(0, "can not open %s.\n", filename);
        return Failed;
    }
    int first = 0;
    if (!file.first_word(first))
        return Failed;
    filter_log(1, "|||+ header            : %10d\n", first);
    const unsigned char headfoot = first == 7 ? 1 : 0;
    file.set_markers(headfoot == 1);
    const int64_t f_size = file.size();
    int64_t geom_size = 0;
    if (f_size != m_filesize) {
        const int64_t n = m_nnodes, e = m_nelements, s = m_connectsize;
        if (!headfoot)
            geom_size = 16 * n + 9 * e + 4 * s + 12;
        else if (m_desctype == 1)
            geom_size = 24 * n + 9 * e + 4 * s + 68;
        else
            geom_size = 16 * n + 9 * e + 4 * s + 100;
    }
    filter_log(1, "|||+ filename          : %s\n", filename);
    filter_log(1, "|||+ m_headfoot        : %10d\n", m_headfoot);
    filter_log(1, "|||+ headfoot          : %10d\n", headfoot);
    filter_log(1, "|||+ f_size            : %10ld\n", long(f_size));
    filter_log(1, "|||+ m_filesize        : %10ld\n", long(m_filesize));
    filter_log(1, "|||+ geom_size         : %10ld\n", long(geom_size));

    StepHeader h;
    if (!read_step_header(file, h))
        return Failed;
    std::memcpy(m_title, h.title, sizeof m_title);
    m_stepn = h.step_no;
    m_stept = h.step_time;
    filter_log(1, "|||+ keyword           : %s\n", h.keyword);
    filter_log(1, "|||+ version           : %10.3f\n", double(h.version));
    filter_log(1, "|||+ step_no           : %10d\n", m_stepn);
    filter_log(1, "|||+ step_time         : %10.3f\n", double(m_stept));

    const bool full = step == Fparam.start_step || f_size == m_filesize || headfoot != m_headfoot;
    if (full) {
        int nnodes = 0, desc_type = 0;
        if (!file.int_record(nnodes, "the nnodes record") ||
            !file.int_record(desc_type, "the desc_type record"))
            return Failed;
        filter_log(1, "|||+ nnodes            : %10d\n", nnodes);
        filter_log(1, "|||+ desc_type         : %10d\n", desc_type);
        if (!same_as_first(filename, "node count", nnodes, m_nnodes) ||
            !same_as_first(filename, "desc_type", desc_type, m_desctype) ||
            !read_nodes(file, m_desctype, m_nnodes, m_ids, m_coords))
            return Failed;
        if (first_renumbered_node() >= 0) {
            Fparam.nodesearch = 1;
            filter_log(1, "  Fparam.nodesearch : %d\n", Fparam.nodesearch);
        }
        if (!compute_box(filename, "|||+  "))
            return Failed;
        int nelements = 0;
        if (!file.int_record(nelements, "the nelements record") ||
            !same_as_first(filename, "element count", nelements, m_nelements) ||
            !file.skip(2, 4 * m_nelements, "the element id and material records") ||
            !file.skip(1, m_nelements, "the element type record") ||
            !file.skip(1, 4 * m_connectsize, "the connection record"))
            return Failed;
    }

    int count = 0;
    const SectionTarget nodes = {"node", m_nnodes, m_values, m_nkinds};
    if (!read_step_section(file, "node", 0, 0, m_nnodecomponents, nodes, nullptr, "mn", count,
                           true) ||
        !hold_section(step, false, count))
        return Failed;

    // Element values go to a work array first and are then averaged onto
    // the nodes.
    std::vector<float> element_values;
    if (!element_work_array(element_values))
        return Failed;
    const SectionTarget elements = {"element", m_nelements, element_values.data(), m_nelemkinds};
    ElementPositions positions;
    if (!read_step_section(file, "element", m_nnodecomponents, m_nnodekinds, m_nelemcomponents,
                           elements, &positions, "me", count, false))
        return Failed;
    if ((count > 0 && m_nelemkinds > 0 && !average_elements(element_values.data())) ||
        !hold_section(step, true, count))
        return Failed;
    form_ranges(step - Fparam.start_step);
    pre_step = int(step - Fparam.start_step);
    return 0;
}
