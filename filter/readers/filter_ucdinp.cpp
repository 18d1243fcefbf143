// AVS UCD text files in the multi-step form. Comment lines ('#' first) and
// empty lines are passed over everywhere; every other line must hold the
// fields its place in the file calls for, and every count must fit in the
// file before anything is allocated for it.
#include "filter/readers/filter_ucdinp.h"

#include "filter/filter_log.h"
#include "filter/filter_mesh.h"
#include "filter/filter_parallel.h"
#include "filter/filter_param.h"
#include "filter/filter_range.h"
#include "filter/readers/filter_reader_common.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

const int Failed = 255;
/// The shortest line of a node, cell or data row ("1 0 0 0", "1 1 pt 1")
/// with its line end: a bound on how many of them a file can hold.
const int64_t ShortestLine = 8;

/// The next line that is neither a comment nor empty, without its line
/// end; false at the end of the file.
bool next_line(std::FILE* fp, std::string& line)
{
    while (read_whole_line(fp, line)) {
        if (line[0] == '#' || line[0] == '\n')
            continue;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        if (!line.empty())
            return true;
    }
    return false;
}

/// Splits `text` in place at blanks into NUL-terminated fields.
void split(std::string& text, std::vector<char*>& fields)
{
    fields.clear();
    char* p = &text[0];
    char* const end = p + text.size();
    while (p < end) {
        while (p < end && *p == ' ')
            ++p;
        if (p == end)
            break;
        fields.push_back(p);
        while (p < end && *p != ' ')
            ++p;
        if (p < end)
            *p++ = '\0';
    }
}

/// The leading decimal number of a field; false when it has none.
bool int_field(const char* field, int64_t& value)
{
    char* end = nullptr;
    const long long v = std::strtoll(field, &end, 10);
    if (end == field)
        return false;
    value = v;
    return true;
}

bool int32_field(const char* field, int& value)
{
    int64_t v = 0;
    if (!int_field(field, v) || v < INT_MIN || v > INT_MAX)
        return false;
    value = int(v);
    return true;
}

bool real_field(const char* field, double& value)
{
    char* end = nullptr;
    value = std::strtod(field, &end);
    return end != field;
}

/// Size of the open file, for the bounds on counts.
int64_t file_size()
{
    struct stat info;
    if (fstat(fileno(m_ucd_ascii_fp), &info) != 0)
        return 0;
    return int64_t(info.st_size);
}

bool bad_line(const char* what, const std::string& line)
{
    filter_log(0, "%s : bad %s line : %s\n", filename, what, line.c_str());
    return false;
}

bool cut_short(const char* what)
{
    filter_log(0, "%s : the file ends inside the %s lines.\n", filename, what);
    return false;
}

/// One line as read (for messages) and split into fields.
struct Fields {
    std::string line;
    std::string work;
    std::vector<char*> at;
    const char* operator[](size_t i) const { return at[i]; }
    size_t size() const { return at.size(); }
};

/// The next line as fields, tabs turned into blanks first unless
/// `keep_tabs`; false with a message when the file ends or the line holds
/// fewer than `needed` fields.
bool fields_line(Fields& f, size_t needed, const char* what, bool keep_tabs = false)
{
    if (!next_line(m_ucd_ascii_fp, f.line))
        return cut_short(what);
    f.work = f.line;
    if (!keep_tabs)
        ChangeChar(&f.work[0], '\t', ' ');
    split(f.work, f.at);
    if (f.size() < needed)
        return bad_line(what, f.line);
    return true;
}

/// Element type code of a cell word, tested by substring in this order.
int cell_code(const char* word)
{
    static const struct {
        const char* word;
        int code;
    } words[] = {{"hex2", 14}, {"prism2", 13}, {"pyr2", 12}, {"tet2", 11}, {"quad2", 10},
                 {"tri2", 9},  {"line2", 8},   {"hex", 7},   {"prism", 6}, {"pyr", 5},
                 {"tet", 4},   {"quad", 3},    {"tri", 2},   {"line", 1}};
    for (const auto& w : words)
        if (std::strstr(word, w.word))
            return w.code;
    return 0;
}

