/*
 * Checks that a timer reports the milliseconds between its start and stop stamps. Fixed stamps are
 * written straight into the timer for exact arithmetic, and one test sleeps briefly to show that
 * the real clock is read.
 */
#include "lib/core/Timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace orvi {

struct TimerTestAccess {
    static void set(Timer& timer, long startSec, long startUsec, long stopSec, long stopUsec)
    {
        timer.m_start.tv_sec = startSec;
        timer.m_start.tv_usec = startUsec;
        timer.m_stop.tv_sec = stopSec;
        timer.m_stop.tv_usec = stopUsec;
    }
};

namespace {

TEST(Timer, UnusedTimerAnswersZero)
{
    EXPECT_EQ(Timer().msec(), 0.0);
    // With just one stamp set, the other is zero, so the interval is the whole clock time,
    // positive or negative.
    Timer started;
    started.stop();
    Timer stopped;
    stopped.start();
    // Zero stamps, not garbage: a large positive and a large negative interval.
    EXPECT_GT(started.msec(), 1e12);
    EXPECT_LT(stopped.msec(), -1e12);
}

TEST(Timer, IntervalFromStamps)
{
    struct Case { const char* name; long s0, u0, s1, u1; double msec; };
    // In the first row the seconds give 1000 ms and the microseconds (100000 - 900000) / 1000 =
    // -800 ms, together 200 ms.
    const Case cases[] = {
        {"microseconds borrow from seconds", 10, 900000, 11, 100000, 200.0},
        {"same second", 5, 1000, 5, 2500, 1.5},
        {"stop before start", 11, 0, 10, 0, -1000.0},
        {"large stamps", 1700000000, 0, 1700003600, 1, 3600000.001},
    };
    for (const Case& c : cases) {
        Timer timer;
        TimerTestAccess::set(timer, c.s0, c.u0, c.s1, c.u1);
        EXPECT_DOUBLE_EQ(timer.msec(), c.msec) << c.name;
    }
}

TEST(Timer, StartAndStopReadTheClock)
{
    Timer timer;
    timer.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    timer.stop();
    EXPECT_GT(timer.msec(), 0.0);
}

} // namespace
} // namespace orvi
