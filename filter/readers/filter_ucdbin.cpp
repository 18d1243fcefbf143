// AVS UCD binary files: records one after another, each framed by its int32
// length before and after when the file has Fortran record markers (the
// markers are read and discarded). Every count is checked and every record
// measured against what is left of the file before anything is allocated or
// read, so that a lying count or a cut file fails with a message.
#include "filter/readers/filter_ucdbin.h"

#include "filter/filter_log.h"
#include "filter/filter_mesh.h"
#include "filter/filter_model.h"
#include "filter/filter_parallel.h"
#include "filter/filter_param.h"
#include "filter/filter_range.h"
#include "filter/readers/filter_reader_common.h"

#include <omp.h>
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
#include <unordered_map>
#include <vector>

namespace {

const int Failed = 255;
const int64_t MarkerBytes = 4;
/// Null flag and value of every kind of the sparse layouts (data types 3, 4).
const float SparseNull = -1.0e8f;
/// Records per read when many small records are read at once.
const int64_t RecordsPerRead = 65536;

/// The ten element type codes an AVS UCD binary file may hold.
bool accepted_element_code(int code)
{
    switch (code) {
    case 2: case 3: case 4: case 5: case 6: case 7: case 9: case 10: case 11: case 14:
        return true;
    default:
        return false;
    }
}

/// Items per chunk of the chunked reads: `blocksize`, when it is a usable
/// positive 32-bit count.
int64_t chunk_items()
{
    const int64_t items = Fparam.blocksize;
    return items >= 1 && items <= INT_MAX ? items : 1024000;
}

void swap_ints(int* values, int64_t count)
{
    if (ENDIAN == 1)
        for (int64_t i = 0; i < count; ++i)
            values[i] = ConvertEndianI(values[i]);
}

void swap_floats(float* values, int64_t count)
{
    if (ENDIAN == 1)
        for (int64_t i = 0; i < count; ++i)
            values[i] = ConvertEndianF(values[i]);
}

/// Reverses the bytes of every connection on a big-endian host; each
/// thread reverses its own slice of the list.
void read_ucdbin_geom_omp_swap_connections()
{
    if (ENDIAN != 1)
        return;
    int* connections = m_connections;
    const int64_t count = m_connectsize;
#pragma omp parallel for schedule(static)
    for (int64_t i = 0; i < count; ++i)
        connections[i] = ConvertEndianI(connections[i]);
}

int int_at(const unsigned char* bytes)
{
    int value;
    std::memcpy(&value, bytes, 4);
    return ENDIAN == 1 ? ConvertEndianI(value) : value;
}

/// A zeroed array of `count` items (at least one, so that an empty table
/// is not mistaken for a failed allocation); null when it cannot be had.
template <typename T>
T* allocate(int64_t count)
{
    if (count < 0 || uint64_t(count) > SIZE_MAX / sizeof(T))
        return nullptr;
    return static_cast<T*>(std::calloc(size_t(std::max<int64_t>(count, 1)), sizeof(T)));
}

/// a * b + c for non-negative operands; false when it exceeds int64.
bool checked_size(int64_t a, int64_t b, int64_t c, int64_t& result)
{
    if (a < 0 || b < 0 || c < 0)
        return false;
    if (b != 0 && a > (INT64_MAX - c) / b)
        return false;
    result = a * b + c;
    return true;
}

/// One binary UCD file open for reading, with its marker convention, its
/// size and the position of the next record.
class UcdFile {
public:
    explicit UcdFile(const char* path) : m_path(path) {}
    ~UcdFile()
    {
        if (m_fp)
            std::fclose(m_fp);
    }
    UcdFile(const UcdFile&) = delete;
    UcdFile& operator=(const UcdFile&) = delete;

    /// Opens the file and takes its size; false when it cannot be opened.
    bool open()
    {
        m_fp = std::fopen(m_path, "rb");
        if (!m_fp)
            return false;
        if (fseeko(m_fp, 0, SEEK_END) == 0) {
            const off_t end = ftello(m_fp);
            m_size = end < 0 ? 0 : int64_t(end);
        }
        return fseeko(m_fp, 0, SEEK_SET) == 0;
    }

    int64_t size() const { return m_size; }
    const char* path() const { return m_path; }

    /// The file's first int32, byte-reversed on a big-endian host; the
    /// file is left at its start.
    bool first_word(int& word)
    {
        unsigned char bytes[4];
        if (m_size < 4 || std::fread(bytes, 1, 4, m_fp) != 4) {
            filter_log(0, "%s : file too short for the first record : 4 bytes needed, %" PRId64
                          " left.\n", m_path, m_size);
            return false;
        }
        word = int_at(bytes);
        return rewind_file();
    }

