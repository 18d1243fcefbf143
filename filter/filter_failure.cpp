// The way out of a failed run. The path to remove lives in a fixed buffer
// behind an atomic flag, so that the signal handler reads it without locks
// or allocation and removes it with unlink alone.
#include "filter/filter_failure.h"

#include "filter/filter_log.h"
#include "filter/filter_progress.h"
#include "filter/filter_ranks.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include <unistd.h>

const char* filter_program = "dravo_filter";

namespace {

char g_path[4096];
volatile std::sig_atomic_t g_armed = 0;

const int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
struct sigaction g_previous[sizeof kSignals / sizeof kSignals[0]];
bool g_installed = false;

void on_signal(int signal)
{
    if (g_armed)
        ::unlink(g_path);
    // The action this handler replaced takes the signal, which stays blocked
    // until the handler returns.
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; i++) {
        if (kSignals[i] == signal)
            ::sigaction(signal, &g_previous[i], nullptr);
    }
    ::raise(signal);
}

void install_handlers()
{
    if (g_installed)
        return;
    g_installed = true;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; i++) {
        ::sigaction(kSignals[i], nullptr, &g_previous[i]);
        // A signal the process ignores stays ignored.
        if (g_previous[i].sa_handler != SIG_IGN)
            ::sigaction(kSignals[i], &action, nullptr);
    }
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
    if (path.size() >= sizeof g_path) {
        filter_log(0, "warning: %s will not be removed if the run fails: its name is too long.\n",
                   path.c_str());
        return;
    }
    std::memcpy(g_path, path.c_str(), path.size() + 1);
    install_handlers();
    g_armed = 1;
}

void filter_keep_on_failure()
{
    g_armed = 0;
}

void filter_remove_failure_files()
{
    if (g_armed)
        ::unlink(g_path);
    g_armed = 0;
}
