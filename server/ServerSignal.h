// The operator's way to stop the server: SIGINT, SIGTERM and SIGABRT set a
// process-wide flag and wake a pipe, so that a server waiting for a viewer
// or a request ends its service at once, and one busy with a request ends
// it after that request. With the directory test batch mode uses.
#pragma once

#include <csignal>
#include <string>

/// Set by sig_handler, never cleared.
extern volatile std::sig_atomic_t SigServer;

/// Sets SigServer and makes SignalWakeDescriptor() readable; ignores its
/// argument.
void sig_handler(int signal);

/// Installs sig_handler for SIGABRT, SIGTERM and SIGINT, restarting
/// interrupted system calls (the waits that must end poll the wake pipe
/// instead); the first call makes the pipe. Calling it again changes
/// nothing.
void InstallSignalHandlers();

/// The read end of the wake pipe, readable once a signal has come and from
/// then on; -1 before InstallSignalHandlers or when no pipe could be made.
int SignalWakeDescriptor();

/// True when `path` names an existing directory; false when stat fails.
bool isDirectory(std::string path);