    void set_markers(bool markers) { m_markers = markers; }

    bool rewind_file()
    {
        m_position = 0;
        if (fseeko(m_fp, 0, SEEK_SET) != 0)
            return read_error("the first record");
        return true;
    }

    /// True when `count` records of `payload` bytes each fit in what is
    /// left of the file; otherwise logs which records do not.
    bool fits(int64_t count, int64_t payload, const char* what)
    {
        int64_t bytes = 0;
        if (!checked_size(count, payload + (m_markers ? 2 * MarkerBytes : 0), 0, bytes))
            return too_short(what, INT64_MAX);
        if (bytes > m_size - m_position)
            return too_short(what, bytes);
        return true;
    }

    /// One record read whole.
    bool record(void* to, int64_t bytes, const char* what)
    {
        if (!fits(1, bytes, what) || !marker(what) ||
            std::fread(to, 1, size_t(bytes), m_fp) != size_t(bytes) || !marker(what))
            return read_error(what);
        m_position += bytes + (m_markers ? 2 * MarkerBytes : 0);
        return true;
    }

    bool int_record(int& value, const char* what)
    {
        unsigned char bytes[4];
        if (!record(bytes, 4, what))
            return false;
        value = int_at(bytes);
        return true;
    }

    /// One record of `count` items of `item` bytes read straight into
    /// `to`, in chunks of `chunk_items()` items; a large one in pieces on
    /// the threads.
    bool chunked_record(void* to, int64_t count, int64_t item, const char* what)
    {
        unsigned char* bytes = static_cast<unsigned char*>(to);
        int64_t size = 0;
        if (checked_size(count, item, 0, size) && read_apart(size)) {
            if (!fits(1, size, what))
                return false;
            const int64_t lead = m_markers ? MarkerBytes : 0;
            if (!read_at(bytes, size, m_position + lead, what))
                return false;
            m_position += size + (m_markers ? 2 * MarkerBytes : 0);
            return fseeko(m_fp, off_t(m_position), SEEK_SET) == 0 || read_error(what);
        }
        return read_chunks(count, item, what, [&](int64_t first) { return bytes + first * item; },
                           [](const unsigned char*, int64_t, int64_t) {});
    }

    /// One record of `count` items of `item` bytes read in chunks into a
    /// buffer of its own; `each(chunk, first, n)` sees items first to
    /// first + n - 1.
    template <typename F>
    bool scattered_record(int64_t count, int64_t item, const char* what, F&& each)
    {
        std::vector<unsigned char> buffer;
        try {
            buffer.resize(size_t(std::min(std::max<int64_t>(count, 1), chunk_items()) * item));
        } catch (const std::bad_alloc&) {
            filter_log(0, "can not allocate memory(values).\n");
            return false;
        }
        return read_chunks(count, item, what, [&](int64_t) { return buffer.data(); }, each);
    }

    /// `records` records one after another, each of `count` 4-byte items,
    /// read together chunk by chunk: `each(chunk, first, n)` sees items
    /// first to first + n - 1 of every record, record k's at chunk + 4 k n.
    /// A row of items then goes to its place once, not once per record.
    template <typename F>
    bool column_records(int64_t records, int64_t count, const char* what, F&& each)
    {
        int64_t bytes = 0;
        if (records <= 0)
            return true;
        if (!checked_size(count, 4, 0, bytes))
            return too_short(what, INT64_MAX);
        const int64_t framed = bytes + (m_markers ? 2 * MarkerBytes : 0);
        // Every record must fit where it starts, as when read one by one.
        const int64_t start = m_position;
        for (int64_t k = 0; k < records; ++k) {
            m_position = start + k * framed;
            const bool whole = fits(1, bytes, what);
            m_position = start;
            if (!whole)
                return false;
        }
        const int64_t lead = m_markers ? MarkerBytes : 0;
        const int64_t chunk = std::max<int64_t>(
            1, std::min<int64_t>(chunk_items(), (int64_t(1) << 23) / (4 * records)));
        std::vector<unsigned char> buffer;
        try {
            buffer.resize(size_t(records * std::min(std::max<int64_t>(count, 1), chunk) * 4));
        } catch (const std::bad_alloc&) {
            filter_log(0, "can not allocate memory(values).\n");
            return false;
        }
        for (int64_t first = 0; first < count; first += chunk) {
            const int64_t n = std::min(chunk, count - first);
            std::vector<Span> spans(static_cast<size_t>(records));
            for (int64_t k = 0; k < records; ++k)
                spans[k] = Span{buffer.data() + 4 * k * n, 4 * n, m_position + k * framed + lead + 4 * first};
            if (!read_spans(spans.data(), records, what))
                return false;
            each(static_cast<const unsigned char*>(buffer.data()), first, n);
        }
        m_position += records * framed;
        if (fseeko(m_fp, off_t(m_position), SEEK_SET) != 0)
            return read_error(what);
        return true;
    }

