#include "server/ServerSignal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

volatile std::sig_atomic_t SigServer = 0;

namespace {

// The wake pipe: [0] read end, [1] write end; -1 until made.
int wakePipe[2] = {-1, -1};

} // namespace

void sig_handler(int)
{
    SigServer = 1;
    // Only async-signal-safe calls here; the pipe never blocks the handler,
    // and a full pipe is readable already.
    if (wakePipe[1] >= 0) {
        const int saved = errno;
        const char byte = 1;
        const ssize_t written = ::write(wakePipe[1], &byte, 1);
        (void)written;
        errno = saved;
    }
}

void InstallSignalHandlers()
{
    if (wakePipe[0] < 0 && ::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        wakePipe[0] = -1;
        wakePipe[1] = -1;
    }
    struct sigaction action {};
    action.sa_handler = sig_handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGABRT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

int SignalWakeDescriptor()
{
    return wakePipe[0];
}

bool isDirectory(std::string path)
{
    struct stat status;
    if (::stat(path.c_str(), &status) != 0)
        return false;
    // S_ISDIR, not the bare 040000 bit, which block devices and sockets
    // also carry.
    return S_ISDIR(status.st_mode);
}
