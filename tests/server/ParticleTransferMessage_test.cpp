/*
 * Checks the viewer protocol's requests and replies byte for byte against golden hex dumps, and
 * checks that malformed input is refused with a report on stderr. Fill helpers build a message in
 * memory, the packed helpers serialize it into a buffer with guard bytes behind it, and the tests
 * compare that with a dump, then decode the dump and look at the fields. Refusal tests patch
 * single fields of a valid dump at fixed offsets and check that the target message keeps its
 * earlier state. A reply is unpacked in two steps whose order matters: the particle step needs the
 * size and count stored by the message step.
 */
#include "server/ParticleTransferClientMessage.h"
#include "server/ParticleTransferServerMessage.h"
#include "server/ParticleTransferUtils.h"
#include "server/Serializer.h"

#include "lib/core/Camera.h"
#include "tests/server/CameraFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using vexo::ParticleTransferClientMessage;
using vexo::ParticleTransferServerMessage;

// Takes two digits per step, so "514f" gives the bytes 0x51 and 0x4f. A lone last digit is dropped
// because the loop needs a full pair. The result may hold zero bytes, so use its size() and never
// treat it as a C string.
std::string bytes(const char* hex)
{
    std::string out;
    for (const char* p = hex; p[0] && p[1]; p += 2)
        out.push_back(static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16)));
    return out;
}

// Builds the little-endian form by shifting, so the result does not depend on the host's byte
// order: u64(2) is 02 followed by seven zero bytes. The cast to char keeps just the low eight bits
// of each shifted value.
std::string u64(uint64_t v)
{
    std::string out;
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>(v >> (8 * i)));
    return out;
}

// Overwrites four bytes that must already exist, since indexing does not grow the string. The
// value goes through uint32_t so that a negative number shifts in zeros: 300 is 0x12c and becomes
// 2c 01 00 00, and -1 becomes four ff bytes.
void putI32(std::string& data, size_t offset, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        data[offset + i] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
}

// Golden messages from tests/server/gen_message_bytes.py.
const char* const disconnectRequest = "514f4d58202f312e30000013000000ffffffff";
// The two header bytes behind the version text are 78 79 here, "xy", where the other requests have
// zeros. This pins that the whole 11-byte header travels, not just the nine characters of "QOMX
// /1.0".
const char* const endRequest = "514f4d58202f312e30787913000000feffffff";
// The size field at offset 11 reads 0x1f = 31: 11 header bytes, 4 for the size and 4 for initParam
// make 19, then timeParam, step and transParam add 4 each. With transParam 0 no level index
// follows.
const char* const timeStepRequest =
    "514f4d58202f312e3000001f00000000000000020000000700000000000000";
// Size 0x2b = 43: the 19 leading bytes, timeParam, then beginTime, endTime and memorySize, then
// transParam and, because that is 1, the level index. A range carries no step.
const char* const timeRangeRequest =
    "514f4d58202f312e3000002b00000000000000010000000300000009000000000200000100000002"
    "000000";
const char* const unknownTimeRequest =
    "514f4d58202f312e3000001b000000050000000300000000000000";
// String counts come in two forms. The path count is 7 for "/d/case" and leaves out the zero byte
// behind it, while the count of the name "t1" is 3 and includes its zero byte. In the table of t2
// the upper bound, 1.0, comes before the lower bound, -1.0, and the colours come before the
// opacities.
const char* const openRequest =
    "514f4d58202f312e30000079010000fdffffff07000000000000002f642f63617365000300000000"
    "00000003000000000000007431000300000000000000713100000000000000803f03000000000000"
    "00713200000080bf0000004000000000800000000200000000000000780006000000000000003235"
    "352d7800020000000000000030000600000000000000782f3235350003000000000000007432000a"
    "000000000000005f74325f7661725f6300000080bf0000803f0a000000000000005f74325f766172"
    "5f6f0000000000000080400100000002000000000000000000803f000080bf0a141e28323c000080"
    "3e0000403f0300000000000000743300010000000000000000000000000000000001000000000000"
    "000000000000000000000900000002000000000000000a000000000000005f74315f7661725f6300"
    "03000000000000007131000a000000000000005f74325f7661725f6f00060000000000000071312a"
    "713200060000000000000074312a743200";
// Size 0x114 = 276: 19 leading bytes, 55 of rendering parameters, 17 for the path, 144 for the
// camera, 8 for each of the two empty list counts, 9 for the empty synthesis and 16 for the time
// and level fields. The camera therefore covers offsets 91 to 234.
const char* const fullRequest =
    "514f4d58202f312e30000014010000010000006d03000000040000007302000000630000006f0200"
    "00000000803f0000004000004040000080400000a0400000c04040420f000000c03f080000000000"
    "000072756e2f64617461000000003f000080be0000c03f000000400000404000008040000080bf00"
    "00003e0000e040000020410000a0c10000f4410000c03f000000400000403f070000000000803f00"
    "00004000004040000000000000803f0000003f000080bf000000c0000040c00000f0410080bb4400"
    "00003f0000c0400000c0c0000080c000008040010000000100000038040000000000000000000000"
    "000000000000000000000001000000000000000002000000050000000100000001000000";
