/*
 * Moves a byte count fixed in advance over a stream socket, where one system call may transfer
 * only part of it. With a wake descriptor, receiving polls before each recv, so a wake that comes
 * between two reads still ends it; sending loops until the system has taken everything. Calls
 * interrupted by a signal are repeated in both directions.
 */
#include "server/SocketIO.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

namespace vexo {

namespace {

// The first step of a growing read; later steps are as large as the buffer.
constexpr uint64_t FirstStepBytes = 64 * 1024;

} // namespace

bool waitReadable(int socket, int wake)
{
    // Without a socket the call itself fails at once.
    if (wake < 0 || socket < 0)
        return true;
    for (;;) {
        pollfd fds[2] = {{socket, POLLIN, 0}, {wake, POLLIN, 0}};
        const int n = ::poll(fds, 2, -1);
        if (n < 0 && errno == EINTR)
            continue;
        // The wake descriptor is tested first, so it wins when both are ready and a peer that
        // keeps sending cannot delay the end.
        if (n < 0 || fds[1].revents != 0)
            return false;
        // An error, a hang-up or a closed descriptor is the call's to report.
        if (fds[0].revents != 0)
            return true;
    }
}

bool receiveBytes(int socket, std::vector<char>& bytes, uint64_t count, int wake)
{
    uint64_t missing = count;
    while (missing > 0) {
        // For 300 KiB into an empty buffer the steps are 64, 64, 128 and 44 KiB.
        const uint64_t step = std::min<uint64_t>(
            missing, std::max<uint64_t>(FirstStepBytes, static_cast<uint64_t>(bytes.size())));
        const size_t start = bytes.size();
        bytes.resize(start + static_cast<size_t>(step));
        size_t filled = 0;
        while (filled < step) {
            if (!waitReadable(socket, wake)) {
                // Cuts off the part of this step that was never filled, so the size counts
                // received bytes only.
                bytes.resize(start + filled);
                return false;
            }
            const ssize_t n = ::recv(socket, bytes.data() + start + filled,
                                     static_cast<size_t>(step) - filled, 0);
            if (n < 0 && errno == EINTR)
                continue;
            // Zero means that the peer closed its side before the count was reached.
            if (n <= 0) {
                bytes.resize(start + filled);
                return false;
            }
            filled += static_cast<size_t>(n);
        }
        missing -= step;
    }
    return true;
}

bool sendBytes(int socket, const char* data, uint64_t size)
{
    uint64_t sent = 0;
    while (sent < size) {
        const ssize_t n =
            ::send(socket, data + sent, static_cast<size_t>(size - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<uint64_t>(n);
    }
    return true;
}

} // namespace vexo
