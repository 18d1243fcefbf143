// The pieces of the server loop that need no viewer: the histogram sums, the
// reply-size limit, the request corrections, the per-job generation's
// failure paths and the directory test.
#include "lib/core/Camera.h"
#include "lib/object/PointObject.h"
#include "server/Argument.h"
#include "server/FilterInfo.h"
#include "server/HistogramSum.h"
#include "server/JobDispatcher.h"
#include "server/LocalWorkerLink.h"
#include "server/ParticleTransferClientMessage.h"
#include "server/ParticleTransferServerMessage.h"
#include "server/PointObjectCreator.h"
#include "server/RequestChecks.h"
#include "server/RequestSettings.h"
#include "server/ServerRole.h"
#include "server/ServerSignal.h"
#include "server/TransferFunctionSynthesizerCreator.h"
#include "server/synthesis/VariableRange.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// A point object whose tables have the given bin counts, bin b of table t
// holding 1000 t + b.
class TabledObject : public orvi::PointObject {
public:
    // The opacity tables hold one more per bin than the colour tables, so that mixing up the two
    // shows: bin 3 of table 2 is 2003 in colour and 2004 in opacity.
    explicit TabledObject(const std::vector<unsigned long>& bins)
    {
        m_colorHistogram.allocate(bins.size());
        m_opacityHistogram.allocate(bins.size());
        for (size_t t = 0; t < bins.size(); ++t) {
            for (auto* tables : {&m_colorHistogram, &m_opacityHistogram}) {
                orvi::FrequencyTable& table = (*tables)[t];
                table.setNBins(bins[t]);
                table.allocate();
                // The table hands out its bins for reading only, so the cast is needed to write
                // the counts straight into its storage.
                unsigned long* counts = const_cast<unsigned long*>(table.bin().pointer());
                for (unsigned long b = 0; b < bins[t]; ++b)
                    counts[b] = 1000 * t + b + (tables == &m_opacityHistogram ? 1 : 0);
            }
        }
    }
};

// The name and argv are static so that they outlive the returned Argument, whatever pointers into
// them it may keep. argv ends with a null pointer that argc does not count, as for main.
Argument makeArgument()
{
    static char name[] = "dravo_server";
    static char* argv[] = {name, nullptr};
    return Argument(1, argv);
}

TEST(HistogramSum, AddsOnlyTablesOf256Bins)
{
    // Table 1 has 300 bins and table 3 has 10: neither spills into another
    // table's bins; the sixth table is beyond the five the reply carries.
    const TabledObject object({256, 300, 256, 10, 256, 256});
    // Colour starts at 5 to show that counts are added to what is there, not stored over it.
    std::vector<uint64_t> color(HistogramValues, 5), opacity(HistogramValues, 0);
    AddPointHistograms(object, color.data(), opacity.data());
    for (size_t t = 0; t < HistogramTables; ++t) {
        // Tables 1 and 3 must leave their bins at the starting value. The 300 bins of table 1, if
        // added from offset 256 on, would reach 44 bins into table 2.
        const bool added = t != 1 && t != 3;
        for (size_t b = 0; b < HistogramBins; ++b) {
            const uint64_t bin = added ? 1000 * t + b : 0;
            ASSERT_EQ(color[256 * t + b], 5 + bin) << "table " << t << " bin " << b;
            ASSERT_EQ(opacity[256 * t + b], added ? bin + 1 : 0) << "table " << t;
        }
    }
    // An object without tables adds nothing.
    AddPointHistograms(orvi::PointObject(), color.data(), opacity.data());
    EXPECT_EQ(color[0], 5u);
}

