// Process 0's end of the viewer connection: one listening IPv4 TCP socket,
// at most one accepted viewer, and whole requests received and whole replies
// sent on it. Progress goes to standard output, one line per step.
#pragma once

#include "server/Argument.h"

#include <cstdint>
#include <vector>

namespace vexo {

class ParticleTransferClientMessage;
class ParticleTransferServerMessage;

class ParticleTransferServer {
public:
    /// The listening socket; -1 when closed.
    int32_t listenSocket;
    /// The accepted viewer; -1 when there is none.
    int32_t clientSocket;
    /// Largest request recvMessage accepts, in bytes; a larger declared size
    /// is refused before anything is allocated for it.
    uint64_t maxMessageSize;

    /// Both sockets -1; requests up to `maxMessageSize` bytes are accepted.
    explicit ParticleTransferServer(uint64_t maxMessageSize = Argument::DefaultMaxMessageSize);
    /// Closes nothing: the owner calls termServer first.
    ~ParticleTransferServer();

    /// Opens, binds (wildcard address, `port`) and listens with a backlog of
    /// 1. Returns 0; -1 after "Server initialize error", "Server bind error"
    /// (also for a port outside 0-65535; the open socket is kept in
    /// listenSocket) or "Server listen error" on standard output, each with
    /// a line naming the port and the reason on standard error.
    int32_t initServer(int port);
    /// Waits for one viewer and keeps its connection; a connection still
    /// open is closed first. A connection that failed before it was taken
    /// is skipped. The connection stays -1 when the wake descriptor became
    /// readable first, or (reported on standard error) when the accept
    /// failed otherwise. Returns 0.
    int32_t acceptServer();
    /// A descriptor whose readability ends the waits of acceptServer and
    /// recvMessage at once (the operator's signal); -1 (the default) for
    /// none.
    void setWakeDescriptor(int wake) { m_wake = wake; }
    /// Prints both sockets; true when the listening socket is open.
    bool good() const;
    /// Shuts down and closes the viewer's connection, if any. Returns 0.
    int32_t disconnect();
    /// Shuts down and closes both sockets and sets both to -1. Returns 0.
    int32_t termServer();
    /// Sends the reply and, unless it carries histograms, its particle
    /// arrays, all of it even when the system takes it in pieces. The
    /// reply's messageSize must equal its byteSize() (checked by an
    /// assertion). Returns 0; -1 when the connection failed first.
    int32_t sendMessage(ParticleTransferServerMessage& message);
    /// Receives one whole request and unpacks it into `message`. Returns 0;
    /// -1 when the viewer closed the connection or a read failed before the
    /// request was whole, when its header is not the protocol's or its
    /// declared size is below 19 or above maxMessageSize (both refused,
    /// reported, after the first 15 bytes, with nothing more read), when
    /// the unpacking refused it, or when the wake descriptor became readable
    /// before the request was whole. On -1 only `header` and `messageSize`
    /// may have changed.
    int32_t recvMessage(ParticleTransferClientMessage& message);

private:
    // The packed fixed part of the replies, reused from one reply to the next.
    std::vector<char> m_buffer;
    int m_wake = -1;
};

} // namespace vexo
