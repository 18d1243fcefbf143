#include "lib/core/Timer.h"

#include <cstdint>

namespace orvi {

void Timer::start()
{
    gettimeofday(&m_start, nullptr);
}

void Timer::stop()
{
    gettimeofday(&m_stop, nullptr);
}

double Timer::msec() const
{
    // A negative microsecond difference is balanced by the seconds term.
    const int64_t seconds = static_cast<int64_t>(m_stop.tv_sec) - static_cast<int64_t>(m_start.tv_sec);
    const int64_t micros = static_cast<int64_t>(m_stop.tv_usec) - static_cast<int64_t>(m_start.tv_usec);
    return static_cast<double>(seconds) * 1000.0 + static_cast<double>(micros) * 0.001;
}

} // namespace orvi
