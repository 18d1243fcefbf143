// Shared helpers of the filter tests: a scratch directory that receives the
// log and error files, whole-file reads and writes, the Debian python, and
// directories of generated fixtures.
#pragma once

#include "filter/filter_byteorder.h"
#include "filter/filter_input.h"
#include "filter/filter_log.h"
#include "filter/filter_mesh.h"
#include "filter/filter_model.h"
#include "filter/filter_param.h"
#include "filter/filter_ranks.h"
#include "filter/filter_subvolume.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <vector>

namespace filtertest {

inline std::string readAll(const std::string& path) { return testsupport::readFile(path); }
inline void writeAll(const std::string& path, const std::string& data)
{
    testsupport::writeFile(path, data);
}
using testsupport::python;

/// Puts the filter's globals back as a program starts, the model released.
inline void resetFilterState()
{
    initialize_memory();
    initialize_value();
    std::memset(&Fparam, 0, sizeof Fparam);
    Fparam.component = -1;
    m_elementsize = nullptr;
    m_nvolumes = 1;
    m_nsteps = 0;
    ENDIAN = 0;
    myrank = 0;
    numpe = 1;
    mype = 0;
    current_block = 0;
    number_of_blocks = 0;
    filter_input_choose();
    filter_forget_failure_reason();
}

/// A fresh directory per test, the filter's globals reset; FILTER_LOGFILE and FILTER_ERRFILE point into
/// it as "log" and "err", so rank 0 logs to log.0000 and err.0000.
class ScratchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetFilterState();
        m_dir = testsupport::makeScratchDir("filter");
        ASSERT_FALSE(m_dir.empty());
        ::setenv("FILTER_LOGFILE", (m_dir + "/log").c_str(), 1);
        ::setenv("FILTER_ERRFILE", (m_dir + "/err").c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("FILTER_LOGFILE");
        ::unsetenv("FILTER_ERRFILE");
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    std::string path(const std::string& name) const { return m_dir + "/" + name; }
    std::string logText() const { return readAll(path("log.0000")); }
    std::string errText() const { return readAll(path("err.0000")); }
    /// Runs a shell command in the scratch directory; its exit status, or
    /// -1 when it did not exit.
    int shell(const std::string& command) const
    {
        const int status = std::system(("cd '" + m_dir + "' && " + command).c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string m_dir;
};

/// A scratch directory for runs of the filter programs: they write their
/// logs where they run, and their output to "out".
class ProgramTest : public ScratchTest {
protected:
    void SetUp() override
    {
        ScratchTest::SetUp();
        ::unsetenv("FILTER_LOGFILE");
        ::unsetenv("FILTER_ERRFILE");
        std::filesystem::create_directory(path("out"));
    }
};

/// Every file of one directory, name to bytes.
inline std::map<std::string, std::string> filesOf(const std::string& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        files[entry.path().filename()] = readAll(entry.path());
    return files;
}

/// A directory made once by the caller under the temporary directory and
/// filled by the shell command `command(dir)`, removed at exit; empty when
/// it cannot be made or the command fails.
template <typename Command>
std::string generatedFixtures(const std::string& stem, Command&& command)
{
    static std::vector<std::string> made;
    static const int removal = std::atexit([] {
        std::error_code ignored;
        for (const std::string& dir : made)
            std::filesystem::remove_all(dir, ignored);
    });
    (void)removal;
    const std::string dir = testsupport::makeScratchDir(stem);
    if (dir.empty())
        return dir;
    made.push_back(dir);
    return std::system(command(dir).c_str()) == 0 ? dir : std::string();
}

}  // namespace filtertest
