/*
 * Runs the server over real loopback connections and checks how it receives requests, sends
 * replies, reports its state and fails. The fixture listens on a free port and plays the viewer
 * with a raw socket, so a test controls exactly which bytes arrive and when the connection ends.
 * Requests small enough for the socket buffers are written first and received afterwards on the
 * same thread; piecewise writes and large replies need a second thread, because one side has to
 * run while the other waits. A failed receive must leave the message as it was, so several tests
 * first receive a valid request and look for its values afterwards.
 */
#include "server/ParticleTransferServer.h"

#include "tests/server/TransportFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

using testing::HasSubstr;
using vexo::ParticleTransferClientMessage;
using vexo::ParticleTransferServer;
using vexo::ParticleTransferServerMessage;

// A listening server and one raw viewer connection to it.
class ServerLoopback : public testing::Test {
protected:
    void SetUp() override
    {
        // Port 0 lets the system choose a free port, so parallel runs do not collide; the number
        // is then read back from the listening socket.
        ASSERT_EQ(server.initServer(0), 0);
        port = loopback::boundPort(server.listenSocket);
        reconnect();
    }
    void TearDown() override
    {
        // Tests that close the viewer themselves set it to -1, which keeps this from closing a
        // descriptor number that may have been handed out again.
        if (viewer >= 0)
            ::close(viewer);
        server.termServer();
    }

    // A new viewer replaces the current one.
    void reconnect()
    {
        if (viewer >= 0)
            ::close(viewer);
        // Connecting before the accept works on one thread because the kernel completes the
        // connection in the listen queue; acceptServer then picks it up without waiting. The
        // timeouts belong to a single socket, so they are set anew for each accepted one.
        viewer = loopback::connectTo(port);
        ASSERT_GE(viewer, 0);
        server.acceptServer();
        ASSERT_GE(server.clientSocket, 0);
        loopback::setTimeouts(server.clientSocket);
    }

    ParticleTransferServer server;
    uint16_t port = 0;
    int viewer = -1;
};

// Patches the size field behind the 11-byte header, in little-endian order, and leaves the length
// of the string alone. The data must have at least 15 bytes. The copy made by the by-value
// parameter keeps the caller's request intact.
std::string withSize(std::string data, int32_t size)
{
    for (int i = 0; i < 4; ++i)
        data[11 + i] = static_cast<char>(static_cast<uint32_t>(size) >> (8 * i));
    return data;
}

