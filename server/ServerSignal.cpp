#include "server/ServerSignal.h"

#include <sys/stat.h>

volatile std::sig_atomic_t SigServer = 0;

void sig_handler(int)
{
    SigServer = 1;
}

void InstallSignalHandlers()
{
    struct sigaction action {};
    action.sa_handler = sig_handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGABRT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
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
