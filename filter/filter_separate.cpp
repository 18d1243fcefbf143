// Element-type separation. Every process reads the whole model, lists the
// nodes of each element type once, then writes the temporaries of its own
// steps: for each step the values are read and every present type's
// geometry and values go to one file.
#include "filter/filter_separate.h"

#include "filter/filter_byteorder.h"
#include "filter/filter_comm.h"
#include "filter/filter_distribute.h"
#include "filter/filter_failure.h"
#include "filter/filter_log.h"
#include "filter/filter_mesh.h"
#include "filter/filter_model.h"
#include "filter/filter_param.h"
#include "filter/filter_convert_checks.h"
#include "filter/filter_ranks.h"
#include "filter/filter_renumber.h"
#include "filter/filter_subvolume.h"
#include "filter/filter_tree.h"
#include "filter/filter_write.h"
#include "filter/readers/filter_ucdbin.h"
#include "filter/readers/filter_ucdinp.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kFailed = 255;
constexpr int kTypeSlots = 16;

// The temporaries this process has written in this separation.
std::vector<std::string> g_written;

int nodes_of_type(int type)
{
    if (type < 0 || type > 14)
        return -1;
    return m_elementsize != nullptr ? m_elementsize[type] : ucd_elementsize[type];
}

// The temporary of `type` at `step` in `dir` under `prefix`, into
// `filename` (the step text in `buff`); false when it does not fit.
bool temporary_name(const char* dir, int type, const char* prefix, int step, int64_t nnodes,
                    int64_t node_offset, int64_t elem_offset)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The parameter reader admits a format of one int conversion only, so
    // the counts after the step fill nothing.
    const int text = std::snprintf(buff, sizeof buff, Fparam.format, step, int(nnodes),
                                   int(node_offset), int(elem_offset));
#pragma GCC diagnostic pop
    if (text < 0 || size_t(text) >= sizeof buff)
        return false;
    const int path = std::snprintf(filename, sizeof filename, "%s/%02d-%s%s%s", dir, type, prefix,
                                   buff, Fparam.in_suffix);
    return path >= 0 && size_t(path) < sizeof filename;
}

// Little-endian records through a large buffer; the first failed write
// is remembered and every later one skipped.
class TemporaryFile {
public:
    explicit TemporaryFile(std::FILE* fp) : m_fp(fp) { m_buffer.reserve(kFlushAt + 64); }
    ~TemporaryFile()
    {
        if (m_fp != nullptr)
            std::fclose(m_fp);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    void bytes(const void* data, size_t count)
    {
        const unsigned char* p = static_cast<const unsigned char*>(data);
        m_buffer.insert(m_buffer.end(), p, p + count);
        if (m_buffer.size() >= kFlushAt)
            flush();
    }
    void i32(int value)
    {
        const int v = ENDIAN == 1 ? byte_swapped(value) : value;
        bytes(&v, 4);
    }
    void f32(float value)
    {
        const float v = ENDIAN == 1 ? byte_swapped(value) : value;
        bytes(&v, 4);
    }
    /// Writes what is buffered and closes the file; true when every byte
    /// reached it.
    bool close()
    {
        flush();
        const bool closed = std::fclose(m_fp) == 0;
        m_fp = nullptr;
        return m_ok && closed;
    }

private:
    static constexpr size_t kFlushAt = size_t(1) << 20;

    void flush()
    {
        if (m_ok && !m_buffer.empty() &&
            std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_fp) != m_buffer.size())
            m_ok = false;
        m_buffer.clear();
    }

    std::FILE* m_fp;
    std::vector<unsigned char> m_buffer;
    bool m_ok = true;
};

