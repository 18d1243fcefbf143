// AVS UCD text files in the multi-step form. Comment lines ('#' first) and
// empty lines are passed over everywhere; every other line must hold the
// fields its place in the file calls for, and every count must fit in the
// file before anything is allocated for it. The file is read in chunks;
// the lines of a long block are found and parsed on the threads, each with
// the same conversion calls one thread would make, and a refusal names the
// first bad line in file order.
#include "filter/readers/filter_ucdinp.h"

#include "filter/filter_log.h"
#include "filter/filter_mesh.h"
#include "filter/filter_parallel.h"
#include "filter/filter_param.h"
#include "filter/filter_range.h"
#include "filter/readers/filter_reader_common.h"

#include <fcntl.h>
#include <omp.h>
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
/// A reader's first read, and its largest: each read doubles the one before,
/// so that a reader made for a line or two reads little.
const size_t FirstRead = size_t(1) << 16;
const size_t LargestRead = size_t(1) << 24;
/// The bytes each thread reads at once.
const size_t ReadPiece = size_t(1) << 20;
/// A batch of lines is cut into pieces for the threads to take as they come
/// free: this many per thread, of this many bytes at least.
const size_t PiecesPerThread = 8;
const size_t SmallestPiece = size_t(1) << 16;

/// A line as the reader takes it: neither a comment nor empty, without its
/// line end (the '\n' and any '\r' before it).
struct Line {
    const char* text = nullptr;
    size_t length = 0;
    const char* next = nullptr;  ///< the byte after its line end
    std::string str() const { return std::string(text, length); }
};

/// The line that the bytes [begin, after) make, one line with its line end
/// (or the file's last bytes); false for a comment or an empty line.
bool as_line(const char* begin, const char* after, Line& line)
{
    if (begin[0] == '#' || begin[0] == '\n')
        return false;
    size_t n = size_t(after - begin);
    while (n > 0 && (begin[n - 1] == '\n' || begin[n - 1] == '\r'))
        --n;
    if (n == 0)
        return false;
    line.text = begin;
    line.length = n;
    line.next = after;
    return true;
}

/// True when the `n` bytes of `text` hold `token` ("step<N>") as a whole
/// token: not followed by another digit, so that "step1" is not found in
/// "step12".
bool holds_step(const char* text, size_t n, const std::string& token)
{
    const char* p = text;
    const char* const end = text + n;
    while (p < end) {
        const char* hit =
            static_cast<const char*>(memmem(p, size_t(end - p), token.data(), token.size()));
        if (hit == nullptr)
            return false;
        const char* after = hit + token.size();
        if (after == end || *after < '0' || *after > '9')
            return true;
        p = hit + 1;
    }
    return false;
}

std::string step_token(int64_t step)
{
    char text[32];
    std::snprintf(text, sizeof text, "step%" PRId64, step);
    return text;
}

/// Reads `n` bytes at `offset` of `fd` into `to`, a piece per thread when
/// they are many: `*got` the bytes read (fewer only at the end of the file),
/// `*nul` the offset of the first NUL byte among them (INT64_MAX for none).
/// False with errno set when a read fails.
bool read_at(int fd, char* to, size_t n, int64_t offset, size_t* got, int64_t* nul)
{
    const int64_t pieces = int64_t((n + ReadPiece - 1) / ReadPiece);
    std::vector<size_t> done(size_t(pieces), 0);
    int error = 0;
    int64_t first_nul = INT64_MAX;
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads_for(int64_t(n))) \
    reduction(min : first_nul)
    for (int64_t p = 0; p < pieces; ++p) {
        const size_t begin = size_t(p) * ReadPiece;
        const size_t size = std::min(ReadPiece, n - begin);
        size_t have = 0;
        while (have < size) {
            const ssize_t r =
                ::pread(fd, to + begin + have, size - have, off_t(offset + int64_t(begin + have)));
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0) {
                const int e = errno;
#pragma omp atomic write
                error = e;
            }
            if (r <= 0)
                break;
            have += size_t(r);
        }
        done[size_t(p)] = have;
        const void* z = std::memchr(to + begin, 0, have);
        if (z != nullptr)
            first_nul = std::min(first_nul, offset + (static_cast<const char*>(z) - to));
    }
    if (error != 0) {
        errno = error;
        return false;
    }
    // Bytes after a short piece are past the end the file had then.
    size_t total = 0;
    for (int64_t p = 0; p < pieces; ++p) {
        total += done[size_t(p)];
        if (done[size_t(p)] < std::min(ReadPiece, n - size_t(p) * ReadPiece))
            break;
    }
    *got = total;
    *nul = first_nul < offset + int64_t(total) ? first_nul : INT64_MAX;
    return true;
}

