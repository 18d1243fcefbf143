/*
 * Tests a tracer that is told about allocations and releases and writes a report of usage and
 * leaks, either on request or from its destructor. The addresses are invented numbers that serve
 * as keys and are not dereferenced. `dumped` produces a report, `body` checks and strips the build
 * time lines so that the rest can be compared as text, and `field` picks out a single value. Log
 * file name and command line are static members shared between tracers, so the fixture clears them
 * around each test. The last group checks where the destructor sends the report.
 */
#include "lib/core/MemoryTracer.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Tracer = orvi::MemoryTracer;

// Turns a number into a pointer that the tracer can record. Nothing is allocated there, so the
// result must not be read or written.
void* at(std::uintptr_t address)
{
    return reinterpret_cast<void*>(address);
}

// True when `text` has the shape of `pattern`: 'd' stands for a digit, 'D'
// for a digit or a blank, '?' for any character, anything else for itself.
bool shaped(const std::string& text, const std::string& pattern)
{
    // Equal lengths are required first; this also keeps `pattern[i]` in range below.
    if (text.size() != pattern.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // `isdigit` is undefined for negative values, which a plain char can hold, hence the cast.
        const bool digit = std::isdigit(static_cast<unsigned char>(c)) != 0;
        const char p = pattern[i];
        if (!(p == '?' || (p == 'd' && digit) || (p == 'D' && (digit || c == ' ')) || p == c))
            return false;
    }
    return true;
}

// "Date: Mmm dd yyyy", the day with a leading blank in place of a zero.
bool isDateLine(const std::string& line)
{
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The prefix test must come first: `substr(6)` throws on a line shorter than six characters.
    // Index 10 is the first character of the day, so "Jan  5" is accepted and "Jan 05" is not.
    if (line.compare(0, 6, "Date: ") != 0 || !shaped(line.substr(6), "??? Dd dddd") ||
        line[10] == '0')
        return false;
    for (const char* month : months)
        if (line.compare(6, 3, month) == 0)
            return true;
    return false;
}

// Checks the Time and Date lines (the tracer's build time) and returns the
// report without them.
std::string body(const std::string& report)
{
    std::istringstream in(report);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    EXPECT_GE(lines.size(), 3u) << report;
    if (lines.size() < 3)
        return report;
    EXPECT_TRUE(shaped(lines[1], "Time: dd:dd:dd")) << lines[1];
    EXPECT_TRUE(isDateLine(lines[2])) << lines[2];
    std::string rest;
    // Index 0 is the title and stays. `getline` removed the line ends, so they are put back.
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (i != 1 && i != 2)
            rest += lines[i] + "\n";
    return rest;
}

// `dump` works on a const tracer, so a test can take a report, go on using the tracer and take
// another.
std::string dumped(const Tracer& tracer)
{
    std::ostringstream out;
    tracer.dump(out);
    return out.str();
}

// Value after `label` on its line of the report.
std::string field(const std::string& report, const std::string& label)
{
    // The leading newline ties the label to the start of a line. A label may itself end in a
    // newline: with the heading of the leak list, the result is the first leak.
    const std::size_t start = report.find("\n" + label);
    if (start == std::string::npos)
        return "<missing " + label + ">";
    // Skips the newline and the label. If no further newline follows, `substr` stops at the end of
    // the report.
    const std::size_t from = start + 1 + label.size();
    return report.substr(from, report.find('\n', from) - from);
}

// Builds the usage section. The numbers are passed as text because the report groups their digits,
// as in "2,048".
std::string usage(const std::string& current, const std::string& total, const std::string& freed,
                  const std::string& peak)
{
    return "M E M O R Y  U S A G E\n"
           "Current number of allocations: " + current + "\n"
           "Total number of memory allocations: " + total + "\n"
           "Total number of memory deallocations: " + freed + "\n"
           "Peak amount of allocated memory: " + peak + " bytes\n\n";
}

// The start of a report without its time and date lines, as it looks when no command line has been
// set.
const char* const kHeader = "O R V I  M E M O R Y  D E B U G  R E P O R T\nCommand: \nArgument: \n\n";

