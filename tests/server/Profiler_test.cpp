/*
 * Exercises the Profiler singleton: named counters and timers that are set, then written as a CSV
 * row or to the terminal. Since the one instance is shared by the whole process, the tests call
 * init() first, directly or through the fixture, so that earlier entries don't appear in their
 * output. File tests write into a temporary directory made for each test. Several tests end a
 * timer that was not started, which leaves an epoch time whose printed form is predictable.
 */
#include "server/Profiler.h"

#include <gtest/gtest.h>

#include <sys/time.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace {

using orvi::visclient::Profiler;

// Milliseconds since the epoch, the same scale as the profiler's start times, so the two can be
// compared directly.
double nowMs()
{
    timeval tv;
    gettimeofday(&tv, nullptr);
    return tv.tv_sec * 1000.0 + tv.tv_usec * 0.001;
}

std::string readAll(const std::string& path)
{
    // A file that can't be opened reads as an empty string.
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class ProfilerFile : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and the
        // real directory name is known only after the call.
        std::string pattern = testing::TempDir() + "/profilerXXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        Profiler::get().init();
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    std::string m_dir;
};

TEST(Profiler, OneInstanceWhoseCountersKeepTheLastValue)
{
    Profiler& profiler = Profiler::get();
    EXPECT_EQ(&profiler, &Profiler::get());
    profiler.init();
    profiler.set("send points", 10);
    profiler.set("send points", 52000);
    profiler.set("generated points", 7);
    EXPECT_EQ(profiler.counters().at("send points"), 52000);
    // Setting "send points" twice overwrites its entry, so two names remain.
    EXPECT_EQ(profiler.counters().size(), 2u);
    profiler.init();
    EXPECT_TRUE(profiler.counters().empty());
    EXPECT_TRUE(profiler.timers().empty());
}

TEST(Profiler, TimersHoldStartOrElapsedMilliseconds)
{
    Profiler& profiler = Profiler::get();
    profiler.init();
    const double before = nowMs();
    profiler.start("open");
    profiler.start("span");
    profiler.end("span");
    profiler.end("never started");
    const double after = nowMs();

    // A started timer holds its start time, an ended one the elapsed time,
    // and one ended without a start the time itself.
    EXPECT_GE(profiler.timers().at("open"), before);
    // Every profiler call lies between the two clock readings, so a stored start time must fall
    // within them and an elapsed time can't exceed their difference.
    EXPECT_LE(profiler.timers().at("open"), after);
    EXPECT_GE(profiler.timers().at("span"), 0.0);
    EXPECT_LE(profiler.timers().at("span"), after - before);
    EXPECT_GE(profiler.timers().at("never started"), before);
    EXPECT_LE(profiler.timers().at("never started"), after);
}

TEST_F(ProfilerFile, HeaderBeforeEveryRowOfStepOne)
{
    Profiler& profiler = Profiler::get();
    const std::string path = m_dir + "/profile.csv";

    // After init both lists are empty.
    profiler.writeToCSV(1, path);
    // Only step 1 writes a header, and each call appends to the file.
    profiler.writeToCSV(2, path);
    EXPECT_EQ(readAll(path), "time step,\n1,\n2,\n");

    profiler.set("send points", 52000);
    profiler.set("generated points", 52001);
    profiler.writeToCSV(3, path);
    // Step 3 gains the new columns without a header; the second step 1 repeats the header, now
    // with the names. Columns are sorted by name, so "generated points" comes first although it
    // was set last. Each line ends with a comma.
    profiler.writeToCSV(1, path);
    EXPECT_EQ(readAll(path), "time step,\n1,\n2,\n"
                             "3,52001,52000,\n"
                             "time step,generated points,send points,\n1,52001,52000,\n");
}

TEST_F(ProfilerFile, TimersFollowCountersInByteOrder)
{
    Profiler& profiler = Profiler::get();
    const std::string path = m_dir + "/profile.csv";
    profiler.set("generated points", 3);
    profiler.set("send points", 3);
    profiler.end("shuffle(random)");
    profiler.end("communication");
    profiler.writeToCSV(1, path);

    const std::string text = readAll(path);
    const std::string header =
        "time step,generated points,send points,communication[ms],shuffle(random)[ms],\n";
    ASSERT_EQ(text.substr(0, header.size()), header);
    // The timers hold epoch times: default formatting, 6 significant digits.
    const std::string row = text.substr(header.size());
    // The step and both counters have known text. The timers depend on the clock, so only their
    // exponent is checked: epoch milliseconds have 13 digits, more than the 6 printed, which gives
    // scientific form with e+12. Five fields, each followed by a comma, make 5 commas.
    EXPECT_EQ(row.substr(0, 6), "1,3,3,");
    EXPECT_NE(row.find("e+12,"), std::string::npos) << row;
    EXPECT_EQ(row.back(), '\n');
    EXPECT_EQ(std::count(row.begin(), row.end(), ','), 5);
}

TEST_F(ProfilerFile, MissingDirectoryWritesNothingAndSaysNothing)
{
    Profiler& profiler = Profiler::get();
    profiler.set("send points", 1);
    const std::string path = m_dir + "/absent/profile.csv";
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The missing directory isn't created, and the call returns normally without output on either
    // stream.
    profiler.writeToCSV(1, path);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(Profiler, TerminalListsCountersThenTimersAtFourDigits)
{
    Profiler& profiler = Profiler::get();
    profiler.init();
    profiler.set("send points", 52000);
    profiler.set("generated points", 52001);
    profiler.end("communication");
    // writeToTerminal() leaves std::cout at 4 digits, so the earlier precision is saved here and
    // restored after the check.
    const std::streamsize precision = std::cout.precision();
    testing::internal::CaptureStdout();
    profiler.writeToTerminal();
    const std::string text = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::cout.precision(), 4);
    std::cout.precision(precision);

    const std::string counters = "generated points : 52001\nsend points : 52000\n";
    ASSERT_EQ(text.substr(0, counters.size()), counters);
    const std::string timer = text.substr(counters.size());
    // The name and " : " take 13 + 3 = 16 characters; the value after them is an epoch time and is
    // checked by its exponent and unit.
    EXPECT_EQ(timer.substr(0, 16), "communication : ");
    EXPECT_NE(timer.find("e+12[ms]\n"), std::string::npos) << timer;
    profiler.init();
}

} // namespace