// Step 1: the model's geometry and component tables.
int read_model()
{
    filter_log(1, "|||| read multi ucd binary data start.\n");
    int status = 0;
    if (m_ucdbin) {
        status = read_ucdbin_geom();
    } else {
        status = skip_ucd_ascii(1);
        if (status == 0)
            status = read_ucd_ascii_geom();
        if (status == 0)
            status = read_ucd_ascii_value(-1);
        if (m_ucd_ascii_fp != nullptr)
            std::rewind(m_ucd_ascii_fp);
    }
    // The failed step by its name: the reader of the input, or the limits.
    const char* const reader_failed = m_ucdbin ? "read_ucdbin_geom error.\n"
                                               : "read_ucd_ascii_geom error.\n";
    if (status != 0) {
        filter_log(0, "%s", reader_failed);
        return kFailed;
    }
    // Every count goes into an int32 field of the temporaries.
    if (check_model_limits() != 0) {
        filter_log(0, "check_model_limits error.\n");
        return kFailed;
    }
    filter_log(1, "|||| read multi ucd binary data end.\n");
    if (m_coords == nullptr || m_connections == nullptr || m_elemtypes == nullptr ||
        m_materials == nullptr) {
        filter_log(0, "%s", reader_failed);
        return kFailed;
    }
    // What each type's conversion would refuse goes before any temporary.
    if (check_component() != 0)
        return kFailed;
    for (int t = 0; Fparam.n_layer_given && t < kTypeSlots; t++) {
        if (m_types[t] > 0 && check_depth(Fparam.n_layer, m_types[t]) != 0)
            return kFailed;
    }
    return 0;
}

// Step 2: node ids to positions, once, for every later pass; then every
// element's type known and every connection naming a node.
int renumber_model()
{
    if (Fparam.nodesearch) {
        if (connect_sort() != 0) {
            filter_log(0, "connect_sort error.\n");
            return kFailed;
        }
        Fparam.nodesearch = 0;
    }
    int64_t entries = 0;
    for (int64_t e = 0; e < m_nelements; e++) {
        const int count = nodes_of_type(m_elemtypes[e]);
        if (count < 0) {
            filter_log(0, "Unkown element type : %d\n", m_elemtypes[e]);
            return kFailed;
        }
        entries += count;
    }
    if (entries != m_connectsize) {
        filter_log(0, "the element types need %lld connections, the model has %lld.\n",
                   static_cast<long long>(entries), static_cast<long long>(m_connectsize));
        return kFailed;
    }
    if (check_connections() != 0) {
        filter_log(0, "connect_sort error.\n");
        return kFailed;
    }
    return 0;
}

template <typename T>
T* allocate(int64_t count, bool zeroed, const char* name)
{
    const size_t n = static_cast<size_t>(count > 0 ? count : 1);
    T* p = static_cast<T*>(zeroed ? std::calloc(n, sizeof(T)) : std::malloc(n * sizeof(T)));
    if (p == nullptr)
        filter_log(0, "can not allocate memory(%s).\n", name);
    return p;
}

// Steps 3 and 4: the work arrays and every type's node list.
int list_type_nodes()
{
    int64_t total = 0;
    for (int t = 0; t < kTypeSlots; t++)
        total += m_types[t];
    filter_log(1, "|||  rank_elems = %lld\n", static_cast<long long>(total));
    if ((m_elems_per_subvolume = allocate<unsigned int>(kTypeSlots, true,
                                                        "m_elems_per_subvolume")) == nullptr ||
        (m_conns_per_subvolume = allocate<unsigned int>(kTypeSlots, true,
                                                        "m_conns_per_subvolume")) == nullptr ||
        (m_nodes_per_subvolume = allocate<unsigned int>(kTypeSlots, true,
                                                        "m_nodes_per_subvolume")) == nullptr)
        return kFailed;
    prov_len = (m_nnodes / 16) * 2;
    filter_log(1, "|||  prov_len = %lld\n", static_cast<long long>(prov_len));
    if ((m_subvolume_nodes = allocate<int>(prov_len, false, "m_subvolume_nodes")) == nullptr ||
        (m_subvolume_trans = allocate<int>(prov_len, false, "m_subvolume_trans")) == nullptr)
        return kFailed;
    prov_len_e = total;
    filter_log(1, "|||  Fparam.mult_element_type   = %d\n", Fparam.mult_element_type);
    filter_log(1, "|||  prov_len_e = %lld\n", static_cast<long long>(prov_len_e));
    if ((m_subvolume_elems = allocate<int>(prov_len_e, false, "m_subvolume_elems")) == nullptr ||
        (m_nodes_trans = allocate<int>(m_nnodes, true, "m_nodes_trans")) == nullptr ||
        (m_nodeflag = allocate<unsigned char>(m_nnodes, true, "m_nodeflag")) == nullptr)
        return kFailed;

    filter_log(1, "|||  count_in_elements start.\n");
    int64_t node_offset = 0;
    for (int t = 0; t < kTypeSlots; t++) {
        int64_t elems = 0, nodes = 0, conns = 0;
        if (count_in_elements(t, &elems, &nodes, &conns, &prov_len, node_offset) != 0) {
            filter_log(0, "count_in_subvolume error.\n");
            return kFailed;
        }
        filter_log(1, "|||   elem_loop : %7d , subvolume_elems : %7lld\n", t,
                   static_cast<long long>(elems));
        m_elems_per_subvolume[t] = static_cast<unsigned int>(elems);
        m_nodes_per_subvolume[t] = static_cast<unsigned int>(nodes);
        m_conns_per_subvolume[t] = static_cast<unsigned int>(conns);
        node_offset += nodes;
    }
    filter_log(1, "|||  count_in_elements ended.\n");
    return 0;
}

