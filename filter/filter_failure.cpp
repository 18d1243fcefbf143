// The way out of a failed run. The paths to remove live in memory that is
// filled before a flag arms it and left alone while armed, so that the
// signal handler reads them without locks or allocation and removes them
// with unlink alone; the names of the grouped files' pieces and of the
// PLOT3D blocks' value temporaries are formatted in the handler by hand
// (printf is not safe there). The handler runs on the thread that creates
// the files, so that none appears behind it.
#include "filter/filter_failure.h"

#include "filter/filter_log.h"
#include "filter/filter_progress.h"
#include "filter/filter_ranks.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <pthread.h>
#include <unistd.h>


namespace {

char g_path[4096];
volatile std::sig_atomic_t g_armed = 0;

const int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
struct sigaction g_previous[sizeof kSignals / sizeof kSignals[0]];
bool g_installed = false;

static_assert(std::atomic<size_t>::is_always_lock_free, "the handler reads the reach");

// How a list holds its names.
enum class Pattern {
    Plain,       // one after another in `text`
    Groups,      // the grouped files' names from `stem`, `groups`, `files` and `steps`
    KindValues,  // the value temporaries' names from `stem`, `steps`, `groups` (the
                 // sub-volumes), `files` (their total) and the kinds
};

// One list of `FailureList`.
struct List {
    volatile std::sig_atomic_t armed = 0;
    std::atomic<size_t> reach{0};
    Pattern pattern = Pattern::Plain;
    std::vector<char> text;
    std::vector<size_t> starts;
    char stem[4096] = "";
    std::vector<int> groups;
    long files = 0;
    std::vector<int> steps;
    int first_kind = 0;
    int kinds = 0;
};

constexpr int kLists = 5;
List g_lists[kLists];

List& list_of(FailureList list)
{
    return g_lists[static_cast<int>(list)];
}

// Disarms `list` for a change; the handler skips it until it is armed.
void disarm(List& l)
{
    l.armed = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void arm(List& l)
{
    std::atomic_signal_fence(std::memory_order_seq_cst);
    l.armed = 1;
}

// Appends `value` as "%0<width>ld" does, within `end`; async-signal-safe.
char* put_number(char* p, char* end, long value, int width)
{
    char digits[24];
    int n = 0;
    unsigned long magnitude = value < 0 ? 0ul - static_cast<unsigned long>(value)
                                        : static_cast<unsigned long>(value);
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0 && p < end) {
        *p++ = '-';
        width--;
    }
    for (int pad = width - n; pad > 0 && p < end; pad--)
        *p++ = '0';
    while (n > 0 && p < end)
        *p++ = digits[--n];
    return p;
}

char* put_text(char* p, char* end, const char* text)
{
    while (*text != '\0' && p < end)
        *p++ = *text++;
    return p;
}

// The name of group `group` (0-based) at `step`, or its ".tmp0" name when
// `piece` is false, into `name`; async-signal-safe.
void group_name(const List& l, int group, int step, bool piece, char* name, size_t size)
{
    char* p = name;
    char* const end = name + size - 1;
    p = put_text(p, end, l.stem);
    p = put_text(p, end, "_");
    p = put_number(p, end, long(group) + 1, 7);
    p = put_text(p, end, "_");
    p = put_number(p, end, l.files, 7);
    if (piece) {
        p = put_text(p, end, "-");
        p = put_number(p, end, step, 5);
        p = put_text(p, end, ".tmp1");
    } else {
        p = put_text(p, end, ".tmp0");
    }
    *p = '\0';
}

// The value temporary of kind `kind` of 0-based sub-volume `volume` at
// `step` into `name`; async-signal-safe.
void kind_value_name(const List& l, int step, int volume, int kind, char* name, size_t size)
{
    char* p = name;
    char* const end = name + size - 1;
    p = put_text(p, end, l.stem);
    p = put_text(p, end, "_");
    p = put_number(p, end, step, 5);
    p = put_text(p, end, "_");
    p = put_number(p, end, long(volume) + 1, 7);
    p = put_text(p, end, "_");
    p = put_number(p, end, l.files, 7);
    p = put_text(p, end, "_value.");
    p = put_number(p, end, kind, 3);
    p = put_text(p, end, ".tmp");
    *p = '\0';
}

// Unlinks the names `l` has reached; async-signal-safe.
void remove_list(const List& l)
{
    if (!l.armed)
        return;
    const size_t reach = l.reach.load(std::memory_order_relaxed);
    if (l.pattern == Pattern::KindValues) {
        char name[sizeof l.stem + 64];
        for (size_t s = 0; s < reach && s < l.steps.size(); s++) {
            for (int volume : l.groups) {
                for (int k = l.first_kind; k < l.first_kind + l.kinds; k++) {
                    kind_value_name(l, l.steps[s], volume, k, name, sizeof name);
                    ::unlink(name);
                }
            }
        }
        return;
    }
    if (l.pattern == Pattern::Plain) {
        for (size_t i = 0; i < reach && i < l.starts.size(); i++)
            ::unlink(l.text.data() + l.starts[i]);
        return;
    }
    char name[sizeof l.stem + 64];
    if (l.steps.empty()) {
        for (size_t g = 0; reach > 0 && g < l.groups.size(); g++) {
            group_name(l, l.groups[g], 0, false, name, sizeof name);
            ::unlink(name);
        }
        return;
    }
    for (size_t s = 0; s < reach && s < l.steps.size(); s++) {
        for (int group : l.groups) {
            group_name(l, group, l.steps[s], true, name, sizeof name);
            ::unlink(name);
        }
    }
}

void remove_everything()
{
    if (g_armed)
        ::unlink(g_path);
    for (const List& l : g_lists)
        remove_list(l);
}

volatile std::sig_atomic_t g_exit_on_signal = 0;

// The launcher ends the processes of a job that a signal ends with one
// signal each, and kills them all as soon as the first of them is gone:
// a process stays until a second has passed since its signal (the time
// the launcher gives them), so that every other may remove its files.
void wait_for_the_others(const timespec& start)
{
    for (;;) {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const long long left = (start.tv_sec + 1 - now.tv_sec) * 1000000000LL + (start.tv_nsec - now.tv_nsec);
        if (left <= 0)
            return;
        const timespec pause{static_cast<time_t>(left / 1000000000LL), static_cast<long>(left % 1000000000LL)};
        ::nanosleep(&pause, nullptr);
    }
}

// The thread that installed the handlers: the one that creates the run's
// files (the writers' threads only write and close what it opened).
pthread_t g_main_thread;

void on_signal(int signal)
{
    // On another thread the removal could race the creation of the next
    // file: the main thread takes the signal instead, and is stopped while
    // it removes them.
    if (!pthread_equal(pthread_self(), g_main_thread)) {
        pthread_kill(g_main_thread, signal);
        return;
    }
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    remove_everything();
    // The action this handler replaced takes the signal, which stays blocked
    // until the handler returns.
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; i++) {
        if (kSignals[i] != signal)
            continue;
        if (g_exit_on_signal && g_previous[i].sa_handler == SIG_DFL) {
            wait_for_the_others(start);
            ::_exit(128 + signal);
        }
        ::sigaction(signal, &g_previous[i], nullptr);
    }
    ::raise(signal);
}

