// The protocol's string form: a u64 count (the length + 1), the text and a
// NUL. Kept with the synthesis code because the variable range's packed
// form names its variables with it.
#pragma once

#include <cstdint>
#include <string>

namespace vexo {
namespace stringform {

/// Size of the string form: the length + 9.
uint64_t byteSize(const std::string& value);
/// Writes the string form into `buffer` (at least byteSize(value) bytes);
/// returns the bytes written, the length + 9.
uint64_t write(char* buffer, const std::string& value);
/// Reads a string form from the `size` bytes at `buffer`: the text before
/// the first NUL among its counted bytes. Returns the bytes consumed
/// (8 + the count), or 0 with `value` untouched when the count runs past
/// the `size` bytes.
uint64_t read(const char* buffer, uint64_t size, std::string& value);

} // namespace stringform
} // namespace vexo
