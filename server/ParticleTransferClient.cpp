/*
 * Connects to a server over TCP, sends packed requests and reads replies back, all through one
 * blocking exchange on connectedSocket. initClient must succeed before sendMessage or recvMessage
 * is called, and termClient ends the connection. A reply is read in stages because each length is
 * known only from the bytes before it: the fixed prefix gives the size of the rest, and the
 * unpacked message gives the particle count that sizes the arrays.
 */
#include "server/ParticleTransferClient.h"

#include "lib/core/Message.h"
#include "server/synthesis/LittleEndian.h"
#include "server/ParticleTransferClientMessage.h"
#include "server/ParticleTransferServerMessage.h"
#include "server/ParticleTransferUtils.h"
#include "server/SocketIO.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cinttypes>
#include <cstring>
#include <iostream>
#include <vector>

namespace vexo {

namespace {

// Status line and size: what is read before the reply's length is known.
constexpr uint64_t ReplyPrefixBytes = 22;

} // namespace

ParticleTransferClient::ParticleTransferClient(const std::string& host, int32_t port)
    : host(host), port(port), connectedSocket(-1)
{
}

// Does not close the socket; the caller has to call termClient for that.
ParticleTransferClient::~ParticleTransferClient() = default;

int32_t ParticleTransferClient::initClient()
{
    const hostent* entry = ::gethostbyname(host.c_str());
    if (!entry || entry->h_addrtype != AF_INET || entry->h_length != 4 ||
        !entry->h_addr_list[0]) {
        std::cout << "resolv error: " << host << std::endl;
        return -1;
    }
    // h_addr_list already holds the address in network byte order, so it is copied as it stands,
    // while the port needs htons.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    std::memcpy(&address.sin_addr, entry->h_addr_list[0], 4);
    address.sin_port = htons(static_cast<uint16_t>(port));

    connectedSocket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // The range test must come before connect, as the cast to 16 bits wraps: port 65616 would
    // otherwise reach port 80.
    if (connectedSocket < 0 || port < 0 || port > 65535 ||
        ::connect(connectedSocket, reinterpret_cast<const sockaddr*>(&address),
                  sizeof(address)) != 0) {
        if (connectedSocket >= 0)
            ::close(connectedSocket);
        connectedSocket = -1;
        std::cout << "connection error" << std::endl;
        return -1;
    }
    return 0;
}

// Resetting connectedSocket to -1 makes a second call harmless: it only prints the two lines
// again.
int32_t ParticleTransferClient::termClient()
{
    if (connectedSocket >= 0)
        ::shutdown(connectedSocket, SHUT_RDWR);
    std::cout << "shutdown connection" << std::endl;
    if (connectedSocket >= 0)
        ::close(connectedSocket);
    connectedSocket = -1;
    std::cout << "close socket" << std::endl;
    return 0;
}

int32_t ParticleTransferClient::sendMessage(ParticleTransferClientMessage& message)
{
    // byteSize and pack walk the same field list, so the buffer fits exactly what pack writes.
    const uint64_t size = message.byteSize();
    std::vector<char> buffer(static_cast<size_t>(size));
    std::cout << "Send Client Message Size = " << size << std::endl;
    const uint64_t written = message.pack(buffer.data());
    return sendBytes(connectedSocket, buffer.data(), written) ? 0 : -1;
}

int32_t ParticleTransferClient::recvMessage(ParticleTransferServerMessage& message)
{
    message.messageSize = 0;
    std::vector<char> bytes;
    if (!receiveBytes(connectedSocket, bytes, ReplyPrefixBytes))
        return -1;
    if (std::memcmp(bytes.data(), ParticleTransferUtils::Protocol, 9) != 0) {
        // Keeps the refused status line in the message, where the caller can look at it.
        std::memcpy(message.header, bytes.data(), sizeof(message.header));
        ORVI_ERROR("Reply status line does not begin with \"%s\".",
                   ParticleTransferUtils::Protocol);
        return -1;
    }
    // The size follows the 18 bytes of the status line and counts the prefix too: a size of 100
    // leaves 78 bytes to read.
    const int32_t size = le::getI32(bytes.data() + 18);
    message.messageSize = size;
    std::cout << "Receive Server Message Size = " << size << std::endl;
    // Without this test a smaller or negative size would wrap in the unsigned subtraction below
    // into a huge read.
    if (size < static_cast<int64_t>(ReplyPrefixBytes)) {
        ORVI_ERROR("Reply size %" PRId32 " is below its %" PRIu64 "-byte prefix.", size,
                   ReplyPrefixBytes);
        return -1;
    }
    if (!receiveBytes(connectedSocket, bytes, static_cast<uint64_t>(size) - ReplyPrefixBytes))
        return -1;
    if (message.unpack_message(bytes.data(), bytes.size()) == 0)
        return -1;

    std::cout << "Receive Particle Size = " << message.numberOfParticles << std::endl;
    // The arrays follow only a reply without histograms, as the server packs it.
    if (message.numberOfParticles > 0 && message.histogramFlag != 1) {
        // The particle arrays are not part of messageSize, so their length is worked out from the
        // count, in 64 bits to avoid overflow.
        const uint64_t arrays = ParticleTransferServerMessage::BytesPerParticle *
                                static_cast<uint64_t>(message.numberOfParticles);
        if (!receiveBytes(connectedSocket, bytes, arrays))
            return -1;
        if (message.unpack_particles(bytes.data(), bytes.size()) == 0)
            return -1;
    }
    return 0;
}

} // namespace vexo