// The size field says 0x82 = 130 although the dump is 184 bytes long. It covers the message part
// only; the 54 bytes of positions, normals and colours for two particles follow it uncounted.
const char* const particleReply =
    "514f4d58202f312e3020313030204f4b0d0a82000000040000000200000003000000010000000200"
    "000008000000010000000a0000000a000000000080bf000000c0000040c00000803f000000400000"
    "4040000000bf00000841e8030000f401000004000000010000000200000000000000000000000000"
    "000000000000000000000000803f0000004000004040000080400000a0400000c040000000000000"
    "00000000803f000000000000803f00000000ff00000080ff";
// Here the size field, 0x100 = 256, covers the whole dump, as the histograms belong to the message
// part and no particle arrays follow. The name "t1_var_c" appears twice, once with its minimum and
// once with its maximum.
const char* const histogramReply =
    "514f4d58202f312e3020313030204f4b0d0a00010000040000000200000003000000010000000000"
    "000008000000010000000a0000000a000000000080bf000000c0000040c00000803f000000400000"
    "4040000000bf00000841e8030000f401000004000000010000000200000001000000000000000900"
    "00000000000074315f7661725f6300000080bf0100000000000000090000000000000074315f7661"
    "725f6300000000400100000002000000020000000000000005000000000000000600000000000000"
    "03000000000000000100000000000000020000000000000003000000000000000000000000000000"
    "0100000000000000ffffffffffffffff";

// Copies the text without its terminating zero, so the bytes behind it keep their value, zero in a
// fresh message. The text must not exceed the 11 bytes of the header; "QOMX /1.0xy" fills it
// exactly.
void setHeader(ParticleTransferClientMessage& m, const char* text = "QOMX /1.0")
{
    std::memcpy(m.header, text, std::strlen(text));
}

// Sets only what every transfer-function entry carries on the wire. Resolution, expressions and
// maps keep what the constructor gave them, so a caller that wants type 0 (expressions) or type 1
// (a table) has to fill in the matching part afterwards.
NamedTransferFunction named(const char* name, const char* colorVariable, float colorMin,
                            float colorMax, const char* opacityVariable, float opacityMin,
                            float opacityMax, int type)
{
    NamedTransferFunction f;
    f.m_name = name;
    f.m_color_variable = colorVariable;
    f.m_color_min = colorMin;
    f.m_color_max = colorMax;
    f.m_opacity_variable = opacityVariable;
    f.m_opacity_min = opacityMin;
    f.m_opacity_max = opacityMax;
    f.m_type = type;
    return f;
}

// The contents of the "open" golden request.
void fillOpen(ParticleTransferClientMessage& m)
{
    setHeader(m);
    m.initParam = -3;
    m.dataSetPrefix = "/d/case";
    NamedTransferFunction t1 = named("t1", "q1", 0.0f, 1.0f, "q2", -1.0f, 2.0f, 0);
    t1.m_resolution = 128;
    t1.m_red_expression = "x";
    t1.m_green_expression = "255-x";
    t1.m_blue_expression = "0";
    t1.m_alpha_expression = "x/255";
    NamedTransferFunction t2 = named("t2", "_t2_var_c", -1.0f, 1.0f, "_t2_var_o", 0.0f, 4.0f, 1);
    const unsigned char colors[6] = {10, 20, 30, 40, 50, 60};
    const float opacities[2] = {0.25f, 0.75f};
    // The cast assigns to the base part alone, which replaces the maps and leaves the name, the
    // variables and the type set above in place. Six colour bytes and two opacities describe the
    // same two entries, three colour bytes to each.
    static_cast<orvi::TransferFunction&>(t2) = orvi::TransferFunction(
        orvi::ColorMap(orvi::ValueArray<unsigned char>(colors, 6), -1.0f, 1.0f),
        orvi::OpacityMap(orvi::ValueArray<float>(opacities, 2), -1.0f, 1.0f));
    // The three entries cover the three wire forms: t1 has expressions, t2 has a table, and t3,
    // with type 9, ends right after its type field.
    m.transferFunctions = {t1, t2, named("t3", "", 0.0f, 0.0f, "", 0.0f, 0.0f, 9)};
    m.volumeEquations = {{"_t1_var_c", "q1"}, {"_t2_var_o", "q1*q2"}};
    m.synthesis = "t1*t2";
}

// The contents of the "full" golden request; the camera is the caller's.
void fillFull(ParticleTransferClientMessage& m)
{
    setHeader(m);
    m.initParam = 1;
    m.samplingMethod = 'm';
    m.subpixelLevel = 3;
    m.repeatLevel = 4;
    m.nodeType = 's';
    m.component = 2;
    // An arbitrary non-zero value, so that dropping the reserved field or swapping it with a
    // neighbour shows up in the bytes.
    m.reserved = 99;
    m.shuffleMethod = 'o';
    m.cropType = 2;
    // Gives 1.0 to 6.0, all different, so that a wrong order of the crop values cannot go
    // unnoticed.
    for (int i = 0; i < 6; ++i)
        m.cropParams[i] = static_cast<float>(i + 1);
    m.particleLimit = 1000000;
    m.particleDensity = 1.5f;
    m.dataSetPrefix = "run/data";
    m.synthesis = "";
    m.timeParam = 2;
    m.step = 5;
    m.transParam = 1;
    // Sent only because transParam is 1 above; with transParam 0 the request would be four bytes
    // shorter.
    m.levelIndex = 1;
}

std::string packed(const ParticleTransferClientMessage& m)
{
    // The eight extra bytes act as a guard: pack gets a bare pointer and no length, so a write
    // beyond byteSize() would show up as a changed 0x55. The guard is cut off before the bytes are
    // returned.
    std::string buffer(m.byteSize() + 8, '\x55');
    const uint64_t written = m.pack(buffer.data());
    EXPECT_EQ(written, m.byteSize());
    EXPECT_EQ(buffer.substr(written), std::string(8, '\x55')) << "wrote past byteSize";
    return buffer.substr(0, written);
}

