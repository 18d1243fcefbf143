/*
 * Keeps a request's counts and times in two name-sorted maps and prints them or appends them to a
 * CSV file. A timer has a single slot: start puts the clock time there and end replaces it with
 * the elapsed time, so a timer must have ended before it is written out.
 */
#include "server/Profiler.h"

#include <sys/time.h>

#include <fstream>
#include <iostream>

namespace orvi {
namespace visclient {

namespace {

// Milliseconds since the epoch, from the time of day.
double now()
{
    timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<double>(tv.tv_sec) * 1000.0 + static_cast<double>(tv.tv_usec) * 0.001;
}

} // namespace

Profiler& Profiler::get()
{
    static Profiler instance;
    return instance;
}

void Profiler::init()
{
    m_counters.clear();
    m_timers.clear();
}

void Profiler::set(const std::string& name, int32_t value)
{
    m_counters[name] = value;
}

void Profiler::start(const std::string& name)
{
    m_timers[name] = now();
}

void Profiler::end(const std::string& name)
{
    const double t = now();
    // The slot changes meaning here: a start at 1000.0 and an end at 1250.5 leave 250.5.
    double& timer = m_timers[name];
    timer = t - timer;
}

void Profiler::setTime(const std::string& name, double milliseconds)
{
    m_timers[name] = milliseconds;
}

void Profiler::writeToTerminal() const
{
    for (const auto& [name, value] : m_counters)
        std::cout << name << " : " << value << std::endl;
    std::cout.precision(4);
    for (const auto& [name, value] : m_timers)
        std::cout << name << " : " << value << "[ms]" << std::endl;
}

void Profiler::writeToCSV(int32_t step, const std::string& path) const
{
    std::ofstream out(path, std::ios::app);
    if (!out)
        return;
    // The header names the columns held at step 1; later rows carry no names, so they line up only
    // while the same counters and timers exist.
    if (step == 1) {
        out << "time step" << ",";
        for (const auto& counter : m_counters)
            out << counter.first << ",";
        for (const auto& timer : m_timers)
            out << timer.first << "[ms]" << ",";
        out << "\n";
    }
    out << step << ",";
    for (const auto& counter : m_counters)
        out << counter.second << ",";
    for (const auto& timer : m_timers)
        out << timer.second << ",";
    out << "\n";
}

} // namespace visclient
} // namespace orvi
