// Helpers shared by the image tests: a scratch directory removed at the end,
// small file reads and writes, Debian's netpbm, libtiff and ImageMagick tools
// run through the shell, and the reports written to standard error.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace image_test {

class ScratchDir {
public:
    ScratchDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "image_XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

inline void writeFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary);
    out << content;
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<unsigned char> bytesOf(const std::string& text)
{
    return std::vector<unsigned char>(text.begin(), text.end());
}

/// Runs a shell command; its exit status, and its output in `output`.
inline int run(const std::string& command, std::string* output = nullptr)
{
    std::FILE* pipe = ::popen(("{ " + command + "\n} 2>&1").c_str(), "r");
    if (!pipe)
        return -1;
    std::string text;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        text.append(buffer, got);
    const int status = ::pclose(pipe);
    if (output)
        *output = text;
    return status;
}

/// Runs a command of the Debian image tools (by their /usr/bin paths, so
/// that no other program of the same name is taken) and fails the test when
/// it fails; returns its output.
inline std::string tool(const std::string& command)
{
    std::string output;
    const int status = run("PATH=/usr/bin:/bin; " + command, &output);
    EXPECT_EQ(status, 0) << command << ": " << output;
    return output;
}

/// Standard error written while `action` runs.
template <typename Action>
std::string stderrOf(Action&& action)
{
    ::testing::internal::CaptureStderr();
    action();
    return ::testing::internal::GetCapturedStderr();
}

/// True when `text` holds `part`.
inline ::testing::AssertionResult holds(const std::string& text, const std::string& part)
{
    if (text.find(part) != std::string::npos)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << part << "\" not in \"" << text << "\"";
}

/// The last `count` bytes of a file: the raster of a raw netpbm file.
inline std::vector<unsigned char> tailOf(const std::string& path, size_t count)
{
    const std::string content = readFile(path);
    if (content.size() < count)
        return {};
    return bytesOf(content.substr(content.size() - count));
}

/// Copies the first `count` bytes of a file.
inline void truncatedCopy(const std::string& from, const std::string& to, size_t count)
{
    writeFile(to, readFile(from).substr(0, count));
}

} // namespace image_test
