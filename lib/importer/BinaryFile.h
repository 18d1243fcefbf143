// A binary input or output stream whose every read, seek and size query is
// checked, for the readers of files whose counts come from the files
// themselves. Offsets and sizes are 64-bit; the stream is closed on
// destruction unless it was lent by the caller.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>

namespace orvi {

class BinaryFile {
public:
    /// No stream.
    BinaryFile();
    /// Lends a stream opened elsewhere: used, never closed by this object.
    explicit BinaryFile(std::FILE* stream);
    BinaryFile(const BinaryFile&) = delete;
    BinaryFile& operator=(const BinaryFile&) = delete;
    ~BinaryFile();

    /// Opens `name` with the fopen mode (closing what was open); false when
    /// it cannot be opened. Reports nothing.
    bool open(const std::string& name, const char* mode);
    /// Closes an owned stream; forgets a lent one.
    void close();
    bool isOpen() const { return m_stream != nullptr; }
    std::FILE* stream() { return m_stream; }

    /// The size in bytes of the file under the stream; false when unknown.
    bool size(std::uint64_t& bytes) const;
    /// The current position; false when unknown.
    bool tell(std::uint64_t& offset) const;
    /// Reads exactly `bytes` bytes into `to`; false on a short read.
    bool read(void* to, std::uint64_t bytes);
    /// Moves to the absolute `offset`; false when the seek fails or the
    /// offset does not fit in the stream's offset type.
    bool seek(std::uint64_t offset);
    /// Moves forward by `bytes` from the current position.
    bool skip(std::uint64_t bytes);

private:
    std::FILE* m_stream;
    bool m_owned;
};

/// The product of `factors` in 64-bit arithmetic; false when it overflows.
bool checkedProduct(std::initializer_list<std::uint64_t> factors, std::uint64_t& product);
/// The sum of `terms` in 64-bit arithmetic; false when it overflows.
bool checkedSum(std::initializer_list<std::uint64_t> terms, std::uint64_t& sum);

} // namespace orvi
