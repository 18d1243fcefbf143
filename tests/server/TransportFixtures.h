// Fixtures of the transport tests: raw loopback sockets, each with send and
// receive timeouts so that a test that waits wrongly fails instead of
// hanging, and requests and replies built through the message classes.
#pragma once

#include "lib/core/Camera.h"
#include "server/ParticleTransferClientMessage.h"
#include "server/ParticleTransferServerMessage.h"
#include "server/ParticleTransferUtils.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace loopback {

constexpr int TimeoutSeconds = 10;

inline void setTimeouts(int socket)
{
    timeval limit{};
    limit.tv_sec = TimeoutSeconds;
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
}

/// The port a socket is bound to.
inline uint16_t boundPort(int socket)
{
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

/// A socket listening on `address` (loopback by default) at a free port.
inline int listenAtFreePort(uint32_t address = INADDR_LOOPBACK)
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(address);
    where.sin_port = 0;
    if (::bind(s, reinterpret_cast<const sockaddr*>(&where), sizeof(where)) != 0 ||
        ::listen(s, 1) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

/// A connection to 127.0.0.1:`port` without Nagle's delay; -1 on failure.
inline int connectTo(uint16_t port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    setTimeouts(s);
    const int on = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    where.sin_port = htons(port);
    if (::connect(s, reinterpret_cast<const sockaddr*>(&where), sizeof(where)) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

/// Accepts one connection on `listener`, with timeouts.
inline int acceptOne(int listener)
{
    const int s = ::accept(listener, nullptr, nullptr);
    if (s >= 0)
        setTimeouts(s);
    return s;
}

/// Writes `data` in pieces of the given sizes, the last repeated until all
/// is written; false when a write fails.
inline bool writeInPieces(int socket, const std::string& data, const std::vector<size_t>& pieces)
{
    size_t offset = 0;
    for (size_t i = 0; offset < data.size(); i = i + 1 < pieces.size() ? i + 1 : i) {
        size_t n = pieces[i] < data.size() - offset ? pieces[i] : data.size() - offset;
        while (n > 0) {
            const ssize_t w = ::send(socket, data.data() + offset, n, MSG_NOSIGNAL);
            if (w <= 0)
                return false;
            offset += static_cast<size_t>(w);
            n -= static_cast<size_t>(w);
        }
    }
    return true;
}

inline bool writeAll(int socket, const std::string& data)
{
    return writeInPieces(socket, data, {data.size()});
}

/// Reads until the peer closes (or a timeout); everything that arrived.
inline std::string readToEnd(int socket)
{
    std::string out;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::recv(socket, chunk, sizeof(chunk), 0);
        if (n <= 0)
            return out;
        out.append(chunk, static_cast<size_t>(n));
    }
}

/// The bytes `message` packs to.
inline std::string packed(const vexo::ParticleTransferClientMessage& message)
{
    std::string out(message.byteSize(), '\0');
    out.resize(message.pack(out.data()));
    return out;
}

inline std::string packed(const vexo::ParticleTransferServerMessage& reply)
{
    const uint64_t particles = reply.histogramFlag == 1 || reply.numberOfParticles < 0
                                   ? 0
                                   : static_cast<uint64_t>(reply.numberOfParticles);
    std::string out(reply.byteSize() + 27 * particles, '\0');
    out.resize(reply.pack(out.data()));
    return out;
}

/// A full request with a camera, a table and an expression function, a
/// volume equation and a synthesis: about 2 kB.
inline vexo::ParticleTransferClientMessage fullRequest(orvi::Camera& camera)
{
    vexo::ParticleTransferClientMessage m;
    std::memcpy(m.header, "QOMX /1.0", 9);
    m.camera = &camera;
    camera.setFieldOfView(30.0f);
    camera.setWindowSize(1024, 768);
    m.initParam = 1;
    m.samplingMethod = 'm';
    m.subpixelLevel = 3;
    m.repeatLevel = 4;
    m.nodeType = 's';
    m.component = 2;
    m.shuffleMethod = 'o';
    m.cropType = 2;
    for (int i = 0; i < 6; ++i)
        m.cropParams[i] = static_cast<float>(i + 1);
    m.particleLimit = 1000000;
    m.particleDensity = 1.5f;
    m.dataSetPrefix = "run/data";
    NamedTransferFunction table;
    table.m_name = "t1";
    table.m_color_variable = "_t1_var_c";
    table.m_opacity_variable = "_t1_var_o";
    table.m_type = NamedTransferFunction::kTables;
    NamedTransferFunction expressions;
    expressions.m_name = "t2";
    expressions.m_resolution = 64;
    expressions.m_red_expression = "x";
    expressions.m_alpha_expression = "x/255";
    m.transferFunctions = {table, expressions};
    m.volumeEquations = {{"_t1_var_c", "q1"}, {"_t1_var_o", "q1*q2"}};
    m.synthesis = "t1*t2";
    m.timeParam = 2;
    m.step = 5;
    m.transParam = 1;
    m.levelIndex = 1;
    m.messageSize = static_cast<int32_t>(m.byteSize());
    return m;
}

/// A request of kind `kind` (0 and above: time-only, for step `step`).
inline vexo::ParticleTransferClientMessage shortRequest(int32_t kind, int32_t step = 0)
{
    vexo::ParticleTransferClientMessage m;
    std::memcpy(m.header, "QOMX /1.0", 9);
    m.initParam = kind;
    m.timeParam = 2;
    m.step = step;
    m.messageSize = static_cast<int32_t>(m.byteSize());
    return m;
}

/// A particle reply over caller-owned arrays of `count` particles.
struct ParticleReply {
    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<unsigned char> colors;
    vexo::ParticleTransferServerMessage reply;

    explicit ParticleReply(int32_t count)
        : positions(3 * static_cast<size_t>(count)),
          normals(3 * static_cast<size_t>(count)),
          colors(3 * static_cast<size_t>(count))
    {
        for (size_t i = 0; i < positions.size(); ++i) {
            positions[i] = static_cast<float>(i) * 0.5f;
            normals[i] = -static_cast<float>(i);
            colors[i] = static_cast<unsigned char>(i * 7);
        }
        reply.setStatus(vexo::ParticleTransferUtils::StatusParticles);
        reply.timeStep = 4;
        reply.numberOfSubvolumes = 8;
        reply.numberOfComponents = 2;
        reply.varRange.setValue("t1_var_c", -1.0f);
        reply.varRange.setValue("t1_var_c", 2.0f);
        reply.numberOfParticles = count;
        reply.positions = positions.data();
        reply.normals = normals.data();
        reply.colors = colors.data();
        reply.messageSize = static_cast<int32_t>(reply.byteSize());
    }
    ParticleReply(const ParticleReply&) = delete;
    ParticleReply& operator=(const ParticleReply&) = delete;
};

} // namespace loopback