template <typename T>
T* allocate(int64_t count)
{
    if (count < 0 || uint64_t(count) > SIZE_MAX / sizeof(T))
        return nullptr;
    return static_cast<T*>(std::calloc(size_t(count > 0 ? count : 1), sizeof(T)));
}

/// A 16-byte field of `text`, cut or padded with blanks.
void fixed_field(char* field, const std::string& text)
{
    std::memset(field, ' ', 16);
    std::memcpy(field, text.data(), text.size() < 16 ? text.size() : 16);
    field[16] = '\0';
}

/// The components of one section of a data block.
struct Section {
    int count = 0;
    std::vector<int> veclens;
    std::vector<std::string> names;
    std::vector<std::string> units;
};

/// Reads a section's component line and name lines; the veclens must add
/// up to the section's `kinds`.
bool read_components(Section& s, int kinds, const char* what)
{
    Fields fields;
    std::string line;
    const std::string component = std::string(what) + " component";
    if (!fields_line(fields, 1, component.c_str()))
        return false;
    int64_t sum = 0;
    if (!int32_field(fields[0], s.count) || s.count < 1 || fields.size() < size_t(s.count) + 1)
        return bad_line(component.c_str(), fields.line);
    for (int c = 0; c < s.count; ++c) {
        int veclen = 0;
        if (!int32_field(fields[size_t(c) + 1], veclen) || veclen < 0)
            return bad_line(component.c_str(), fields.line);
        s.veclens.push_back(veclen);
        sum += veclen;
    }
    if (sum != kinds)
        return bad_line(component.c_str(), fields.line);
    const std::string name = std::string(what) + " component name";
    for (int c = 0; c < s.count; ++c) {
        if (!next_line(m_ucd_ascii_fp, line))
            return cut_short(name.c_str());
        ChangeChar(&line[0], '\t', ' ');
        // The name before the first comma, the unit after it without the
        // blanks that follow the comma.
        const size_t comma = line.find(',');
        s.names.push_back(line.substr(0, comma));
        std::string unit = comma == std::string::npos ? std::string() : line.substr(comma + 1);
        unit.erase(0, unit.find_first_not_of(' ') == std::string::npos
                          ? unit.size()
                          : unit.find_first_not_of(' '));
        s.units.push_back(unit);
    }
    return true;
}

/// Reads `rows` data rows of an id and `kinds` values: the ids into `ids`,
/// the values (when `values` is set) into row r at values[r * stride].
bool read_rows(int64_t rows, int kinds, int* ids, float* values, int64_t stride, const char* what)
{
    Fields fields;
    const std::string row = std::string(what) + " data";
    for (int64_t r = 0; r < rows; ++r) {
        if (!fields_line(fields, size_t(kinds) + 1, row.c_str()))
            return false;
        if (!int32_field(fields[0], ids[r]))
            return bad_line(row.c_str(), fields.line);
        for (int k = 0; values && k < kinds; ++k) {
            double v = 0;
            if (!real_field(fields[size_t(k) + 1], v))
                return bad_line(row.c_str(), fields.line);
            values[r * stride + k] = to_float_or_infinity(v);
        }
    }
    return true;
}

