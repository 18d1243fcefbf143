// The server's send path and its request cost, over loopback.
//
// SendPath: one particle request of four jobs of a million particles each,
// from the job object through the shuffle the request names to the replies
// on the viewer's connection, beside RawLoopback, which writes the same
// bytes in the same messages from a ready buffer. A reader thread drains the
// viewer's end; an iteration ends when it has read everything.
//
// RepeatedRequests: 200 identical particle requests on the eight octants of
// a one-hexahedron-per-sub-volume data set written by the benchmark,
// generated, shuffled and sent as the single-process server does; reports
// the resident memory after the 20th and after the 200th request, the time
// to the first particle reply and the particles per second.
#include "lib/core/Camera.h"
#include "lib/core/ZEPRA_Random.h"
#include "lib/object/PointObject.h"
#include "server/Argument.h"
#include "server/FilterInfo.h"
#include "server/JobDispatcher.h"
#include "server/LocalWorkerLink.h"
#include "server/ParticleTransferClientMessage.h"
#include "server/ParticleTransferServer.h"
#include "server/ParticleTransferServerMessage.h"
#include "server/ServerRole.h"
#include "server/SocketIO.h"
#include "server/synthesis/VariableRange.h"
#include "server/synthesis/NamedTransferFunction.h"
#include "server/TransferFunctionSynthesizerCreator.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// One particle takes 27 bytes on the wire: 12 of coordinates, 12 of normals and 3 of colors. Four
// jobs of a million particles therefore carry 108,000,000 bytes of arrays per request.
constexpr int kParticles = 1000000;
constexpr int kJobs = 4;

// Standard output is the server's progress report; the benchmark's own
// table goes to it only between runs.
class QuietOutput {
public:
    // The members' order matters: m_sink is declared first, so its buffer exists when this
    // initializer hands it to std::cout. The destructor puts the old buffer back before m_sink is
    // destroyed, so std::cout is not left pointing at a dead one.
    QuietOutput() : m_saved(std::cout.rdbuf(m_sink.rdbuf())) {}
    ~QuietOutput() { std::cout.rdbuf(m_saved); }

private:
    std::ostringstream m_sink;
    std::streambuf* m_saved;
};

// A server connection on loopback and a viewer that drains it.
class Loopback {
public:
    Loopback()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays zero, so the system picks a free one at bind; getsockname then writes the
        // chosen port back into the same struct for the viewer's connect.
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<const sockaddr*>(&where), sizeof(where));
        ::listen(m_listen, 1);
        socklen_t length = sizeof(where);
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&where), &length);
        // The connection completes in the listen backlog, so one thread can connect first and
        // accept afterwards without blocking itself.
        m_viewer = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(m_viewer, reinterpret_cast<const sockaddr*>(&where), sizeof(where));
        server.listenSocket = m_listen;
        {
            QuietOutput quiet;
            server.acceptServer();
        }
        // The bytes are counted and dropped. Without this thread, a reply larger than the socket
        // buffers would block the sending thread for good, since sender and viewer live in the
        // same process.
        m_reader = std::thread([this] {
            std::vector<char> chunk(1 << 20);
            for (;;) {
                const ssize_t n = ::recv(m_viewer, chunk.data(), chunk.size(), 0);
                if (n <= 0)
                    return;
                received.fetch_add(static_cast<uint64_t>(n));
            }
        });
    }
    ~Loopback()
    {
        {
            QuietOutput quiet;
            // The reader leaves its loop only when recv returns zero or an error, so the server's
            // end is terminated before the join. The viewer's socket is closed last, once no
            // thread reads from it.
            server.termServer();
        }
        m_reader.join();
        ::close(m_viewer);
    }
    // The count is the running total since the connection was made, not that of one iteration, so
    // callers pass a cumulative target. A target larger than what is really sent would spin here
    // forever.
    void waitFor(uint64_t bytes) const
    {
        while (received.load() < bytes)
            std::this_thread::yield();
    }

    vexo::ParticleTransferServer server;
    std::atomic<uint64_t> received{0};