// Steps 5 and 6: the step tables, the values and the node-to-element lists.
int allocate_values()
{
    m_nsteps = static_cast<int>(Fparam.end_step - Fparam.start_step + 1);
    const int64_t cells = static_cast<int64_t>(m_nsteps) * m_nkinds;
    if ((m_value_max = allocate<float>(cells, true, "m_value_max")) == nullptr ||
        (m_value_min = allocate<float>(cells, true, "m_value_min")) == nullptr ||
        (mt_nulldata = allocate<float>(cells, true, "mt_nulldata")) == nullptr ||
        (mt_nullflag = allocate<int>(cells, true, "mt_nullflag")) == nullptr ||
        (m_values = allocate<float>(m_nnodes * m_nkinds, false, "values")) == nullptr)
        return kFailed;
    if (m_nelemcomponents > 0) {
        if ((m_elem_in_node = allocate<int>(m_nnodes, true, "m_elem_in_node")) == nullptr ||
            (m_elem_in_node_addr = allocate<int>(m_nnodes, false, "m_elem_in_node_addr")) ==
                nullptr)
            return kFailed;
        filter_log(1, "|||  set_element_in_node start.\n");
        if (set_element_in_node() != 0) {
            filter_log(0, "set_element_in_node error.\n");
            return kFailed;
        }
        filter_log(1, "|||  set_element_in_node ended.\n");
    }
    return 0;
}

int read_step_values(int step)
{
    int status = 0;
    if (Fparam.ucd_inp[0] != '\0' && !m_ucdbin) {
        status = skip_ucd_ascii(step);
        if (status == 0 && ucd_ascii_step_has_geometry(step))
            status = skip_ucd_ascii_geom();
        if (status == 0)
            status = read_ucd_ascii_value(step);
    } else {
        status = read_ucdbin_data(step);
    }
    if (status != 0) {
        filter_log(0, "read_ucdbin_data error.\n");
        return kFailed;
    }
    return 0;
}

bool my_step(int64_t s)
{
    return (s - Fparam.start_step) % numpe == mype;
}

// The bytes of the temporary of type slot `t`, as `write_ucdbin_elem`
// writes it.
uint64_t temporary_bytes(int t)
{
    const uint64_t nodes = m_nodes_per_subvolume[t], elems = m_elems_per_subvolume[t];
    return 7 + 4 + sizeof m_title + 4 * 4 + 16 * nodes + 4 + 9 * elems +
           4 * uint64_t(m_conns_per_subvolume[t]) + 8 + 44 * uint64_t(std::max(m_ncomponents, 0)) +
           4 * nodes * uint64_t(std::max(m_nkinds, 0)) + 4;
}

// Step 6b: the temporaries of every step and type fit in the file system
// of `out_dir` (counting those of the same names, which they replace);
// process 0 looks, every process learns the outcome.
int check_temporaries_space()
{
    int result = 0;
    uint64_t block = 0, free = 0;
    if (mype == 0 && output_file_system(&block, &free)) {
        uint64_t needed = 0, replaced = 0;
        for (int64_t s = Fparam.start_step; s <= Fparam.end_step; s++) {
            for (int t = 0; t < kTypeSlots; t++) {
                if (m_types[t] == 0)
                    continue;
                needed += (temporary_bytes(t) + block - 1) / block * block;
                struct stat info;
                if (temporary_name(Fparam.out_dir, t, Fparam.out_prefix, int(s), 0, 0, 0) &&
                    ::stat(filename, &info) == 0 && S_ISREG(info.st_mode))
                    replaced += uint64_t(info.st_blocks) * 512;
            }
        }
        if (check_free_space("the element-type temporaries need", needed + needed / 512, replaced, free) != 0)
            result = kSeparationRefused;
    }
    if (filter_bcast_ints(&result, 1, FILTER_COMM_WORLD) != 0) {
        filter_log(0, "MPI_Bcast error.\n");
        return kFailed;
    }
    return result;
}