/// Replaces the component tables with those of the two sections.
bool build_tables(const Section& nodes, const Section& elems)
{
    if (pm_names) {
        for (int c = 0; c < m_ncomponents; ++c) {
            std::free(pm_names[c]);
            std::free(pm_units[c]);
        }
    }
    std::free(pm_names);
    std::free(pm_units);
    std::free(m_veclens);
    std::free(m_nullflags);
    std::free(m_nulldatas);
    pm_names = pm_units = nullptr;
    m_veclens = m_nullflags = nullptr;
    m_nulldatas = nullptr;
    m_ncomponents = nodes.count + elems.count;
    if (m_ncomponents == 0)
        return true;
    pm_names = allocate<char*>(m_ncomponents);
    pm_units = allocate<char*>(m_ncomponents);
    m_veclens = allocate<int>(m_ncomponents);
    m_nullflags = allocate<int>(m_nkinds);
    m_nulldatas = allocate<float>(m_nkinds);
    if (!pm_names || !pm_units || !m_veclens || !m_nullflags || !m_nulldatas) {
        filter_log(0, "can not allocate memory(pm_names).\n");
        return false;
    }
    int c = 0;
    for (const Section* s : {&nodes, &elems}) {
        for (int i = 0; i < s->count; ++i, ++c) {
            pm_names[c] = allocate<char>(17);
            pm_units[c] = allocate<char>(17);
            if (!pm_names[c] || !pm_units[c]) {
                filter_log(0, "can not allocate memory(pm_names).\n");
                return false;
            }
            fixed_field(pm_names[c], s->names[size_t(i)]);
            fixed_field(pm_units[c], s->units[size_t(i)]);
            m_veclens[c] = s->veclens[size_t(i)];
        }
    }
    return true;
}

/// A later step's section must match the first step's tables.
bool same_components(const Section& s, int first_component, int model_count, const char* what)
{
    bool same = s.count == model_count;
    for (int c = 0; same && c < s.count; ++c)
        same = s.veclens[size_t(c)] == m_veclens[first_component + c];
    if (!same)
        filter_log(0, "%s : the %s components differ from those of the first step.\n", filename,
                   what);
    return same;
}

/// The cell values averaged onto the nodes over every use of the node; a
/// node in no cell gets 0.
void average_onto_nodes(const float* cell_values)
{
    const int kinds = m_nelemkinds;
    const int64_t nodes = m_nnodes, elements = m_nelements;
    const int* first = m_elem_in_node_addr;
    const int* length = m_elem_in_node;
    const int* list = m_elem_in_node_array;
    float* const values = m_values;
    const int64_t stride = m_nkinds, offset = m_nnodekinds;
    // Each node sums in its own list's order: the threads change no bit.
#pragma omp parallel num_threads(threads_for(nodes))
    {
        std::vector<double> sums(static_cast<size_t>(kinds));
#pragma omp for schedule(static)
        for (int64_t i = 0; i < nodes; ++i) {
            std::fill(sums.begin(), sums.end(), 0.0);
            const int64_t begin = first[i];
            const int64_t count = length[i];
            for (int64_t j = begin; j < begin + count; ++j) {
                const int64_t e = list[j];
                if (e < 1 || e > elements)
                    continue;
                for (int k = 0; k < kinds; ++k)
                    sums[size_t(k)] += double(cell_values[(e - 1) * kinds + k]);
            }
            float* row = values + i * stride + offset;
            for (int k = 0; k < kinds; ++k)
                row[k] = count > 0 ? float(sums[size_t(k)] / double(count)) : 0.0f;
        }
    }
}

} // namespace

int ChangeChar(char* text, char from, char to)
{
    for (char* p = text; *p != '\0'; ++p)
        if (*p == from)
            *p = to;
    return 0;
}