    /// `count` records of `payload` bytes each, read many at a time;
    /// `each(payload bytes, index)` sees every record. With `apart` the
    /// records of one read are handed out on the threads: `each` must then
    /// touch only what belongs to its own index.
    template <typename F>
    bool records(int64_t count, int64_t payload, const char* what, F&& each, bool apart = false)
    {
        if (!fits(count, payload, what))
            return false;
        const int64_t framed = payload + (m_markers ? 2 * MarkerBytes : 0);
        if (framed == 0)
            return true;
        const int64_t lead = m_markers ? MarkerBytes : 0;
        const int64_t per_read = std::max<int64_t>(
            1, std::min<int64_t>(apart ? INT64_MAX : RecordsPerRead,
                                 (int64_t(1) << (apart ? 23 : 24)) / std::max<int64_t>(framed, 1)));
        std::vector<unsigned char> buffer;
        try {
            buffer.resize(size_t(std::min(count, per_read) * framed));
        } catch (const std::bad_alloc&) {
            filter_log(0, "can not allocate memory(%s).\n", what);
            return false;
        }
        for (int64_t first = 0; first < count; first += per_read) {
            const int64_t n = std::min(per_read, count - first);
            if (apart) {
                if (!read_at(buffer.data(), n * framed, m_position + first * framed, what))
                    return false;
            } else if (std::fread(buffer.data(), size_t(framed), size_t(n), m_fp) != size_t(n)) {
                return read_error(what);
            }
            const unsigned char* data = buffer.data();
            if (apart)
                for_each_index(0, n, [&](int64_t i) { each(data + i * framed + lead, first + i); });
            else
                for (int64_t i = 0; i < n; ++i)
                    each(data + i * framed + lead, first + i);
        }
        m_position += count * framed;
        return true;
    }

    /// Passes over `count` records of `payload` bytes each.
    bool skip(int64_t count, int64_t payload, const char* what)
    {
        if (!fits(count, payload, what))
            return false;
        const int64_t bytes = count * (payload + (m_markers ? 2 * MarkerBytes : 0));
        if (fseeko(m_fp, off_t(m_position + bytes), SEEK_SET) != 0)
            return read_error(what);
        m_position += bytes;
        return true;
    }

private:
    /// Pieces of a read that go to the threads.
    static constexpr int64_t kReadPiece = int64_t(1) << 20;

    /// A part of the file to read: `bytes` bytes at `offset` into `to`.
    struct Span {
        unsigned char* to;
        int64_t bytes;
        int64_t offset;
    };

    /// True when a read of `bytes` bytes goes in pieces on the threads.
    static bool read_apart(int64_t bytes) { return bytes >= 2 * kReadPiece && omp_get_max_threads() > 1; }

    /// Reads the spans, in pieces of `kReadPiece` on the threads when they
    /// are large; the file is left after the last span.
    bool read_spans(const Span* spans, int64_t n, const char* what)
    {
        int64_t total = 0;
        for (int64_t i = 0; i < n; i++)
            total += spans[i].bytes;
        if (!read_apart(total)) {
            for (int64_t i = 0; i < n; i++) {
                if (fseeko(m_fp, off_t(spans[i].offset), SEEK_SET) != 0 ||
                    std::fread(spans[i].to, 1, size_t(spans[i].bytes), m_fp) != size_t(spans[i].bytes))
                    return read_error(what);
            }
            return true;
        }
        std::vector<std::pair<int64_t, int64_t>> pieces;  // span, first byte
        for (int64_t i = 0; i < n; i++)
            for (int64_t at = 0; at < spans[i].bytes; at += kReadPiece)
                pieces.emplace_back(i, at);
        const int fd = fileno(m_fp);
        const int64_t count = static_cast<int64_t>(pieces.size());
        bool ok = true;
#pragma omp parallel for schedule(dynamic, 1) reduction(&& : ok)
        for (int64_t q = 0; q < count; q++) {
            const Span& span = spans[pieces[q].first];
            int64_t done = pieces[q].second;
            const int64_t end = std::min(span.bytes, done + kReadPiece);
            while (ok && done < end) {
                const ssize_t got = ::pread(fd, span.to + done, size_t(end - done), off_t(span.offset + done));
                if (got < 0 && errno == EINTR)
                    continue;
                ok = got > 0;
                done += got > 0 ? got : 0;
            }
        }
        const Span& last = spans[n - 1];
        if (!ok || fseeko(m_fp, off_t(last.offset + last.bytes), SEEK_SET) != 0)
            return read_error(what);
        return true;
    }

