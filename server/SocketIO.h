// Whole-message reads and writes on a blocking stream socket, shared by both
// ends of the particle transfer connection.
#pragma once

#include <cstdint>
#include <vector>

namespace vexo {

/// Reads from `socket` until `count` more bytes have been appended to
/// `bytes`, in arrival order, however many reads that takes. The buffer grows
/// with what arrives (at most doubling per step), never by the whole count up
/// front, so a peer that announces more than it sends costs no more memory
/// than it sent. False on the end of the stream or an error before all
/// arrived; `bytes` then holds what did arrive. With `wake` (a descriptor,
/// or -1 for none), each wait for more bytes also ends, false, as soon as
/// `wake` is readable.
bool receiveBytes(int socket, std::vector<char>& bytes, uint64_t count, int wake = -1);

/// Waits until `socket` is readable (or has an error or end to report)
/// or `wake` (-1 for none) is readable, whichever comes first, however
/// often signals interrupt the wait. True for `socket`; false for `wake`,
/// and on an error of the wait itself.
bool waitReadable(int socket, int wake);

/// Writes all `size` bytes to `socket`, continuing after partial writes and
/// interrupted calls. A peer that has gone raises no SIGPIPE: the call fails.
/// False on an error before everything was handed to the system.
bool sendBytes(int socket, const char* data, uint64_t size);

} // namespace vexo