// The tracer's statics are shared by every tracer; each test starts clean.
class MemoryTracerTest : public testing::Test {
protected:
    void SetUp() override { reset(); }
    // Clearing afterwards matters as well, because tests point these statics at their own local
    // arrays, which are gone once the test body ends.
    void TearDown() override { reset(); }
    static void reset()
    {
        Tracer::LogFileName = nullptr;
        Tracer::ArgumentCount = 0;
        Tracer::ArgumentValues = nullptr;
    }
};

TEST_F(MemoryTracerTest, EmptyReportHasNoLeakSection)
{
    Tracer tracer;
    EXPECT_STREQ(tracer.className(), "orvi::MemoryTracer");
    EXPECT_EQ(body(dumped(tracer)), std::string(kHeader) + usage("0", "0", "0", "0") +
                                        "M E M O R Y  L E A K S\n"
                                        "Number of memory leaks: 0\n"
                                        "Total amount of leaked memory: 0 bytes\n\n");
}

TEST_F(MemoryTracerTest, ReleaseCountsAndRemainingLeak)
{
    Tracer tracer;
    // The peak is 100 + 50 = 150, reached before the release and kept after it. One record of 50
    // bytes remains; the file and line given to `remove` do not appear in the report.
    tracer.insert(at(0x1000), 100, "volume", 3, Tracer::New);
    tracer.insert(at(0x2000), 50, "grid", 12, Tracer::NewArray);
    tracer.remove(at(0x1000), "volume", 9, Tracer::Delete);
    EXPECT_EQ(tracer.leaked_memory_size(), 50u);
    EXPECT_EQ(body(dumped(tracer)), std::string(kHeader) + usage("1", "2", "1", "150") +
                                        "M E M O R Y  L E A K S\n"
                                        "Number of memory leaks: 1\n"
                                        "Total amount of leaked memory: 50 bytes\n\n"
                                        "L E A K E D  M E M O R Y\n"
                                        "0x2000: grid(12), 50 bytes, new[]\n");
}

TEST_F(MemoryTracerTest, LeaksListedInAddressOrderWithGroupedSizes)
{
    Tracer tracer;
    // The highest address is inserted first, so listing in insertion order would not match. The
    // sizes lie on both sides of the points where another comma is needed.
    const struct {
        std::uintptr_t address;
        std::uint64_t size;
        const char* line;
    } cases[] = {
        {0x90, 1234567890123u, "0x90: f(1), 1234,567,890,123 bytes, malloc"},
        {0x10, 0, "0x10: f(1), 0 bytes, malloc"},
        {0x20, 999, "0x20: f(1), 999 bytes, malloc"},
        {0x30, 1000, "0x30: f(1), 1,000 bytes, malloc"},
        {0x40, 999999, "0x40: f(1), 999,999 bytes, malloc"},
        {0x50, 1000000, "0x50: f(1), 1,000,000 bytes, malloc"},
        {0x60, 1234567, "0x60: f(1), 1,234,567 bytes, malloc"},
        {0x70, 123456789, "0x70: f(1), 123,456,789 bytes, malloc"},
        {0x80, 1234567890, "0x80: f(1), 1,234,567,890 bytes, malloc"},
    };
    std::uint64_t total = 0;
    for (const auto& c : cases) {
        // All sizes together come to 1235929151367, more than 32 bits can hold, so the running
        // totals are tested in 64 bits as well.
        tracer.insert(at(c.address), c.size, "f", 1, Tracer::Malloc);
        total += c.size;
    }
    const std::string report = dumped(tracer);
    const std::size_t section = report.find("L E A K E D  M E M O R Y\n");
    // An assertion rather than an expectation, since `substr` below would throw if the section
    // were not found.
    ASSERT_NE(section, std::string::npos);
    std::string expected = "L E A K E D  M E M O R Y\n";
    // The other cases are already in address order; case 0, at 0x90, is added last.
    for (std::size_t i = 1; i < std::size(cases); ++i)
        expected += std::string(cases[i].line) + "\n";
    expected += std::string(cases[0].line) + "\n";
    EXPECT_EQ(report.substr(section), expected);
    EXPECT_EQ(tracer.leaked_memory_size(), total);
    EXPECT_EQ(field(report, "Total amount of leaked memory: "), "1235,929,151,367 bytes");
    EXPECT_EQ(field(report, "Peak amount of allocated memory: "), "1235,929,151,367 bytes");
    EXPECT_EQ(field(report, "Number of memory leaks: "), "9");
}