    bool read_at(unsigned char* to, int64_t bytes, int64_t offset, const char* what)
    {
        const Span span{to, bytes, offset};
        return read_spans(&span, 1, what);
    }

    template <typename Target, typename F>
    bool read_chunks(int64_t count, int64_t item, const char* what, Target&& target, F&& each)
    {
        int64_t bytes = 0;
        if (!checked_size(count, item, 0, bytes))
            return too_short(what, INT64_MAX);
        if (!fits(1, bytes, what) || !marker(what))
            return false;
        const int64_t chunk = chunk_items();
        for (int64_t first = 0; first < count; first += chunk) {
            const int64_t n = std::min(chunk, count - first);
            unsigned char* to = target(first);
            if (std::fread(to, size_t(item), size_t(n), m_fp) != size_t(n))
                return read_error(what);
            each(static_cast<const unsigned char*>(to), first, n);
        }
        if (!marker(what))
            return false;
        m_position += bytes + (m_markers ? 2 * MarkerBytes : 0);
        return true;
    }

    bool marker(const char* what)
    {
        unsigned char bytes[MarkerBytes];
        if (m_markers && std::fread(bytes, 1, MarkerBytes, m_fp) != size_t(MarkerBytes))
            return read_error(what);
        return true;
    }

    bool too_short(const char* what, int64_t needed)
    {
        filter_log(0, "%s : file too short for %s : %" PRId64 " bytes needed, %" PRId64
                      " left.\n", m_path, what, needed, m_size - m_position);
        return false;
    }

    bool read_error(const char* what)
    {
        filter_log(0, "%s : read error in %s.\n", m_path, what);
        return false;
    }

    const char* m_path;
    std::FILE* m_fp = nullptr;
    bool m_markers = false;
    int64_t m_size = 0;
    int64_t m_position = 0;
};

/// Records 1 to 5 of every file: keyword, version, title, step number and
/// step time.
struct StepHeader {
    char keyword[8] = {};
    float version = 0;
    char title[70] = {};
    int step_no = 0;
    float step_time = 0;
};

bool read_step_header(UcdFile& file, StepHeader& h)
{
    float version = 0, step_time = 0;
    if (!file.record(h.keyword, 7, "the keyword record") ||
        !file.record(&version, 4, "the version record") ||
        !file.record(h.title, 70, "the title record") ||
        !file.int_record(h.step_no, "the step_no record") ||
        !file.record(&step_time, 4, "the step_time record"))
        return false;
    swap_floats(&version, 1);
    swap_floats(&step_time, 1);
    h.version = version;
    h.step_time = step_time;
    return true;
}

/// A count read from the file: refused when negative.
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

/// The nodes in the layout of `desc_type` (1: one record per node, any
/// other: the id, x, y and z arrays) into `ids` and `coords`.
bool read_nodes(UcdFile& file, int desc_type, int64_t nnodes, int* ids, float* coords)
{
    if (desc_type == 1) {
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
                                           float* to = coords + 3 * first + axis;
                                           for_each_index(0, n, [&](int64_t i) {
                                               std::memcpy(to + 3 * i, chunk + 4 * i, 4);
                                           });
                                       }))
                return false;
        }
    }
    swap_ints(ids, nnodes);
    swap_floats(coords, 3 * nnodes);
    return true;
}

/// `min` and `max` from the coordinates of every node; false, after a
/// message naming the node and the value, when a coordinate is not finite.
bool compute_box(const char* path)
{
    return coordinate_box(m_coords, m_nnodes, path, min, max, [](int64_t node, char* text, int size) {
        std::snprintf(text, size_t(size), "node %" PRId64 " (id %d)", node + 1, m_ids[node]);
    });
}

/// Position of the first node whose id is not its 1-based position, or -1.
int64_t first_renumbered_node()
{
    const int64_t nodes = m_nnodes;
    const int* ids = m_ids;
    int64_t first = INT64_MAX;
#pragma omp parallel for schedule(static) num_threads(threads_for(nodes)) reduction(min : first)
    for (int64_t i = 0; i < nodes; ++i)
        if (int64_t(ids[i]) != i + 1 && i < first)
            first = i;
    return first == INT64_MAX ? -1 : first;
}