private:
    int m_listen = -1;
    int m_viewer = -1;
    std::thread m_reader;
};

// Passes each reply to the server's socket and works out how many bytes the viewer must receive
// for it. The totals run for the sender's whole life, and waitFor depends on the byte total being
// exact.
class SocketReplies : public ReplySender {
public:
    explicit SocketReplies(vexo::ParticleTransferServer& server) : m_server(server) {}
    bool send(vexo::ParticleTransferServerMessage& reply) override
    {
        const bool ok = m_server.sendMessage(reply) == 0;
        // A zero time since the epoch marks the field as unset, so only the first reply with
        // particles sets it. The time is taken after sendMessage has returned, so it includes
        // sending that reply.
        if (reply.numberOfParticles > 0 && firstParticles.time_since_epoch().count() == 0)
            firstParticles = std::chrono::steady_clock::now();
        if (reply.histogramFlag != 1)
            particles += static_cast<uint64_t>(reply.numberOfParticles);
        // With histogramFlag at 1 only byteSize() counts; otherwise the arrays come on top,
        // 27,000,000 bytes for a million particles.
        bytes += reply.byteSize() +
                 (reply.histogramFlag == 1 ? 0 : 27 * uint64_t(reply.numberOfParticles));
        return ok;
    }
    std::chrono::steady_clock::time_point firstParticles{};
    uint64_t particles = 0;
    uint64_t bytes = 0;

private:
    vexo::ParticleTransferServer& m_server;
};

// The same prebuilt job for every job of the request.
class PrebuiltJobs : public WorkerLink {
public:
    explicit PrebuiltJobs(const orvi::PointObject& job) : m_job(job) {}
    void broadcastRequest(vexo::ParticleTransferClientMessage&) override {}
    void broadcastEnd() override {}
    void beginParticles(ServerObjects&, vexo::ParticleTransferClientMessage&,
                        RequestSettings&) override
    {
        // Refilling the count here lets one link serve every iteration: each request gets four
        // jobs from nextJob and then false.
        m_left = kJobs;
    }
    size_t subpixelLevel(ServerObjects&, const RequestSettings&) override { return 1; }
    bool nextJob(ServerObjects&, vexo::ParticleTransferClientMessage&, const RequestSettings&,
                 orvi::PointObject& job, VariableRange&, uint64_t*, uint64_t*) override
    {
        if (m_left == 0)
            return false;
        --m_left;
        // Only the three arrays are set on the caller's object; the variable range and the two
        // counter arguments are left as they came.
        job.setCoords(m_job.coords());
        job.setColors(m_job.colors());
        job.setNormals(m_job.normals());
        return true;
    }
    void endParticles(ServerObjects&, uint64_t*, uint64_t*) override {}

private:
    // Held by reference, so the prebuilt job must outlive the link.
    const orvi::PointObject& m_job;
    int m_left = 0;
};

std::unique_ptr<orvi::PointObject> makeJob()
{
    std::vector<float> coords(3 * kParticles), normals(3 * kParticles);
    std::vector<unsigned char> colors(3 * kParticles);
    // One index serves all three arrays because each holds three values per particle. Colors wrap
    // at 256, so index 300 gives 44; the largest index, 2,999,999, is still exact as a float.
    for (size_t i = 0; i < coords.size(); ++i) {
        coords[i] = static_cast<float>(i);
        normals[i] = static_cast<float>(i) * 0.5f;
        colors[i] = static_cast<unsigned char>(i);
    }
    return std::make_unique<orvi::PointObject>(orvi::ValueArray<float>(coords),
                                               orvi::ValueArray<unsigned char>(colors),
                                               orvi::ValueArray<float>(normals), 1.0f);
}

