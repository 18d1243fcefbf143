// The viewer's end of the particle transfer connection: connects to the
// server over IPv4 TCP, sends whole requests and receives whole replies with
// their particle arrays. Progress goes to standard output.
#pragma once

#include <cstdint>
#include <string>

namespace vexo {

class ParticleTransferClientMessage;
class ParticleTransferServerMessage;

class ParticleTransferClient {
public:
    /// The server's host name or dotted address.
    std::string host;
    /// The server's TCP port.
    int32_t port;
    /// The connected socket; -1 before initClient and after termClient.
    int32_t connectedSocket;

    ParticleTransferClient(const std::string& host, int32_t port);
    ~ParticleTransferClient();

    /// Resolves the host and connects. Returns 0; -1 after "resolv error: "
    /// and the host name, or after "connection error" (also for a port
    /// outside 0-65535), with no socket left open.
    int32_t initClient();
    /// Shuts down and closes the connection. Returns 0.
    int32_t termClient();
    /// Sends the request as packed; the caller sets its header and
    /// messageSize first. Returns 0; -1 when the connection failed first.
    int32_t sendMessage(ParticleTransferClientMessage& message);
    /// Receives one reply: the status line and size, the rest of the counted
    /// reply, then, for a reply without histograms, the arrays of its
    /// particles, which are allocated for the caller (see
    /// ParticleTransferServerMessage::unpack_particles). Returns 0; -1 when
    /// the server closed the connection or a read failed before the reply
    /// was whole, for a status line that is not the protocol's or a size
    /// below 22 (both refused after the first 22 bytes), or when the
    /// unpacking refused it.
    int32_t recvMessage(ParticleTransferServerMessage& message);
};

} // namespace vexo
