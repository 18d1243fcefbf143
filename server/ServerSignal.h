// The operator's way to stop the server: SIGINT, SIGTERM and SIGABRT set a
// process-wide flag that turns the next request into a shutdown. With the
// directory test batch mode uses.
#pragma once

#include <csignal>
#include <string>

/// Set by sig_handler, never cleared.
extern volatile std::sig_atomic_t SigServer;

/// Sets SigServer; ignores its argument.
void sig_handler(int signal);

/// Installs sig_handler for SIGABRT, SIGTERM and SIGINT, restarting
/// interrupted system calls so that a blocking receive goes on waiting.
void InstallSignalHandlers();

/// True when `path` names an existing directory; false when stat fails.
bool isDirectory(std::string path);