Argument& argument()
{
    // Everything is static, so the record is built once, shared by the benchmarks, and its
    // argument strings last as long as the process. The list ends in a null pointer as main's
    // does.
    static char name[] = "server_send_bench";
    static char* argv[] = {name, nullptr};
    static Argument record(1, argv);
    return record;
}

// A scratch directory for the profile file the request appends to.
struct Scratch {
    Scratch()
    {
        char pattern[] = "/tmp/server_send_benchXXXXXX";
        // mkdtemp replaces the X characters in pattern itself, so pattern holds the real name
        // afterwards; on failure /tmp is used. Changing the working directory makes files opened
        // by relative name land there.
        dir = ::mkdtemp(pattern) ? pattern : "/tmp";
        std::filesystem::current_path(dir);
    }
    std::string dir;
};

const Scratch& scratch()
{
    static Scratch s;
    return s;
}

bool randomReady()
{
    // The static initializer runs once per process, so later calls do not seed again, and the seed
    // is set only if init succeeded.
    static const bool ready = zp_random.init() && zp_random.seed(1);
    return ready;
}

void SendPath(benchmark::State& state)
{
    scratch();
    randomReady();
    // The benchmark argument is the character code of the shuffle method, as registered at the
    // end: 'n', 'o' or 'r'.
    const char method = static_cast<char>(state.range(0));
    const auto job = makeJob();
    Loopback loopback;
    FilterInfo index;
    index.numberOfSubvolumes = kJobs;
    index.subvolumeMinCoords.assign(kJobs, orvi::Vector3<float>(0, 0, 0));
    index.subvolumeMaxCoords.assign(kJobs, orvi::Vector3<float>(1, 1, 1));
    index.maxObjectCoord = orvi::Vector3<float>(1, 1, 1);
    TransferFunctionSynthesizerCreator creator;
    orvi::Camera camera(true);
    JobDispatcher dispatcher;
    ServerObjects objects{argument(), index, creator, camera, dispatcher};
    PrebuiltJobs link(*job);
    vexo::ParticleTransferClientMessage request;
    request.camera = &camera;
    request.repeatLevel = 1;
    request.shuffleMethod = method;
    request.samplingMethod = 'u';
    request.particleLimit = 1000;
    vexo::ParticleTransferServerMessage reply;
    // The sender outlives the loop, so its byte total grows with the connection's received total
    // and the two can be compared directly in every iteration.
    SocketReplies sender(loopback.server);

    for (auto _ : state) {
        QuietOutput quiet;
        RunParticleRequest(objects, link, request, reply, sender, true);
        // Waiting inside the timed loop makes the iteration include the viewer's reading, not just
        // the handing of bytes to the socket.
        loopback.waitFor(sender.bytes);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kJobs) * kParticles * 27);
    state.counters["particles"] = benchmark::Counter(
        double(state.iterations()) * kJobs * kParticles, benchmark::Counter::kIsRate);
}

// The same messages from ready buffers: the first reply, four particle
// replies with their arrays, the final reply.
void RawLoopback(benchmark::State& state)
{
    Loopback loopback;
    const int socket = loopback.server.clientSocket;
    const std::vector<char> small(130 + 84, 0);
    const std::vector<char> final(20778, 0);
    const std::vector<char> arrays(size_t(kParticles) * 27, 1);
    for (auto _ : state) {
        // The previous iteration waited for all of its bytes, so the reader has caught up and this
        // count is a clean starting point. One iteration adds 214 + 4 * (214 + 27,000,000) +
        // 20,778 = 108,021,848 bytes.
        const uint64_t before = loopback.received.load();
        uint64_t bytes = 0;
        vexo::sendBytes(socket, small.data(), small.size());
        bytes += small.size();
        for (int j = 0; j < kJobs; ++j) {
            vexo::sendBytes(socket, small.data(), small.size());
            // All three sends start at the same address, as the contents do not matter here. Their
            // sizes must add up to arrays.size(), 12 + 12 + 3 = 27 bytes per particle, because
            // that is what is added to the target.
            vexo::sendBytes(socket, arrays.data(), 12 * uint64_t(kParticles));
            vexo::sendBytes(socket, arrays.data(), 12 * uint64_t(kParticles));
            vexo::sendBytes(socket, arrays.data(), 3 * uint64_t(kParticles));
            bytes += small.size() + arrays.size();
        }
        vexo::sendBytes(socket, final.data(), final.size());
        bytes += final.size();
        loopback.waitFor(before + bytes);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kJobs) * kParticles * 27);
    state.counters["particles"] = benchmark::Counter(
        double(state.iterations()) * kJobs * kParticles, benchmark::Counter::kIsRate);
}