// Runs each request kind in both directions. The second half compares packed bytes instead of
// fields, so it covers whatever a kind puts on the wire without listing it here; single field
// values are checked in UnpackFillsTheFieldsOfItsKind.
TEST(ParticleTransferClientMessage, PackAndUnpackMatchGolden)
{
    struct Case {
        const char* name;
        const char* hex;
        std::function<void(ParticleTransferClientMessage&)> fill;
    };
    const Case cases[] = {
        {"disconnect", disconnectRequest,
         [](ParticleTransferClientMessage& m) {
             setHeader(m);
             m.initParam = -1;
         }},
        {"end", endRequest,
         [](ParticleTransferClientMessage& m) {
             setHeader(m, "QOMX /1.0xy");
             m.initParam = -2;
             m.timeParam = 2; // not carried by this kind
         }},
        {"time step", timeStepRequest,
         [](ParticleTransferClientMessage& m) {
             setHeader(m);
             m.timeParam = 2;
             m.step = 7;
         }},
        {"time range and level", timeRangeRequest,
         [](ParticleTransferClientMessage& m) {
             setHeader(m);
             m.timeParam = 1;
             m.beginTime = 3;
             m.endTime = 9;
             m.memorySize = 512;
             m.transParam = 1;
             m.levelIndex = 2;
         }},
        {"unknown time parameter", unknownTimeRequest,
         [](ParticleTransferClientMessage& m) {
             // Neither 1, 0 nor one of the negative kinds, yet the dump holds just the time
             // fields: an unlisted value is packed like a time-only request.
             setHeader(m);
             m.initParam = 5;
             // A value other than 1 or 2 here adds no block of its own, so the size is 19 + 4 + 4
             // = 27, with transParam directly behind timeParam.
             m.timeParam = 3;
         }},
        {"open", openRequest, fillOpen},
        {"full", fullRequest, fillFull},
    };
    for (const Case& c : cases) {
        const std::string golden = bytes(c.hex);
        // Both messages only point to their cameras, so the cameras are declared first and outlive
        // them. The other kinds ignore the pointer; the full request reads from it when packing
        // and writes through it when unpacking.
        orvi::Camera camera(true);
        servertest::setEveryField(camera);
        ParticleTransferClientMessage m;
        m.camera = &camera;
        c.fill(m);
        // Has to be set before packing, because pack writes the stored size field as it stands and
        // does not derive it from byteSize().
        m.messageSize = static_cast<int32_t>(golden.size());
        EXPECT_EQ(m.byteSize(), golden.size()) << c.name;
        EXPECT_EQ(packed(m), golden) << c.name;

        // Unpacked into a fresh message, the request packs to the same bytes.
        orvi::Camera received(true);
        ParticleTransferClientMessage back;
        back.camera = &received;
        EXPECT_EQ(back.unpack(golden.data(), golden.size()), golden.size()) << c.name;
        EXPECT_EQ(packed(back), golden) << c.name;
    }
}

// Derives byteSize() by hand from the layout. An empty string takes 9 bytes, an 8-byte count and a
// zero byte, and an empty list takes just its 8-byte count.
TEST(ParticleTransferClientMessage, SizesFollowTheLayout)
{
    ParticleTransferClientMessage m;
    m.initParam = -3;
    EXPECT_EQ(m.byteSize(), 19u + 9 + 8 + 8 + 9) << "empty path, lists and synthesis";
    // The base of 53 is the sum from the line above. The entry adds 11 for "t1", 9 for each empty
    // variable name and 20 for four floats and the type.
    m.transferFunctions.push_back(named("t1", "", 0, 0, "", 0, 0, 4));
    EXPECT_EQ(m.byteSize(), 53u + 11 + 9 + 9 + 20) << "a type neither 0 nor 1";
    // The same entry as a table: 49 is 11 + 9 + 9 + 20, and the table adds 8 for its resolution, 8
    // for its two bounds and 7 bytes per entry, three of colour and four of opacity. For the
    // default 256 entries this makes 16 + 1792 = 1808.
    m.transferFunctions[0].m_type = 1;
    EXPECT_EQ(m.byteSize(), 53u + 49 + 1808) << "a table of 256 entries";
}

// A full request without an attached camera is sized without a word and
// packed with a default camera, which is reported.
TEST(ParticleTransferClientMessage, FullRequestWithoutACameraPacksTheDefault)
{
    ParticleTransferClientMessage m;
    m.initParam = 1;
    // Captured separately from the pack call below, so that a report from byteSize() cannot be
    // mistaken for the one pack is expected to give.
    testing::internal::CaptureStderr();
    EXPECT_EQ(m.byteSize(), 19u + 55 + 9 + 144 + 8 + 8 + 9 + 8 + 4);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    testing::internal::CaptureStderr();
    std::string buffer(m.byteSize(), '\x55');
    EXPECT_EQ(m.pack(buffer.data()), buffer.size());
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_THAT(report, testing::HasSubstr(
                            "Full request packed without a camera; a default camera is sent."));
    // The expected camera is serialized directly and compared with the bytes at 83, which is 19 +
    // 55 + 9: behind the fixed fields and the empty path.
    std::string camera(144, '\0');
    vexo::Serializer::pack(camera.data(), orvi::Camera(true));
    EXPECT_EQ(buffer.substr(19 + 55 + 9, 144), camera);
}