TEST(ReplyLimit, ThinsJobsThatDoNotFitOneReply)
{
    const uint64_t limit = MaxParticlesPerReply(130);
    // A particle takes 27 bytes: three float coordinates, three colour bytes and three float
    // normal components. With 130 taken off the largest int32, 2147483517 / 27 gives 79536426
    // particles.
    EXPECT_EQ(limit, (2147483647u - 130) / 27);
    // Here the bytes taken off already exceed the int32 maximum; the answer must be 0, not the
    // huge number an unsigned subtraction would wrap to.
    EXPECT_EQ(MaxParticlesPerReply(uint64_t(1) << 31), 0u);
    struct Case { uint64_t particles, limit, stride; };
    const Case cases[] = {{0, 10, 1},  {10, 10, 1}, {11, 10, 2},  {20, 10, 2},
                          {21, 10, 3}, {100, 7, 15}, {limit + 1, limit, 2}};
    for (const Case& c : cases) {
        const uint64_t k = ThinningStride(c.particles, c.limit);
        EXPECT_EQ(k, c.stride) << c.particles << " in " << c.limit;
        // Keeping one particle in k leaves the quotient rounded up. For 100 particles and a limit
        // of 7, k = 15 leaves 7, while 14 would leave 8.
        EXPECT_LE((c.particles + k - 1) / k, c.limit);
        // A stride of 1 has no smaller one to compare with, and k - 1 would divide by zero.
        if (k > 1) {
            EXPECT_GT((c.particles + k - 2) / (k - 1), c.limit) << "not the smallest stride";
        }
    }
}

// Each case after the first varies a single setting around otherwise acceptable values. Bad values
// are replaced or clamped and the request is not refused: a repeat level below 1 becomes 1, the
// sampling letters x and NUL become u, and the density is held between 0 and 100, with NaN giving
// 0.
TEST(RequestChecks, CorrectsFullRequests)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const size_t side = static_cast<size_t>(Argument::MaxWindowSide);
    struct Case {
        const char* name;
        int32_t repeat;
        char sampling, node;
        float density;
        size_t width;
        int32_t repeatOut;
        char samplingOut;
        float densityOut;
        size_t widthOut;
    };
    const Case cases[] = {
        {"sound", 4, 'm', 'a', 2.5f, 800, 4, 'm', 2.5f, 800},
        {"repeat 0", 0, 'r', 's', 1, 512, 1, 'r', 1, 512},
        {"repeat -7", -7, 'u', 'a', 1, 512, 1, 'u', 1, 512},
        {"sampling x", 1, 'x', 'a', 1, 512, 1, 'u', 1, 512},
        {"sampling NUL", 1, '\0', 'a', 1, 512, 1, 'u', 1, 512},
        {"node q only warned", 1, 'u', 'q', 1, 512, 1, 'u', 1, 512},
        {"density NaN", 1, 'u', 'a', nan, 512, 1, 'u', 0, 512},
        {"density -1", 1, 'u', 'a', -1, 512, 1, 'u', 0, 512},
        {"density 100", 1, 'u', 'a', 100, 512, 1, 'u', 100, 512},
        {"density 1e30", 1, 'u', 'a', 1e30f, 512, 1, 'u', 100, 512},
        // A viewer's window is bounded as the batch window is: the
        // particles of a step grow with the square of its width.
        {"window at the bound", 1, 'u', 'a', 1, side, 1, 'u', 1, side},
        {"window above the bound", 1, 'u', 'a', 1, side + 1, 1, 'u', 1, side},
        {"window 16384", 1, 'u', 'a', 1, 16384, 1, 'u', 1, side},
        {"window 2^40", 1, 'u', 'a', 1, size_t(1) << 40, 1, 'u', 1, side},
    };
    for (const Case& c : cases) {
        orvi::Camera camera(true);
        camera.setWindowSize(c.width, 300);
        vexo::ParticleTransferClientMessage request;
        // The request only points to the camera, so the corrected window size is read from this
        // local object afterwards.
        request.camera = &camera;
        request.repeatLevel = c.repeat;
        request.samplingMethod = c.sampling;
        request.nodeType = c.node;
        request.particleDensity = c.density;
        CorrectFullRequest(request);
        EXPECT_EQ(request.repeatLevel, c.repeatOut) << c.name;
        EXPECT_EQ(request.samplingMethod, c.samplingOut) << c.name;
        EXPECT_EQ(request.particleDensity, c.densityOut) << c.name;
        EXPECT_EQ(camera.windowWidth(), c.widthOut) << c.name;
        EXPECT_EQ(camera.windowHeight(), 300u) << c.name;
        EXPECT_EQ(request.nodeType, c.node) << c.name;
    }
    // The height is bounded alike, and alone.
    orvi::Camera tall(true);
    tall.setWindowSize(300, 16384);
    vexo::ParticleTransferClientMessage request;
    request.camera = &tall;
    request.repeatLevel = 1;
    request.samplingMethod = 'u';
    request.nodeType = 'a';
    request.particleDensity = 1.0f;
    CorrectFullRequest(request);
    EXPECT_EQ(tall.windowWidth(), 300u);
    EXPECT_EQ(tall.windowHeight(), side);
}