// The octant data set: the box [0, 2]^3 as 8 one-hexahedron sub-volumes in
// grouped files (file type 1), steps 1 and 2, one value kind.
std::string writeOctants(const std::string& dir)
{
    const std::string prefix = dir + "/octants";
    // Writes the value's raw bytes in the machine's own order, so the argument's type sets the
    // field width; hence the explicit int32_t and float at the calls.
    auto put = [](std::ofstream& out, const auto& value) {
        out.write(reinterpret_cast<const char*>(&value), sizeof(value));
    };
    std::ofstream pfi(prefix + ".pfi", std::ios::binary);
    for (int32_t v : {64, 8, 7, 1, 8, 1, 1, 2, 8})
        put(pfi, v);
    for (float v : {0.f, 0.f, 0.f, 2.f, 2.f, 2.f})
        put(pfi, v);
    for (int o = 0; o < 8; ++o)
        put(pfi, int32_t(8));
    for (int o = 0; o < 8; ++o)
        put(pfi, int32_t(1));
    for (int o = 0; o < 8; ++o) {
        // The bits of the octant number choose its place along x, y and z: octant 5 is binary 101,
        // giving the box from (1, 0, 1) to (2, 1, 2).
        const float x = float(o & 1), y = float((o >> 1) & 1), z = float((o >> 2) & 1);
        for (float v : {x, y, z, x + 1, y + 1, z + 1})
            put(pfi, v);
    }
    // Minimum and maximum of each step. A node's value is 10 times the step plus its coordinate
    // sum, which runs from 0 to 6 in this box: 10 to 16, then 20 to 26. Change these together with
    // the values written below.
    for (float v : {10.f, 16.f, 20.f, 26.f})
        put(pfi, v);
    for (int o = 0; o < 8; ++o) {
        char name[64];
        // Octants are numbered from 1 in the names: the first file ends in _0000001_0000008.dat.
        std::snprintf(name, sizeof(name), "_%07d_%07d.dat", o + 1, 8);
        std::ofstream f(prefix + name, std::ios::binary);
        put(f, int32_t(o));
        put(f, int32_t(o));
        for (int32_t i = 0; i < 8; ++i)
            put(f, i);
        const float x0 = float(o & 1), y0 = float((o >> 1) & 1), z0 = float((o >> 2) & 1);
        // The face at z0 + 1 comes first, then the one at z0, both going round in the same
        // direction. The node numbers 0 to 7 written above refer to this order, and so do the
        // values below.
        const float corners[8][3] = {{x0, y0, z0 + 1},     {x0 + 1, y0, z0 + 1},
                                     {x0 + 1, y0 + 1, z0 + 1}, {x0, y0 + 1, z0 + 1},
                                     {x0, y0, z0},         {x0 + 1, y0, z0},
                                     {x0 + 1, y0 + 1, z0}, {x0, y0 + 1, z0}};
        for (const auto& c : corners)
            for (float v : c)
                put(f, v);
        // Values depend on position only, so octants agree on the corners they share. For octant 5
        // at step 2, the first corner (1, 0, 2) gets 20 + 3 = 23.
        for (int t = 1; t <= 2; ++t)
            for (const auto& c : corners)
                put(f, float(10 * t) + c[0] + c[1] + c[2]);
    }
    return prefix;
}

long residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

void RepeatedRequests(benchmark::State& state)
{
    const std::string prefix = writeOctants(scratch().dir);
    randomReady();
    Argument& record = argument();
    FilterInfo index;
    index.LoadPFI(prefix + ".pfi");
    TransferFunctionSynthesizerCreator creator;
    creator.setFilterInfo(index);
    orvi::Camera camera(true);
    JobDispatcher dispatcher;
    ServerObjects objects{record, index, creator, camera, dispatcher};
    LocalWorkerLink link;
    Loopback loopback;
    vexo::ParticleTransferClientMessage request;
    orvi::Camera requestCamera(true);
    request.camera = &requestCamera;
    request.dataSetPrefix = prefix;
    request.repeatLevel = 2;
    request.shuffleMethod = 's';
    request.samplingMethod = 'u';
    request.nodeType = 'a';
    // About 40,000 particles a request.
    request.particleLimit = 2000000;
    request.particleDensity = 0.1f;
    request.step = 1;
    // One table transfer function over the data range, as the tests open with.
    NamedTransferFunction t1;
    t1.m_type = NamedTransferFunction::kTables;
    t1.m_name = "t1";
    t1.m_color_variable = "_t1_var_c";
    t1.m_opacity_variable = "_t1_var_o";
    t1.create(256);
    // The range 10 to 26 spans both steps of the octant data, though only step 1 is requested.
    t1.setRange(10.0f, 26.0f);
    t1.m_color_min = t1.m_opacity_min = 10.0f;
    t1.m_color_max = t1.m_opacity_max = 26.0f;
    request.transferFunctions = {t1};
    // The left-hand names must match the color and opacity variables set on t1 above.
    request.volumeEquations = {{"_t1_var_c", "q1"}, {"_t1_var_o", "q1"}};
    request.synthesis = "t1";
    vexo::ParticleTransferServerMessage reply;

    for (auto _ : state) {
        long after20 = 0;
        double firstReply = 0.0;
        uint64_t particles = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 1; i <= 200; ++i) {
            // A new sink per request frees the captured text each time, so it does not pile up and
            // distort the resident memory being measured.
            QuietOutput quiet;
            SocketReplies sender(loopback.server);
            // This sender is new for each request while the connection is not, so its total starts
            // from the bytes already received. That is exact because the previous request waited
            // for its last byte.
            sender.bytes = loopback.received.load();
            const auto begin = std::chrono::steady_clock::now();
            RunParticleRequest(objects, link, request, reply, sender, true);
            if (i == 1)
                firstReply = std::chrono::duration<double>(sender.firstParticles - begin).count();
            particles += sender.particles;
            loopback.waitFor(sender.bytes);
            // The first 20 requests serve as warm-up; the growth reported is what the following
            // 180 add.
            if (i == 20)
                after20 = residentKiB();
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const long after200 = residentKiB();
        state.counters["rss_after_20_KiB"] = double(after20);
        state.counters["rss_after_200_KiB"] = double(after200);
        state.counters["rss_growth_KiB"] = double(after200 - after20);
        state.counters["first_reply_ms"] = firstReply * 1000.0;
        state.counters["particles_per_s"] = double(particles) / seconds;
    }
    std::error_code ignored;
    // The error_code overload does not throw, so a missing profile file is no failure.
    std::filesystem::remove(scratch().dir + "/profile.csv", ignored);
}

// Wall time is used because part of the work is done by the reader thread, which the main thread's
// CPU time leaves out.
BENCHMARK(SendPath)->Arg('n')->Arg('o')->Arg('r')->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RawLoopback)->Unit(benchmark::kMillisecond)->UseRealTime();
// One iteration is already 200 requests, and the counters are assigned rather than summed, so they
// describe a single pass.
BENCHMARK(RepeatedRequests)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
