/*
 * Runs the client against a real server, or against a bare listening socket, within one process
 * over loopback. The server listens first, then the client connects, and only then does the server
 * accept; one thread can do this because the system completes the connection while it waits in the
 * listen queue. Requests and replies are compared field by field or as packed bytes, and arrays
 * that a reply brings are freed by the test. Other tests send damaged replies and try ports where
 * nobody listens, expecting -1 and a client that holds no half-read data.
 */
#include "server/ParticleTransferClient.h"

#include "server/ParticleTransferServer.h"
#include "server/TransferFunctionSynthesizerCreator.h"
#include "tests/server/TransportFixtures.h"
#include "tests/server/synthesis/SynthesizerTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using testing::HasSubstr;
using vexo::ParticleTransferClient;
using vexo::ParticleTransferClientMessage;
using vexo::ParticleTransferServer;
using vexo::ParticleTransferServerMessage;

// The receiver of a reply owns its arrays. Each histogram is an array of its own, so the inner
// ones are deleted one by one. delete[] accepts null, so replies without arrays can be passed too.
// The pointers are not reset: do not read the reply afterwards or free it twice.
void freeArrays(ParticleTransferServerMessage& reply)
{
    delete[] reply.positions;
    delete[] reply.normals;
    delete[] reply.colors;
    delete[] reply.colorBinCounts;
    delete[] reply.opacityBinCounts;
    for (uint64_t* bins : reply.colorHistograms)
        delete[] bins;
    for (uint64_t* bins : reply.opacityHistograms)
        delete[] bins;
}

