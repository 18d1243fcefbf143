/*
 * Checks the processor count and the memory sizes in two ways: against the getconf command and
 * /proc/meminfo on the running system, and against answers made up by the test. For the second way
 * the program defines its own sysconf, which looks in a small global table before it passes a
 * query on to the C library. A FakedSysconf object fills that table and empties it when it goes
 * out of scope, so the answers are in force just for its lifetime.
 */
#include "lib/object/SystemInformation.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Answers that sysconf gives in place of the system's while set.
constexpr int kMaxFaked = 4;
// Parallel arrays: slot i pairs a query name with its answer, and the first fakedCount slots
// count. They are plain zero-initialized data, so a sysconf call made before main already finds a
// valid, empty table.
int fakedNames[kMaxFaked];
long fakedValues[kMaxFaked];
int fakedCount = 0;

// There is one table for the whole program: a second object replaces the answers of the first, and
// destroying either one removes them. Answers beyond the fourth are dropped, so raise kMaxFaked
// before adding longer cases.
class FakedSysconf {
public:
    explicit FakedSysconf(const std::vector<std::pair<int, long>>& answers)
    {
        fakedCount = 0;
        for (const auto& answer : answers) {
            if (fakedCount == kMaxFaked)
                break;
            fakedNames[fakedCount] = answer.first;
            fakedValues[fakedCount] = answer.second;
            ++fakedCount;
        }
    }
    ~FakedSysconf() { fakedCount = 0; }
};

} // namespace

// Stands in for the C library's sysconf in this test program, so that the
// tests can make single queries fail; everything else is passed through.
long sysconf(int name) noexcept
{
    // The first matching slot wins. A faked -1 is returned like any other value, and errno is left
    // as it was.
    for (int i = 0; i < fakedCount; ++i)
        if (fakedNames[i] == name)
            return fakedValues[i];
    using Sysconf = long (*)(int);
    // RTLD_NEXT finds the next definition after this one, which is the C library's; calling
    // sysconf by name would recurse without end. The lookup runs once, on the first query passed
    // through.
    static const Sysconf real = reinterpret_cast<Sysconf>(dlsym(RTLD_NEXT, "sysconf"));
    return real(name);
}

namespace {

using orvi::SystemInformation;

// The command runs in a process of its own, which the faked answers do not reach. Failure gives
// -2, distinct from the -1 that SystemInformation returns, so two failures cannot pass as
// agreement.
std::int64_t getconf(const char* name)
{
    const std::string command = std::string("getconf ") + name;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -2;
    long long value = -2;
    if (std::fscanf(pipe, "%lld", &value) != 1)
        value = -2;
    pclose(pipe);
    return value;
}

// A /proc/meminfo entry in bytes.
std::int64_t meminfo(const std::string& key)
{
    std::ifstream in("/proc/meminfo");
    for (std::string line; std::getline(in, line);) {
        // The colon is part of the comparison, so a key does not match a longer name that begins
        // with it.
        if (line.compare(0, key.size() + 1, key + ":") != 0)
            continue;
        std::istringstream fields(line.substr(key.size() + 1));
        long long kilobytes = -1;
        fields >> kilobytes;
        return kilobytes * 1024;
    }
    return -2;
}

TEST(SystemInformation, AgreesWithGetconfAndMeminfo)
{
    const std::int64_t pageSize = getconf("PAGESIZE");
    // Must hold before going on, because the page size is used as a divisor below.
    ASSERT_GT(pageSize, 0);
    EXPECT_EQ(SystemInformation::nprocessors(), getconf("_NPROCESSORS_ONLN"));

    const std::int64_t total = SystemInformation::totalMemorySize();
    EXPECT_EQ(total, getconf("_PHYS_PAGES") * pageSize);
    EXPECT_EQ(total, meminfo("MemTotal"));

    // Free memory moves while the tests run: compare within a tenth of the
    // total memory, at least 256 MiB.
    const std::int64_t tolerance = std::max<std::int64_t>(total / 10, std::int64_t(256) << 20);
    const std::int64_t free = SystemInformation::freeMemorySize();
    EXPECT_NEAR(double(free), double(getconf("_AVPHYS_PAGES") * pageSize), double(tolerance));
    EXPECT_NEAR(double(free), double(meminfo("MemFree")), double(tolerance));

    EXPECT_GT(free, 0);
    EXPECT_LE(free, total);
    EXPECT_EQ(total % pageSize, 0);
    EXPECT_EQ(free % pageSize, 0);
}

TEST(SystemInformation, ResultsFromTheQueries)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int, long>> answers;
        std::int64_t processors, total, free;
    };
    // With a 64-bit long, four times this value no longer fits, so the total must be -1 and not a
    // wrapped number.
    const long kBig = LONG_MAX / 2;
    // The expected values are worked out before anything is faked, so getconf and nprocessors()
    // supply the real system's figures here. In the second case, 65536 * 3 = 196608 and 65536 * 2
    // = 131072. If either factor is -1 the size is -1, never the product of the two. Total and
    // free fail independently, as the last case shows.
    const Case cases[] = {
        {"offline processors do not count",
         {{_SC_NPROCESSORS_ONLN, 8}, {_SC_NPROCESSORS_CONF, 16}, {_SC_PHYS_PAGES, 1000},
          {_SC_AVPHYS_PAGES, 10}},
         8, 1000 * std::int64_t(getconf("PAGESIZE")), 10 * std::int64_t(getconf("PAGESIZE"))},
        {"page size", {{_SC_PAGESIZE, 65536}, {_SC_PHYS_PAGES, 3}, {_SC_AVPHYS_PAGES, 2}},
         SystemInformation::nprocessors(), 196608, 131072},
        {"processors fail", {{_SC_NPROCESSORS_ONLN, -1}, {_SC_PAGESIZE, 10}, {_SC_PHYS_PAGES, 5},
          {_SC_AVPHYS_PAGES, 4}},
         -1, 50, 40},
        {"pages fail", {{_SC_PAGESIZE, 10}, {_SC_PHYS_PAGES, -1}, {_SC_AVPHYS_PAGES, -1}},
         SystemInformation::nprocessors(), -1, -1},
        {"page size fails", {{_SC_PAGESIZE, -1}, {_SC_PHYS_PAGES, 5}, {_SC_AVPHYS_PAGES, 4}},
         SystemInformation::nprocessors(), -1, -1},
        {"both fail", {{_SC_PAGESIZE, -1}, {_SC_PHYS_PAGES, -1}, {_SC_AVPHYS_PAGES, -1}},
         SystemInformation::nprocessors(), -1, -1},
        {"product too large", {{_SC_PAGESIZE, 4}, {_SC_PHYS_PAGES, kBig}, {_SC_AVPHYS_PAGES, 1}},
         SystemInformation::nprocessors(), -1, 4},
    };
    for (const Case& c : cases) {
        // Lives for one pass of the loop, so no answer leaks into the next case.
        FakedSysconf faked(c.answers);
        EXPECT_EQ(SystemInformation::nprocessors(), c.processors) << c.name;
        EXPECT_EQ(SystemInformation::totalMemorySize(), c.total) << c.name;
        EXPECT_EQ(SystemInformation::freeMemorySize(), c.free) << c.name;
    }
}

} // namespace
