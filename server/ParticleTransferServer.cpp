/*
 * Runs the server's side of a viewer connection over blocking TCP sockets. initServer must succeed
 * before acceptServer can take a viewer; recvMessage and sendMessage then work on that viewer's
 * socket until disconnect or termServer closes it. The two descriptors are the shared state, and
 * -1 marks a closed one throughout. Waits for a viewer or for request bytes also watch the wake
 * descriptor. Requests are read in two steps, prefix then remainder, while replies go out as a
 * packed fixed part followed by the raw particle arrays.
 */
#include "server/ParticleTransferServer.h"

#include "lib/core/Message.h"
#include "server/synthesis/LittleEndian.h"
#include "server/ParticleTransferClientMessage.h"
#include "server/ParticleTransferServerMessage.h"
#include "server/ParticleTransferUtils.h"
#include "server/SocketIO.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <vector>

namespace vexo {

namespace {

// Takes the descriptor by reference so that the member itself becomes -1. A second call then does
// nothing, instead of closing a number the system may have given to another file since.
void closeSocket(int32_t& socket)
{
    if (socket < 0)
        return;
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
    socket = -1;
}

} // namespace

ParticleTransferServer::ParticleTransferServer(uint64_t maxMessageSize)
    : listenSocket(-1), clientSocket(-1), maxMessageSize(maxMessageSize)
{
}

ParticleTransferServer::~ParticleTransferServer() = default;

int32_t ParticleTransferServer::initServer(int port)
{
    // Each failure prints its step on standard output and, on standard
    // error, the port and the system's reason.
    const auto failed = [port](const char* step, const char* what, int error) {
        std::cout << step << std::endl;
        std::cerr << "Error: cannot " << what << " TCP port " << port << ": "
                  << std::strerror(error) << std::endl;
        return -1;
    };
    listenSocket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listenSocket < 0) {
        listenSocket = -1;
        // errno is read as an argument, before the lambda prints anything, so the output calls
        // cannot overwrite the reason.
        return failed("Server initialize error", "open a socket for", errno);
    }
    std::cout << "Server initialize done" << std::endl;
    // Lets a restarted server bind its port again while connections of the previous run are still
    // in TIME_WAIT.
    const int on = 1;
    ::setsockopt(listenSocket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));

    // A port that does not fit 16 bits would bind another port once cut.
    if (port < 0 || port > 65535) {
        std::cout << "Server bind error" << std::endl;
        std::cerr << "Error: TCP port " << port << " is outside 0-65535." << std::endl;
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    // The range check above makes this cast lossless; 70000, for example, would have become 4464.
    // Port 0 passes and leaves the choice of port to the system.
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(listenSocket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        return failed("Server bind error", "bind", errno);
    std::cout << "Server bind done" << std::endl;
    if (::listen(listenSocket, 1) != 0)
        return failed("Server listen error", "listen on", errno);
    std::cout << "Server listen done" << std::endl;
    return 0;
}

int32_t ParticleTransferServer::acceptServer()
{
    disconnect();
    std::cout << "Waiting for connection ..." << std::endl;
    sockaddr_in peer{};
    socklen_t length = sizeof(peer);
    int socket = -1;
    for (;;) {
        // When the wait returns false, socket is still -1 and the method ends without a viewer.
        // With no listening socket the wait is skipped, and accept fails at once with an error
        // that ends the loop.
        if (listenSocket >= 0 && !waitReadable(listenSocket, m_wake))
            break;
        // accept overwrites length with the size of the peer's address, so it is set again on each
        // round.
        length = sizeof(peer);
        socket = ::accept(listenSocket, reinterpret_cast<sockaddr*>(&peer), &length);
        if (socket >= 0)
            break;
        // A viewer whose connection failed before it was taken costs the
        // next one nothing (Linux passes such errors on to accept).
        const int error = errno;
        if (error == EINTR || error == ECONNABORTED || error == EPROTO || error == ENETDOWN ||
            error == ENOPROTOOPT || error == EHOSTDOWN || error == ENONET ||
            error == EHOSTUNREACH || error == EOPNOTSUPP || error == ENETUNREACH)
            continue;
        std::cerr << "Error: cannot accept a viewer: " << std::strerror(error) << std::endl;
        break;
    }
    // The return value is 0 with or without a viewer, so callers have to look at clientSocket to
    // tell the two apart.
    clientSocket = socket < 0 ? -1 : socket;
    if (clientSocket < 0)
        return 0;
    // Replies are written in a few large pieces; small ones must not wait
    // for the viewer's delayed acknowledgement.
    const int on = 1;
    ::setsockopt(clientSocket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    std::cout << "Connected from " << ::inet_ntoa(peer.sin_addr) << std::endl;
    return 0;
}

bool ParticleTransferServer::good() const
{
    std::cout << "Source = " << listenSocket << " Destination = " << clientSocket << std::endl;
    return listenSocket >= 0;
}

int32_t ParticleTransferServer::disconnect()
{
    // The listening socket stays open, so acceptServer can take the next viewer without another
    // initServer.
    closeSocket(clientSocket);
    return 0;
}

int32_t ParticleTransferServer::termServer()
{
    closeSocket(clientSocket);
    closeSocket(listenSocket);
    std::cout << "Server terminated" << std::endl;
    return 0;
}

int32_t ParticleTransferServer::sendMessage(ParticleTransferServerMessage& message)
{
    // The viewer looks for the particle arrays at offset messageSize, so a value differing from
    // the packed size would make it read them from the wrong place.
    const uint64_t size = message.byteSize();
    if (message.messageSize < 0 || static_cast<uint64_t>(message.messageSize) != size)
        orvi::Message(orvi::Message::Assert, "ParticleTransferServer", __LINE__,
                      __PRETTY_FUNCTION__, false)("messageSize == message.messageSize");
    // A histogram reply carries no particle arrays, whatever its count says.
    const uint64_t particles =
        message.histogramFlag == 1 || message.numberOfParticles < 0
            ? 0
            : static_cast<uint64_t>(message.numberOfParticles);

    std::cout << "Send Server Message Size = " << size << std::endl;
    std::cout << "Send Server Particle Size = " << message.numberOfParticles << std::endl;
    // The fixed part goes through one buffer kept across replies; the
    // particle arrays are sent from where they lie, without a copy.
    if (m_buffer.size() < size)
        m_buffer.resize(static_cast<size_t>(size));
    // m_buffer only grows and may still be longer from an earlier reply, so the count returned by
    // packFixed, not the buffer's size, limits what is sent.
    const uint64_t written = message.packFixed(m_buffer.data());
    if (!sendBytes(clientSocket, m_buffer.data(), written))
        return -1;
    if (particles == 0)
        return 0;
    // The order matches what unpack_particles expects: 12 bytes of coordinates, 12 of normals and
    // 3 of colours per particle, each kind in its own block. 1000 particles give 12000 + 12000 +
    // 3000 = 27000 bytes. The first failed block stops the rest.
    const bool sent =
        sendBytes(clientSocket, reinterpret_cast<const char*>(message.positions), 12 * particles) &&
        sendBytes(clientSocket, reinterpret_cast<const char*>(message.normals), 12 * particles) &&
        sendBytes(clientSocket, reinterpret_cast<const char*>(message.colors), 3 * particles);
    return sent ? 0 : -1;
}

int32_t ParticleTransferServer::recvMessage(ParticleTransferClientMessage& message)
{
    // Cleared first, so that a connection ending within the prefix does not leave the previous
    // request's size behind.
    message.messageSize = 0;
    std::vector<char> bytes;
    if (!receiveBytes(clientSocket, bytes, ParticleTransferClientMessage::SizePrefixBytes, m_wake))
        return -1;
    // The size follows the 11 header bytes, which makes the prefix 11 + 4 = 15 bytes.
    const int32_t size = le::getI32(bytes.data() + 11);
    message.messageSize = size;
    std::cout << "Receive Client Message Size = " << size << std::endl;

    // Neither a foreign header nor an untrusted size is waited for.
    if (std::memcmp(bytes.data(), ParticleTransferUtils::Protocol, 9) != 0) {
        std::memcpy(message.header, bytes.data(), sizeof(message.header));
        ORVI_ERROR("Request header does not begin with \"%s\".", ParticleTransferUtils::Protocol);
        return -1;
    }
    // Must come before the subtraction below: a size of at least 19 leaves 4 or more bytes to
    // read, whereas a size of 10 would wrap to a huge unsigned count.
    if (!ParticleTransferClientMessage::checkSize(size, maxMessageSize))
        return -1;
    if (!receiveBytes(clientSocket, bytes,
                      static_cast<uint64_t>(size) - ParticleTransferClientMessage::SizePrefixBytes,
                      m_wake))
        return -1;
    // unpack parses from the first header byte, so `bytes` has to hold the prefix with the
    // remainder behind it. Its result is the number of bytes consumed, and 0 means the request was
    // refused.
    if (message.unpack(bytes.data(), bytes.size()) == 0)
        return -1;
    return 0;
}

} // namespace vexo