// The stream keeps no message borders, so the server has to collect 15 bytes, header and size, and
// then exactly as many more as the size asks for. One message object is used for all rows, which
// also shows that the short requests leave the path and camera of the full one in place.
TEST_F(ServerLoopback, ReassemblesRequestsFromAnyPieces)
{
    orvi::Camera sentCamera(true);
    const std::string full = loopback::packed(loopback::fullRequest(sentCamera));
    const std::string disconnect = loopback::packed(loopback::shortRequest(-1));
    const std::string time = loopback::packed(loopback::shortRequest(0, 9));
    ASSERT_EQ(disconnect.size(), 19u);
    struct Case {
        const char* name;
        const std::string& data;
        std::vector<size_t> pieces;
    };
    // A request that ends after the prefix and four bytes must not be waited
    // on beyond them: the next case's bytes come only after it returned.
    const Case cases[] = {
        {"whole", full, {full.size()}},
        {"prefix, then the rest", full, {15, full.size()}},
        {"split inside the size", full, {12, 3, 100}},
        {"uneven pieces", full, {7, 3, 11, 2, 64}},
        {"one byte per write", full, {1}},
        {"19-byte request as prefix and four bytes", disconnect, {15, 4}},
        {"19-byte request byte by byte", disconnect, {1}},
        {"time-only request", time, {2}},
    };
    orvi::Camera camera(true);
    ParticleTransferClientMessage received;
    received.camera = &camera;
    for (const Case& c : cases) {
        bool written = false;
        std::thread writer(
            [&] { written = loopback::writeInPieces(viewer, c.data, c.pieces); });
        // Receives while the other thread is still writing. The join has to come before written is
        // read, as the flag is a plain bool shared between the threads.
        const int32_t result = server.recvMessage(received);
        writer.join();
        EXPECT_TRUE(written) << c.name;
        EXPECT_EQ(result, 0) << c.name;
        EXPECT_EQ(received.messageSize, static_cast<int32_t>(c.data.size())) << c.name;
        EXPECT_EQ(loopback::packed(received), c.data) << c.name;
    }
    EXPECT_EQ(camera.windowWidth(), 1024u);
    EXPECT_EQ(received.step, 9);
    EXPECT_EQ(received.dataSetPrefix, "run/data") << "a time-only request keeps the rest";

    // Records of one byte each: every read of the server gets one byte.
    int pair[2];
    // Unlike a stream, this socket type keeps record borders, so two bytes sent separately are
    // never merged into one read. The rows above cannot guarantee that, since TCP may join small
    // writes.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair), 0);
    loopback::setTimeouts(pair[0]);
    loopback::setTimeouts(pair[1]);
    ParticleTransferServer bytewise;
    bytewise.clientSocket = pair[0];
    ParticleTransferClientMessage again;
    orvi::Camera againCamera(true);
    again.camera = &againCamera;
    bool written = false;
    std::thread writer([&] {
        written = true;
        for (char byte : full)
            written = written && ::send(pair[1], &byte, 1, MSG_NOSIGNAL) == 1;
    });
    EXPECT_EQ(bytewise.recvMessage(again), 0);
    writer.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(loopback::packed(again), full);
    // Closes pair[0], which was handed to the server as its client socket; the other end is still
    // the test's to close.
    bytewise.disconnect();
    ::close(pair[1]);
}

