// Helpers shared by the ORVIML tests: a scratch directory removed at the end,
// small file reads and writes, and the independent checks run through
// Debian's xmllint and numpy.
#pragma once

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace orvi_test {

class ScratchDir {
public:
    ScratchDir()
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "orviml_XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~ScratchDir()
    {
        if (!m_path.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_path, ignored);
        }
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

inline void writeFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary);
    out << content;
}

template <typename T>
void writeBinary(const std::string& path, const std::vector<T>& values)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(values.data()),
              static_cast<std::streamsize>(values.size() * sizeof(T)));
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// Output of a shell command and its exit status.
inline int run(const std::string& command, std::string* output = nullptr)
{
    std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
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

/// True when xmllint accepts the file as well-formed XML.
inline ::testing::AssertionResult wellFormed(const std::string& path)
{
    std::string output;
    if (run("xmllint --noout '" + path + "'", &output) == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "xmllint rejects " << path << ": " << output;
}

/// The interpreter that sees Debian's numpy.
inline std::string python()
{
    const char* configured = std::getenv("ORVI_PYTHON");
    return configured ? configured : "/usr/bin/python3";
}

/// Runs a short Python program (with numpy imported as np) and returns what
/// it prints; fails the test when it exits with an error.
inline std::string runPython(const std::string& program)
{
    const std::string command =
        python() + " -c 'import numpy as np\n" + program + "'";
    std::string output;
    const int status = run(command, &output);
    EXPECT_EQ(status, 0) << output;
    return output;
}

/// The element's attributes as name=value texts, in the element's order.
inline std::vector<std::string> attributes(const TiXmlNode* node)
{
    std::vector<std::string> texts;
    const TiXmlElement* element = node ? node->ToElement() : nullptr;
    if (!element)
        return texts;
    for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next())
        texts.push_back(std::string(a->Name()) + "=" + a->Value());
    return texts;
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

} // namespace orvi_test
