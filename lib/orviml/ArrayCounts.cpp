/*
 * Tests the value counts a document claims before they are used, and the counts a writer is about
 * to put out. Refusals are reported through ORVI_ERROR and returned as false, except in
 * MultiplyCounts, which leaves the report to its caller.
 */
#include "lib/orviml/ArrayCounts.h"

#include "lib/core/Message.h"
#include "lib/orviml/XMLElement.h"
#include "lib/orviml/XMLNode.h"

#include <cstring>

namespace orvi {
namespace orviml {

bool MultiplyCounts(std::uint64_t a, std::uint64_t b, std::uint64_t* product)
{
    // The builtin returns true on overflow, hence the negation; the product then holds the wrapped
    // value and must not be used.
    return !__builtin_mul_overflow(a, b, product);
}

size_t CountTokens(const std::string& text, const char* delimiters, size_t limit)
{
    size_t count = 0;
    bool inToken = false;
    for (const char c : text) {
        const bool delimiter = c == '\0' || std::strchr(delimiters, c) != nullptr;
        if (!delimiter && !inToken) {
            // Stops where a token beyond the limit begins: "1 2 3" with limit 2 returns 2.
            if (count == limit)
                return count;
            ++count;
        }
        // A run of delimiters ends a token once, so empty tokens are not counted.
        inToken = !delimiter;
    }
    return count;
}

bool CheckTextCount(const char* element, const std::string& text, const char* delimiters,
                    size_t n)
{
    if (n <= kMaxRepeatedValues)
        return true;
    const size_t held = CountTokens(text, delimiters, n);
    if (held < n) {
        ORVI_ERROR("<%s> expects %zu values, but its text holds %zu; a shorter text stands for "
                   "at most %zu.",
                   element, n, held, kMaxRepeatedValues);
        return false;
    }
    return true;
}

bool CheckWrittenSize(const char* element, size_t expected, size_t given)
{
    if (expected != given) {
        ORVI_ERROR("<%s> expects %zu values, but %zu are given.", element, expected, given);
        return false;
    }
    // Both counts are equal here, so this catches the case of 0 and 0.
    if (expected == 0) {
        ORVI_ERROR("There are no values to write for <%s>.", element);
        return false;
    }
    return true;
}

bool CheckWrittenCount(const char* attribute, std::uint64_t count, const char* element)
{
    if (count > 2147483647u) {
        ORVI_ERROR("Invalid '%s' value '%s' in <%s>.", attribute, std::to_string(count).c_str(),
                   element);
        return false;
    }
    return true;
}

} // namespace orviml
} // namespace orvi