TEST_F(MemoryTracerTest, ReleaseMustMatchTheAllocationKind)
{
    struct Case {
        Tracer::AllocationType allocation;
        Tracer::AllocationType release;
        bool released;
    };
    // Single and array forms of new must not be mixed, and neither goes with `Free`. Blocks from
    // malloc, calloc or realloc are released by `Free` or by `Realloc`, because reallocating gives
    // up the old block. A record of unknown kind matches no release tried here.
    const Case cases[] = {
        {Tracer::New, Tracer::Delete, true},         {Tracer::NewArray, Tracer::DeleteArray, true},
        {Tracer::Malloc, Tracer::Free, true},        {Tracer::Calloc, Tracer::Free, true},
        {Tracer::Realloc, Tracer::Free, true},       {Tracer::Malloc, Tracer::Realloc, true},
        {Tracer::Calloc, Tracer::Realloc, true},     {Tracer::Realloc, Tracer::Realloc, true},
        {Tracer::NewArray, Tracer::Delete, false},   {Tracer::New, Tracer::DeleteArray, false},
        {Tracer::New, Tracer::Free, false},          {Tracer::Malloc, Tracer::Delete, false},
        {Tracer::Unknown, Tracer::Free, false},      {Tracer::Unknown, Tracer::Unknown, false},
        {Tracer::Malloc, Tracer::Malloc, false},     {Tracer::New, Tracer::New, false},
    };
    for (const Case& c : cases) {
        // A fresh tracer for each case keeps the counts at 0 or 1.
        Tracer tracer;
        tracer.insert(at(0x100), 64, "a", 1, c.allocation);
        tracer.remove(at(0x100), "b", 2, c.release);
        const std::string report = dumped(tracer);
        // The kinds convert to integers, so a failure message shows their numeric values.
        const std::string name = std::to_string(c.allocation) + " by " + std::to_string(c.release);
        EXPECT_EQ(field(report, "Current number of allocations: "), c.released ? "0" : "1") << name;
        EXPECT_EQ(field(report, "Total number of memory deallocations: "), c.released ? "1" : "0")
            << name;
        EXPECT_EQ(field(report, "Number of memory leaks: "), c.released ? "0" : "1") << name;
        // A rejected release leaves the record in place, and its 64 bytes still count as leaked.
        EXPECT_EQ(tracer.leaked_memory_size(), c.released ? 0u : 64u) << name;
    }

    Tracer tracer;
    tracer.insert(at(0x100), 64, "a", 1, Tracer::New);
    // The kind fits but nothing was recorded at 0x200, so the release is not counted.
    tracer.remove(at(0x200), "a", 1, Tracer::Delete);
    EXPECT_EQ(field(dumped(tracer), "Total number of memory deallocations: "), "0");
}

TEST_F(MemoryTracerTest, LockedCallsChangeNothing)
{
    Tracer tracer;
    tracer.insert(at(0x10), 10, "a", 1, Tracer::New);
    const std::string before = dumped(tracer);

    // Locks nest: after two calls to `lock`, the first `unlock` leaves the tracer locked and only
    // the second one opens it again.
    tracer.lock();
    tracer.lock();
    tracer.insert(at(0x20), 20, "a", 2, Tracer::New);
    tracer.unlock();
    tracer.remove(at(0x10), "a", 3, Tracer::Delete); // still locked once
    tracer.unlock();
    {
        // The guard locks the tracer for the length of this block and unlocks it in its
        // destructor.
        Tracer::Lock lock(&tracer);
        tracer.insert(at(0x30), 30, "a", 4, Tracer::Malloc);
        tracer.remove(at(0x10), "a", 5, Tracer::Delete);
    }
    // Comparing whole reports covers the counters, the peak and the leak list at once.
    EXPECT_EQ(dumped(tracer), before);

    // The same release now goes through, which shows that the locks were balanced and that the
    // record at 0x10 survived.
    tracer.remove(at(0x10), "a", 6, Tracer::Delete);
    EXPECT_EQ(field(dumped(tracer), "Total number of memory deallocations: "), "1");
    // A guard may be given a null tracer and then has nothing to lock or unlock.
    Tracer::Lock none(nullptr);
}

