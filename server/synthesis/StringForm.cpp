/*
 * Converts strings to and from a counted, NUL-terminated byte form. The writer trusts its caller
 * for the buffer size, while the reader checks the count against the bytes left before it touches
 * the text.
 */
#include "server/synthesis/StringForm.h"

#include "lib/core/Message.h"
#include "server/synthesis/LittleEndian.h"

#include <cinttypes>
#include <cstring>

namespace vexo {
namespace stringform {

// Eight bytes of count and one NUL: "abc" takes 12 bytes and its stored count is 4.
uint64_t byteSize(const std::string& value) { return value.size() + 9; }

uint64_t write(char* buffer, const std::string& value)
{
    le::putU64(buffer, value.size() + 1);
    std::memcpy(buffer + 8, value.data(), value.size());
    buffer[8 + value.size()] = '\0';
    return value.size() + 9;
}

uint64_t read(const char* buffer, uint64_t size, std::string& value)
{
    if (size < 8) {
        ORVI_ERROR("Serialized string truncated: %" PRIu64 " bytes left for its 8-byte count.",
                   size);
        return 0;
    }
    const uint64_t count = le::getU64(buffer);
    // Compared against what remains, so that no count can wrap the sum.
    if (count > size - 8) {
        ORVI_ERROR("Serialized string of %" PRIu64 " bytes runs past the %" PRIu64
                   " bytes left.",
                   count, size - 8);
        return 0;
    }
    const char* text = buffer + 8;
    // A count of 0 finds no NUL and gives an empty text, with 8 bytes consumed.
    const void* nul = std::memchr(text, '\0', count);
    const size_t length = nul ? static_cast<size_t>(static_cast<const char*>(nul) - text)
                              : static_cast<size_t>(count);
    value.assign(text, length);
    // Skips all counted bytes, even when the text ended at an earlier NUL, so the next field is
    // found.
    return 8 + count;
}

} // namespace stringform
} // namespace vexo
