// Small file helpers shared by the importer tests: a scratch directory per
// suite, whole-file reads and writes, patched and truncated copies.
#pragma once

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

/// A fresh directory under the test temporary directory.
inline std::string makeScratchDir(const char* stem)
{
    std::string pattern = testing::TempDir() + "/" + stem + "XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return std::string();
    return pattern;
}

inline std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeAll(const std::string& path, const std::string& data)
{
    std::ofstream(path, std::ios::binary).write(data.data(), std::streamsize(data.size()));
}

/// A copy of `path` holding its first `length` bytes.
inline std::string truncatedCopy(const std::string& path, std::size_t length,
                                 const std::string& suffix)
{
    const std::string out = path + suffix;
    writeAll(out, readAll(path).substr(0, length));
    return out;
}

/// A copy of `path` whose four bytes at `offset` hold `value` (little-endian).
inline std::string patchedCopy(const std::string& path, std::size_t offset, std::int32_t value,
                               const std::string& suffix)
{
    std::string data = readAll(path);
    std::memcpy(&data[offset], &value, 4);
    const std::string out = path + suffix;
    writeAll(out, data);
    return out;
}

/// The Debian python with numpy and meshio.
inline std::string python()
{
    const char* python = std::getenv("ORVI_PYTHON");
    return python ? python : "/usr/bin/python3";
}

/// Runs a shell command; its exit status.
inline int run(const std::string& command)
{
    return std::system(command.c_str());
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