/// One line cut into NUL-terminated fields, in a copy of the line: at
/// blanks, and at tabs too unless `keep_tabs` (tabs turned into blanks).
struct Fields {
    std::string work;
    std::vector<char*> at;
    size_t cut(const Line& line, bool keep_tabs = false)
    {
        work.assign(line.text, line.length);
        at.clear();
        char* p = &work[0];
        char* const end = p + work.size();
        const auto blank = [keep_tabs](char c) { return c == ' ' || (c == '\t' && !keep_tabs); };
        while (p < end) {
            while (p < end && blank(*p))
                ++p;
            if (p == end)
                break;
            at.push_back(p);
            while (p < end && !blank(*p))
                ++p;
            if (p < end)
                *p++ = '\0';
        }
        return at.size();
    }
    const char* operator[](size_t i) const { return at[i]; }
    size_t size() const { return at.size(); }
};

/// The fields of a line one after the other, in place, cut at blanks and
/// tabs as `Fields::cut` cuts them.
class FieldScan {
public:
    explicit FieldScan(const Line& line) : m_p(line.text), m_end(line.text + line.length) {}
    /// The next field, [*begin, *end); false when the line holds no more.
    bool next(const char** begin, const char** end)
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\t'))
            ++m_p;
        if (m_p == m_end)
            return false;
        *begin = m_p;
        while (m_p < m_end && *m_p != ' ' && *m_p != '\t')
            ++m_p;
        *end = m_p;
        return true;
    }

private:
    const char* m_p;
    const char* m_end;
};

/// A field's copy for the library's conversions, by thread.
const char* field_copy(const char* begin, const char* end)
{
    static thread_local std::string copy;
    copy.assign(begin, end);
    return copy.c_str();
}

/// The leading real number of the field [begin, end) (strtod's); false when
/// it has none. A plain decimal is read in place, as it reads the same
/// before the blank, tab or line end that follows it.
bool real_at(const char* begin, const char* end, double& value)
{
    return plain_real(begin, value) || read_real(field_copy(begin, end), value);
}

/// The leading decimal number of the field [begin, end) (strtoll's) as an
/// int32; false when it has none or it is out of range.
bool int32_at(const char* begin, const char* end, int& value)
{
    int64_t v = 0;
    if (!plain_integer(begin, v) && !read_integer(field_copy(begin, end), v))
        return false;
    if (v < INT_MIN || v > INT_MAX)
        return false;
    value = int(v);
    return true;
}

/// The open text file read forward from the position of its FILE, in chunks
/// that grow as it goes. Each reader function makes one; at its end the
/// FILE is set to the end of the last line taken, where the next one (or the
/// driver's rewind) goes on. A line that holds a NUL byte, or a failed read,
/// ends the reading with a message (`failed`).
class TextReader {
public:
    explicit TextReader(std::FILE* fp) : m_fp(fp), m_fd(fileno(fp))
    {
        const off_t at = ftello(fp);
        m_base = at > 0 ? int64_t(at) : 0;
    }
    ~TextReader() { fseeko(m_fp, off_t(m_base + int64_t(m_at)), SEEK_SET); }
    TextReader(const TextReader&) = delete;
    TextReader& operator=(const TextReader&) = delete;

    bool failed() const { return m_failed; }

    /// The next line; false at the end of the file or when `failed`.
    bool next(Line& line)
    {
        for (;;) {
            const size_t end = region();
            if (end == m_at)
                return false;
            const char* p = m_buf.data() + m_at;
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', end - m_at));
            const char* after = nl != nullptr ? nl + 1 : m_buf.data() + end;
            m_at = size_t(after - m_buf.data());
            if (as_line(p, after, line))
                return true;
        }
    }