TEST_F(MemoryTracerTest, RepeatedAddressKeepsLastRecordAndCountsBoth)
{
    Tracer tracer;
    tracer.insert(at(0x10), 100, "first", 1, Tracer::Malloc);
    // Records are keyed by address, so this one replaces the first. The counters still add both:
    // two current allocations and a peak of 100 + 30 = 130, but one leak of 30 bytes.
    tracer.insert(at(0x10), 30, "second", 2, Tracer::New);
    std::string report = dumped(tracer);
    EXPECT_EQ(field(report, "Current number of allocations: "), "2");
    EXPECT_EQ(field(report, "Total number of memory allocations: "), "2");
    EXPECT_EQ(field(report, "Peak amount of allocated memory: "), "130 bytes");
    EXPECT_EQ(field(report, "Number of memory leaks: "), "1");
    EXPECT_EQ(field(report, "Total amount of leaked memory: "), "30 bytes");
    EXPECT_EQ(field(report, "L E A K E D  M E M O R Y\n"), "0x10: second(2), 30 bytes, new");

    // The release takes the 30 bytes of the record; the replaced 100 stay
    // counted, so 40 more bytes raise the peak to 140.
    tracer.remove(at(0x10), "x", 3, Tracer::Delete);
    tracer.insert(at(0x20), 40, "third", 4, Tracer::New);
    report = dumped(tracer);
    // One release and one new allocation leave the count at 2 - 1 + 1 = 2, although only the
    // record at 0x20 is left.
    EXPECT_EQ(field(report, "Current number of allocations: "), "2");
    EXPECT_EQ(field(report, "Peak amount of allocated memory: "), "140 bytes");
}

TEST_F(MemoryTracerTest, UnnamedRecordAndUnknownKindStillReportInFull)
{
    Tracer tracer;
    // A null address is an ordinary key and is listed first as 0x0. A null file name prints as
    // nothing, leaving just the line number in brackets.
    tracer.insert(nullptr, 8, nullptr, 0, static_cast<Tracer::AllocationType>(42));
    tracer.insert(at(0x10), 16, "b", 7, static_cast<Tracer::AllocationType>(-1));
    // `Free` names a release, yet the record is kept and reported under that name.
    tracer.insert(at(0x20), 4, "c", 8, Tracer::Free);
    const std::string report = dumped(tracer);
    EXPECT_NE(report.find("L E A K E D  M E M O R Y\n"
                          "0x0: (0), 8 bytes, unknown\n"
                          "0x10: b(7), 16 bytes, unknown\n"
                          "0x20: c(8), 4 bytes, free\n"),
              std::string::npos)
        << report;
}

TEST_F(MemoryTracerTest, CommandAndArgumentLines)
{
    char command[] = "dravo_server";
    char first[] = "-p";
    char second[] = "8000";
    char* argv[] = {command, first, second, nullptr};
    struct Case {
        int count;
        char** values;
        const char* lines;
    };
    // The first entry is the command and the rest are arguments, each followed by a blank, so "-p
    // 8000 " ends in one. A count of 0 or a null array leaves both lines empty.
    const Case cases[] = {
        {0, argv, "Command: \nArgument: \n"},
        {1, argv, "Command: dravo_server\nArgument: \n"},
        {3, argv, "Command: dravo_server\nArgument: -p 8000 \n"},
        {2, nullptr, "Command: \nArgument: \n"},
    };
    for (const Case& c : cases) {
        Tracer::ArgumentCount = c.count;
        Tracer::ArgumentValues = c.values;
        Tracer tracer;
        const std::string report = dumped(tracer);
        const std::size_t start = report.find("Command: ");
        // Cuts from "Command: " up to the blank line after the arguments; the + 1 keeps the
        // newline that ends the argument line.
        EXPECT_EQ(report.substr(start, report.find("\n\n", start) + 1 - start), c.lines)
            << c.count;
    }
}