TEST(ParticleTransferClient, TalksToTheServerOverLoopback)
{
    ParticleTransferServer server;
    // Port 0 lets the system choose a free port, which is then read back from the listening
    // socket, so parallel runs do not collide.
    ASSERT_EQ(server.initServer(0), 0);
    ParticleTransferClient client("127.0.0.1", loopback::boundPort(server.listenSocket));
    EXPECT_EQ(client.connectedSocket, -1);
    ASSERT_EQ(client.initClient(), 0);
    server.acceptServer();
    ASSERT_GE(server.clientSocket, 0);
    // With timeouts a lost or short message ends in a failed call and not in a test that hangs.
    loopback::setTimeouts(server.clientSocket);
    loopback::setTimeouts(client.connectedSocket);

    // A request, a particle reply, a histogram reply and a closing reply.
    orvi::Camera sentCamera(true);
    ParticleTransferClientMessage request = loopback::fullRequest(sentCamera);
    const std::string requestBytes = loopback::packed(request);
    orvi::Camera camera(true);
    ParticleTransferClientMessage received;
    // The message only points to a camera, so the receiver must supply one before recvMessage
    // unpacks into it. A separate camera shows that the values really crossed the connection.
    received.camera = &camera;

    loopback::ParticleReply particles(3);
    uint64_t colorCounts[1] = {2};
    uint64_t opacityCounts[1] = {1};
    uint64_t colorBins[2] = {7, 8};
    uint64_t opacityBins[1] = {9};
    loopback::ParticleReply histograms(4);
    histograms.reply.histogramFlag = 1;
    histograms.reply.numberOfHistograms = 1;
    histograms.reply.colorBinCounts = colorCounts;
    histograms.reply.opacityBinCounts = opacityCounts;
    histograms.reply.colorHistograms = {colorBins};
    histograms.reply.opacityHistograms = {opacityBins};
    // The histogram fields were filled in by hand after the fixture was built, so the size has to
    // be computed again or it would not match the bytes sent.
    histograms.reply.messageSize = static_cast<int32_t>(histograms.reply.byteSize());
    loopback::ParticleReply closing(0);
    closing.reply.setStatus(vexo::ParticleTransferUtils::StatusDisconnect);

    testing::internal::CaptureStdout();
    EXPECT_EQ(client.sendMessage(request), 0);
    EXPECT_EQ(server.recvMessage(received), 0);
    // Sending on a second thread lets this one read at the same time; otherwise a send could block
    // on a full socket buffer with nobody emptying it.
    std::thread sender([&] {
        server.sendMessage(particles.reply);
        server.sendMessage(histograms.reply);
        server.sendMessage(closing.reply);
    });
    ParticleTransferServerMessage got;
    ParticleTransferServerMessage gotHistograms;
    ParticleTransferServerMessage gotClosing;
    // The results are only stored here and checked after the join. An ASSERT that returned earlier
    // would destroy a thread that is still joinable, which ends the whole process.
    const int32_t first = client.recvMessage(got);
    const int32_t second = client.recvMessage(gotHistograms);
    const int32_t third = client.recvMessage(gotClosing);
    sender.join();
    const std::string size = std::to_string(requestBytes.size());
    const std::string replySize = std::to_string(particles.reply.messageSize);
    // The request is sent and received before the sender thread starts, so these lines come in a
    // fixed order.
    EXPECT_THAT(testing::internal::GetCapturedStdout(),
                HasSubstr("Send Client Message Size = " + size + "\nReceive Client Message Size = " +
                          size + "\nSend Server Message Size = " + replySize +
                          "\nSend Server Particle Size = 3\n"));

    // Packing the received request again and comparing bytes covers every packed field at once.
    EXPECT_EQ(loopback::packed(received), requestBytes);
    EXPECT_EQ(camera.windowHeight(), 768u);
    ASSERT_EQ(first, 0);
    EXPECT_EQ(got.messageSize, particles.reply.messageSize);
    EXPECT_EQ(got.timeStep, 4);
    EXPECT_EQ(got.numberOfParticles, 3);
    EXPECT_EQ(got.varRange.max("t1_var_c"), 2.0f);
    ASSERT_NE(got.positions, nullptr);
    // Three particles with three components each give nine values in every array.
    EXPECT_EQ(std::vector<float>(got.positions, got.positions + 9), particles.positions);
    EXPECT_EQ(std::vector<float>(got.normals, got.normals + 9), particles.normals);
    EXPECT_EQ(std::vector<unsigned char>(got.colors, got.colors + 9), particles.colors);
    // Histograms come without arrays, so the next reply is read from its start.
    ASSERT_EQ(second, 0);
    EXPECT_EQ(gotHistograms.positions, nullptr);
    ASSERT_EQ(gotHistograms.numberOfHistograms, 1);
    EXPECT_EQ(gotHistograms.colorHistograms[0][1], 8u);
    EXPECT_EQ(gotHistograms.opacityHistograms[0][0], 9u);
    ASSERT_EQ(third, 0);
    // The status line fills 18 bytes, followed by the 4-byte size. The string is built with that
    // length, so it needs no terminator.
    EXPECT_EQ(std::string(gotClosing.header, 18), vexo::ParticleTransferUtils::StatusDisconnect);
    freeArrays(got);
    freeArrays(gotHistograms);
    freeArrays(gotClosing);

    testing::internal::CaptureStdout();
    EXPECT_EQ(client.termClient(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "shutdown connection\nclose socket\n");
    EXPECT_EQ(client.connectedSocket, -1);
    // Once the client has closed its socket, the server's next receive fails instead of waiting.
    EXPECT_EQ(server.recvMessage(received), -1) << "the viewer has gone";
    server.termServer();
}

// A viewer's table transfer function of resolution 0 is an empty table: the
// request crosses the transport and unpacks, and the synthesizer built from
// it gives opacity 0 wherever that function decides it, so no particles.
TEST(ParticleTransferClient, TableOfResolutionZeroIsCarriedAndGivesNoOpacity)
{
    ParticleTransferServer server;
    ASSERT_EQ(server.initServer(0), 0);
    ParticleTransferClient client("127.0.0.1", loopback::boundPort(server.listenSocket));
    ASSERT_EQ(client.initClient(), 0);
    server.acceptServer();
    ASSERT_GE(server.clientSocket, 0);
    loopback::setTimeouts(server.clientSocket);
    loopback::setTimeouts(client.connectedSocket);

    orvi::Camera sentCamera(true);
    ParticleTransferClientMessage request = loopback::fullRequest(sentCamera);
    ASSERT_EQ(request.transferFunctions[0].m_type, NamedTransferFunction::kTables);
    // Replaces the filled tables with empty ones. The packed size shrinks with them, so
    // messageSize is computed anew before sending.
    request.transferFunctions[0].create(0);
    request.messageSize = static_cast<int32_t>(request.byteSize());
    orvi::Camera camera(true);
    ParticleTransferClientMessage received;
    received.camera = &camera;

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(client.sendMessage(request), 0);
    EXPECT_EQ(server.recvMessage(received), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(loopback::packed(received), loopback::packed(request));
    ASSERT_EQ(received.transferFunctions.size(), 2u);
    const NamedTransferFunction& table = received.transferFunctions[0];
    EXPECT_EQ(table.resolution(), 0u);
    EXPECT_EQ(table.opacityMap().table().size(), 0u);
    EXPECT_EQ(table.colorMap().table().size(), 0u);

    // The synthesis is t1 * t2: t1's opacity is 0 at every point of a cell.
    TransferFunctionSynthesizerCreator creator;
    creator.initQuantityMap(2);
    // Built from the received message and not from the one sent, so the empty table is followed
    // all the way from transport to opacity.
    creator.setProtocol(received);
    std::unique_ptr<TransferFunctionSynthesizer> synthesizer(creator.create());
    synthtest::OneTetra tetra;
    for (const synthtest::V3& point : {synthtest::V3(0, 0, 0), synthtest::V3(0.25f, 0.25f, 0.25f),
                                       synthtest::V3(1, 0, 0)}) {
        tetra.at(point);
        EXPECT_EQ(synthesizer->CalculateOpacity(tetra.cell.get(), 0, point), 0.0f);
        // A product of 0 could also come from t2, so t1's own value is checked as well.
        EXPECT_EQ(synthesizer->getValue("t1"), 0.0f);
    }

    EXPECT_EQ(client.termClient(), 0);
    server.termServer();
}

// Overwrites four bytes, lowest first, in a copy of the data, so one good reply can serve for many
// broken ones. 60 becomes 3C 00 00 00 and -100 becomes 9C FF FF FF. The offset must leave room for
// four bytes.
std::string withI32(std::string data, size_t offset, int32_t value)
{
    for (int i = 0; i < 4; ++i)
        data[offset + i] = static_cast<char>(static_cast<uint32_t>(value) >> (8 * i));
    return data;
}

TEST(ParticleTransferClient, RefusesBrokenReplies)
{
    // A bare listener stands in for the server because it can send any bytes, including ones the
    // server would never pack.
    const int listener = loopback::listenAtFreePort();
    ASSERT_GE(listener, 0);
    loopback::ParticleReply fixture(3);
    const std::string reply = loopback::packed(fixture.reply);
    std::string foreign = reply;
    foreign[0] = 'X';
    // The size field starts at byte 18 and the prefix ends at 22, so 21 is the largest size that
    // is too small. In the 60-byte case all announced bytes arrive, but the fields need more than
    // that.
    struct Case {
        const char* name;
        std::string data;
        bool closeAfter;
        const char* message;
    };
    // Replies refused from their first 22 bytes are sent on an open
    // connection: waiting for more would end in the timeout, without the report.
    const Case cases[] = {
        {"foreign status line", foreign.substr(0, 22), false,
         "Reply status line does not begin with \"QOMX /1.0\"."},
        {"size below the prefix", withI32(reply, 18, 21).substr(0, 22), false,
         "Reply size 21 is below its 22-byte prefix."},
        {"negative size", withI32(reply, 18, -100).substr(0, 22), false,
         "Reply size -100 is below its 22-byte prefix."},
        {"size inside the fields", withI32(reply, 18, 60).substr(0, 60), false,
         "Reply of 60 bytes ends inside its"},
        {"closed inside the status line", reply.substr(0, 10), true, ""},
        {"closed inside the reply", reply.substr(0, 100), true, ""},
        {"closed inside the arrays", reply.substr(0, reply.size() - 1), true, ""},
    };
    for (const Case& c : cases) {
        // Each case gets its own client and connection, since a refused reply leaves the stream at
        // no known message boundary.
        ParticleTransferClient client("127.0.0.1", loopback::boundPort(listener));
        ASSERT_EQ(client.initClient(), 0) << c.name;
        loopback::setTimeouts(client.connectedSocket);
        const int peer = loopback::acceptOne(listener);
        ASSERT_GE(peer, 0);
        ASSERT_TRUE(loopback::writeAll(peer, c.data));
        // Ending the sending direction makes the client see the end of the stream at once, where
        // it would otherwise wait for its timeout.
        if (c.closeAfter)
            ::shutdown(peer, SHUT_WR);
        ParticleTransferServerMessage got;
        testing::internal::CaptureStderr();
        EXPECT_EQ(client.recvMessage(got), -1) << c.name;
        EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr(c.message)) << c.name;
        // Holds even when the reply breaks off one byte before the end of its arrays: a failed
        // receive hands out no positions, so this test frees nothing.
        EXPECT_EQ(got.positions, nullptr) << c.name;
        ::close(peer);
        client.termClient();
    }
    ::close(listener);
}

TEST(ParticleTransferClient, ConnectionErrors)
{
    // A port nobody listens on: bound once, then released.
    const int probe = loopback::listenAtFreePort();
    ASSERT_GE(probe, 0);
    // The number must be read while the socket is still open; after closing, the port is free and
    // a connection to it is refused.
    const uint16_t freePort = loopback::boundPort(probe);
    ::close(probe);
    // The other two do not fit 16 bits. With free port 40000 the second is 105536, whose low 16
    // bits are 40000 again. All three have to fail in the same way.
    const int32_t ports[] = {freePort, 65536 + freePort, -1};
    for (int32_t port : ports) {
        ParticleTransferClient client("127.0.0.1", port);
        testing::internal::CaptureStdout();
        EXPECT_EQ(client.initClient(), -1) << port;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "connection error\n") << port;
        // A failed connection leaves the client as it was before initClient, with no open socket
        // to close.
        EXPECT_EQ(client.connectedSocket, -1) << port;
    }
}

} // namespace