void install_handlers()
{
    if (g_installed)
        return;
    g_installed = true;
    g_main_thread = pthread_self();
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    // One signal's removal is not cut short by another of the three.
    for (int signal : kSignals)
        sigaddset(&action.sa_mask, signal);
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; i++) {
        ::sigaction(kSignals[i], nullptr, &g_previous[i]);
        // A signal the process ignores stays ignored.
        if (g_previous[i].sa_handler != SIG_IGN)
            ::sigaction(kSignals[i], &action, nullptr);
    }
}

void clear(List& l)
{
    l.reach.store(0, std::memory_order_relaxed);
    l.pattern = Pattern::Plain;
    l.text.clear();
    l.starts.clear();
    l.stem[0] = '\0';
    l.groups.clear();
    l.files = 0;
    l.steps.clear();
    l.first_kind = 0;
    l.kinds = 0;
}

}  // namespace

void filter_report_failure()
{
    // The failure's line replaces the progress line.
    filter_progress_finish(false);
    bool written = false;
    const std::string file = filter_error_file(&written);
    std::string reason = filter_failure_reason();
    if (reason.empty())
        reason = "the run failed";
    else if (reason.back() == '.')
        reason.pop_back();
    char rank[32] = "";
    if (numpe > 1)
        std::snprintf(rank, sizeof rank, "rank %d: ", mype);
    if (written)
        std::fprintf(stderr, "%s: %s%s; details in %s\n", filter_program, rank, reason.c_str(),
                     file.c_str());
    else
        std::fprintf(stderr, "%s: %s%s (the error file %s could not be written)\n", filter_program,
                     rank, reason.c_str(), file.c_str());
    std::fflush(stderr);
}

