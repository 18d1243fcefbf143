// The log and error files: names by level, environment and rank, one blank
// before each message, whole messages from threads, any length; the reason
// a failure reports on standard error.
#include "FilterTestSupport.h"

#include "filter/filter_failure.h"
#include "filter/filter_log.h"
#include "filter/filter_ranks.h"

#include <omp.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using FilterLogTest = filtertest::ScratchTest;

// Sends messages through filter_log() and compares the resulting files byte for byte, then checks
// the single line that filter_report_failure() derives from the logged errors. File names come
// from environment variables plus a four-digit rank suffix, so tests steer the output by changing
// the environment and the global rank variables. Those globals and the remembered failure reason
// outlive a test, so they are reset by hand.
TEST_F(FilterLogTest, LevelsGoToTheirFiles)
{
    filter_log(1, "\n\n");
    filter_log(1, "#### %s endian\n", "Little");
    filter_log(0, "can not open %s.\n", "x.dat");
    filter_log(2, "dropped\n");
    // The blank goes before the whole message, even one that starts with a line end, and not
    // before each of its lines. The level 2 message reaches neither file.
    EXPECT_EQ(logText(), " \n\n #### Little endian\n");
    EXPECT_EQ(errText(), " can not open x.dat.\n");
}

TEST_F(FilterLogTest, RankSuffixAndEnvironment)
{
    ::unsetenv("FILTER_ERRFILE");
    ::setenv("FILTER_LOGFILE", path("run").c_str(), 1);
    const std::string cwd = std::filesystem::current_path();
    // With FILTER_ERRFILE unset the default error name is relative, so the working directory
    // decides where that file lands.
    std::filesystem::current_path(m_dir);
    myrank = 12;
    filter_log(1, "a\n");
    filter_log(0, "b\n");
    ::setenv("FILTER_LOGFILE", "", 1);
    // The name is worked out anew for each message, so a changed variable takes effect at the next
    // call.
    filter_log(1, "c\n");
    myrank = 0;
    std::filesystem::current_path(cwd);
    EXPECT_EQ(filtertest::readAll(path("run.0012")), " a\n");
    EXPECT_EQ(filtertest::readAll(path("dravo_filter.err.0012")), " b\n");
    EXPECT_EQ(filtertest::readAll(path(".0012")), " c\n");
}

TEST_F(FilterLogTest, LongMessagesAndNamesAreWhole)
{
    // Each path component stays near 200 characters, within the usual 255 limit of a file system,
    // while the whole path passes 600.
    const std::string longDir = path(std::string(200, 'd') + "/" + std::string(200, 'e'));
    std::filesystem::create_directories(longDir);
    ::setenv("FILTER_LOGFILE", (longDir + "/" + std::string(200, 'f')).c_str(), 1);
    const std::string text(5000, 'x');
    // The number after the 5000 characters shows that the end of the message survives too.
    filter_log(1, "%s|%d\n", text.c_str(), 7);
    EXPECT_EQ(filtertest::readAll(longDir + "/" + std::string(200, 'f') + ".0000"),
              " " + text + "|7\n");
}

TEST_F(FilterLogTest, RemovedFileIsCreatedAgain)
{
    filter_log(1, "one\n");
    // A handle kept open would go on writing to the removed file, and the second message would
    // never appear under this name.
    std::filesystem::remove(path("log.0000"));
    filter_log(1, "two\n");
    EXPECT_EQ(logText(), " two\n");
}