    /// Takes the next `count` lines a batch at a time: parse(line, index,
    /// piece) for each, index from 0 over all of them, on the threads when
    /// a batch's text is long; then done(first index, lines, pieces) once
    /// per batch. A batch is cut into `pieces` (at most `maxPieces`) runs of
    /// consecutive lines, run `piece` of a batch before run `piece` + 1,
    /// that the threads take as they come free. True when all were parsed;
    /// false with `*bad` the index of the first line in file order that
    /// parse refused and `*bad_line` its text, or `*bad` -1 when the file
    /// ended first (or `failed`).
    template <typename Parse, typename Done>
    bool lines(int64_t count, Parse&& parse, Done&& done, int64_t* bad, std::string* bad_line)
    {
        int64_t taken = 0;
        while (taken < count) {
            const size_t end = region();
            if (end == m_at) {
                *bad = -1;
                return false;
            }
            const int64_t want = count - taken;
            const size_t bytes = end - m_at;
            const char* const from = m_buf.data() + m_at;
            const int threads = threads_for(int64_t(bytes));
            const int pieces = threads == 1 ? 1
                                            : int(std::min(size_t(threads) * PiecesPerThread,
                                                           (bytes + SmallestPiece - 1) / SmallestPiece));
            if (m_found.size() < size_t(pieces))
                m_found.resize(size_t(pieces));
            m_first.assign(size_t(pieces) + 1, 0);
            m_refused.assign(size_t(pieces), INT64_MAX);
            // The lines of a piece of the text, cut at line ends; no piece
            // needs more than `want`.
            const auto find = [&](int p) {
                const char* q = cut(from, bytes, pieces, p);
                const char* const stop = cut(from, bytes, pieces, p + 1);
                std::vector<Line>& found = m_found[size_t(p)];
                found.clear();
                while (q < stop && int64_t(found.size()) < want) {
                    const char* nl = static_cast<const char*>(std::memchr(q, '\n', size_t(stop - q)));
                    const char* after = nl != nullptr ? nl + 1 : stop;
                    Line line;
                    if (as_line(q, after, line))
                        found.push_back(line);
                    q = after;
                }
            };
            const auto number = [&] {
                for (int p = 0; p < pieces; ++p)
                    m_first[size_t(p) + 1] = m_first[size_t(p)] + int64_t(m_found[size_t(p)].size());
            };
            // Each line parsed as the line it is in the block.
            const auto take = [&](int p) {
                const std::vector<Line>& found = m_found[size_t(p)];
                int64_t slot = m_first[size_t(p)];
                for (size_t j = 0; j < found.size() && slot < want; ++j, ++slot) {
                    if (!parse(found[j], taken + slot, p)) {
                        m_refused[size_t(p)] = slot;
                        break;
                    }
                }
            };
            if (pieces == 1) {
                find(0);
                number();
                take(0);
            } else {
#pragma omp parallel num_threads(threads)
                {
#pragma omp for schedule(dynamic, 1)
                    for (int p = 0; p < pieces; ++p)
                        find(p);
#pragma omp single
                    number();
#pragma omp for schedule(dynamic, 1)
                    for (int p = 0; p < pieces; ++p)
                        take(p);
                }
            }
            const int64_t total = m_first[size_t(pieces)];
            const int64_t first_refused = *std::min_element(m_refused.begin(), m_refused.end());
            const int64_t got = std::min(total, want);
            if (first_refused != INT64_MAX) {
                const Line& line = lineAt(first_refused);
                *bad = taken + first_refused;
                *bad_line = line.str();
                m_at = size_t(line.next - m_buf.data());
                return false;
            }
            m_at = got < want || got == 0 ? end : size_t(lineAt(got - 1).next - m_buf.data());
            if (got > 0)
                done(taken, got, pieces);
            taken += got;
        }
        return true;
    }

    /// The most pieces a batch is cut into.
    static int maxPieces() { return int(PiecesPerThread) * omp_get_max_threads(); }