// The temporaries of this process, in the order it writes them, go with a
// failure or a signal unless the parameters keep temporaries.
int name_temporaries()
{
    if (Fparam.temp_delete != 1)
        return 0;
    std::vector<std::string> names;
    for (int64_t s = Fparam.start_step; s <= Fparam.end_step; s++) {
        for (int t = 0; my_step(s) && t < kTypeSlots; t++) {
            if (m_types[t] == 0)
                continue;
            if (!temporary_name(Fparam.out_dir, t, Fparam.out_prefix, int(s), 0, 0, 0)) {
                filter_log(0, "can not open %s.\n", filename);
                return kFailed;
            }
            names.push_back(filename);
        }
    }
    filter_failure_names(FailureList::TypeTemporaries, names);
    return 0;
}

// Step 7: the temporaries of this process's steps.
int write_steps()
{
    size_t begun = 0;
    for (int64_t s = Fparam.start_step; s <= Fparam.end_step; s++) {
        if (!my_step(s))
            continue;
        const int step = static_cast<int>(s);
        filter_log(1, "<><> time_step %d start.\n", step);
        if (read_step_values(step) != 0)
            return kFailed;
        int64_t node_offset = 0, elem_offset = 0;
        for (int t = 0; t < kTypeSlots; t++) {
            const int64_t nodes = m_nodes_per_subvolume[t], elems = m_elems_per_subvolume[t];
            // Only a present type's node numbers are set, used and cleared.
            if (m_types[t] != 0) {
                if (set_nodes_in_subvolume(nodes, node_offset) != 0) {
                    filter_log(0, "set_node_in_subvolume error.\n");
                    return kFailed;
                }
                // The file goes with a failure from before it is created.
                filter_failure_reach(FailureList::TypeTemporaries, ++begun);
                if (write_ucdbin_elem(step, t, elems, nodes, node_offset, elem_offset) != 0) {
                    filter_log(0, "write_ucdbin error.\n");
                    return kFailed;
                }
                g_written.push_back(filename);
                std::memset(m_nodes_trans, 0, sizeof(int) * static_cast<size_t>(m_nnodes));
            }
            node_offset += nodes;
            elem_offset += elems;
        }
        filter_log(1, "<><> time_step %d ended.\n", step);
    }
    return 0;
}

}  // namespace

int write_ucdbin_elem(int step, int type, int64_t nelems, int64_t nnodes, int64_t node_offset,
                      int64_t elem_offset)
{
    if (!temporary_name(Fparam.out_dir, type, Fparam.out_prefix, step, nnodes, node_offset,
                        elem_offset)) {
        filter_log(0, "can not open %s.\n", filename);
        return kFailed;
    }
    filter_log(1, "|||| filename          : %s\n", filename);
    std::FILE* fp = std::fopen(filename, "wb");
    if (fp == nullptr) {
        filter_log(0, "can not open %s.\n", filename);
        return kFailed;
    }
    TemporaryFile out(fp);
    out.bytes("AVS UCD", 7);
    out.f32(1.0F);
    out.bytes(m_title, sizeof m_title);
    out.i32(step);
    out.f32(m_stept);
    out.i32(static_cast<int>(nnodes));
    out.i32(1);
    for (int64_t k = 0; k < nnodes; k++) {
        const int64_t n = m_subvolume_nodes[node_offset + k];
        out.i32(static_cast<int>(k + 1));
        for (int a = 0; a < 3; a++)
            out.f32(m_coords[3 * n + a]);
    }

    out.i32(static_cast<int>(nelems));
    for (int64_t e = 0; e < nelems; e++)
        out.i32(static_cast<int>(e + 1));
    for (int64_t e = 0; e < m_nelements; e++) {
        if (m_elemtypes[e] == type)
            out.i32(m_materials[e]);
    }
    const unsigned char code = static_cast<unsigned char>(type);
    for (int64_t e = 0; e < nelems; e++)
        out.bytes(&code, 1);
    int64_t offset = 0;
    for (int64_t e = 0; e < m_nelements; e++) {
        const int count = nodes_of_type(m_elemtypes[e]);
        if (m_elemtypes[e] == type) {
            for (int q = 0; q < count; q++)
                out.i32(m_nodes_trans[m_connections[offset + q] - 1]);
        }
        offset += count;
    }

    out.i32(m_ncomponents);
    out.i32(1);
    int first_kind = 0;
    for (int c = 0; c < m_ncomponents; c++) {
        out.bytes(pm_names[c], 16);
        out.bytes(pm_units[c], 16);
        out.i32(m_veclens[c]);
        out.i32(first_kind < m_nkinds ? m_nullflags[first_kind] : 0);
        out.f32(first_kind < m_nkinds ? m_nulldatas[first_kind] : 0.0F);
        first_kind += m_veclens[c];
    }
    for (int64_t k = 0; k < nnodes; k++) {
        const float* v = m_values + m_subvolume_nodes[node_offset + k] * int64_t(m_nkinds);
        for (int i = 0; i < m_nkinds; i++)
            out.f32(v[i]);
    }
    out.i32(0);
    if (!out.close()) {
        // A cut temporary would read back as a wrong model: it goes.
        filter_log(0, "can not write %s.\n", filename);
        std::remove(filename);
        return kFailed;
    }
    return 0;
}

