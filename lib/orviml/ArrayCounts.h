// Checks shared by the ORVIML file classes on the array sizes a document
// claims: products of counts that must not wrap, element text that stands
// for more values than it holds only up to a bound, and the sizes a writer
// must match so that its own reader accepts the document.
#pragma once

#include <tinyxml.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvi {
namespace orviml {

/// Element-text delimiters of the two DataArray roads: into an array whose
/// type the file names, and into an array of a fixed type.
constexpr const char* kStoredTypeDelimiters = " ,\t\n";
constexpr const char* kTypedDelimiters = " \n";

/// The most values an element text holding fewer than its count may stand
/// for (its last value repeated): enough for the constant arrays the rule is
/// there for, while a short document cannot make a reader allocate more
/// than this many values from a count alone.
constexpr size_t kMaxRepeatedValues = size_t(1) << 24;

/// a x b in `product`; false when the product does not fit 64 bits.
bool MultiplyCounts(std::uint64_t a, std::uint64_t b, std::uint64_t* product);

/// The number of tokens of `text` split at any of `delimiters`, counted up
/// to `limit` at most.
size_t CountTokens(const std::string& text, const char* delimiters, size_t limit);

/// True when the element text `text` of `element` may be read as n values:
/// n is at most kMaxRepeatedValues, or the text (split at any of
/// `delimiters`) holds n values. False, with "<%s> expects %zu values, but
/// its text holds %zu; a shorter text stands for at most %zu.", before
/// anything is allocated. Only a count above the bound costs a scan.
bool CheckTextCount(const char* element, const std::string& text, const char* delimiters,
                    size_t n);

/// True when an array of `given` values may be written where the reader
/// asks `element` for `expected`; false, with "<%s> expects %zu values, but
/// %zu are given." or, when both are 0, "There are no values to write for
/// <%s>." (an empty array writes no DataArray, which the reader rejects).
bool CheckWrittenSize(const char* element, size_t expected, size_t given);

/// True when `count` can be written as an attribute the reader accepts (at
/// most 2147483647); false, with "Invalid '%s' value '%s' in <%s>.".
bool CheckWrittenCount(const char* attribute, std::uint64_t count, const char* element);

} // namespace orviml
} // namespace orvi
