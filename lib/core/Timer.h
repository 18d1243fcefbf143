// Wall-clock stopwatch: two time-of-day stamps and the interval between
// them in milliseconds.
#pragma once

#include <sys/time.h>

namespace orvi {

class Timer {
public:
    /// Stores the current time of day as the start stamp.
    void start();
    /// Stores the current time of day as the stop stamp.
    void stop();
    /// Milliseconds from start to stop; both stamps are zero until set, so
    /// an unused timer answers 0.
    double msec() const;

private:
    friend struct TimerTestAccess; // lets unit tests set the stamps

    timeval m_start{};
    timeval m_stop{};
};

} // namespace orvi