// One message object takes three requests in a row, so each step also shows what the previous one
// left behind. The order matters: the full request has to overwrite the lists of the opening, and
// the time-only request has to leave the values of the full one.
TEST(ParticleTransferClientMessage, UnpackFillsTheFieldsOfItsKind)
{
    orvi::Camera camera(true);
    ParticleTransferClientMessage m;
    m.camera = &camera;
    const std::string open = bytes(openRequest);
    ASSERT_EQ(m.unpack(open.data(), open.size()), open.size());
    EXPECT_EQ(m.messageSize, 377);
    EXPECT_EQ(m.initParam, -3);
    EXPECT_EQ(m.dataSetPrefix, "/d/case");
    ASSERT_EQ(m.transferFunctions.size(), 3u);
    const NamedTransferFunction& t1 = m.transferFunctions[0];
    EXPECT_EQ(t1.m_name, "t1");
    EXPECT_EQ(t1.m_color_variable, "q1");
    EXPECT_EQ(t1.m_opacity_variable, "q2");
    EXPECT_EQ(t1.m_color_max, 1.0f);
    EXPECT_EQ(t1.m_opacity_min, -1.0f);
    EXPECT_EQ(t1.m_type, 0);
    EXPECT_EQ(t1.m_resolution, 128);
    EXPECT_EQ(t1.m_green_expression, "255-x");
    EXPECT_EQ(t1.m_alpha_expression, "x/255");
    // Two resolutions exist side by side: m_resolution, 128, is the number sent with the
    // expressions, while resolution() belongs to the maps, which an expression entry does not
    // touch.
    EXPECT_EQ(t1.resolution(), 256u) << "an expression entry keeps the default maps";
    const NamedTransferFunction& t2 = m.transferFunctions[1];
    EXPECT_EQ(t2.m_type, 1);
    EXPECT_EQ(t2.m_opacity_max, 4.0f);
    ASSERT_EQ(t2.resolution(), 2u);
    EXPECT_EQ(t2.minValue(), -1.0f);
    EXPECT_EQ(t2.maxValue(), 1.0f);
    EXPECT_EQ(t2.colorMap().table()[5], 60);
    EXPECT_EQ(t2.opacityMap().table()[1], 0.75f);
    EXPECT_EQ(m.transferFunctions[2].m_type, 9);
    ASSERT_EQ(m.volumeEquations.size(), 2u);
    EXPECT_EQ(m.volumeEquations[1].name, "_t2_var_o");
    EXPECT_EQ(m.volumeEquations[1].equation, "q1*q2");
    EXPECT_EQ(m.synthesis, "t1*t2");
    EXPECT_EQ(camera.windowWidth(), 512u) << "an opening carries no camera";

    // A full request replaces both lists, even by empty ones, and fills the camera.
    const std::string full = bytes(fullRequest);
    ASSERT_EQ(m.unpack(full.data(), full.size()), full.size());
    EXPECT_TRUE(m.transferFunctions.empty());
    EXPECT_TRUE(m.volumeEquations.empty());
    EXPECT_EQ(m.synthesis, "");
    EXPECT_EQ(m.samplingMethod, 'm');
    EXPECT_EQ(m.subpixelLevel, 3);
    EXPECT_EQ(m.repeatLevel, 4);
    EXPECT_EQ(m.nodeType, 's');
    EXPECT_EQ(m.component, 2);
    EXPECT_EQ(m.reserved, 99);
    EXPECT_EQ(m.shuffleMethod, 'o');
    EXPECT_EQ(m.cropType, 2);
    EXPECT_EQ(m.cropParams[5], 6.0f);
    EXPECT_EQ(m.particleLimit, 1000000);
    EXPECT_EQ(m.particleDensity, 1.5f);
    EXPECT_EQ(m.dataSetPrefix, "run/data");
    EXPECT_EQ(m.step, 5);
    EXPECT_EQ(m.levelIndex, 1);
    // The width is 2^32 + 1, so a field read or stored in 32 bits would come out as 1.
    EXPECT_EQ(camera.windowWidth(), 4294967297u);
    EXPECT_EQ(camera.fieldOfView(), 30.0f);
    EXPECT_EQ(camera.rotation()[2][1], 0.125f);
    EXPECT_EQ(m.camera, &camera);

    // A time-only request changes its blocks and nothing else.
    const std::string time = bytes(timeRangeRequest);
    // Moves the field of view away from the 30 that the full request set. Without this, a camera
    // written again with the old values would pass unnoticed.
    camera.setFieldOfView(60.0f);
    ASSERT_EQ(m.unpack(time.data(), time.size()), time.size());
    EXPECT_EQ(m.initParam, 0);
    EXPECT_EQ(m.timeParam, 1);
    EXPECT_EQ(m.beginTime, 3);
    EXPECT_EQ(m.endTime, 9);
    EXPECT_EQ(m.memorySize, 512);
    EXPECT_EQ(m.levelIndex, 2);
    // Still the value from the full request: timeParam is 1 now, and a range brings begin, end and
    // memory size but no step.
    EXPECT_EQ(m.step, 5);
    EXPECT_EQ(m.samplingMethod, 'm');
    EXPECT_EQ(m.particleLimit, 1000000);
    EXPECT_EQ(m.dataSetPrefix, "run/data");
    EXPECT_EQ(camera.fieldOfView(), 60.0f) << "a time-only request carries no camera";
}

