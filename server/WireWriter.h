// The writing side of WireReader: puts the fields of a protocol message one
// after another in their little-endian forms or, made without a buffer,
// only counts their bytes. A message that runs one list of fields through a
// WireReader, a counting writer and a writing one cannot read, size and
// write three different layouts. The field names the calls carry are the
// reader's; the writer ignores them.
#pragma once

#include "server/synthesis/LittleEndian.h"
#include "server/Serializer.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vexo {

class WireWriter {
public:
    /// Counts the bytes of the fields given; writes nothing.
    WireWriter() : m_out(nullptr), m_offset(0) {}
    /// Writes at `out`, which has room for every field given.
    explicit WireWriter(char* out) : m_out(out), m_offset(0) {}

    /// True: a writer has no end to run past. Lets a list of fields that
    /// stops at a reader's first failure serve a writer too.
    bool ok() const { return true; }
    /// False for a writer that only counts.
    bool writes() const { return m_out != nullptr; }
    /// The bytes written, or counted, so far.
    uint64_t offset() const { return m_offset; }

    void bytes(const char* data, uint64_t n, const char*)
    {
        if (m_out)
            std::memcpy(m_out + m_offset, data, static_cast<size_t>(n));
        m_offset += n;
    }
    void byte(char value, const char*)
    {
        if (m_out)
            m_out[m_offset] = value;
        m_offset += 1;
    }
    void i32(int32_t value, const char*)
    {
        if (m_out)
            le::putI32(m_out + m_offset, value);
        m_offset += 4;
    }
    void f32(float value, const char*)
    {
        if (m_out)
            le::putF32(m_out + m_offset, value);
        m_offset += 4;
    }
    void u64(uint64_t value, const char*)
    {
        if (m_out)
            le::putU64(m_out + m_offset, value);
        m_offset += 8;
    }
    /// `count` u64 values from `values`, which a counting writer does not
    /// read (it may be null).
    void u64s(const uint64_t* values, uint64_t count, const char* what)
    {
        if (!m_out) {
            m_offset += 8 * count;
            return;
        }
        for (uint64_t i = 0; i < count; ++i)
            u64(values[i], what);
    }

    /// The serialized string form (u64 length + 1, text, NUL).
    void string(const std::string& value, const char*)
    {
        m_offset += m_out ? Serializer::write(m_out + m_offset, value) : Serializer::byteSize(value);
    }
    /// The data-set path form (u64 length L, L bytes of text, NUL).
    void prefixString(const std::string& value, const char* what)
    {
        u64(value.size(), what);
        bytes(value.data(), value.size(), what);
        byte('\0', what);
    }
    /// A value in its Serializer form: a camera, a table transfer function,
    /// a variable range.
    template <class T>
    void form(const T& value, const char*)
    {
        m_offset += m_out ? Serializer::pack(m_out + m_offset, value) : Serializer::byteSize(value);
    }

    /// A count (u64) and the fields of each item, which `fields(writer,
    /// item)` gives. `most` is the reader's bound; the writer writes what
    /// it is given.
    template <class T, class Fields>
    void list(const std::vector<T>& items, uint64_t /*most*/, const char* /*noun*/,
              const char* what, Fields fields)
    {
        u64(items.size(), what);
        for (const T& item : items)
            fields(*this, item);
    }

private:
    char* m_out;
    uint64_t m_offset;
};

} // namespace vexo