namespace {

// After a failure anywhere the temporaries of this process go, unless the
// parameters keep temporaries.
void remove_written()
{
    if (Fparam.temp_delete == 1) {
        for (const std::string& name : g_written) {
            if (std::remove(name.c_str()) != 0 && errno != ENOENT)
                filter_log(0, "warning: can not remove the temporary %s: %s.\n", name.c_str(),
                           std::strerror(errno));
        }
    }
    g_written.clear();
}

}  // namespace

int separate_files()
{
    g_written.clear();
    int status = read_model();
    if (status == 0)
        status = renumber_model();
    if (status == 0)
        status = list_type_nodes();
    if (status == 0)
        status = allocate_values();
    // Every process reaches the check: only the failures before it are
    // its own, and they end the job below.
    int worst = status;
    if (filter_allreduce_max(&worst, 1, FILTER_COMM_WORLD) != 0) {
        filter_log(0, "mpi_allreduce error.\n");
        worst = status = kFailed;
    }
    if (worst == 0) {
        status = check_temporaries_space();
        if (status == kSeparationRefused) {
            initialize_memory();
            initialize_value();
            return status;
        }
    }
    if (status == 0 && worst == 0)
        status = name_temporaries();
    if (status == 0 && worst == 0)
        status = write_steps();
    // A full step file may carry node ids again; the temporaries need none.
    Fparam.nodesearch = 0;
    // Every process learns whether all succeeded: every temporary then
    // exists before any process reads one; otherwise each removes its own.
    worst = std::max(worst, status);
    if (filter_allreduce_max(&worst, 1, FILTER_COMM_WORLD) != 0) {
        filter_log(0, "mpi_allreduce error.\n");
        worst = status = kFailed;
    }
    if (worst != 0) {
        remove_written();
        // The process that failed ends the job once every process has
        // removed its temporaries, not while one is still removing them.
        filter_barrier(FILTER_COMM_WORLD);
        if (status == 0)
            status = kSeparationFailedElsewhere;
    }
    g_written.clear();
    initialize_memory();
    initialize_value();
    return status;
}

int set_type_pass_prefixes(int type, const char* saved_prefix)
{
    char prefix[sizeof Fparam.out_prefix];
    const int n = std::snprintf(prefix, sizeof prefix, "%02d-%s", type, saved_prefix);
    if (n < 0 || size_t(n) >= sizeof prefix) {
        filter_log(0, "the prefix %02d-%s is too long.\n", type, saved_prefix);
        return kFailed;
    }
    std::memcpy(Fparam.in_dir, Fparam.out_dir, sizeof Fparam.in_dir);
    std::memcpy(Fparam.in_prefix, prefix, sizeof prefix);
    std::memcpy(Fparam.out_prefix, prefix, sizeof prefix);
    return 0;
}

int remove_type_temporary(int step, int type, const char* saved_prefix)
{
    if (!temporary_name(Fparam.tmp_dir, type, saved_prefix, step, 0, 0, 0)) {
        filter_log(0, "warning: can not remove the temporary %s.\n", filename);
        return kFailed;
    }
    if (std::remove(filename) != 0) {
        filter_log(0, "warning: can not remove the temporary %s: %s.\n", filename,
                   std::strerror(errno));
        return kFailed;
    }
    return 0;
}
