// What the AVS UCD binary reader's geometry and step passes share. A file
// holds records one after another, each framed by its int32 length before
// and after when the file has Fortran record markers (the markers are read
// and discarded). Every count is checked and every record measured against
// what is left of the file before anything is allocated or read, so that a
// lying count or a cut file fails with a message. Internal to
// filter_ucdbin*.cpp.
#ifndef DRAVO_FILTER_UCDBIN_FILE_H
#define DRAVO_FILTER_UCDBIN_FILE_H

#include "filter/filter_byteorder.h"
#include "filter/filter_log.h"
#include "filter/filter_parallel.h"
#include "filter/filter_param.h"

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
#include <utility>
#include <vector>

namespace ucdbin {

const int Failed = 255;
const int64_t MarkerBytes = 4;
/// Null flag and value of every kind of the sparse layouts (data types 3, 4).
const float SparseNull = -1.0e8f;
/// Records per read when many small records are read at once.
const int64_t RecordsPerRead = 65536;

/// Items per chunk of the chunked reads: `blocksize`, when it is a usable
/// positive 32-bit count.
inline int64_t chunk_items()
{
    const int64_t items = Fparam.blocksize;
    return items >= 1 && items <= INT_MAX ? items : 1024000;
}

/// The `count` values of the file (little-endian) at `values` in host
/// order, in place.
template <typename T>
void to_host_order(T* values, int64_t count)
{
    if (ENDIAN == 1)
        byte_swap_each<T>(values, count);
}

inline int int_at(const unsigned char* bytes)
{
    int value;
    std::memcpy(&value, bytes, 4);
    return ENDIAN == 1 ? byte_swapped(value) : value;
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
inline bool checked_size(int64_t a, int64_t b, int64_t c, int64_t& result)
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

/// Records 1 to 5; false after a level-0 message.
bool read_step_header(UcdFile& file, StepHeader& h);
/// A count read from the file: refused when negative.
bool read_count(UcdFile& file, int& count, const char* record, const char* name);
/// The nodes in the layout of `desc_type` (1: one record per node, any
/// other: the id, x, y and z arrays) into `ids` and `coords`.
bool read_nodes(UcdFile& file, int desc_type, int64_t nnodes, int* ids, float* coords);
/// `min` and `max` from the coordinates of every node, logged on two lines
/// led by `lead`; false, after a message naming the node and the value,
/// when a coordinate is not finite.
bool compute_box(const char* path, const char* lead);
/// Position of the first node whose id is not its 1-based position, or -1.
int64_t first_renumbered_node();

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
                          SectionHeaders& h);
/// Passes over the data of a section over `rows` nodes or elements; only
/// the count records of the sparse layouts are read.
bool skip_section_data(UcdFile& file, const char* section, int64_t rows, const SectionHeaders& h);
/// Logs the headers of a data-type-1 section, as the geometry pass does.
void log_headers(const SectionHeaders& h);
/// Copies a section's headers into the component tables from component
/// `first_component` and kind `first_kind` on.
void store_headers(const SectionHeaders& h, int first_component, int first_kind);

}  // namespace ucdbin

#endif
