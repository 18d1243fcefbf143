// A cursor over a received protocol message that checks every field, count
// and string length against the bytes left before it reads them. The first
// field that runs past the end is reported, naming the message and the
// field; from then on every read gives zero and nothing more is reported.
#pragma once

#include "lib/core/Message.h"
#include "server/synthesis/LittleEndian.h"
#include "server/Serializer.h"

#include <cinttypes>
#include <cstdint>
#include <cstring>
#include <string>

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