// Adds a scratch directory to the clean statics. A new fixture object is made for each test, so
// each gets its own directory object.
class MemoryTracerOutput : public MemoryTracerTest {
protected:
    std::string path(const char* name) const { return m_dir.file(name); }
    static std::string contents(const std::string& file)
    {
        std::ifstream in(file);
        std::ostringstream text;
        // If the file could not be opened, nothing is copied and the result is an empty string.
        text << in.rdbuf();
        return text.str();
    }

private:
    testsupport::ScratchDir m_dir{"memory_tracer_"};
};

TEST_F(MemoryTracerOutput, DestructorWritesToStandardOutput)
{
    // The report is written when the tracer is destroyed, so capturing has to start before the
    // inner block and end after it.
    testing::internal::CaptureStdout();
    {
        Tracer tracer;
        EXPECT_TRUE(Tracer::IsConstructed);
        tracer.insert(at(0x40), 2048, "grid", 12, Tracer::NewArray);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    // The flag is true while the tracer exists and must be false again once its destructor has
    // run.
    EXPECT_FALSE(Tracer::IsConstructed);
    EXPECT_EQ(body(out), std::string(kHeader) + usage("1", "1", "0", "2,048") +
                             "M E M O R Y  L E A K S\n"
                             "Number of memory leaks: 1\n"
                             "Total amount of leaked memory: 2,048 bytes\n\n"
                             "L E A K E D  M E M O R Y\n"
                             "0x40: grid(12), 2,048 bytes, new[]\n");
}

TEST_F(MemoryTracerOutput, DestructorWritesToTheLogFileAndLaterTracersKeepIt)
{
    std::string name = path("tracer_report.log");
    {
        std::ofstream old(name);
        // The old content is longer than the new report, so leftover '#' characters would show
        // that the file had been overwritten in part or appended to instead of emptied first.
        old << std::string(4096, '#');
    }
    // The constructor takes a mutable C string, so the name is copied with its closing zero into a
    // buffer that outlives both tracers.
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');

    testing::internal::CaptureStdout();
    {
        Tracer tracer(buffer.data());
        tracer.insert(at(0x10), 5, "a", 1, Tracer::Calloc);
    }
    const std::string first = contents(name);
    {
        // No name is given here. The one set by the first tracer stays in the static, so this
        // report goes to the same file and replaces the first.
        Tracer tracer;
    }
    const std::string second = contents(name);
    // With a log file set, neither report may also appear on standard output.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    EXPECT_EQ(field(first, "L E A K E D  M E M O R Y\n"), "0x10: a(1), 5 bytes, calloc");
    EXPECT_EQ(first.find('#'), std::string::npos);
    EXPECT_EQ(body(second), std::string(kHeader) + usage("0", "0", "0", "0") +
                                "M E M O R Y  L E A K S\n"
                                "Number of memory leaks: 0\n"
                                "Total amount of leaked memory: 0 bytes\n\n");
    std::remove(name.c_str());
}

TEST_F(MemoryTracerOutput, UnopenableLogFileLosesTheReportQuietly)
{
    // The directory does not exist, so the file cannot be created when the destructor tries to
    // write.
    char name[] = "/nonexistent-directory/tracer.log";
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    {
        Tracer tracer(name);
        tracer.insert(at(0x10), 5, "a", 1, Tracer::New);
    }
    // The failure produces no message and no fallback to standard output, and the destructor still
    // clears `IsConstructed`.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(Tracer::IsConstructed);
}

} // namespace
