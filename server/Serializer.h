// Byte forms of the values the particle transfer protocol carries inside its
// messages, little-endian and without padding: strings and variable ranges.
#pragma once

#include <cstdint>
#include <string>

class VariableRange;

namespace vexo {

class Serializer {
public:
    /// Size of the string form: the length + 9 (u64 length + 1, text, NUL).
    static uint64_t byteSize(const std::string& value);
    /// Writes the string form into `buffer` (at least byteSize(value) bytes);
    /// returns the bytes written, the length + 9.
    static uint64_t write(char* buffer, const std::string& value);
    /// Reads a string form from the `size` bytes at `buffer`: the text before
    /// the first NUL among its counted bytes. Returns the bytes consumed
    /// (8 + the count), or 0 with `value` untouched when the count runs past
    /// the `size` bytes.
    static uint64_t read(const char* buffer, uint64_t size, std::string& value);

    /// Size of the packed form of `range` (VariableRange::byteSize).
    static uint64_t byteSize(const VariableRange& range);
    /// Packs `range` into `buffer` (VariableRange::pack); returns the bytes written.
    static uint64_t pack(char* buffer, const VariableRange& range);
    /// Unpacks into `range` from the `size` bytes at `buffer`
    /// (VariableRange::unpack); returns the bytes consumed, 0 on a malformed form.
    static uint64_t unpack(const char* buffer, uint64_t size, VariableRange& range);
};

} // namespace vexo