TEST(ParticleTransferClientMessage, ConstructorStartsEveryFieldAtZero)
{
    const ParticleTransferClientMessage m;
    // The header is a plain array with no terminating zero, hence the comparison by length.
    EXPECT_EQ(std::string(m.header, 11), std::string(11, '\0'));
    EXPECT_EQ(m.camera, nullptr);
    const int32_t ints[] = {m.messageSize, m.initParam,  m.subpixelLevel, m.repeatLevel,
                            m.reserved,    m.component,  m.timeParam,     m.beginTime,
                            m.endTime,     m.memorySize, m.step,          m.transParam,
                            m.levelIndex,  m.cropType,   m.particleLimit};
    for (int32_t v : ints)
        EXPECT_EQ(v, 0);
    EXPECT_EQ(m.samplingMethod, 0);
    EXPECT_EQ(m.shuffleMethod, 0);
    EXPECT_EQ(m.nodeType, 0);
    for (float p : m.cropParams)
        EXPECT_EQ(p, 0.0f);
    EXPECT_EQ(m.particleDensity, 0.0f);
    EXPECT_TRUE(m.dataSetPrefix.empty() && m.synthesis.empty());
    EXPECT_TRUE(m.transferFunctions.empty() && m.volumeEquations.empty());
}

// The message is first brought to a known state by two valid requests, then each bad one must
// return 0, name its reason and leave that state as it was. This rules out a decoder that fills
// fields while it is still checking.
TEST(ParticleTransferClientMessage, RefusedRequestsChangeNothingButTheHeader)
{
    const std::string open = bytes(openRequest);
    const std::string full = bytes(fullRequest);
    // Offsets in the open request: the path count at 19, the function count at 35, the first name's
    // count at 43, the table resolution of t2 at 215.
    auto withU64 = [](std::string data, size_t offset, uint64_t v) {
        data.replace(offset, 8, u64(v));
        return data;
    };
    auto withSize = [](std::string data, int32_t size) {
        putI32(data, 11, size);
        return data;
    };
    // Guards the hand-counted offsets: if the layout of the open request changes, the test stops
    // here and does not go on to patch the wrong field.
    ASSERT_EQ(open.substr(215, 8), u64(2)) << "offset of the table resolution";
    struct Case {
        const char* name;
        std::string data;
        const char* message;
        bool attachCamera;
    };
    // Some rows target arithmetic. Size 300 with all 377 bytes present must stop at the declared
    // end, which lies inside the equation count at 294 to 301. In "table wrapping 7R" seven times
    // the resolution is 2^64 + 5, so a 64-bit product would be 5 and seem to fit. The shortened
    // full request declares its real length of 200, so it passes the size check and fails in the
    // camera.
    const Case cases[] = {
        {"shorter than the prefix", open.substr(0, 18),
         "Request of 18 bytes is shorter than its 19-byte prefix.", true},
        {"size below the prefix", withSize(open, 18), "Request declares 18 bytes; 377 were received.",
         true},
        {"size past the bytes", open.substr(0, 376), "Request declares 377 bytes; 376 were received.",
         true},
        {"counts past the declared size", withSize(open, 300),
         "Request of 300 bytes ends inside its", true},
        {"path of 2^64-1", withU64(open, 19, UINT64_MAX),
         "Request of 377 bytes ends inside its data-set path.", true},
        {"name of 2^64-1", withU64(open, 43, UINT64_MAX),
         "Request of 377 bytes ends inside its transfer-function name.", true},
        {"2^64-1 functions", withU64(open, 35, UINT64_MAX),
         "Request carries 18446744073709551615 transfer functions; at most 1024", true},
        {"table wrapping 7R", withU64(open, 215, 0x2492492492492493ull),
         "Request of 377 bytes ends inside its transfer-function table.", true},
        {"full request cut short", withSize(full.substr(0, 200), 200),
         "Request of 200 bytes ends inside its camera.", true},
        {"full request without camera", full,
         "Full request received without a camera to read it into.", false},
    };
    for (const Case& c : cases) {
        orvi::Camera camera(true);
        ParticleTransferClientMessage m;
        m.camera = &camera;
        const std::string time = bytes(timeStepRequest);
        // The opening supplies path, lists and synthesis, and the time step then sets size 31,
        // kind 0 and step 7. The checks below look for this mixture, which none of the refused
        // requests would produce.
        ASSERT_EQ(m.unpack(open.data(), open.size()), open.size());
        ASSERT_EQ(m.unpack(time.data(), time.size()), time.size());
        // Detached only now, after the set-up requests, so that the missing camera is the one
        // difference the refused call sees.
        if (!c.attachCamera)
            m.camera = nullptr;
        testing::internal::CaptureStderr();
        EXPECT_EQ(m.unpack(c.data.data(), c.data.size()), 0u) << c.name;
        EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr(c.message))
            << c.name;
        EXPECT_EQ(m.messageSize, 31) << c.name;
        EXPECT_EQ(m.initParam, 0) << c.name;
        EXPECT_EQ(m.dataSetPrefix, "/d/case") << c.name;
        EXPECT_EQ(m.transferFunctions.size(), 3u) << c.name;
        EXPECT_EQ(m.volumeEquations.size(), 2u) << c.name;
        EXPECT_EQ(m.synthesis, "t1*t2") << c.name;
        EXPECT_EQ(m.samplingMethod, 0) << c.name;
        EXPECT_EQ(m.step, 7) << c.name;
        // 512 is the default width. A camera filled before the refusal would show the width of the
        // full request.
        EXPECT_EQ(camera.windowWidth(), 512u) << c.name;
    }

    // A header that is not the protocol's: only its 11 bytes are copied.
    ParticleTransferClientMessage m;
    std::string wrong = bytes(timeStepRequest);
    // Replaces the blank in "QOMX /1.0". The rest of the request is valid, so the header alone
    // causes the refusal.
    wrong[4] = '_';
    testing::internal::CaptureStderr();
    EXPECT_EQ(m.unpack(wrong.data(), wrong.size()), 0u);
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                testing::HasSubstr("Request header does not begin with \"QOMX /1.0\"."));
    EXPECT_EQ(std::string(m.header, 11), wrong.substr(0, 11));
    EXPECT_EQ(m.messageSize, 0);
    EXPECT_EQ(m.timeParam, 0);
}