/// The data type and the headers of a component section of `count`
/// components.
struct SectionHeaders {
    int count = 0;
    int datatype = 0;
    std::vector<char> names;  ///< 16 bytes per component
    std::vector<char> units;
    std::vector<int> veclens;
    std::vector<int> flags;  ///< per component
    std::vector<float> nulls;
    int64_t kinds = 0;  ///< sum of the veclens

    /// Field `c` of `fields` as a terminated text for the log.
    static void text(const std::vector<char>& fields, int c, char out[17])
    {
        std::memcpy(out, fields.data() + 16 * c, 16);
        out[16] = '\0';
    }
};

/// Reads the data type and the `count` headers of a section; `section` is
/// "node" or "element", `table` names the tables in allocation messages.
bool read_section_headers(UcdFile& file, const char* section, const char* table, int count,
                          SectionHeaders& h)
{
    const std::string what = std::string("the ") + section + " component";
    h.count = count;
    if (!file.int_record(h.datatype, (what + " data type record").c_str()))
        return false;
    if (h.datatype < 1 || h.datatype > 4) {
        filter_log(0, "%s : unknown data type %d in the %s component section.\n", file.path(),
                   h.datatype, section);
        return false;
    }
    const int64_t header = h.datatype <= 2 ? 44 : 36;
    if (!file.fits(count, header, (what + " headers").c_str()))
        return false;
    try {
        h.names.resize(16 * size_t(count));
        h.units.resize(16 * size_t(count));
        h.veclens.resize(size_t(count));
        h.flags.resize(size_t(count));
        h.nulls.resize(size_t(count));
    } catch (const std::bad_alloc&) {
        filter_log(0, "can not allocate memory(%s_name).\n", table);
        return false;
    }
    for (int c = 0; c < count; ++c) {
        unsigned char record[44];
        if (!file.record(record, header, (what + " headers").c_str()))
            return false;
        std::memcpy(h.names.data() + 16 * c, record, 16);
        std::memcpy(h.units.data() + 16 * c, record + 16, 16);
        const int veclen = int_at(record + 32);
        if (veclen < 0) {
            filter_log(0, "%s : invalid veclen %d of %s component %d.\n", file.path(), veclen,
                       section, c);
            return false;
        }
        h.veclens[c] = veclen;
        if (h.datatype <= 2) {
            float null;
            std::memcpy(&null, record + 40, 4);
            swap_floats(&null, 1);
            h.flags[c] = int_at(record + 36);
            h.nulls[c] = null;
        } else {
            h.flags[c] = 1;
            h.nulls[c] = SparseNull;
        }
        // One row of the section's kinds must fit in the file: the sparse
        // layouts need no bytes for the kinds of a component without
        // entries, so their veclens are bounded by nothing else.
        h.kinds += veclen;
        if (h.kinds > INT_MAX || 4 * h.kinds > file.size()) {
            filter_log(0, "%s : invalid kind count %" PRId64 " of the %s components.\n",
                       file.path(), h.kinds, section);
            return false;
        }
    }
    return true;
}

/// Passes over the data of a section over `rows` nodes or elements; only
/// the count records of the sparse layouts are read.
bool skip_section_data(UcdFile& file, const char* section, int64_t rows, const SectionHeaders& h)
{
    const std::string what = std::string("the ") + section + " component";
    switch (h.datatype) {
    case 1:
        return file.skip(rows, 4 * h.kinds, (what + " value records").c_str());
    case 2:
        return file.skip(h.kinds, 4 * rows, (what + " value records").c_str());
    default:
        for (int c = 0; c < h.count; ++c) {
            int count = 0;
            if (!read_count(file, count, (what + " sparse count record").c_str(),
                            "sparse count"))
                return false;
            const int64_t veclen = h.veclens[c];
            if (h.datatype == 3) {
                if (!file.skip(count, 4 + 4 * veclen, (what + " sparse records").c_str()))
                    return false;
            } else if (!file.skip(1, 4 * int64_t(count), (what + " sparse number record").c_str()) ||
                       !file.skip(veclen, 4 * int64_t(count),
                                  (what + " sparse value records").c_str())) {
                return false;
            }
        }
        return true;
    }
}

/// Logs the headers of a data-type-1 section, as the geometry pass does.
void log_headers(const SectionHeaders& h)
{
    for (int c = 0; c < h.count; ++c) {
        char name[17], unit[17];
        SectionHeaders::text(h.names, c, name);
        SectionHeaders::text(h.units, c, unit);
        filter_log(1, "||||  i  : %2d\n", c);
        filter_log(1, "||||  component_name    : %s\n", name);
        filter_log(1, "||||  unit              : %s\n", unit);
        filter_log(1, "||||  veclen            : %10d\n", h.veclens[c]);
        filter_log(1, "||||  null_flag         : %10d\n", h.flags[c]);
        filter_log(1, "||||  null_data         : %10.5f\n", double(h.nulls[c]));
    }
}