    /// Passes the lines up to and through the next one that is not a
    /// comment and holds `token` as a whole token; false at the end of the
    /// file or when `failed`. Only lines with an 's' can hold a step token:
    /// memchr passes over the others at memory speed.
    bool passStepLine(const std::string& token)
    {
        for (;;) {
            const size_t end = region();
            if (end == m_at)
                return false;
            const char* p = m_buf.data() + m_at;
            const char* const stop = m_buf.data() + end;
            while (p < stop) {
                const char* s = static_cast<const char*>(std::memchr(p, 's', size_t(stop - p)));
                if (s == nullptr)
                    break;
                const char* nl = static_cast<const char*>(memrchr(p, '\n', size_t(s - p)));
                const char* begin = nl != nullptr ? nl + 1 : p;
                nl = static_cast<const char*>(std::memchr(s, '\n', size_t(stop - s)));
                const char* after = nl != nullptr ? nl + 1 : stop;
                if (begin[0] != '#' && holds_step(begin, size_t(after - begin), token)) {
                    m_at = size_t(after - m_buf.data());
                    return true;
                }
                p = after;
            }
            m_at = end;
        }
    }

private:
    /// Where the part `k` of `parts` of the `bytes` at `from` begins: at the
    /// first line start from its share on.
    static const char* cut(const char* from, size_t bytes, int parts, int k)
    {
        if (k == 0)
            return from;
        if (k == parts)
            return from + bytes;
        const char* x = from + bytes * size_t(k) / size_t(parts);
        if (x[-1] == '\n')
            return x;
        const char* nl = static_cast<const char*>(std::memchr(x, '\n', size_t(from + bytes - x)));
        return nl != nullptr ? nl + 1 : from + bytes;
    }

    /// The line at `slot` of the batch.
    const Line& lineAt(int64_t slot) const
    {
        const size_t p = size_t(std::upper_bound(m_first.begin(), m_first.end(), slot) - m_first.begin()) - 1;
        return m_found[p][size_t(slot - m_first[p])];
    }

    /// The end in the buffer of the whole lines from the position (the rest
    /// of the file at its end), reading more when there is none; the
    /// position itself at the end of the file, after a failed read, or when
    /// the next line holds a NUL byte (refused here). A region ends before
    /// a line that holds a NUL byte.
    size_t region()
    {
        for (;;) {
            if (m_failed)
                return m_at;
            size_t end = m_at;
            if (m_eof) {
                end = m_size;
            } else if (m_size > m_at) {
                // Before the first read the buffer has no storage at all.
                const void* nl = memrchr(m_buf.data() + m_at, '\n', m_size - m_at);
                if (nl != nullptr)
                    end = size_t(static_cast<const char*>(nl) - m_buf.data()) + 1;
            }
            if (m_nul < m_base + int64_t(end)) {
                const size_t z = size_t(m_nul - m_base);
                const void* nl = memrchr(m_buf.data() + m_at, '\n', z - m_at);
                const size_t begin =
                    nl != nullptr ? size_t(static_cast<const char*>(nl) - m_buf.data()) + 1 : m_at;
                if (begin == m_at)
                    refuseNul();
                return begin;
            }
            if (end > m_at || m_eof)
                return end;
            fill();
        }
    }

    /// Moves the bytes not taken to the front and reads the next chunk after
    /// them; `failed` after a message when the read fails.
    void fill()
    {
        if (m_at > 0) {
            std::memmove(m_buf.data(), m_buf.data() + m_at, m_size - m_at);
            m_base += int64_t(m_at);
            m_size -= m_at;
            m_at = 0;
        }
        const size_t want = m_read;
        // One byte more for the NUL after the bytes read: a number at the
        // end of the file ends there.
        if (m_buf.size() < m_size + want + 1) {
            try {
                m_buf.resize(m_size + want + 1);
            } catch (const std::bad_alloc&) {
                filter_log(0, "can not allocate memory(line).\n");
                m_failed = true;
                return;
            }
        }
        size_t got = 0;
        int64_t nul = INT64_MAX;
        if (!read_at(m_fd, m_buf.data() + m_size, want, m_base + int64_t(m_size), &got, &nul)) {
            filter_log(0, "can not read %s: %s.\n", filename, std::strerror(errno));
            m_failed = true;
            return;
        }
        m_size += got;
        m_buf[m_size] = '\0';
        m_eof = got < want;
        m_nul = std::min(m_nul, nul);
        m_read = std::min(2 * m_read, LargestRead);
    }