void filter_remove_on_failure(const std::string& path)
{
    g_armed = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (path.size() >= sizeof g_path) {
        filter_log(0, "warning: %s will not be removed if the run fails: its name is too long.\n",
                   path.c_str());
        return;
    }
    std::memcpy(g_path, path.c_str(), path.size() + 1);
    install_handlers();
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_armed = 1;
}

void filter_keep_on_failure()
{
    g_armed = 0;
}

void filter_failure_exit_on_signal()
{
    g_exit_on_signal = 1;
}

void filter_failure_run_over()
{
    g_armed = 0;
    g_exit_on_signal = 0;
    for (List& l : g_lists)
        disarm(l);
}

void filter_failure_names(FailureList list, const std::vector<std::string>& paths)
{
    List& l = list_of(list);
    disarm(l);
    clear(l);
    for (const std::string& path : paths) {
        l.starts.push_back(l.text.size());
        l.text.insert(l.text.end(), path.begin(), path.end());
        l.text.push_back('\0');
    }
    install_handlers();
    arm(l);
}

// The list emptied and given `stem`; null, with a warning naming the
// temporaries `names` (a pattern after the stem), when the stem is too long.
static List* renamed_list(FailureList list, const std::string& stem, const char* names)
{
    List& l = list_of(list);
    disarm(l);
    clear(l);
    if (stem.size() >= sizeof l.stem) {
        filter_log(0, "warning: the temporaries %s%s will not be removed if the run fails: "
                      "their names are too long.\n", stem.c_str(), names);
        return nullptr;
    }
    std::memcpy(l.stem, stem.c_str(), stem.size() + 1);
    return &l;
}

bool filter_failure_group_names(FailureList list, const std::string& stem,
                                const std::vector<int>& groups, long files,
                                const std::vector<int>& steps)
{
    List* named = renamed_list(list, stem, "_*");
    if (!named)
        return false;
    List& l = *named;
    l.pattern = Pattern::Groups;
    l.groups = groups;
    l.files = files;
    l.steps = steps;
    install_handlers();
    arm(l);
    return true;
}

bool filter_failure_kind_names(FailureList list, const std::string& stem,
                               const std::vector<int>& steps, const std::vector<int>& volumes,
                               int total, int first_kind, int kinds)
{
    List* named = renamed_list(list, stem, "_*_value.*.tmp");
    if (!named)
        return false;
    List& l = *named;
    l.pattern = Pattern::KindValues;
    l.steps = steps;
    l.groups = volumes;
    l.files = total;
    l.first_kind = first_kind;
    l.kinds = kinds;
    install_handlers();
    arm(l);
    return true;
}

void filter_failure_reach(FailureList list, size_t count)
{
    list_of(list).reach.store(count, std::memory_order_relaxed);
}

void filter_failure_forget(FailureList list)
{
    List& l = list_of(list);
    disarm(l);
    clear(l);
}

void filter_remove_failure_files()
{
    remove_everything();
    g_armed = 0;
    for (List& l : g_lists) {
        disarm(l);
        clear(l);
    }
}