TEST_F(FilterLogTest, UnwritableDirectoryLosesMessagesQuietly)
{
    ::setenv("FILTER_LOGFILE", path("missing/dir/log").c_str(), 1);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    filter_log(1, "lost\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(std::filesystem::exists(path("missing")));
}

TEST_F(FilterLogTest, ThreadsLinesLandWhole)
{
    const int lines = 400;
#pragma omp parallel for num_threads(8) schedule(static)
    // Eight threads share 400 messages, each over 300 characters long, to give partial writes a
    // chance to interleave.
    for (int i = 0; i < lines; i++)
        filter_log(1, "#### Thread parallel : %d / %d %s\n", i, lines, std::string(300, 'p').c_str());
    std::istringstream in(logText());
    std::set<int> seen;
    for (std::string line; std::getline(in, line);) {
        int i = -1, n = -1;
        // %399s leaves room for the terminator in these 400 bytes.
        char rest[400];
        ASSERT_EQ(std::sscanf(line.c_str(), " #### Thread parallel : %d / %d %399s", &i, &n, rest), 3)
            << line;
        EXPECT_EQ(std::string(rest), std::string(300, 'p'));
        seen.insert(i);
    }
    // Threads finish in no fixed order, so the numbers are collected in a set; a lost line would
    // leave fewer than 400.
    EXPECT_EQ(seen.size(), static_cast<size_t>(lines));
}

// A failure is reported on standard error by its first error message: not
// a warning, a note or a log line; of a fatal report its text alone.
TEST_F(FilterLogTest, TheFirstErrorIsTheFailuresReason)
{
    struct Message {
        int level;  // 2: a note
        const char* text;
    };
    struct Case {
        const char* name;
        std::vector<Message> messages;
        const char* reason;
    };
    // The reason is the first non-empty line of the first level 0 message that is not a warning,
    // without outer blanks and the final period: "can not open a.dat.\nmore\n" gives "can not open
    // a.dat". In a fatal report the text between "Error: " and the closing "!!##" counts, whether
    // or not a line end comes before the mark.
    const Case cases[] = {
        {"first error wins",
         {{1, "can not open the log.\n"}, {0, "can not open a.dat.\nmore\n"}, {0, "read error.\n"}},
         "can not open a.dat"},
        {"warnings and notes pass",
         {{0, "  Warning: can not remove t.bin.\n"}, {2, "write_pfi_multi ONE TIME FREE\n"},
          {0, "  line 3 of p.txt: bad \t\n"}},
         "line 3 of p.txt: bad"},
        {"leading line end", {{0, "\n:::MEMORY:::ERROR Could not allocate 8 bytes \n"}},
         ":::MEMORY:::ERROR Could not allocate 8 bytes"},
        {"fatal report",
         {{0, " ##!! Error: VTK Not enabled in this build\n. !!## | Aborting at line 76.\n"}},
         "VTK Not enabled in this build"},
        {"fatal report of one line",
         {{0, " ##!! Error: Failed to read step data. !!## | Aborting at line 9 in x.cpp.\n"}},
         "Failed to read step data"},
        {"nothing logged", {{1, "progress\n"}}, "the run failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first reason is kept until it is forgotten, so without this call every later case
        // would report the one from the first.
        filter_forget_failure_reason();
        std::filesystem::remove(path("err.0000"));
        for (const Message& m : c.messages) {
            if (m.level == 2)
                filter_log_note("%s", m.text);
            else
                filter_log(m.level, "%s", m.text);
        }
        testing::internal::CaptureStderr();
        filter_report_failure();
        const std::string line = testing::internal::GetCapturedStderr();
        // This case writes no level 0 message and the previous error file was removed above, so no
        // error file exists and the report says so instead of pointing to it.
        if (std::strcmp(c.reason, "the run failed") == 0)
            EXPECT_EQ(line, "dravo_filter: the run failed (the error file " + path("err.0000") +
                                " could not be written)\n");
        else
            EXPECT_EQ(line, "dravo_filter: " + std::string(c.reason) + "; details in " +
                                path("err.0000") + "\n");
    }

    // Several processes name the rank; an error file that cannot be written
    // is said to be so.
    filter_forget_failure_reason();
    ::setenv("FILTER_ERRFILE", path("missing/err").c_str(), 1);
    numpe = 4;
    mype = 3;
    myrank = 3;
    // The reason is remembered although the message itself can not be stored, since the directory
    // "missing" does not exist.
    filter_log(0, "can not open b.dat.\n");
    testing::internal::CaptureStderr();
    filter_report_failure();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "dravo_filter: rank 3: can not open b.dat (the error file " +
                  path("missing/err.0003") + " could not be written)\n");
    // Later tests in the same process expect one process of rank 0; a leftover rank would change
    // their file suffixes.
    numpe = 1;
    mype = myrank = 0;
}

TEST_F(FilterLogTest, UncalledHelpers)
{
    char stamp[64];
    const int n = get_localtime(stamp);
    int y, mo, d, h, mi, s, ms;
    EXPECT_EQ(std::sscanf(stamp, "%d/%d/%d %d:%d:%d:%d", &y, &mo, &d, &h, &mi, &s, &ms), 7);
    // The returned length leaves out the terminator, as strlen does.
    EXPECT_EQ(n, static_cast<int>(std::strlen(stamp)));

    testing::internal::CaptureStdout();
    f_log(10, "a.cpp", "f");
    f_log(11, "a.cpp", "f");
    f_log(12, "a.cpp", "g");
    // The file heading appears once and a function heading only when the function changes, so
    // f_log() remembers both between calls. Line numbers are right-aligned in 8 columns, and those
    // of one function share a row.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\n  **File|: a.cpp :|**\nFunction|: f :|**\n      10|:      11|:"
              "\nFunction|: g :|**\n      12|:");
    EXPECT_EQ(log_line, 12);
}

}  // namespace
