// Process 0's named counters and wall-clock timers of one particle request,
// printed after every particle message and appended as one row to a CSV file.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace orvi {
namespace visclient {

class Profiler {
public:
    /// The one instance, built with empty maps on first use (thread-safe).
    static Profiler& get();

    Profiler(const Profiler&) = delete;
    Profiler& operator=(const Profiler&) = delete;

    /// Empties both maps.
    void init();
    /// The counter `name` takes `value` (created when absent).
    void set(const std::string& name, int32_t value);
    /// Stores the wall-clock time in milliseconds as the timer `name`.
    void start(const std::string& name);
    /// The timer `name` takes the wall-clock time minus its stored value (a
    /// missing timer counts as 0, so it then holds the time itself).
    void end(const std::string& name);
    /// The timer `name` takes `milliseconds`, measured elsewhere.
    void setTime(const std::string& name, double milliseconds);

    /// Writes "name : value" per counter and "name : value[ms]" per timer to
    /// standard output, in byte order of the names; leaves standard output
    /// at 4 significant digits.
    void writeToTerminal() const;
    /// Appends one row (the step, every counter, every timer, each followed
    /// by a comma) to the file at `path`, after a header line when `step` is
    /// 1. A file that cannot be opened is silently skipped.
    void writeToCSV(int32_t step, const std::string& path) const;

    const std::map<std::string, int32_t>& counters() const { return m_counters; }
    const std::map<std::string, double>& timers() const { return m_timers; }

private:
    Profiler() = default;
    ~Profiler() = default;

    std::map<std::string, int32_t> m_counters;
    std::map<std::string, double> m_timers;
};

} // namespace visclient
} // namespace orvi