int read_inp_file()
{
    if (!build_input_path(Fparam.ucd_inp))
        return Failed;
    if (m_ucd_ascii_fp)
        std::fclose(m_ucd_ascii_fp);
    m_ucd_ascii_fp = std::fopen(filename, "r");
    if (!m_ucd_ascii_fp) {
        filter_log(0, "Can't open file : %s\n", filename);
        return Failed;
    }
    const auto refuse = [] {
        std::fclose(m_ucd_ascii_fp);
        m_ucd_ascii_fp = nullptr;
        return Failed;
    };
    Fparam.nstep = 1;
    m_ucdbin = 0;
    std::string line;
    if (!next_line(m_ucd_ascii_fp, line)) {
        filter_log(0, "%s : the file holds no step count.\n", filename);
        return refuse();
    }
    if (line.find("data_geom") != std::string::npos || line.find("data") != std::string::npos ||
        line.find("geom") != std::string::npos) {
        filter_log(0, "Not support ucd-binary by avsinp-file : %s\n", filename);
        return refuse();
    }
    std::string text = line;
    ChangeChar(&text[0], '\t', ' ');
    std::vector<char*> fields;
    split(text, fields);
    double second = 0;
    if (fields.size() >= 2 && real_field(fields[1], second)) {
        filter_log(0, "%s is a single-step AVS UCD file : the filter reads the multi-step text "
                      "form or the binary form.\n", filename);
        return refuse();
    }
    int64_t nstep = 0;
    if (fields.empty() || !int_field(fields[0], nstep) || nstep < 0 || nstep > INT_MAX) {
        bad_line("step count", line);
        return refuse();
    }
    if (!next_line(m_ucd_ascii_fp, line)) {
        cut_short("cycle type");
        return refuse();
    }
    // "geom" alone would have a geometry block read as data in the step loop.
    if (line.find("data_geom") != std::string::npos) {
        m_cycle_type = 1;
    } else if (line.find("data") != std::string::npos) {
        m_cycle_type = 2;
    } else {
        filter_log(0, "%s : unsupported cycle type line : %s (data_geom or data expected).\n",
                   filename, line.c_str());
        return refuse();
    }
    Fparam.nstep = nstep;
    return 0;
}

int skip_ucd_ascii(int step)
{
    if (!m_ucd_ascii_fp) {
        filter_log(0, "Can't open file : %s\n", filename);
        return Failed;
    }
    char text[32];
    std::snprintf(text, sizeof text, "step%d", step);
    std::string line;
    while (next_line(m_ucd_ascii_fp, line))
        if (line.find(text) != std::string::npos)
            return 0;
    filter_log(0, "%s : no line of %s follows.\n", filename, text);
    return Failed;
}

namespace {

// The scan of `check_ucd_ascii_steps`: complete lines go through `line`,
// the bytes after the last line end of a chunk wait for the next chunk.
class StepScan {
public:
    StepScan(int64_t first, int64_t last) : m_want(first), m_last(last) { set_token(); }
    bool done() const { return m_want > m_last; }
    int64_t wanted() const { return m_want; }

    // Takes `n` bytes read; at the end of the file (`n` 0) the last line.
    void take(const char* data, size_t n)
    {
        if (n == 0) {
            if (!m_carry.empty())
                line(m_carry.data(), m_carry.size());
            m_carry.clear();
            return;
        }
        const char* end = data + n;
        const char* p = data;
        // The line the last chunk left open.
        if (!m_carry.empty()) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', n));
            if (nl == nullptr) {
                keep(p, end);
                return;
            }
            m_carry.append(p, nl);
            line(m_carry.data(), m_carry.size());
            m_carry.clear();
            p = nl + 1;
        }
        // Only lines with an 's' can name a step; numbers hold none, and
        // memchr passes over them at memory speed.
        while (p < end && !done()) {
            const char* s = static_cast<const char*>(std::memchr(p, 's', size_t(end - p)));
            if (s == nullptr)
                break;
            const char* begin = s;
            while (begin > p && begin[-1] != '\n')
                --begin;
            const char* nl = static_cast<const char*>(std::memchr(s, '\n', size_t(end - s)));
            if (nl == nullptr) {
                keep(begin, end);
                return;
            }
            line(begin, size_t(nl - begin));
            p = nl + 1;
        }
        if (p < end && !done()) {
            const char* last_nl = static_cast<const char*>(memrchr(p, '\n', size_t(end - p)));
            keep(last_nl != nullptr ? last_nl + 1 : p, end);
        }
    }

private:
    void set_token()
    {
        char text[32];
        std::snprintf(text, sizeof text, "step%" PRId64, m_want);
        m_token = text;
    }
    // A line the reader reads as one (comments and empty lines it passes
    // over): does it hold the next step's token?
    void line(const char* text, size_t n)
    {
        if (done() || n == 0 || text[0] == '#' || text[0] == '\n' || text[0] == '\r')
            return;
        if (memmem(text, n, m_token.data(), m_token.size()) != nullptr) {
            ++m_want;
            set_token();
        }
    }
    // A line longer than any step line is kept only by its tail: enough
    // for a token, and its first byte is no longer known to start a line.
    void keep(const char* from, const char* end)
    {
        m_carry.append(from, end);
        const size_t limit = 1 << 16;
        if (m_carry.size() > limit)
            m_carry.erase(0, m_carry.size() - 64).insert(0, 1, ' ');
    }