// Covers both ends of the accepted range: 19 and the cap itself pass, one less and one more fail.
TEST(ParticleTransferClientMessage, SizeIsCheckedBeforeAnythingIsRead)
{
    struct Case {
        int32_t size;
        uint64_t cap;
        bool accepted;
        const char* message;
    };
    // The size is signed and the cap is unsigned 64-bit. The INT32_MIN row has a cap of UINT64_MAX
    // on purpose: converted to unsigned, the negative size would lie below that cap, so it must be
    // turned down by the lower bound.
    const Case cases[] = {
        {19, 64 << 20, true, ""},
        {64 << 20, 64 << 20, true, ""},
        {(64 << 20) + 1, 64 << 20, false, "Request size 67108865 is above the limit of 67108864 bytes."},
        {18, 64 << 20, false, "Request size 18 is below the 19-byte request prefix."},
        {-1, 64 << 20, false, "Request size -1 is below the 19-byte request prefix."},
        {INT32_MIN, UINT64_MAX, false, "Request size -2147483648 is below"},
        {INT32_MAX, UINT64_MAX, true, ""},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(ParticleTransferClientMessage::checkSize(c.size, c.cap), c.accepted) << c.size;
        const std::string err = testing::internal::GetCapturedStderr();
        if (c.accepted)
            EXPECT_EQ(err, "") << c.size;
        else
            EXPECT_THAT(err, testing::HasSubstr(c.message)) << c.size;
    }
}

// The fields of both golden replies apart from size, particles and ranges.
void fillReply(ParticleTransferServerMessage& r)
{
    r.setStatus(vexo::ParticleTransferUtils::StatusParticles);
    r.timeStep = 4;
    r.subpixelLevel = 2;
    r.repeatLevel = 3;
    r.levelIndex = 1;
    r.numberOfSubvolumes = 8;
    r.startStep = 1;
    r.endStep = 10;
    r.numberOfSteps = 10;
    // The six corner values differ from each other, so swapped axes or swapped corners change the
    // packed bytes.
    const float minCorner[3] = {-1.0f, -2.0f, -3.0f};
    const float maxCorner[3] = {1.0f, 2.0f, 3.0f};
    std::memcpy(r.minObjectCoord, minCorner, sizeof(minCorner));
    std::memcpy(r.maxObjectCoord, maxCorner, sizeof(maxCorner));
    r.minValue = -0.5f;
    r.maxValue = 8.5f;
    r.numberOfNodes = 1000;
    r.numberOfElements = 500;
    r.elementType = 4;
    r.fileType = 1;
    r.numberOfComponents = 2;
}

// Shared source arrays for both the packing and the unpacking test. The replies hold plain
// pointers into them, so they are not to be freed; only arrays that an unpack call allocated are.
float positions[6] = {1, 2, 3, 4, 5, 6};
float normals[6] = {0, 0, 1, 0, 1, 0};
unsigned char colors[6] = {255, 0, 0, 0, 128, 255};
uint64_t colorCounts[2] = {2, 0};
uint64_t opacityCounts[2] = {3, 1};
uint64_t color0[2] = {5, 6};
uint64_t opacity0[3] = {1, 2, 3};
uint64_t opacity1[1] = {UINT64_MAX};

void fillHistograms(ParticleTransferServerMessage& r)
{
    fillReply(r);
    // Two calls for one name widen its range: the first value gives the minimum, -1, the second
    // the maximum, 2.
    r.varRange.setValue("t1_var_c", -1.0f);
    r.varRange.setValue("t1_var_c", 2.0f);
    r.histogramFlag = 1;
    r.numberOfHistograms = 2;
    r.colorBinCounts = colorCounts;
    r.opacityBinCounts = opacityCounts;
    // The null entry is valid because colorBinCounts[1] is 0, so no bins are read for it. Both
    // vectors need one entry per pair, in the order of the counts.
    r.colorHistograms = {color0, nullptr};
    r.opacityHistograms = {opacity0, opacity1};
}

// The expected length is passed in because byteSize() leaves out the particle arrays, which pack
// writes behind the message part.
std::string packed(const ParticleTransferServerMessage& r, uint64_t expected)
{
    std::string buffer(expected + 8, '\x55');
    EXPECT_EQ(r.pack(buffer.data()), expected);
    EXPECT_EQ(buffer.substr(expected), std::string(8, '\x55')) << "wrote past the reply";
    return buffer.substr(0, expected);
}