// With parameter 0 the letters r, s, o and n stand and z falls back to s. With 1, n falls back to
// s as well, while o stays. For the other parameters tried, 2 and -4, the letter is left alone,
// even z.
TEST(RequestChecks, ShuffleMethodByTransferParameter)
{
    struct Case { char method; int32_t trans; char out; };
    const Case cases[] = {{'r', 0, 'r'}, {'s', 0, 's'}, {'o', 0, 'o'}, {'n', 0, 'n'},
                          {'z', 0, 's'}, {'n', 1, 's'}, {'o', 1, 'o'}, {'\0', 1, 's'},
                          {'z', 2, 'z'}, {'n', -4, 'n'}};
    for (const Case& c : cases) {
        vexo::ParticleTransferClientMessage request;
        request.shuffleMethod = c.method;
        request.transParam = c.trans;
        CorrectShuffleMethod(request);
        EXPECT_EQ(request.shuffleMethod, c.out) << int(c.method) << " with " << c.trans;
    }
}

TEST(PointObjectCreator, FailedJobsGiveEmptyPointObjects)
{
    const Argument argument = makeArgument();
    RequestSettings settings(argument, argument.samplingMethod);
    FilterInfo index;
    orvi::Camera camera(true);
    PointObjectCreator creator;
    // The creator holds a pointer to the index, so the changes made to index further down reach it
    // without setting it again.
    creator.m_info = &index;

    orvi::PointObject* missing = creator.run(settings, camera, "no/such/document.orviml");
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->nvertices(), 0u);

    EXPECT_EQ(creator.run(settings, camera, "")->nvertices(), 0u);

    // A data set that does not exist fails its import.
    index.fileType = 1;
    settings.dataSetPrefix = "no/such/prefix";
    EXPECT_EQ(creator.run(settings, camera, 0, 3, 0)->nvertices(), 0u);

    // A job of another file type reads its sub-volume's document.
    index.fileType = 0;
    index.numberOfSubvolumes = 2;
    // Sub-volume 1 of the job counts from 0 but the name counts from 1, so it reads 0000002; the
    // last group is the number of sub-volumes.
    const std::string document = "no/such/prefix_00003_0000002_0000002.orviml";
    testing::internal::CaptureStdout();
    EXPECT_EQ(creator.runJob(settings, camera, 3, 1)->nvertices(), 0u);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Error. read failed:" + document + "\n"), std::string::npos) << out;
    EXPECT_TRUE(creator.m_generator.importFailed());
    EXPECT_EQ(creator.m_generator.failedFile(), document);
}

// An opening request of `functions` minimal transfer functions (type 9: names
// and ranges only) and `equations` empty volume equations.
std::string openingWith(uint64_t functions, uint64_t equations)
{
    std::string out("QOMX /1.0\0\0", 11);
    // Appends the value's bytes as they lie in memory, so the argument's type fixes the width;
    // hence the explicit int32_t and uint64_t in the calls.
    auto put = [&out](const auto& value) {
        out.append(reinterpret_cast<const char*>(&value), sizeof(value));
    };
    // Puts the count before the text and includes the NUL in it: t is written with count 2.
    auto text = [&](const std::string& value) {
        put(uint64_t(value.size() + 1));
        out += value;
        out += '\0';
    };
    // Holds the place of the message size, which is filled in at the end once it is known.
    put(int32_t(0));
    put(int32_t(-3));
    put(uint64_t(2));
    // Three bytes follow a count of 2: this count leaves out the NUL, unlike those written by
    // text.
    out += std::string("/d", 3);
    put(functions);
    for (uint64_t i = 0; i < functions; ++i) {
        text("t");
        text("");
        put(0.0f);
        put(1.0f);
        text("");
        put(0.0f);
        put(1.0f);
        put(int32_t(9));
    }
    put(equations);
    for (uint64_t i = 0; i < equations; ++i) {
        text("e");
        text("q1");
    }
    text("t");
    const int32_t size = static_cast<int32_t>(out.size());
    // Offset 11 lies just behind the opening 11 bytes, where the zero was put. The size covers the
    // whole message, those bytes included.
    std::memcpy(&out[11], &size, 4);
    return out;
}

