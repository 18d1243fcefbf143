// Small file helpers shared by the importer tests: patched and truncated
// copies, lines of a text.
#pragma once

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testfiles {

/// A copy of `path` holding its first `length` bytes.
inline std::string truncatedCopy(const std::string& path, std::size_t length,
                                 const std::string& suffix)
{
    const std::string out = path + suffix;
    testsupport::writeFile(out, testsupport::readFile(path).substr(0, length));
    return out;
}

/// A copy of `path` whose four bytes at `offset` hold `value` (little-endian).
inline std::string patchedCopy(const std::string& path, std::size_t offset, std::int32_t value,
                               const std::string& suffix)
{
    std::string data = testsupport::readFile(path);
    std::memcpy(&data[offset], &value, 4);
    const std::string out = path + suffix;
    testsupport::writeFile(out, data);
    return out;
}

/// Lines of a text.
inline std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos)
            end = text.size();
        result.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return result;
}

} // namespace testfiles