/// Copies a section's headers into the component tables from component
/// `first_component` and kind `first_kind` on.
void store_headers(const SectionHeaders& h, int first_component, int first_kind)
{
    int kind = first_kind;
    for (int c = 0; c < h.count; ++c) {
        const int component = first_component + c;
        std::memcpy(pm_names[component], h.names.data() + 16 * c, 16);
        std::memcpy(pm_units[component], h.units.data() + 16 * c, 16);
        m_veclens[component] = h.veclens[c];
        for (int k = 0; k < h.veclens[c]; ++k, ++kind) {
            m_nullflags[kind] = h.flags[c];
            m_nulldatas[kind] = h.nulls[c];
        }
    }
}

/// The component tables of the whole model, node components first.
bool allocate_component_tables()
{
    pm_names = allocate<char*>(m_ncomponents);
    pm_units = allocate<char*>(m_ncomponents);
    m_veclens = allocate<int>(m_ncomponents);
    m_nullflags = allocate<int>(m_nkinds);
    m_nulldatas = allocate<float>(m_nkinds);
    if (!pm_names || !pm_units) {
        filter_log(0, "can not allocate memory(pm_names).\n");
        return false;
    }
    for (int c = 0; c < m_ncomponents; ++c) {
        // 16 bytes of field and a terminating zero for writers that print it.
        pm_names[c] = allocate<char>(17);
        pm_units[c] = allocate<char>(17);
        if (!pm_names[c] || !pm_units[c]) {
            filter_log(0, "can not allocate memory(pm_names).\n");
            return false;
        }
    }
    if (!m_veclens || !m_nullflags || !m_nulldatas) {
        filter_log(0, "can not allocate memory(veclens).\n");
        return false;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Geometry

int read_ucdbin_geom()
{
    if (!build_step_path(Fparam.start_step))
        return Failed;
    UcdFile file(filename);
    if (!file.open()) {
        filter_log(0, "can not open %s .\n", filename);
        return Failed;
    }
    int first = 0;
    if (!file.first_word(first))
        return Failed;
    filter_log(1, "|||| headder           : %10d\n", first);
    m_headfoot = first == 7 ? 1 : 0;
    file.set_markers(m_headfoot == 1);
    filter_log(1, "|||| filename          : %s\n", filename);
    filter_log(1, "|||| m_headfoot        : %10d\n", m_headfoot);

    StepHeader h;
    int nnodes = 0;
    if (!read_step_header(file, h) ||
        !read_count(file, nnodes, "the nnodes record", "node count") ||
        !file.int_record(m_desctype, "the desc_type record"))
        return Failed;
    std::memcpy(m_title, h.title, sizeof m_title);
    m_stepn = h.step_no;
    m_stept = h.step_time;
    m_nnodes = nnodes;
    filter_log(1, "|||| keyword           : %s\n", h.keyword);
    filter_log(1, "|||| version           : %10.3f\n", double(h.version));
    filter_log(1, "|||| step_no           : %10d\n", m_stepn);
    filter_log(1, "|||| step_time         : %10.3f\n", double(m_stept));
    filter_log(1, "|||| m_nnodes          : %10d\n", nnodes);
    filter_log(1, "|||| m_desctype        : %10d\n", m_desctype);
    if (nnodes == 0) {
        filter_log(0, "%s : the model has no nodes.\n", filename);
        return Failed;
    }

    // Nodes: checked against the file before the arrays are allocated.
    if (!file.fits(m_desctype == 1 ? nnodes : 4, m_desctype == 1 ? 16 : 4 * int64_t(nnodes),
                   "the node records"))
        return Failed;
    m_coords = allocate<float>(3 * m_nnodes);
    if (!m_coords) {
        filter_log(0, "can not allocate memory(coords).\n");
        return Failed;
    }
    m_ids = allocate<int>(m_nnodes);
    if (!m_ids) {
        filter_log(0, "can not allocate memory(ids).\n");
        return Failed;
    }
    if (!read_nodes(file, m_desctype, m_nnodes, m_ids, m_coords))
        return Failed;
    const int64_t renumbered = first_renumbered_node();
    if (renumbered >= 0) {
        Fparam.nodesearch = 1;
        filter_log(1, "     mids[%10d]        : %d\n", int(renumbered), m_ids[renumbered]);
        filter_log(1, "     Fparam.nodesearch : %d\n", Fparam.nodesearch);
    }
    if (!compute_box(filename))
        return Failed;
    filter_log(1, "|||| max -> %8.2f, %8.2f, %8.2f\n", double(max[0]), double(max[1]),
               double(max[2]));
    filter_log(1, "|||| min -> %8.2f, %8.2f, %8.2f\n", double(min[0]), double(min[1]),
               double(min[2]));

    // Elements.
    int nelements = 0;
    if (!read_count(file, nelements, "the nelements record", "element count"))
        return Failed;
    m_nelements = nelements;
    filter_log(1, "|||| m_nelements       : %10d\n", nelements);
    if (nelements == 0) {
        filter_log(0, "%s : the model has no elements.\n", filename);
        return Failed;
    }
    if (!file.fits(1, 4 * m_nelements, "the element id record"))
        return Failed;
    m_elementids = allocate<int>(m_nelements);
    if (!m_elementids) {
        filter_log(0, "can not allocate memory(elementids).\n");
        return Failed;
    }
    if (!file.chunked_record(m_elementids, m_nelements, 4, "the element id record"))
        return Failed;
    swap_ints(m_elementids, m_nelements);
    filter_log(1, "|||| element id read         \n");
    if (!file.fits(1, 4 * m_nelements, "the element material record"))
        return Failed;
    m_materials = allocate<int>(m_nelements);
    if (!m_materials) {
        filter_log(0, "can not allocate memory(materials).\n");
        return Failed;
    }
    if (!file.chunked_record(m_materials, m_nelements, 4, "the element material record"))
        return Failed;
    swap_ints(m_materials, m_nelements);
    filter_log(1, "|||| element material read   \n");
    if (!file.fits(1, m_nelements, "the element type record"))
        return Failed;
    m_elemtypes = allocate<unsigned char>(m_nelements);
    if (!m_elemtypes) {
        filter_log(0, "can not allocate memory(elemtypes).\n");
        return Failed;
    }
    if (!file.record(m_elemtypes, m_nelements, "the element type record"))
        return Failed;

    const int first_code = m_elemtypes[0];
    if (!accepted_element_code(first_code)) {
        filter_log(0, "Unkown element type : %d\n", first_code);
        return Failed;
    }
    m_elemcoms = ucd_elementsize[first_code];
    m_element_type = static_cast<unsigned char>(first_code);
    filter_log(1, "|||| element_type      : %10d\n", first_code);
    filter_log(1, "|||| m_element_type    : %10d\n", m_element_type);
    filter_log(1, "|||| m_elemcoms        : %10d\n", m_elemcoms);
    Fparam.mult_element_type = 0;
    m_connectsize = 0;
    for (int64_t e = 0; e < m_nelements; ++e) {
        const int code = m_elemtypes[e];
        if (!accepted_element_code(code)) {
            filter_log(0, "Unkown element type : %d\n", code);
            return Failed;
        }
        if (code != first_code)
            Fparam.mult_element_type = 1;
        m_connectsize += ucd_elementsize[code];
        m_types[code] += 1;
    }
    log_element_counts();

    if (!file.fits(1, 4 * m_connectsize, "the connection record"))
        return Failed;
    m_connections = allocate<int>(m_connectsize);
    if (!m_connections) {
        filter_log(0, "can not allocate memory(connections).\n");
        return Failed;
    }
    if (!file.chunked_record(m_connections, m_connectsize, 4, "the connection record"))
        return Failed;
    read_ucdbin_geom_omp_swap_connections();

    // Component sections: the headers are kept, the data passed over.
    SectionHeaders node, elem;
    int count = 0;
    if (!read_count(file, count, "the node component count record", "node component count"))
        return Failed;
    m_nnodecomponents = count;
    filter_log(1, "|||| m_nnodecomponents : %10d\n", count);
    if (count > 0) {
        if (!read_section_headers(file, "node", "mn", count, node))
            return Failed;
        m_datatype = node.datatype;
        filter_log(1, "||||  m_datatype        : %10d\n", m_datatype);
        if (node.datatype == 1)
            log_headers(node);
        if (!skip_section_data(file, "node", m_nnodes, node))
            return Failed;
    }
    m_nnodekinds = int(node.kinds);
    filter_log(1, "|||| m_nnodekinds      : %10d\n", m_nnodekinds);

    if (!read_count(file, count, "the element component count record",
                    "element component count"))
        return Failed;
    m_nelemcomponents = count;
    filter_log(1, "|||| m_nelemcomponents : %10d\n", count);
    if (count > 0) {
        if (!read_section_headers(file, "element", "me", count, elem))
            return Failed;
        m_datatype = elem.datatype;
        filter_log(1, "||||  m_datatype        : %10d\n", m_datatype);
        if (elem.datatype == 1)
            log_headers(elem);
        if (!skip_section_data(file, "element", m_nelements, elem))
            return Failed;
    }
    m_nelemkinds = int(elem.kinds);
    if (node.kinds + elem.kinds > INT_MAX) {
        filter_log(0, "%s : invalid kind count %" PRId64 ".\n", filename, node.kinds + elem.kinds);
        return Failed;
    }
    m_nkinds = m_nnodekinds + m_nelemkinds;
    m_ncomponents = m_nnodecomponents + m_nelemcomponents;
    filter_log(1, "|||| m_nelemkinds      : %10d\n", m_nelemkinds);
    filter_log(1, "|||| m_ncomponents     : %10d\n", m_ncomponents);
    filter_log(1, "|||| m_nkinds          : %10d\n", m_nkinds);

    if (m_ncomponents > 0) {
        if (!allocate_component_tables())
            return Failed;
        store_headers(node, 0, 0);
        store_headers(elem, m_nnodecomponents, m_nnodekinds);
    }
    m_filesize = file.size();
    filter_log(1, "|||| m_filesize        : %10ld\n", long(m_filesize));
    return 0;
}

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
                                swap_floats(row, kinds);
                            }, true);
    case 2:
        // One record per kind: the kinds' chunks together, each row once.
        return file.column_records(kinds, rows, (what + " value records").c_str(),
                                   [&](const unsigned char* chunk, int64_t first, int64_t n) {
                                       for_each_index(0, n, [&](int64_t i) {
                                           float* row = values + (first + i) * stride;
                                           for (int64_t k = 0; k < kinds; ++k)
                                               std::memcpy(row + k, chunk + 4 * (k * n + i), 4);
                                           swap_floats(row, kinds);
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
                                  swap_floats(row, veclen);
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
            swap_ints(numbers.data(), count);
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
                                swap_floats(to, 1);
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

/// Reads a section's count, headers and data: the headers replace the
/// component tables from `first_component` and `first_kind` on. A count of
/// 0 leaves the section's kinds as they were.
bool read_step_section(UcdFile& file, const char* section, int first_component, int first_kind,
                       int model_count, const SectionTarget& target, ElementPositions* elements,
                       const char* table, int& count, bool log_names)
{
    const std::string what = std::string("the ") + section + " component count record";
    if (!read_count(file, count, what.c_str(),
                    elements ? "element component count" : "node component count"))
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
    const std::string counted = std::string(section) + " component count";
    if (!same_as_first(file.path(), counted.c_str(), count, model_count))
        return false;
    SectionHeaders h;
    if (!read_section_headers(file, section, table, count, h))
        return false;
    filter_log(1, "|||+ datatype          : %10d\n", h.datatype);
    for (int c = 0; c < count; ++c) {
        const std::string veclen = std::string("veclen of ") + section + " component " +
                                   std::to_string(c);
        if (!same_as_first(file.path(), veclen.c_str(), h.veclens[c],
                           m_veclens[first_component + c]))
            return false;
    }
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
        if (!compute_box(filename))
            return Failed;
        filter_log(1, "|||+  max -> %8.2f, %8.2f, %8.2f\n", double(max[0]), double(max[1]),
                   double(max[2]));
        filter_log(1, "|||+  min -> %8.2f, %8.2f, %8.2f\n", double(min[0]), double(min[1]),
                   double(min[2]));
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
                           true))
        return Failed;

    // Element values go to a work array first and are then averaged onto
    // the nodes.
    std::vector<float> element_values;
    try {
        element_values.resize(size_t(m_nelements * m_nelemkinds));
    } catch (const std::bad_alloc&) {
        filter_log(0, "can not allocate memory(values).\n");
        return Failed;
    }
    const SectionTarget elements = {"element", m_nelements, element_values.data(), m_nelemkinds};
    ElementPositions positions;
    if (!read_step_section(file, "element", m_nnodecomponents, m_nnodekinds, m_nelemcomponents,
                           elements, &positions, "me", count, false))
        return Failed;
    if (count > 0 && m_nelemkinds > 0) {
        if (!m_elem_in_node || !m_elem_in_node_addr || !m_elem_in_node_array) {
            filter_log(0, "read_ucdbin_data: the node-to-element lists are not built.\n");
            return Failed;
        }
        average_onto_nodes(element_values.data());
    }
    form_ranges(step - Fparam.start_step);
    return 0;
}