TEST(ParticleTransferClientMessage, RefusesMoreThan1024EntriesBeforeBuildingThem)
{
    struct Case { uint64_t functions, equations; bool accepted; };
    // 1024 of both kinds at once are still accepted, so the cap applies to each list by itself;
    // one more in either is refused.
    const Case cases[] = {{1024, 1024, true}, {1025, 0, false}, {0, 1025, false},
                          {uint64_t(1) << 40, 0, false}};
    for (const Case& c : cases) {
        // The huge count is refused by the cap, not by running out of bytes.
        const std::string bytes =
            openingWith(c.functions > 2000 ? 0 : c.functions, c.equations);
        std::string message = bytes;
        // The count of functions lies behind the 11 opening bytes, two integers of 4, a count of 8
        // and three bytes of text, at offset 30. It is overwritten in a message built with no
        // functions, since 2^40 of them could not be built.
        if (c.functions > 2000)
            std::memcpy(&message[11 + 4 + 4 + 8 + 3], &c.functions, 8);
        vexo::ParticleTransferClientMessage request;
        const uint64_t read = request.unpack(message.data(), message.size());
        EXPECT_EQ(read != 0, c.accepted) << c.functions << " and " << c.equations;
        EXPECT_EQ(request.transferFunctions.size(), c.accepted ? c.functions : 0u);
        EXPECT_EQ(request.volumeEquations.size(), c.accepted ? c.equations : 0u);
    }
}

// Jobs of `particles` particles each, `jobs` of them per request.
class CountedJobs : public WorkerLink {
public:
    CountedJobs(int jobs, size_t particles) : m_jobs(jobs), m_particles(particles) {}
    void broadcastRequest(vexo::ParticleTransferClientMessage&) override {}
    void broadcastEnd() override {}
    void beginParticles(ServerObjects&, vexo::ParticleTransferClientMessage&,
                        RequestSettings&) override
    {
        // Refilled for each request, so nextJob hands out jobs only after beginParticles; until
        // then m_left is 0.
        m_left = m_jobs;
    }
    size_t subpixelLevel(ServerObjects&, const RequestSettings&) override { return 3; }
    bool nextJob(ServerObjects&, vexo::ParticleTransferClientMessage&, const RequestSettings&,
                 orvi::PointObject& job, VariableRange&, uint64_t* color, uint64_t*) override
    {
        if (m_left == 0)
            return false;
        --m_left;
        ++taken;
        job.setCoords(orvi::ValueArray<float>(std::vector<float>(3 * m_particles, 0.5f)));
        job.setColors(orvi::ValueArray<unsigned char>(std::vector<unsigned char>(3 * m_particles, 9)));
        job.setNormals(orvi::ValueArray<float>(std::vector<float>(3 * m_particles, 1.0f)));
        // Adds one per job, so three jobs give the 3 expected in the first colour bin of the final
        // reply.
        color[0] += 1;
        return true;
    }
    void endParticles(ServerObjects&, uint64_t*, uint64_t*) override { ended = true; }
    int taken = 0;
    bool ended = false;

private:
    int m_jobs;
    size_t m_particles;
    int m_left = 0;
};