// The operator's signal makes the wake descriptor readable: from then on
// the server takes neither a request that waits nor a viewer that waits.
TEST_F(ServerLoopback, AReadableWakeDescriptorEndsTheWaits)
{
    const std::string disconnect = loopback::packed(loopback::shortRequest(-1));
    ParticleTransferClientMessage received;
    orvi::Camera camera(true);
    received.camera = &camera;
    int wake[2];
    ASSERT_EQ(::pipe(wake), 0);
    // The byte written to this pipe further down is not read again in this test, so the descriptor
    // stays readable and each later wait ends too.
    server.setWakeDescriptor(wake[0]);

    // Without a wake-up a request is received as ever.
    ASSERT_TRUE(loopback::writeAll(viewer, disconnect));
    EXPECT_EQ(server.recvMessage(received), 0);

    // A request cut short waits for its rest until the wake-up.
    ASSERT_TRUE(loopback::writeAll(viewer, disconnect.substr(0, 12)));
    std::thread waker([&] {
        // The delay makes it likely that the receive is already waiting when the byte arrives. An
        // earlier byte would give the same result, as the descriptor is readable from then on.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(::write(wake[1], "x", 1), 1);
    });
    EXPECT_EQ(server.recvMessage(received), -1);
    waker.join();

    // Whole requests and waiting viewers stay untaken.
    ASSERT_TRUE(loopback::writeAll(viewer, disconnect.substr(12)));
    ASSERT_TRUE(loopback::writeAll(viewer, disconnect));
    EXPECT_EQ(server.recvMessage(received), -1);
    const int next = loopback::connectTo(port);
    ASSERT_GE(next, 0);
    testing::internal::CaptureStdout();
    // The return value is 0 although no viewer was taken, so callers have to look at clientSocket.
    // The missing "Connected from" line confirms that the queued connection was left alone.
    EXPECT_EQ(server.acceptServer(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Waiting for connection ...\n");
    EXPECT_EQ(server.clientSocket, -1);

    // Without the descriptor the waiting viewer is taken.
    server.setWakeDescriptor(-1);
    testing::internal::CaptureStdout();
    server.acceptServer();
    testing::internal::GetCapturedStdout();
    EXPECT_GE(server.clientSocket, 0);
    ::close(next);
    ::close(wake[0]);
    ::close(wake[1]);
}

// Cuts a request at each stage of the receive. The full request received first gives the message
// known values, which the -1 result must leave unchanged; the cut time-only request would have set
// initParam to 0 and step to 9.
TEST_F(ServerLoopback, ViewerClosingMidRequestFailsTheReceive)
{
    orvi::Camera sentCamera(true);
    const std::string full = loopback::packed(loopback::fullRequest(sentCamera));
    const std::string time = loopback::packed(loopback::shortRequest(0, 9));
    struct Case {
        const char* name;
        size_t bytes;
    };
    const Case cases[] = {
        {"before the first byte", 0},
        {"inside the header", 7},
        {"inside the size", 13},
        {"right after the prefix", 15},
        {"inside the rest", 200},
        {"one byte short", time.size() - 1},
    };
    for (const Case& c : cases) {
        reconnect();
        orvi::Camera camera(true);
        ParticleTransferClientMessage received;
        received.camera = &camera;
        ASSERT_TRUE(loopback::writeAll(viewer, full));
        ASSERT_EQ(server.recvMessage(received), 0) << c.name;

        // A cut that lies within the short request uses it; 200 bytes are more than it has, so
        // that row cuts the full one.
        const std::string& cut = c.bytes < time.size() ? time : full;
        ASSERT_TRUE(loopback::writeAll(viewer, cut.substr(0, c.bytes)));
        ::close(viewer);
        viewer = -1;
        EXPECT_EQ(server.recvMessage(received), -1) << c.name;
        EXPECT_EQ(received.initParam, 1) << c.name;
        EXPECT_EQ(received.step, 5) << c.name;
        EXPECT_EQ(received.dataSetPrefix, "run/data") << c.name;
        EXPECT_EQ(received.transferFunctions.size(), 2u) << c.name;
        EXPECT_GE(server.clientSocket, 0) << "the caller decides about the connection";
    }
}

TEST_F(ServerLoopback, RefusesForeignHeadersAndSizesWithoutReadingOn)
{
    server.maxMessageSize = 4096;
    const std::string time = loopback::packed(loopback::shortRequest(0, 9));
    std::string foreign = time;
    // Changes the "X" of "QOMX". Its row also declares 2^30 bytes, far above the cap, and still
    // expects the header report, which fixes the order: header first, then size.
    foreign[3] = 'Y';
    // A time-only request padded to the cap: trailing bytes are allowed.
    std::string atCap = withSize(time, 4096);
    atCap.resize(4096, '\0');
    struct Case {
        const char* name;
        std::string data;
        int32_t result;
        const char* message;
    };
    const Case cases[] = {
        {"foreign header", withSize(foreign, 1 << 30), -1,
         "Request header does not begin with \"QOMX /1.0\"."},
        {"size below the prefix", withSize(time, 18), -1,
         "Request size 18 is below the 19-byte request prefix."},
        {"size -1", withSize(time, -1), -1, "Request size -1 is below"},
        {"most negative size", withSize(time, INT32_MIN), -1, "Request size -2147483648 is below"},
        {"size above the cap", withSize(time, 4097), -1,
         "Request size 4097 is above the limit of 4096 bytes."},
        {"largest size", withSize(time, INT32_MAX), -1, "is above the limit of 4096 bytes."},
        {"body shorter than its fields", withSize(time, 19).substr(0, 19), -1,
         "Request of 19 bytes ends inside its time parameter."},
        {"size at the cap", atCap, 0, ""},
    };
    for (const Case& c : cases) {
        reconnect();
        orvi::Camera camera(true);
        ParticleTransferClientMessage received;
        received.camera = &camera;
        ASSERT_TRUE(loopback::writeAll(viewer, time));
        ASSERT_EQ(server.recvMessage(received), 0);

        // Only the prefix is sent when the refusal must come from it, and the
        // connection stays open: waiting for more would end in the timeout,
        // without the report.
        const bool prefixOnly = c.result != 0 && c.data.size() > 19;
        ASSERT_TRUE(loopback::writeAll(viewer, prefixOnly ? c.data.substr(0, 15) : c.data));
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        EXPECT_EQ(server.recvMessage(received), c.result) << c.name;
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_THAT(err, HasSubstr(c.message)) << c.name;
        // The size is reported for refused requests too, even behind a foreign header.
        EXPECT_THAT(out, HasSubstr("Receive Client Message Size = ")) << c.name;
        if (c.result != 0) {
            EXPECT_EQ(received.step, 9) << c.name;
            EXPECT_EQ(received.initParam, 0) << c.name;
        }
    }
}

TEST_F(ServerLoopback, SendsWholeReplies)
{
    struct Case {
        const char* name;
        int32_t particles;
        bool histograms;
    };
    // 400000 particles (10.8 MB) are more than the socket buffers hold.
    const Case cases[] = {
        {"no particles", 0, false},
        {"three particles", 3, false},
        {"more than the buffers hold", 400000, false},
        {"histograms with a stale particle count", 5, true},
    };
    uint64_t colorCounts[1] = {2};
    uint64_t opacityCounts[1] = {1};
    uint64_t colorBins[2] = {7, 8};
    uint64_t opacityBins[1] = {9};
    for (const Case& c : cases) {
        reconnect();
        loopback::ParticleReply fixture(c.particles);
        ParticleTransferServerMessage& reply = fixture.reply;
        if (c.histograms) {
            reply.histogramFlag = 1;
            reply.numberOfHistograms = 1;
            reply.colorBinCounts = colorCounts;
            reply.opacityBinCounts = opacityCounts;
            reply.colorHistograms = {colorBins};
            reply.opacityHistograms = {opacityBins};
            // The size grew with the histograms and has to be set again, because sendMessage stops
            // the program when it differs from the real one.
            reply.messageSize = static_cast<int32_t>(reply.byteSize());
        }
        const std::string expected = loopback::packed(reply);
        // With histograms the particle arrays are not sent, whatever the particle count says;
        // otherwise each particle adds 27 bytes beyond messageSize.
        const uint64_t arrays = c.histograms ? 0 : 27 * static_cast<uint64_t>(c.particles);
        ASSERT_EQ(expected.size(), static_cast<uint64_t>(reply.messageSize) + arrays) << c.name;

        int32_t result = 1;
        // Sending needs its own thread: the large reply blocks until the viewer reads. The
        // disconnect afterwards gives readToEnd its end of stream, without which it would wait on.
        std::thread sender([&] {
            result = server.sendMessage(reply);
            server.disconnect();
        });
        const std::string got = loopback::readToEnd(viewer);
        sender.join();
        EXPECT_EQ(result, 0) << c.name;
        EXPECT_EQ(got.size(), expected.size()) << c.name;
        // Compared as a plain condition so that a mismatch does not print megabytes of binary
        // data.
        EXPECT_TRUE(got == expected) << c.name;
    }
}

// Does nothing, but has to exist: an ignored signal would not interrupt a blocked call, and the
// default action of SIGUSR1 ends the process.
void ignoreSignal(int) {}

// A blocked send that a signal interrupts returns what it had taken so far;
// the rest must still be sent.
TEST_F(ServerLoopback, InterruptedSendsAreResumed)
{
    struct sigaction action {};
    action.sa_handler = ignoreSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no restart: the send call returns early
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

    loopback::ParticleReply fixture(400000);
    const std::string expected = loopback::packed(fixture.reply);
    // The send runs on the test's own thread, and signals are aimed at it by this handle. A signal
    // sent to the process could be delivered to the reader.
    const pthread_t sending = ::pthread_self();
    std::string got;
    std::thread reader([&] {
        // Nothing is read during these roughly 100 ms, so the send fills the buffers and blocks
        // while the signals arrive. Reading starts only afterwards and lets it finish.
        for (int i = 0; i < 20; ++i) {
            ::pthread_kill(sending, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        got = loopback::readToEnd(viewer);
    });
    const int32_t result = server.sendMessage(fixture.reply);
    server.disconnect();
    // Joined before the old handler is restored, so that no late signal meets the default action.
    reader.join();
    ::sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
}

TEST_F(ServerLoopback, SendToAViewerThatLeftFailsWithoutASignal)
{
    // 10.8 MB again, because a small reply could vanish into the socket buffer and count as sent.
    // Writing to a closed connection raises SIGPIPE unless it is suppressed, and that would end
    // the test program before the -1 is seen.
    loopback::ParticleReply fixture(400000);
    ::close(viewer);
    viewer = -1;
    EXPECT_EQ(server.sendMessage(fixture.reply), -1);
}

TEST(ParticleTransferServer, ReplyWithAWrongSizeStopsTheProgram)
{
    // This style starts the test program afresh for the dying part and does not just fork it,
    // which avoids trouble with threads left by other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    loopback::ParticleReply fixture(1);
    // One byte off is enough. The server has no connection here, so the check has to come before
    // anything is sent.
    fixture.reply.messageSize += 1;
    ParticleTransferServer server;
    EXPECT_DEATH(server.sendMessage(fixture.reply), "messageSize == message.messageSize");
}

TEST(ParticleTransferServer, LifecycleAndItsReports)
{
    ParticleTransferServer server;
    EXPECT_EQ(server.listenSocket, -1);
    EXPECT_EQ(server.clientSocket, -1);
    EXPECT_EQ(server.maxMessageSize, uint64_t(64) << 20);

    testing::internal::CaptureStdout();
    ASSERT_EQ(server.initServer(0), 0);
    EXPECT_TRUE(server.good());
    // The report still names the listening socket, so disconnecting ends a viewer's connection and
    // leaves the server listening.
    EXPECT_EQ(server.disconnect(), 0) << "no connection: nothing to do";
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Server initialize done\nServer bind done\nServer listen done\nSource = " +
                  std::to_string(server.listenSocket) + " Destination = -1\n");

    const int viewer = loopback::connectTo(loopback::boundPort(server.listenSocket));
    ASSERT_GE(viewer, 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(server.acceptServer(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Waiting for connection ...\nConnected from 127.0.0.1\n");
    EXPECT_GE(server.clientSocket, 0);

    testing::internal::CaptureStdout();
    EXPECT_EQ(server.termServer(), 0);
    EXPECT_FALSE(server.good());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Server terminated\nSource = -1 Destination = -1\n");
    EXPECT_EQ(loopback::readToEnd(viewer), "") << "the viewer sees the end of the stream";
    ::close(viewer);

    // A failed accept leaves no connection, and the next receive fails.
    testing::internal::CaptureStdout();
    // Called after termServer, so there is no listening socket to accept on. The result is 0 even
    // so, and the failure shows in clientSocket being -1.
    EXPECT_EQ(server.acceptServer(), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(server.clientSocket, -1);
    ParticleTransferClientMessage request;
    EXPECT_EQ(server.recvMessage(request), -1);
}

TEST(ParticleTransferServer, BindErrors)
{
    const int busy = loopback::listenAtFreePort(INADDR_ANY);
    ASSERT_GE(busy, 0);
    const int port = loopback::boundPort(busy);
    struct Case {
        const char* name;
        int port;
        std::string reason;
    };
    // The port above 65535 is chosen so that cutting it to 16 bits gives the busy port again.
    // Without a range check before the conversion, the report would be "Address already in use"
    // and not the one about the range.
    const Case cases[] = {
        {"port with a listener", port,
         "Error: cannot bind TCP port " + std::to_string(port) + ": Address already in use\n"},
        {"port above 65535", 65536 + port,
         "Error: TCP port " + std::to_string(65536 + port) + " is outside 0-65535.\n"},
        {"negative port", -1, "Error: TCP port -1 is outside 0-65535.\n"},
    };
    for (const Case& c : cases) {
        ParticleTransferServer server;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(server.initServer(c.port), -1) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.reason) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Server initialize done\nServer bind error\n")
            << c.name;
        EXPECT_GE(server.listenSocket, 0) << "the open socket is kept";
        testing::internal::CaptureStdout();
        // A failed bind leaves the socket open, so termServer is what releases it before the next
        // row. Its output is captured only to keep it out of the test log.
        server.termServer();
        testing::internal::GetCapturedStdout();
    }
    ::close(busy);
}

} // namespace
