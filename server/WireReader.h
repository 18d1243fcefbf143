// A cursor over a received protocol message that checks every field, count
// and string length against the bytes left before it reads them. The first
// field that runs past the end is reported, naming the message and the
// field; from then on every read gives zero and nothing more is reported.
// Its reads into a field take the same calls as WireWriter's, so that one
// list of a message's fields serves both.
#pragma once

#include "lib/core/Message.h"
#include "server/synthesis/LittleEndian.h"
#include "server/Serializer.h"

#include <cinttypes>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vexo {

class WireReader {
public:
    /// `kind` names the message in reports ("Request", "Reply").
    WireReader(const char* data, uint64_t size, const char* kind)
        : m_data(data), m_size(size), m_offset(0), m_kind(kind), m_ok(true)
    {
    }

    bool ok() const { return m_ok; }
    uint64_t offset() const { return m_offset; }
    uint64_t left() const { return m_size - m_offset; }
    const char* here() const { return m_data + m_offset; }

    /// Steps over `n` bytes; false (reported) when fewer are left.
    bool skip(uint64_t n, const char* what)
    {
        if (!has(n, what))
            return false;
        m_offset += n;
        return true;
    }

    char byte(const char* what)
    {
        if (!has(1, what))
            return 0;
        return m_data[m_offset++];
    }
    int32_t i32(const char* what)
    {
        if (!has(4, what))
            return 0;
        const int32_t value = le::getI32(here());
        m_offset += 4;
        return value;
    }
    float f32(const char* what)
    {
        if (!has(4, what))
            return 0.0f;
        const float value = le::getF32(here());
        m_offset += 4;
        return value;
    }
    uint64_t u64(const char* what)
    {
        if (!has(8, what))
            return 0;
        const uint64_t value = le::getU64(here());
        m_offset += 8;
        return value;
    }

    /// The reads above into a field; `value` is 0 after a failure.
    void byte(char& value, const char* what) { value = byte(what); }
    void i32(int32_t& value, const char* what) { value = i32(what); }
    void f32(float& value, const char* what) { value = f32(what); }
    void u64(uint64_t& value, const char* what) { value = u64(what); }
    /// `n` bytes into `data`; untouched on failure.
    bool bytes(char* data, uint64_t n, const char* what)
    {
        if (!has(n, what))
            return false;
        std::memcpy(data, here(), static_cast<size_t>(n));
        m_offset += n;
        return true;
    }

    /// A serialized string (u64 length + 1, text, NUL): the text before the
    /// first NUL among the counted bytes. `value` is untouched on failure.
    bool string(std::string& value, const char* what)
    {
        if (!has(8, what))
            return false;
        // Compared with what is left, so that no count wraps a sum.
        if (le::getU64(here()) > left() - 8)
            return fail(what);
        m_offset += Serializer::read(here(), left(), value);
        return true;
    }

    /// The data-set path form (u64 length L, L bytes of text, NUL): the text
    /// before the first NUL among the L bytes. Untouched on failure.
    bool prefixString(std::string& value, const char* what)
    {
        if (!has(8, what))
            return false;
        const uint64_t length = le::getU64(here());
        // L + 1 bytes follow the count; L = 2^64 - 1 must not wrap to 0.
        if (left() - 8 == 0 || length > left() - 9)
            return fail(what);
        const char* text = here() + 8;
        const void* nul = std::memchr(text, '\0', static_cast<size_t>(length));
        value.assign(text, nul ? static_cast<size_t>(static_cast<const char*>(nul) - text)
                               : static_cast<size_t>(length));
        m_offset += 8 + length + 1;
        return true;
    }

    /// A table transfer function's form (u64 resolution R, two f32, 3R
    /// colour bytes, R f32 opacities), checked against what is left before
    /// Serializer reads it; untouched on failure.
    bool form(orvi::TransferFunction& function, const char* what)
    {
        if (!has(16, what))
            return false;
        // Divided, so that no resolution wraps 7R.
        if (le::getU64(here()) > (left() - 16) / 7)
            return fail(what);
        m_offset += Serializer::unpack(here(), left(), function);
        return true;
    }
    /// A variable range's form, merged into `range` as VariableRange::unpack
    /// merges; false, reported, when the form is malformed.
    bool form(VariableRange& range, const char* what)
    {
        if (!m_ok)
            return false;
        const uint64_t used = Serializer::unpack(here(), left(), range);
        if (used == 0)
            return fail(what);
        m_offset += used;
        return true;
    }

    /// A count (u64) and as many items, each read by `fields(reader,
    /// item)` into a copy of a default item appended to a new list, which
    /// replaces `items` once every item is read. A count above `most` is
    /// reported ("Request carries N transfer functions; at most M are
    /// accepted.", `noun` naming the items) and fails the reader before
    /// any item is made; the count only bounds the loop, every item taking
    /// bytes of the message. `items` is untouched on failure.
    template <class T, class Fields>
    bool list(std::vector<T>& items, uint64_t most, const char* noun, const char* what,
              Fields fields)
    {
        const uint64_t count = u64(what);
        if (!m_ok)
            return false;
        if (count > most) {
            ORVI_ERROR("%s carries %" PRIu64 " %s; at most %" PRIu64 " are accepted.", m_kind,
                       count, noun, most);
            m_ok = false;
            m_offset = m_size;
            return false;
        }
        // Copies of one default item share what it holds (a default
        // function's tables).
        const T blank{};
        std::vector<T> read;
        for (uint64_t i = 0; i < count && m_ok; ++i) {
            read.push_back(blank);
            fields(*this, read.back());
        }
        if (!m_ok)
            return false;
        items.swap(read);
        return true;
    }

    /// Reports the field as running past the end and fails the reader.
    bool fail(const char* what)
    {
        if (m_ok)
            ORVI_ERROR("%s of %" PRIu64 " bytes ends inside its %s.", m_kind, m_size, what);
        m_ok = false;
        m_offset = m_size;
        return false;
    }

private:
    bool has(uint64_t n, const char* what)
    {
        if (!m_ok)
            return false;
        if (n > left())
            return fail(what);
        return true;
    }

    const char* m_data;
    uint64_t m_size;
    uint64_t m_offset;
    const char* m_kind;
    bool m_ok;
};

} // namespace vexo