    /// Refuses the line at the position, which holds a NUL byte, by its
    /// number in the file.
    void refuseNul()
    {
        const int64_t offset = m_base + int64_t(m_at);
        int64_t number = 1;
        std::vector<char> chunk(size_t(1) << 16);
        for (int64_t at = 0; at < offset;) {
            const ssize_t r = ::pread(m_fd, chunk.data(),
                                      size_t(std::min(int64_t(chunk.size()), offset - at)), off_t(at));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
            number += std::count(chunk.data(), chunk.data() + r, '\n');
            at += r;
        }
        filter_log(0, "%s : line %" PRId64 " holds a NUL byte: the file is not text.\n", filename,
                   number);
        m_failed = true;
    }

    std::FILE* m_fp;
    int m_fd;
    std::vector<char> m_buf;
    int64_t m_base = 0;            ///< offset in the file of m_buf[0]
    size_t m_at = 0;               ///< bytes of the buffer taken
    size_t m_size = 0;             ///< bytes of the buffer read
    size_t m_read = FirstRead;     ///< bytes of the next read
    int64_t m_nul = INT64_MAX;     ///< offset of the first NUL byte read
    bool m_eof = false;
    bool m_failed = false;
    std::vector<std::vector<Line>> m_found;  ///< a batch's lines, by piece
    std::vector<int64_t> m_first;            ///< index of each piece's first line
    std::vector<int64_t> m_refused;          ///< each piece's first refused line
};

/// The leading decimal number of a field (strtoll's); false when it has
/// none.
bool int_field(const char* field, int64_t& value)
{
    return read_integer(field, value);
}

bool int32_field(const char* field, int& value)
{
    int64_t v = 0;
    if (!int_field(field, v) || v < INT_MIN || v > INT_MAX)
        return false;
    value = int(v);
    return true;
}

