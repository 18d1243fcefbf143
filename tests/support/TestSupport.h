// What the tests of every directory share: the Debian python, shell
// commands with their output, scratch directories, whole-file reads and
// writes, and the fixtures generated once at build time.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace testsupport {

/// The interpreter that sees Debian's numpy, scipy and meshio.
inline std::string python()
{
    const char* configured = std::getenv("ORVI_PYTHON");
    return configured ? configured : "/usr/bin/python3";
}

/// Runs a shell command through a pipe and returns its exit status, with
/// what the pipe carried in `text`.
inline int readPipe(const std::string& command, std::string& text)
{
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        text.append(buffer, got);
    return ::pclose(pipe);
}

/// Runs a shell command and returns its exit status. Its output (standard
/// error included) goes to `output` when given, otherwise to standard error.
/// The command runs as a group, so that a redirection of its own standard
/// output (`> file`) leaves its standard error out of that file.
inline int run(const std::string& command, std::string* output = nullptr)
{
    std::string text;
    const int status = readPipe("{ " + command + "\n} 2>&1", text);
    if (output)
        *output = text;
    else
        std::fputs(text.c_str(), stderr);
    return status;
}

/// Runs a shell command and returns its exit status, with its standard
/// output alone in `output`: a tool's warnings (numpy's about the processor,
/// say) go to the test's standard error instead of into what is parsed.
inline int runForOutput(const std::string& command, std::string& output)
{
    output.clear();
    return readPipe(command, output);
}

/// The start of a shell command that runs an MPI program on `ranks`
/// processes of this machine, as root too, for at most two minutes. Under
/// LeakSanitizer the MPI runtime's allocations are suppressed by library
/// name, which needs the slow unwinder: a fast-unwound stack stops in
/// components unloaded at exit and reads as a leak of ours.
inline std::string mpiLaunch(const std::string& mpiexec, int ranks)
{
    return "LSAN_OPTIONS=\"$LSAN_OPTIONS:fast_unwind_on_malloc=0\" timeout 120 '" + mpiexec +
           "' -np " + std::to_string(ranks) + " --allow-run-as-root --oversubscribe ";
}

/// A fresh directory under the temporary directory, named `stem` and a
/// unique suffix; empty when none can be made.
inline std::string makeScratchDir(const std::string& stem)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (stem + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        return std::string();
    return pattern;
}

/// A scratch directory removed with everything in it at the end of its scope.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& stem = "orvi_test_") : m_path(makeScratchDir(stem)) {}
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

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::string& data)
{
    std::ofstream(path, std::ios::binary).write(data.data(), std::streamsize(data.size()));
}

/// Copies the files of the generated fixture `name` (tests/support's
/// orvi_test_fixture) into `dir`, so that a suite may change its copies.
/// False when the fixture is missing or a copy fails.
inline bool copyFixture(const std::string& name, const std::string& dir)
{
    const std::filesystem::path from = std::filesystem::path(ORVI_FIXTURE_DIR) / name;
    std::error_code error;
    if (!std::filesystem::is_directory(from, error))
        return false;
    std::filesystem::copy(from, dir,
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing,
                          error);
    return !error;
}

} // namespace testsupport