TEST(ParticleTransferServerMessage, PackMatchesGolden)
{
    ParticleTransferServerMessage particles;
    fillReply(particles);
    particles.numberOfParticles = 2;
    particles.positions = positions;
    particles.normals = normals;
    particles.colors = colors;
    EXPECT_EQ(particles.byteSize(), 130u) << "empty ranges";
    particles.messageSize = static_cast<int32_t>(particles.byteSize());
    // Each particle takes 27 bytes, 12 of position, 12 of normal and 3 of colour, so two add 54 to
    // the 130 of the message.
    EXPECT_EQ(packed(particles, 130 + 54), bytes(particleReply));

    ParticleTransferServerMessage histograms;
    fillHistograms(histograms);
    EXPECT_EQ(histograms.byteSize(), 256u);
    histograms.messageSize = 256;
    EXPECT_EQ(packed(histograms, 256), bytes(histogramReply));

    // The server's closing message: five pairs of 256 bins, empty ranges.
    std::vector<uint64_t> counts(5, 256);
    ParticleTransferServerMessage closing;
    closing.histogramFlag = 1;
    closing.numberOfHistograms = 5;
    closing.colorBinCounts = counts.data();
    closing.opacityBinCounts = counts.data();
    // 130 bytes of fixed fields and empty ranges, 4 for the pair count, and for each of five pairs
    // two 8-byte counts and two times 256 bins of 8 bytes: 134 + 5 * 4112 = 20694. No bins are
    // attached, so the size follows from the counts alone.
    EXPECT_EQ(closing.byteSize(), 20694u);
}

TEST(ParticleTransferServerMessage, UnpackReadsGoldenReplies)
{
    const std::string golden = bytes(particleReply);
    ParticleTransferServerMessage r;
    // An entry from before the call, to show that unpacking merges the received ranges into the
    // existing ones.
    r.varRange.setValue("kept", 5.0f);
    ASSERT_EQ(r.unpack_message(golden.data(), golden.size()), 130u);
    EXPECT_EQ(std::string(r.header, 18), "QOMX /1.0 100 OK\r\n");
    EXPECT_EQ(r.messageSize, 130);
    EXPECT_EQ(r.timeStep, 4);
    EXPECT_EQ(r.levelIndex, 1);
    EXPECT_EQ(r.numberOfParticles, 2);
    EXPECT_EQ(r.numberOfSteps, 10);
    EXPECT_EQ(r.minObjectCoord[2], -3.0f);
    EXPECT_EQ(r.maxValue, 8.5f);
    EXPECT_EQ(r.numberOfComponents, 2);
    EXPECT_EQ(r.histogramFlag, 0);
    EXPECT_EQ(r.varRange.max("kept"), 5.0f) << "ranges are added to";
    // Must follow unpack_message on the same object, and gets the whole reply again, not the part
    // behind the message: it finds the arrays through the stored size, 130, and their length
    // through numberOfParticles. It returns the end of the arrays, 184.
    ASSERT_EQ(r.unpack_particles(golden.data(), golden.size()), golden.size());
    EXPECT_EQ(std::vector<float>(r.positions, r.positions + 6), std::vector<float>(positions, positions + 6));
    EXPECT_EQ(std::vector<float>(r.normals, r.normals + 6), std::vector<float>(normals, normals + 6));
    EXPECT_EQ(std::vector<unsigned char>(r.colors, r.colors + 6),
              std::vector<unsigned char>(colors, colors + 6));
    // The arrays were allocated by unpack_particles and are released here by the caller.
    delete[] r.positions;
    delete[] r.normals;
    delete[] r.colors;

    const std::string hist = bytes(histogramReply);
    ParticleTransferServerMessage h;
    ASSERT_EQ(h.unpack_message(hist.data(), hist.size()), 256u);
    EXPECT_EQ(h.varRange.min("t1_var_c"), -1.0f);
    EXPECT_EQ(h.varRange.max("t1_var_c"), 2.0f);
    ASSERT_EQ(h.numberOfHistograms, 2);
    ASSERT_EQ(h.colorHistograms.size(), 2u);
    ASSERT_EQ(h.opacityHistograms.size(), 2u);
    EXPECT_EQ(h.colorBinCounts[0], 2u);
    EXPECT_EQ(h.colorBinCounts[1], 0u);
    EXPECT_EQ(h.opacityBinCounts[0], 3u);
    EXPECT_EQ(h.colorHistograms[0][1], 6u);
    EXPECT_EQ(h.opacityHistograms[0][2], 3u);
    EXPECT_EQ(h.opacityHistograms[1][0], UINT64_MAX);
    delete[] h.colorBinCounts;
    delete[] h.opacityBinCounts;
    // Each pair owns separate bin arrays besides the two count arrays. Deleting is also valid for
    // the colour entry with zero bins, whether it is null or an empty array.
    for (uint64_t* bins : h.colorHistograms)
        delete[] bins;
    for (uint64_t* bins : h.opacityHistograms)
        delete[] bins;
}

