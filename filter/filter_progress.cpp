// The progress line. The callers only note where the run is, under a mutex;
// a ticker thread draws the line when that changed, at most every 100 ms,
// and once a second for the elapsed time, so that a long phase still shows
// the run alive and a run of many short steps pays nothing for it. The
// display is decided at the first call and made only when it is shown.
#include "filter/filter_progress.h"

#include "filter/filter_comm.h"
#include "filter/filter_log.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kInterval = std::chrono::milliseconds(100);

struct Display {
    std::mutex mutex;
    std::condition_variable wake;
    std::thread ticker;
    Clock::time_point start;
    int columns = 80;
    const char* phase = nullptr;
    int64_t step = 0;
    int64_t steps = 0;
    int64_t total_steps = 0;  // the last step count given
    const char* part = nullptr;
    int index = 0;
    int count = 0;
    bool dirty = false;        // changed since the line was drawn
    bool shown = false;        // a progress line stands on the terminal
    int64_t drawn_second = -1;
    bool stopped = false;
    dev_t device = 0;  // what standard error was when the display was made
    ino_t inode = 0;
};

// Made once when the display is on and never freed: the ticker may still
// run while the program exits.
std::atomic<Display*> g_display{nullptr};
std::once_flag g_decided;

bool same_stream(const struct stat& now, const Display& d)
{
    return now.st_dev == d.device && now.st_ino == d.inode;
}

// Writes on standard error while it is what the display was made for: a
// test harness that redirects it meanwhile gets none of the line.
bool write_all(const Display& d, const std::string& text)
{
    struct stat now;
    if (::fstat(STDERR_FILENO, &now) != 0 || !same_stream(now, d))
        return false;
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

int columns_of(int fd)
{
    struct winsize size;
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

bool launched_by_mpi()
{
    for (const char* name : {"OMPI_COMM_WORLD_RANK", "PMIX_RANK", "PMI_RANK"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0')
            return true;
    }
    return false;
}

// Whether the user watches this process's standard error on a terminal, and
// its width. Open MPI gives its processes a pipe for standard error and
// copies what comes through it to its own: a process it started, with a
// pipe there, is watched when the launcher's standard error is a terminal.
bool watched_terminal(int* columns)
{
    if (::isatty(STDERR_FILENO)) {
        *columns = columns_of(STDERR_FILENO);
        return true;
    }
    if (!filter_comm_is_mpi() || !launched_by_mpi())
        return false;
    struct stat own;
    if (::fstat(STDERR_FILENO, &own) != 0 || !(S_ISFIFO(own.st_mode) || S_ISSOCK(own.st_mode)))
        return false;
    const std::string launcher = "/proc/" + std::to_string(::getppid()) + "/fd/2";
    const int fd = ::open(launcher.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool terminal = ::isatty(fd) != 0;
    if (terminal)
        *columns = columns_of(fd);
    ::close(fd);
    return terminal;
}

// "1:05", or "1:02:03" past an hour.
std::string elapsed_text(int64_t seconds)
{
    char text[48];
    if (seconds < 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld",
                      static_cast<long long>(seconds / 3600),
                      static_cast<long long>(seconds / 60 % 60),
                      static_cast<long long>(seconds % 60));
    return text;
}

int64_t seconds_since_start(const Display& d)
{
    return std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - d.start).count();
}

// The following functions run with the display's mutex held.

void take_off(Display& d)
{
    if (d.shown)
        write_all(d, "\r\033[K");
    d.shown = false;
}

// "dravo_filter: block 2 of 3, step 4 of 40, writing the values (0:07)",
// cut to the terminal's width so that it never wraps.
void draw(Display& d)
{
    const int64_t seconds = seconds_since_start(d);
    std::string line = std::string(filter_program) + ": ";
    char text[96];
    if (d.count > 0) {
        std::snprintf(text, sizeof text, "%s %d of %d, ", d.part, d.index, d.count);
        line += text;
    }
    if (d.steps > 0) {
        std::snprintf(text, sizeof text, "step %lld of %lld, ", static_cast<long long>(d.step),
                      static_cast<long long>(d.steps));
        line += text;
    }
    line += d.phase != nullptr ? d.phase : "starting";
    line += " (" + elapsed_text(seconds) + ")";
    if (d.columns > 1 && line.size() > static_cast<size_t>(d.columns - 1))
        line.resize(static_cast<size_t>(d.columns - 1));
    d.shown = write_all(d, "\r\033[K" + line);
    d.dirty = false;
    d.drawn_second = seconds;
}

void tick(Display* d)
{
    std::unique_lock<std::mutex> lock(d->mutex);
    while (!d->stopped) {
        d->wake.wait_for(lock, kInterval);
        if (d->stopped)
            break;
        if (d->dirty || (d->shown && seconds_since_start(*d) != d->drawn_second))
            draw(*d);
    }
}

void finish_at_exit()
{
    filter_progress_finish(false);
}

void decide()
{
    int columns = 80;
    struct stat stream;
    if (filter_launcher_rank() != 0 || !watched_terminal(&columns) ||
        ::fstat(STDERR_FILENO, &stream) != 0)
        return;
    Display* d = new Display;
    d->device = stream.st_dev;
    d->inode = stream.st_ino;
    d->start = Clock::now();
    d->columns = columns;
    d->ticker = std::thread(tick, d);
    g_display.store(d);
    std::atexit(finish_at_exit);
}

// The display while it runs; nullptr when it is off or over.
Display* running_display()
{
    std::call_once(g_decided, decide);
    return g_display.load();
}

}  // namespace

void filter_progress_phase(const char* phase, int64_t step, int64_t steps)
{
    Display* d = running_display();
    if (d == nullptr)
        return;
    std::lock_guard<std::mutex> lock(d->mutex);
    d->phase = phase;
    d->step = step;
    d->steps = steps;
    if (steps > 0)
        d->total_steps = steps;
    d->dirty = true;
}

void filter_progress_part(const char* part, int index, int count)
{
    Display* d = running_display();
    if (d == nullptr)
        return;
    std::lock_guard<std::mutex> lock(d->mutex);
    d->part = part;
    d->index = index;
    d->count = count;
    // The phases of the part before are over.
    d->phase = nullptr;
    d->step = d->steps = 0;
    d->dirty = true;
}

void filter_progress_print(FILE* stream, const char* text)
{
    Display* d = g_display.load();
    if (d == nullptr) {
        std::fputs(text, stream);
        return;
    }
    std::lock_guard<std::mutex> lock(d->mutex);
    take_off(*d);
    std::fputs(text, stream);
    std::fflush(stream);
    d->dirty = !d->stopped;
}

void filter_progress_finish(bool converted)
{
    Display* d = g_display.load();
    if (d == nullptr)
        return;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (d->stopped)
            return;
        d->stopped = true;
    }
    d->wake.notify_all();
    if (d->ticker.joinable())
        d->ticker.join();
    std::lock_guard<std::mutex> lock(d->mutex);
    if (!converted) {
        take_off(*d);
        return;
    }
    std::string line = std::string(filter_program) + ": converted";
    char text[96];
    if (d->count > 0) {
        std::snprintf(text, sizeof text, " %d %s%s%s", d->count, d->part, d->count == 1 ? "" : "s",
                      d->total_steps > 0 ? " of" : "");
        line += text;
    }
    if (d->total_steps > 0) {
        std::snprintf(text, sizeof text, " %lld step%s", static_cast<long long>(d->total_steps),
                      d->total_steps == 1 ? "" : "s");
        line += text;
    }
    write_all(*d, "\r\033[K" + line + " (" + elapsed_text(seconds_since_start(*d)) + ")\n");
}