/// The leading real number of a field (strtod's); false when it has none.
bool real_field(const char* field, double& value)
{
    return read_real(field, value);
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

/// The file ended inside the `what` lines (no message when the reader
/// failed: it gave its own).
bool cut_short(const TextReader& reader, const char* what)
{
    if (!reader.failed())
        filter_log(0, "%s : the file ends inside the %s lines.\n", filename, what);
    return false;
}

/// The next line as fields (cut at tabs too unless `keep_tabs`); false with
/// a message when the file ends or the line holds fewer than `needed`
/// fields.
bool fields_line(TextReader& reader, Fields& f, Line& line, size_t needed, const char* what,
                 bool keep_tabs = false)
{
    if (!reader.next(line))
        return cut_short(reader, what);
    if (f.cut(line, keep_tabs) < needed)
        return bad_line(what, line.str());
    return true;
}

/// The lines of a long block that parse refuses end it with `refuse`
/// (given the index and text of the first of them in file order), and a
/// file that ends inside it with the message of `what`.
template <typename Parse, typename Done, typename Refuse>
bool block_lines(TextReader& reader, int64_t count, const char* what, Parse&& parse, Done&& done,
                 Refuse&& refuse)
{
    int64_t bad = -1;
    std::string text;
    if (reader.lines(count, parse, done, &bad, &text))
        return true;
    if (bad < 0)
        return cut_short(reader, what);
    refuse(bad, text);
    return false;
}

const auto no_batch_step = [](int64_t, int64_t, int) {};

/// Element type code of the cell word [begin, end), tested by substring in
/// this order.
int cell_code(const char* begin, const char* end)
{
    static const struct {
        const char* word;
        int code;
    } words[] = {{"hex2", 14}, {"prism2", 13}, {"pyr2", 12}, {"tet2", 11}, {"quad2", 10},
                 {"tri2", 9},  {"line2", 8},   {"hex", 7},   {"prism", 6}, {"pyr", 5},
                 {"tet", 4},   {"quad", 3},    {"tri", 2},   {"line", 1}};
    for (const auto& w : words)
        if (memmem(begin, size_t(end - begin), w.word, std::strlen(w.word)) != nullptr)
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
bool read_components(TextReader& reader, Section& s, int kinds, const char* what)
{
    Fields fields;
    Line line;
    const std::string component = std::string(what) + " component";
    if (!fields_line(reader, fields, line, 1, component.c_str()))
        return false;
    int64_t sum = 0;
    if (!int32_field(fields[0], s.count) || s.count < 1 || fields.size() < size_t(s.count) + 1)
        return bad_line(component.c_str(), line.str());
    for (int c = 0; c < s.count; ++c) {
        int veclen = 0;
        if (!int32_field(fields[size_t(c) + 1], veclen) || veclen < 0)
            return bad_line(component.c_str(), line.str());
        s.veclens.push_back(veclen);
        sum += veclen;
    }
    if (sum != kinds)
        return bad_line(component.c_str(), line.str());
    const std::string name = std::string(what) + " component name";
    for (int c = 0; c < s.count; ++c) {
        if (!reader.next(line))
            return cut_short(reader, name.c_str());
        std::string text = line.str();
        ChangeChar(&text[0], '\t', ' ');
        // The name before the first comma, the unit after it without the
        // blanks that follow the comma.
        const size_t comma = text.find(',');
        s.names.push_back(text.substr(0, comma));
        std::string unit = comma == std::string::npos ? std::string() : text.substr(comma + 1);
        unit.erase(0, unit.find_first_not_of(' ') == std::string::npos
                          ? unit.size()
                          : unit.find_first_not_of(' '));
        s.units.push_back(unit);
    }
    return true;
}

/// Reads `rows` data rows of an id and `kinds` values: the ids into `ids`,
/// the values (when `values` is set) into row r at values[r * stride].
bool read_rows(TextReader& reader, int64_t rows, int kinds, int* ids, float* values,
               int64_t stride, const char* what)
{
    const std::string row = std::string(what) + " data";
    const auto parse = [=](const Line& line, int64_t r, int) {
        FieldScan fields(line);
        const char* begin = nullptr;
        const char* end = nullptr;
        if (!fields.next(&begin, &end) || !int32_at(begin, end, ids[r]))
            return false;
        for (int k = 0; k < kinds; ++k) {
            double v = 0;
            if (!fields.next(&begin, &end) || (values && !real_at(begin, end, v)))
                return false;
            if (values)
                values[r * stride + k] = to_float_or_infinity(v);
        }
        return true;
    };
    return block_lines(reader, rows, row.c_str(), parse, no_batch_step,
                       [&](int64_t, const std::string& text) { bad_line(row.c_str(), text); });
}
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
    bool ok = false;
    int64_t nstep = 0;
    {
        TextReader reader(m_ucd_ascii_fp);
        ok = [&] {
            Line first;
            if (!reader.next(first)) {
                if (!reader.failed())
                    filter_log(0, "%s : the file holds no step count.\n", filename);
                return false;
            }
            const std::string line = first.str();
            if (line.find("data_geom") != std::string::npos ||
                line.find("data") != std::string::npos || line.find("geom") != std::string::npos) {
                filter_log(0, "Not support ucd-binary by avsinp-file : %s\n", filename);
                return false;
            }
            Fields fields;
            fields.cut(first);
            double second = 0;
            if (fields.size() >= 2 && real_field(fields[1], second)) {
                filter_log(0, "%s is a single-step AVS UCD file : the filter reads the multi-step "
                              "text form or the binary form.\n", filename);
                return false;
            }
            if (fields.size() == 0 || !int_field(fields[0], nstep) || nstep < 0 ||
                nstep > INT_MAX)
                return bad_line("step count", line);
            Line cycle;
            if (!reader.next(cycle))
                return cut_short(reader, "cycle type");
            // "geom" alone would have a geometry block read as data in the
            // step loop.
            const std::string type = cycle.str();
            if (type.find("data_geom") != std::string::npos) {
                m_cycle_type = 1;
            } else if (type.find("data") != std::string::npos) {
                m_cycle_type = 2;
            } else {
                filter_log(0, "%s : unsupported cycle type line : %s (data_geom or data "
                              "expected).\n", filename, type.c_str());
                return false;
            }
            return true;
        }();
    }
    if (!ok)
        return refuse();
    Fparam.nstep = nstep;
    return 0;
}

int skip_ucd_ascii(int step)
{
    if (!m_ucd_ascii_fp) {
        filter_log(0, "Can't open file : %s\n", filename);
        return Failed;
    }
    const std::string token = step_token(step);
    TextReader reader(m_ucd_ascii_fp);
    if (reader.passStepLine(token))
        return 0;
    if (!reader.failed())
        filter_log(0, "%s : no line of %s follows.\n", filename, token.c_str());
    return Failed;
}

int check_ucd_ascii_steps(int64_t first, int64_t last)
{
    if (!build_input_path(Fparam.ucd_inp))
        return Failed;
    std::FILE* fp = std::fopen(filename, "re");
    if (fp == nullptr) {
        filter_log(0, "can not open %s: %s.\n", filename, std::strerror(errno));
        return Failed;
    }
    FileCloser closer(fp);
    ::posix_fadvise(fileno(fp), 0, 0, POSIX_FADV_SEQUENTIAL);
    // The lines the reader's step scans would find, one after the other.
    TextReader reader(fp);
    for (int64_t step = first; step <= last; ++step) {
        if (reader.passStepLine(step_token(step)))
            continue;
        if (reader.failed())
            return Failed;
        if (step == first)
            filter_log(0, "%s holds no line of step%" PRId64 ", the first step to convert.\n",
                       filename, step);
        else
            filter_log(0, "%s holds no line of step%" PRId64 " after that of step%" PRId64
                          ": it ends before end_step %" PRId64 ".\n",
                       filename, step, step - 1, last);
        return Failed;
    }
    return 0;
}

namespace {

/// Reads the node lines of a geometry block into `m_ids` and `m_coords`.
bool read_nodes(TextReader& reader, int64_t nnodes)
{
    // 0, 1 for a malformed line, 2 + the axis of a coordinate that is not
    // a finite float; the coordinates read in `xyz`.
    const auto parse_node = [](const Line& line, int64_t i, double xyz[3]) {
        FieldScan fields(line);
        const char* begin[4];
        const char* end[4];
        for (int f = 0; f < 4; ++f)
            if (!fields.next(&begin[f], &end[f]))
                return 1;
        if (!int32_at(begin[0], end[0], m_ids[i]) || !real_at(begin[1], end[1], xyz[0]) ||
            !real_at(begin[2], end[2], xyz[1]) || !real_at(begin[3], end[3], xyz[2]))
            return 1;
        for (int a = 0; a < 3; ++a) {
            if (!finite_float(xyz[a]))
                return 2 + a;
            m_coords[3 * i + a] = float(xyz[a]);
        }
        return 0;
    };
    return block_lines(
        reader, nnodes, "node",
        [&](const Line& line, int64_t i, int) {
            double xyz[3];
            return parse_node(line, i, xyz) == 0;
        },
        no_batch_step,
        [&](int64_t i, const std::string& text) {
            Line line;
            line.text = text.data();
            line.length = text.size();
            double xyz[3];
            const int check = parse_node(line, i, xyz);
            if (check < 2) {
                bad_line("node", text);
                return;
            }
            char where[64];
            std::snprintf(where, sizeof where, "node %" PRId64 " (id %d)", i + 1, m_ids[i]);
            refuse_coordinate(filename, where, check - 2, xyz[check - 2]);
        });
}

/// Reads the cell lines of a geometry block: ids, materials and type codes
/// by cell, the node numbers appended to `m_connections`.
bool read_cells(TextReader& reader, int64_t nelements)
{
    // A batch's node numbers by piece: one piece after the other they
    // follow the cells in file order.
    std::vector<std::vector<int>> staged(static_cast<size_t>(TextReader::maxPieces()));
    const auto parse = [&](const Line& line, int64_t e, int piece) {
        FieldScan fields(line);
        const char* begin[3];
        const char* end[3];
        for (int f = 0; f < 3; ++f)
            if (!fields.next(&begin[f], &end[f]))
                return false;
        const int code = cell_code(begin[2], end[2]);
        const int count = ucd_elementsize[code];
        if (!int32_at(begin[0], end[0], m_elementids[e]) ||
            !int32_at(begin[1], end[1], m_materials[e]))
            return false;
        std::vector<int>& nodes = staged[size_t(piece)];
        for (int j = 0; j < count; ++j) {
            // Node numbers are read as reals and truncated.
            const char* from = nullptr;
            const char* to = nullptr;
            double node = 0;
            if (!fields.next(&from, &to) || !real_at(from, to, node) ||
                !(node > double(INT_MIN) - 1) || !(node < double(INT_MAX) + 1))
                return false;
            nodes.push_back(int(node));
        }
        m_elemtypes[e] = static_cast<unsigned char>(code);
        return true;
    };
    const auto append = [&](int64_t first, int64_t lines, int pieces) {
        for (int64_t e = first; e < first + lines; ++e) {
            const int code = m_elemtypes[e];
            if (e == 0) {
                m_elemcoms = ucd_elementsize[code];
                m_element_type = static_cast<unsigned char>(code);
            } else if (code != m_element_type) {
                Fparam.mult_element_type = 1;
            }
            m_types[code] += 1;
        }
        std::vector<int64_t> at(size_t(pieces) + 1, m_connectsize);
        for (size_t p = 0; p < size_t(pieces); ++p)
            at[p + 1] = at[p] + int64_t(staged[p].size());
#pragma omp parallel for schedule(static) num_threads(threads_for(at[size_t(pieces)] - at[0]))
        for (int p = 0; p < pieces; ++p) {
            std::copy(staged[size_t(p)].begin(), staged[size_t(p)].end(), m_connections + at[size_t(p)]);
            staged[size_t(p)].clear();
        }
        m_connectsize = at[size_t(pieces)];
    };
    return block_lines(reader, nelements, "cell", parse, append,
                       [](int64_t, const std::string& text) { bad_line("cell", text); });
}

}  // namespace

int read_ucd_ascii_geom()
{
    if (!m_ucd_ascii_fp) {
        filter_log(0, "Can't open file : %s\n", filename);
        return Failed;
    }
    TextReader reader(m_ucd_ascii_fp);
    Fields fields;
    Line line;
    // The counts line is cut at blanks only.
    if (!fields_line(reader, fields, line, 2, "geometry counts", true))
        return Failed;
    int64_t nnodes = 0, nelements = 0;
    if (!int_field(fields[0], nnodes) || !int_field(fields[1], nelements) || nnodes < 1 ||
        nelements < 0 || nnodes > INT_MAX || nelements > INT_MAX) {
        bad_line("geometry counts", line.str());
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

    if (!read_nodes(reader, nnodes))
        return Failed;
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
    if (!read_cells(reader, nelements))
        return Failed;
    log_element_counts();
    return 0;
}

int skip_ucd_ascii_geom()
{
    if (!m_ucd_ascii_fp)
        return Failed;
    TextReader reader(m_ucd_ascii_fp);
    Fields fields;
    Line line;
    if (!fields_line(reader, fields, line, 2, "geometry counts", true))
        return Failed;
    int64_t nnodes = 0, nelements = 0;
    if (!int_field(fields[0], nnodes) || !int_field(fields[1], nelements) || nnodes < 0 ||
        nelements < 0 || nnodes > INT_MAX || nelements > INT_MAX) {
        bad_line("geometry counts", line.str());
        return Failed;
    }
    const auto pass = [](const Line&, int64_t, int) { return true; };
    const auto never = [](int64_t, const std::string&) {};
    return block_lines(reader, nnodes + nelements, "geometry", pass, no_batch_step, never)
               ? 0
               : Failed;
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
    TextReader reader(m_ucd_ascii_fp);
    Fields fields;
    Line line;
    if (!fields_line(reader, fields, line, 2, "kinds"))
        return Failed;
    int64_t node_kinds = 0, elem_kinds = 0;
    if (!int_field(fields[0], node_kinds) || !int_field(fields[1], elem_kinds) ||
        node_kinds < 0 || elem_kinds < 0 || node_kinds > INT_MAX || elem_kinds > INT_MAX ||
        node_kinds + elem_kinds > INT_MAX) {
        bad_line("kinds", line.str());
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
        if (!read_components(reader, nodes, int(node_kinds), "node") ||
            (store && !same_components(nodes, 0, m_nnodecomponents, "node")) ||
            !read_rows(reader, m_nnodes, int(node_kinds), m_ids, store ? m_values : nullptr, m_nkinds,
                       "node"))
            return Failed;
    }
    std::vector<float> cell_values;
    if (elem_kinds > 0) {
        if (!read_components(reader, elems, int(elem_kinds), "cell") ||
            (store && !same_components(elems, m_nnodecomponents, m_nelemcomponents, "cell")))
            return Failed;
        try {
            cell_values.resize(store ? size_t(m_nelements * elem_kinds) : 0);
        } catch (const std::bad_alloc&) {
            filter_log(0, "can not allocate memory(fvalues).\n");
            return Failed;
        }
        if (!read_rows(reader, m_nelements, int(elem_kinds), m_elementids,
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