// Records what would go out; fails every send from the `failFrom`-th on.
class RecordedReplies : public ReplySender {
public:
    explicit RecordedReplies(int failFrom) : m_failFrom(failFrom) {}
    bool send(vexo::ParticleTransferServerMessage& reply) override
    {
        // Counted before the comparison below, so m_failFrom is an attempt number starting at 1:
        // with 2, the first send succeeds and the second fails.
        ++attempts;
        // The -1 marks the histogram reply, which keeps its place in the order visible and cannot
        // be mistaken for a reply of 0 particles.
        particles.push_back(reply.histogramFlag == 1 ? -1 : reply.numberOfParticles);
        // Copied now, because the tables are released once the final reply is out.
        if (reply.histogramFlag == 1)
            firstColorBin = reply.colorHistograms[0][0];
        return attempts < m_failFrom;
    }
    int attempts = 0;
    std::vector<int32_t> particles;
    uint64_t firstColorBin = 0;

private:
    int m_failFrom;
};

TEST(ParticleRequest, RunsToItsEndWithoutSendingAfterAFailedSend)
{
    Argument argument = makeArgument();
    FilterInfo index;
    index.numberOfSubvolumes = 3;
    index.subvolumeMinCoords.assign(3, orvi::Vector3<float>(0, 0, 0));
    index.subvolumeMaxCoords.assign(3, orvi::Vector3<float>(1, 1, 1));
    TransferFunctionSynthesizerCreator creator;
    orvi::Camera camera(true);
    JobDispatcher dispatcher;
    ServerObjects objects{argument, index, creator, camera, dispatcher};
    vexo::ParticleTransferClientMessage request;
    request.repeatLevel = 1;
    request.shuffleMethod = 'n';
    vexo::ParticleTransferServerMessage reply;

    struct Case { const char* name; int failFrom; std::vector<int32_t> sent; bool result; };
    // A good run sends a reply of 0 particles, one of 4 for each of the three jobs, and the
    // histograms last. After a failed send nothing more goes out, not even the histograms; the
    // failed attempt itself is still recorded.
    const Case cases[] = {
        {"every send succeeds", 100, {0, 4, 4, 4, -1}, true},
        {"the second send fails", 2, {0, 4}, false},
        {"the first send fails", 1, {0}, false},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh link, since beginParticles resets neither taken nor ended.
        CountedJobs link(3, 4);
        RecordedReplies sender(c.failFrom);
        EXPECT_EQ(RunParticleRequest(objects, link, request, reply, sender, true), c.result)
            << c.name;
        EXPECT_EQ(sender.particles, c.sent) << c.name;
        EXPECT_EQ(link.taken, 3) << c.name << ": every job still generated";
        EXPECT_TRUE(link.ended) << c.name;
    }
    CountedJobs link(3, 4);
    RecordedReplies sender(100);
    RunParticleRequest(objects, link, request, reply, sender, true);
    EXPECT_EQ(sender.firstColorBin, 3u);
    EXPECT_EQ(reply.subpixelLevel, 3);
    EXPECT_EQ(reply.numberOfHistograms, 0) << "tables released after the final reply";
}

TEST(LocalWorkerLink, SubvolumeDocumentNames)
{
    // The step is padded to 5 digits, the sub-volume and the count to 7. Sub-volume 6 is written
    // as 7, since the names count from 1.
    EXPECT_EQ(SubvolumeDocumentName("p", 12, 6, 64), "p_00012_0000007_0000064.orviml");
    EXPECT_EQ(SubvolumeDocumentName("/d/c", 3, 0, 8), "/d/c_00003_0000001_0000008.orviml");
}

TEST(ServerSignal, DirectoryTest)
{
    const testsupport::ScratchDir dir("isdirectory_");
    ASSERT_FALSE(dir.path().empty());
    const std::string file = dir.file("file");
    std::FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_FALSE(isDirectory(""));
    EXPECT_FALSE(isDirectory(dir.file("no_such_entry")));
    EXPECT_FALSE(isDirectory(file));
    // A device exists but is no directory, so existence alone must not be enough.
    EXPECT_FALSE(isDirectory("/dev/null"));
    EXPECT_TRUE(isDirectory(dir.path()));
}

} // namespace