    int64_t m_want;
    int64_t m_last;
    std::string m_token;
    std::string m_carry;
};

}  // namespace

int check_ucd_ascii_steps(int64_t first, int64_t last)
{
    if (!build_input_path(Fparam.ucd_inp))
        return Failed;
    const int fd = ::open(filename, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        filter_log(0, "can not open %s: %s.\n", filename, std::strerror(errno));
        return Failed;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    StepScan scan(first, last);
    std::vector<char> chunk(size_t(1) << 22);
    bool read_failed = false;
    while (!scan.done()) {
        const ssize_t got = ::read(fd, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            read_failed = true;
            break;
        }
        scan.take(chunk.data(), size_t(got));
        if (got == 0)
            break;
    }
    const int error = errno;
    ::close(fd);
    if (read_failed) {
        filter_log(0, "can not read %s: %s.\n", filename, std::strerror(error));
        return Failed;
    }
    if (!scan.done()) {
        if (scan.wanted() == first)
            filter_log(0, "%s holds no line of step%" PRId64 ", the first step to convert.\n",
                       filename, scan.wanted());
        else
            filter_log(0, "%s holds no line of step%" PRId64 " after that of step%" PRId64
                          ": it ends before end_step %" PRId64 ".\n",
                       filename, scan.wanted(), scan.wanted() - 1, last);
        return Failed;
    }
    return 0;
}

int read_ucd_ascii_geom()
{
    if (!m_ucd_ascii_fp) {
        filter_log(0, "Can't open file : %s\n", filename);
        return Failed;
    }
    Fields fields;
    // The counts line is split at blanks only.
    if (!fields_line(fields, 2, "geometry counts", true))
        return Failed;
    int64_t nnodes = 0, nelements = 0;
    if (!int_field(fields[0], nnodes) || !int_field(fields[1], nelements) || nnodes < 1 ||
        nelements < 0 || nnodes > INT_MAX || nelements > INT_MAX) {
        bad_line("geometry counts", fields.line);
        return Failed;
    }
    if ((nnodes + nelements) * ShortestLine > file_size()) {
        filter_log(0, "%s : %" PRId64 " nodes and %" PRId64 " cells do not fit in the file.\n",
                   filename, nnodes, nelements);
        return Failed;
    }
    m_nnodes = nnodes;
    m_nelements = nelements;
    m_ids = allocate<int>(nnodes);
    if (!m_ids) {
        filter_log(0, "can not allocate memory(m_ids).\n");
        return Failed;
    }
    m_coords = allocate<float>(3 * nnodes);
    if (!m_coords) {
        filter_log(0, "can not allocate memory(m_coords).\n");
        return Failed;
    }
    m_elementids = allocate<int>(nelements);
    m_materials = allocate<int>(nelements);
    m_elemtypes = allocate<unsigned char>(nelements);
    m_connections = allocate<int>(20 * nelements);
    if (!m_elementids || !m_materials || !m_elemtypes || !m_connections) {
        filter_log(0, "can not allocate memory(m_connections).\n");
        return Failed;
    }

    for (int64_t i = 0; i < nnodes; ++i) {
        if (!fields_line(fields, 4, "node"))
            return Failed;
        double xyz[3];
        if (!int32_field(fields[0], m_ids[i]) || !real_field(fields[1], xyz[0]) ||
            !real_field(fields[2], xyz[1]) || !real_field(fields[3], xyz[2])) {
            bad_line("node", fields.line);
            return Failed;
        }
        for (int a = 0; a < 3; ++a) {
            if (!finite_float(xyz[a])) {
                char where[64];
                std::snprintf(where, sizeof where, "node %" PRId64 " (id %d)", i + 1, m_ids[i]);
                refuse_coordinate(filename, where, a, xyz[a]);
                return Failed;
            }
            m_coords[3 * i + a] = float(xyz[a]);
        }
    }
    Fparam.nodesearch = 0;
    for (int64_t i = 0; i < nnodes; ++i) {
        if (int64_t(m_ids[i]) != i + 1) {
            Fparam.nodesearch = 1;
            filter_log(1, "     mids[%10d]        : %d\n", int(i), m_ids[i]);
            filter_log(1, "     Fparam.nodesearch : %d\n", Fparam.nodesearch);
            break;
        }
    }
    if (!coordinate_box(m_coords, nnodes, filename, min, max))
        return Failed;
    filter_log(1, "|||| max -> %8.2f, %8.2f, %8.2f\n", double(max[0]), double(max[1]),
               double(max[2]));
    filter_log(1, "|||| min -> %8.2f, %8.2f, %8.2f\n", double(min[0]), double(min[1]),
               double(min[2]));

    m_connectsize = 0;
    Fparam.mult_element_type = 0;
    for (int64_t e = 0; e < nelements; ++e) {
        if (!fields_line(fields, 3, "cell"))
            return Failed;
        const int code = cell_code(fields[2]);
        const int count = ucd_elementsize[code];
        if (!int32_field(fields[0], m_elementids[e]) || !int32_field(fields[1], m_materials[e]) ||
            fields.size() < size_t(3 + count)) {
            bad_line("cell", fields.line);
            return Failed;
        }
        for (int j = 0; j < count; ++j) {
            // Node numbers are read as reals and truncated.
            double node = 0;
            if (!real_field(fields[size_t(3 + j)], node) || !(node > double(INT_MIN) - 1) ||
                !(node < double(INT_MAX) + 1)) {
                bad_line("cell", fields.line);
                return Failed;
            }
            m_connections[m_connectsize++] = int(node);
        }
        m_elemtypes[e] = static_cast<unsigned char>(code);
        if (e == 0) {
            m_elemcoms = count;
            m_element_type = static_cast<unsigned char>(code);
        } else if (code != m_element_type) {
            Fparam.mult_element_type = 1;
        }
        m_types[code] += 1;
    }
    log_element_counts();
    return 0;
}

int skip_ucd_ascii_geom()
{
    if (!m_ucd_ascii_fp)
        return Failed;
    Fields fields;
    if (!fields_line(fields, 2, "geometry counts", true))
        return Failed;
    int64_t nnodes = 0, nelements = 0;
    if (!int_field(fields[0], nnodes) || !int_field(fields[1], nelements) || nnodes < 0 ||
        nelements < 0 || nnodes > INT_MAX || nelements > INT_MAX) {
        bad_line("geometry counts", fields.line);
        return Failed;
    }
    std::string line;
    for (int64_t i = 0; i < nnodes + nelements; ++i) {
        if (!next_line(m_ucd_ascii_fp, line)) {
            cut_short("geometry");
            return Failed;
        }
    }
    return 0;
}

bool ucd_ascii_step_has_geometry(int step)
{
    return m_cycle_type == 1 || (m_cycle_type == 2 && step == 1);
}

int read_ucd_ascii_value(int step)
{
    if (std::snprintf(filename, sizeof filename, "%s/%s", Fparam.in_dir, Fparam.ucd_inp) < 0)
        filename[0] = '\0';
    if (!m_ucd_ascii_fp) {
        filter_log(0, "Can't open file : %s\n", filename);
        return Failed;
    }
    const bool store = step >= 0;
    if (store && (step < Fparam.start_step || step > Fparam.end_step)) {
        filter_log(0, "step %d is outside the converted steps %" PRId64 " to %" PRId64 ".\n",
                   step, Fparam.start_step, Fparam.end_step);
        return Failed;
    }
    Fields fields;
    if (!fields_line(fields, 2, "kinds"))
        return Failed;
    int64_t node_kinds = 0, elem_kinds = 0;
    if (!int_field(fields[0], node_kinds) || !int_field(fields[1], elem_kinds) ||
        node_kinds < 0 || elem_kinds < 0 || node_kinds > INT_MAX || elem_kinds > INT_MAX ||
        node_kinds + elem_kinds > INT_MAX) {
        bad_line("kinds", fields.line);
        return Failed;
    }
    // Each data row holds an id and its values, two bytes at least each.
    const int64_t size = file_size();
    const auto fits = [size](int64_t rows, int64_t kinds) {
        return kinds == 0 || (rows > 0 && kinds + 1 <= size / 2 / rows);
    };
    if (!fits(m_nnodes, node_kinds) || !fits(m_nelements, elem_kinds)) {
        filter_log(0, "%s : %" PRId64 " node and %" PRId64 " cell kinds do not fit in the file.\n",
                   filename, node_kinds, elem_kinds);
        return Failed;
    }
    if (store) {
        if (node_kinds != m_nnodekinds || elem_kinds != m_nelemkinds) {
            filter_log(0, "%s : kinds %" PRId64 " %" PRId64 " of step %d differ from %d %d of "
                          "the first step.\n", filename, node_kinds, elem_kinds, step,
                       m_nnodekinds, m_nelemkinds);
            return Failed;
        }
        if ((m_nkinds > 0 && (!m_values || !m_value_min || !m_value_max || !m_nullflags ||
                              !m_nulldatas)) ||
            (m_ncomponents > 0 && (!pm_names || !pm_units || !m_veclens))) {
            filter_log(0, "read_ucd_ascii_value: the values of step %d are not allocated.\n",
                       step);
            return Failed;
        }
        if (elem_kinds > 0 && (!m_elem_in_node || !m_elem_in_node_addr || !m_elem_in_node_array)) {
            filter_log(0, "read_ucd_ascii_value: the node-to-element lists are not built.\n");
            return Failed;
        }
    }

    Section nodes, elems;
    if (node_kinds > 0) {
        if (!read_components(nodes, int(node_kinds), "node") ||
            (store && !same_components(nodes, 0, m_nnodecomponents, "node")) ||
            !read_rows(m_nnodes, int(node_kinds), m_ids, store ? m_values : nullptr, m_nkinds,
                       "node"))
            return Failed;
    }
    std::vector<float> cell_values;
    if (elem_kinds > 0) {
        if (!read_components(elems, int(elem_kinds), "cell") ||
            (store && !same_components(elems, m_nnodecomponents, m_nelemcomponents, "cell")))
            return Failed;
        try {
            cell_values.resize(store ? size_t(m_nelements * elem_kinds) : 0);
        } catch (const std::bad_alloc&) {
            filter_log(0, "can not allocate memory(fvalues).\n");
            return Failed;
        }
        if (!read_rows(m_nelements, int(elem_kinds), m_elementids,
                       store ? cell_values.data() : nullptr, elem_kinds, "cell"))
            return Failed;
    }

    if (!store) {
        m_nnodekinds = int(node_kinds);
        m_nelemkinds = int(elem_kinds);
        m_nkinds = m_nnodekinds + m_nelemkinds;
        m_nnodecomponents = nodes.count;
        m_nelemcomponents = elems.count;
        if (!build_tables(nodes, elems))
            return Failed;
    } else {
        int c = 0;
        for (const Section* s : {&nodes, &elems}) {
            for (int i = 0; i < s->count; ++i, ++c) {
                fixed_field(pm_names[c], s->names[size_t(i)]);
                fixed_field(pm_units[c], s->units[size_t(i)]);
            }
        }
    }
    // The text form has no null values.
    for (int k = 0; k < m_nkinds; ++k) {
        m_nullflags[k] = 0;
        m_nulldatas[k] = 0.0f;
    }
    if (!store)
        return 0;

    if (m_nelemkinds > 0)
        average_onto_nodes(cell_values.data());
    std::vector<FiniteRange> ranges(static_cast<size_t>(m_nkinds));
    finite_ranges(m_values, m_nnodes, m_nkinds, m_nkinds, ranges.data());
    store_value_ranges(step - Fparam.start_step, 0, ranges.data(), m_nkinds);
    return 0;
}