// Each row must be turned down before the reply object is touched. Null pointers and empty lists
// afterwards show that a failure leaves the caller nothing to free.
TEST(ParticleTransferServerMessage, RefusedRepliesAllocateAndChangeNothing)
{
    const std::string hist = bytes(histogramReply);
    // Offsets in the histogram reply: the pair count at 172, the first
    // colour count at 176, the second opacity count at 240.
    auto with = [](std::string data, size_t offset, const std::string& field) {
        data.replace(offset, field.size(), field);
        return data;
    };
    auto i32 = [](int32_t v) {
        std::string out(4, '\0');
        putI32(out, 0, v);
        return out;
    };
    ASSERT_EQ(hist.substr(172, 4), i32(2));
    ASSERT_EQ(hist.substr(240, 8), u64(1));
    struct Case {
        const char* name;
        std::string data;
        const char* message;
    };
    // The pair counts are judged by the space left: behind offset 176 there are 80 bytes, and
    // seven pairs need 112 for their counts alone. In the last row two bins from offset 248 would
    // need 16 bytes where 8 remain. By then the earlier histograms have been found valid, so this
    // row shows that nothing of them is kept either.
    const Case cases[] = {
        {"shorter than the size", hist.substr(0, 20), "Reply of 20 bytes ends inside its size."},
        {"size past the bytes", hist.substr(0, 255), "Reply declares 256 bytes; 255 were received."},
        {"size inside the fields", with(hist, 18, i32(60)), "Reply of 60 bytes ends inside its"},
        {"negative pair count", with(hist, 172, i32(-1)),
         "Reply of 256 bytes cannot hold -1 histogram pairs."},
        {"pair count past the bytes", with(hist, 172, i32(7)),
         "Reply of 256 bytes cannot hold 7 histogram pairs."},
        {"bins of 2^64-1", with(hist, 176, u64(UINT64_MAX)),
         "Reply of 256 bytes ends inside its colour histogram."},
        {"last bins past the end", with(hist, 240, u64(2)),
         "Reply of 256 bytes ends inside its opacity histogram."},
    };
    for (const Case& c : cases) {
        ParticleTransferServerMessage r;
        // A status that differs from the "100" in the golden reply, so a header copied too early
        // would be seen.
        r.setStatus(vexo::ParticleTransferUtils::StatusEnd);
        testing::internal::CaptureStderr();
        EXPECT_EQ(r.unpack_message(c.data.data(), c.data.size()), 0u) << c.name;
        EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr(c.message))
            << c.name;
        EXPECT_EQ(std::string(r.header, 18), vexo::ParticleTransferUtils::StatusEnd) << c.name;
        EXPECT_EQ(r.messageSize, 0) << c.name;
        EXPECT_EQ(r.numberOfHistograms, 0) << c.name;
        EXPECT_EQ(r.colorBinCounts, nullptr) << c.name;
        EXPECT_TRUE(r.colorHistograms.empty()) << c.name;
        // 16 bytes is the size of empty ranges, two 8-byte counts, so no range was added.
        EXPECT_EQ(r.varRange.byteSize(), 16u) << c.name;
    }

    // A status line that is not the protocol's: only its 18 bytes are copied.
    ParticleTransferServerMessage r;
    std::string wrong = hist;
    wrong[0] = 'X';
    testing::internal::CaptureStderr();
    EXPECT_EQ(r.unpack_message(wrong.data(), wrong.size()), 0u);
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                testing::HasSubstr("Reply status line does not begin with \"QOMX /1.0\"."));
    EXPECT_EQ(std::string(r.header, 18), wrong.substr(0, 18));
    EXPECT_EQ(r.messageSize, 0);

    // Particle arrays that run past the received bytes.
    const std::string particles = bytes(particleReply);
    ParticleTransferServerMessage p;
    ASSERT_EQ(p.unpack_message(particles.data(), particles.size()), 130u);
    testing::internal::CaptureStderr();
    // One byte less than the 184 needed. The message part is intact, so the refusal has to come
    // from the array check.
    EXPECT_EQ(p.unpack_particles(particles.data(), particles.size() - 1), 0u);
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                testing::HasSubstr("Reply of 183 bytes cannot hold the arrays of 2 particles "
                                   "after its 130 bytes."));
    EXPECT_EQ(p.positions, nullptr);
    // The count is overwritten by hand to force a huge length: 27 * (2^31 - 1) is about 58 * 10^9,
    // more than 32 bits can hold. The call has to refuse before it allocates.
    p.numberOfParticles = INT32_MAX;
    testing::internal::CaptureStderr();
    EXPECT_EQ(p.unpack_particles(particles.data(), particles.size()), 0u);
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(p.positions, nullptr);
}

TEST(ParticleTransferUtils, ByteOrderProbeAndStatusLines)
{
    EXPECT_TRUE(vexo::ParticleTransferUtils::isLittleEndian());
    // The number is compared through its bytes in memory. They read "ZMRT" on a little-endian host
    // only, which is also what the line above demands, so this test ties the suite to such hosts.
    const uint32_t magic = vexo::ParticleTransferUtils::magicNumber;
    char order[4];
    std::memcpy(order, &magic, 4);
    EXPECT_EQ(std::string(order, 4), "ZMRT");
    const char* const lines[] = {
        vexo::ParticleTransferUtils::StatusOpened, vexo::ParticleTransferUtils::StatusParticles,
        vexo::ParticleTransferUtils::StatusTimeOnly, vexo::ParticleTransferUtils::StatusDisconnect,
        vexo::ParticleTransferUtils::StatusEnd};
    const char* const codes[] = {"000", "100", "130", "899", "999"};
    for (int i = 0; i < 5; ++i) {
        // The status line is a fixed 18-byte field at the start of a reply, so a longer or shorter
        // text would shift the size behind it: 10 characters up to the blank, 3 for the code and 5
        // for " OK" with its line end.
        EXPECT_EQ(std::strlen(lines[i]), 18u);
        EXPECT_EQ(std::string(lines[i]), std::string("QOMX /1.0 ") + codes[i] + " OK\r\n");
    }
}

} // namespace
