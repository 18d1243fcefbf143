/*
 * Pins the byte layout that vexo::Serializer gives strings, variable ranges, cameras and table
 * transfer functions. Golden bytes are turned from hex into binary, compared with what is written,
 * and fed back to the reading side. Both directions return the number of bytes handled; a read
 * that does not fit in the bytes it was given returns 0 and reports on stderr. Some buffers carry
 * spare 0x55 bytes and some inputs a trailing word, to show that neither side runs past the form.
 */
#include "server/Serializer.h"

#include "lib/core/Camera.h"
#include "lib/object/TransferFunction.h"
#include "server/synthesis/VariableRange.h"
#include "tests/server/CameraFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Takes two hex digits at a time and stops at the terminator or at a lone last digit; p[0] is
// tested first, so p[1] is not read beyond the end. The result may hold NUL bytes, so callers need
// its size and cannot treat it as a C string.
std::string bytes(const char* hex)
{
    std::string out;
    for (const char* p = hex; p[0] && p[1]; p += 2)
        out.push_back(static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16)));
    return out;
}

// Gives the low byte first whatever the host's byte order: 6 becomes 06 and seven zero bytes. The
// tests use it to forge counts that do not match the text behind them.
std::string u64(uint64_t v)
{
    std::string out;
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>(v >> (8 * i)));
    return out;
}

// From tests/server/gen_wire_bytes.py.
struct Golden {
    const char* text;
    // Eight bytes of count, the text and its NUL: t1 takes 8 + 2 + 1 = 11. The count includes the
    // NUL, so it is 3 here.
    uint64_t size;
    const char* hex;
};
const Golden strings[] = {
    {"", 9, "010000000000000000"},
    {"t1", 11, "0300000000000000743100"},
    {"t1_var_c", 17, "090000000000000074315f7661725f6300"},
};

TEST(Serializer, StringFormMatchesGolden)
{
    for (const Golden& g : strings) {
        const std::string expected = bytes(g.hex);
        ASSERT_EQ(expected.size(), g.size) << g.text;
        EXPECT_EQ(vexo::Serializer::byteSize(std::string(g.text)), g.size) << g.text;

        // Four spare bytes hold a known filler, so a write one byte too long changes
        // buffer[g.size] and still stays inside the vector.
        std::vector<char> buffer(g.size + 4, '\x55');
        EXPECT_EQ(vexo::Serializer::write(buffer.data(), g.text), g.size) << g.text;
        EXPECT_EQ(std::string(buffer.data(), g.size), expected) << g.text;
        EXPECT_EQ(buffer[g.size], '\x55') << g.text << ": wrote past the form";

        // Bytes after the form are not consumed.
        const std::string received = expected + "tail";
        std::string value = "old";
        EXPECT_EQ(vexo::Serializer::read(received.data(), received.size(), value), g.size)
            << g.text;
        EXPECT_EQ(value, g.text);
    }
}

// The count alone decides how many bytes are consumed; the first NUL only decides where the text
// ends. With count 6 over ab, NUL, cd, NUL the text is ab, but 8 + 6 = 14 bytes are used. With
// count 3 over xyz the NUL behind it is left for the next read.
TEST(Serializer, StringReadEndsAtFirstNulOrCount)
{
    struct Case {
        const char* name;
        std::string form;
        std::string text;
        uint64_t consumed;
    };
    const Case cases[] = {
        {"early NUL", u64(6) + std::string("ab\0cd\0", 6), "ab", 14},
        {"no NUL in count", u64(3) + "xyz" + std::string(1, '\0'), "xyz", 11},
        {"zero count", u64(0), "", 8},
    };
    for (const Case& c : cases) {
        std::string value = "old";
        EXPECT_EQ(vexo::Serializer::read(c.form.data(), c.form.size(), value), c.consumed)
            << c.name;
        EXPECT_EQ(value, c.text) << c.name;
    }
}

TEST(Serializer, StringReadRefusesCountsPastTheBytes)
{
    struct Case {
        const char* name;
        std::string form;
    };
    // The last count is 2^64 - 8, so adding the eight count bytes wraps to 0, and a check on that
    // sum would accept it. The count has to be compared with the bytes left after the header.
    const Case cases[] = {
        {"no bytes", ""},
        {"count cut short", u64(1).substr(0, 7)},
        {"one byte missing", u64(4) + "abc"},
        {"count 2^64-1", u64(UINT64_MAX) + "abc"},
        {"count wrapping 8 + n", u64(UINT64_MAX - 7) + "abc"},
    };
    for (const Case& c : cases) {
        std::string value = "old";
        testing::internal::CaptureStderr();
        EXPECT_EQ(vexo::Serializer::read(c.form.data(), c.form.size(), value), 0u) << c.name;
        EXPECT_NE(testing::internal::GetCapturedStderr(), "") << c.name << ": no report";
        EXPECT_EQ(value, "old") << c.name;
    }
}

TEST(Serializer, VariableRangeFormGoesThroughTheRange)
{
    // The golden "one name of 8" form of tests/server/gen_wire_bytes.py.
    VariableRange range;
    // Two values under one name leave the smaller as its minimum and the larger as its maximum.
    // Each of the two lists then takes 8 + 8 + 9 + 4 = 29 bytes, 58 in all.
    range.setValue("abcdefgh", -1.5f);
    range.setValue("abcdefgh", 2.25f);
    const std::string expected =
        bytes("010000000000000009000000000000006162636465666768000000c0bf0100000000000000"
              "090000000000000061626364656667680000001040");
    // Has to stop the test on a mismatch: the buffer is sized from the golden form, and pack is
    // given no length to respect.
    ASSERT_EQ(vexo::Serializer::byteSize(range), expected.size());
    std::vector<char> buffer(expected.size());
    EXPECT_EQ(vexo::Serializer::pack(buffer.data(), range), expected.size());
    EXPECT_EQ(std::string(buffer.data(), buffer.size()), expected);

    VariableRange back;
    EXPECT_EQ(vexo::Serializer::unpack(expected.data(), expected.size(), back), expected.size());
    EXPECT_EQ(back.min("abcdefgh"), -1.5f);
    EXPECT_EQ(back.max("abcdefgh"), 2.25f);
    testing::internal::CaptureStderr();
    // Only the last byte of the second list is missing, yet the whole form is refused with 0, not
    // answered with the 29 bytes of the complete first list.
    EXPECT_EQ(vexo::Serializer::unpack(expected.data(), expected.size() - 1, back), 0u);
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
}

// The "every field" camera of tests/server/gen_wire_bytes.py.
const char* const everyFieldCamera =
    "0000003f000080be0000c03f000000400000404000008040000080bf0000003e0000e04000002041"
    "0000a0c10000f4410000c03f000000400000403f070000000000803f000000400000404000000000"
    "0000803f0000003f000080bf000000c0000040c00000f0410080bb440000003f0000c0400000c0c0"
    "000080c00000804001000000010000003804000000000000";
const char* const defaultCamera =
    "0000803f0000000000000000000000000000803f0000000000000000000000000000803f00000000"
    "00000000000000000000803f0000803f0000803f00000000000000000000000000004041000000"
    "000000803f00000000000000000000000000000000000034420000fa440000803f0000a0400000a0"
    "c00000a0c00000a04000020000000000000002000000000000";

void expectVector(const orvi::Vector3<float>& v, float x, float y, float z, const char* what)
{
    EXPECT_EQ(v.x(), x) << what;
    EXPECT_EQ(v.y(), y) << what;
    EXPECT_EQ(v.z(), z) << what;
}

TEST(Serializer, CameraFormMatchesGolden)
{
    struct Case {
        const char* name;
        bool everyField;
        const char* hex;
    };
    const Case cases[] = {{"every field", true, everyFieldCamera},
                          {"default", false, defaultCamera}};
    for (const Case& c : cases) {
        orvi::Camera camera(true);
        if (c.everyField)
            servertest::setEveryField(camera);
        const std::string expected = bytes(c.hex);
        // Nine rotation values, five vectors of three, the projection type and seven view values
        // make 32 four-byte fields, or 128 bytes; two eight-byte window sides bring that to 144.
        ASSERT_EQ(expected.size(), 144u) << c.name;
        EXPECT_EQ(vexo::Serializer::byteSize(camera), 144u) << c.name;
        std::vector<char> buffer(148, '\x55');
        EXPECT_EQ(vexo::Serializer::pack(buffer.data(), camera), 144u) << c.name;
        EXPECT_EQ(std::string(buffer.data(), 144), expected) << c.name;
        EXPECT_EQ(buffer[144], '\x55') << c.name << ": wrote past the form";
    }
}

TEST(Serializer, CameraUnpackSetsEveryField)
{
    const std::string form = bytes(everyFieldCamera) + "tail";
    orvi::Camera camera(true);
    ASSERT_EQ(vexo::Serializer::unpack(form.data(), form.size(), camera), 144u);
    // The rows follow one another: i = 5 is row 1, column 2, and holds 4.0.
    const float rotation[9] = {0.5f, -0.25f, 1.5f, 2.0f, 3.0f, 4.0f, -1.0f, 0.125f, 7.0f};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(camera.rotation()[i / 3][i % 3], rotation[i]) << "rotation " << i;
    expectVector(camera.translation(), 10.0f, -20.0f, 30.5f, "translation");
    expectVector(camera.scaling(), 1.5f, 2.0f, 0.75f, "scaling");
    EXPECT_EQ(static_cast<int32_t>(camera.projectionType()), 7);
    expectVector(camera.position(), 1.0f, 2.0f, 3.0f, "position");
    expectVector(camera.upVector(), 0.0f, 1.0f, 0.5f, "up");
    expectVector(camera.lookAt(), -1.0f, -2.0f, -3.0f, "look-at");
    EXPECT_EQ(camera.fieldOfView(), 30.0f);
    EXPECT_EQ(camera.back(), 1500.0f);
    EXPECT_EQ(camera.front(), 0.5f);
    EXPECT_EQ(camera.right(), 6.0f);
    EXPECT_EQ(camera.left(), -6.0f);
    EXPECT_EQ(camera.bottom(), -4.0f);
    EXPECT_EQ(camera.top(), 4.0f);
    // This is 2^32 + 1, so a width cut to 32 bits on the way would come back as 1.
    EXPECT_EQ(camera.windowWidth(), 4294967297u);
    EXPECT_EQ(camera.windowHeight(), 1080u);

    // One byte short: refused, the camera untouched.
    orvi::Camera fresh(true);
    testing::internal::CaptureStderr();
    // The buffer holds more than the 143 bytes announced, so the refusal has to come from the
    // length argument.
    EXPECT_EQ(vexo::Serializer::unpack(form.data(), 143, fresh), 0u);
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(fresh.windowWidth(), 512u);
    EXPECT_EQ(fresh.fieldOfView(), 45.0f);
}

// The "resolution 4" form of tests/server/gen_wire_bytes.py.
const char* const resolution4Table =
    "0400000000000000000010400000c0bf000102030405060708090aff000000000000803e0000003f0000803f";

TEST(Serializer, TableTransferFunctionFormMatchesGolden)
{
    const unsigned char colors[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 255};
    const float opacities[4] = {0.0f, 0.25f, 0.5f, 1.0f};
    const orvi::TransferFunction function(
        orvi::ColorMap(orvi::ValueArray<unsigned char>(colors, 12), -1.5f, 2.25f),
        orvi::OpacityMap(orvi::ValueArray<float>(opacities, 4), -1.5f, 2.25f));
    const std::string expected = bytes(resolution4Table);
    // An eight-byte resolution, two four-byte range ends, then three colour bytes and a four-byte
    // opacity per entry: 16 + 7R, which is 44 for 4 entries and 1808 for 256.
    ASSERT_EQ(expected.size(), 44u);
    EXPECT_EQ(vexo::Serializer::byteSize(function), 44u);
    std::vector<char> buffer(48, '\x55');
    EXPECT_EQ(vexo::Serializer::pack(buffer.data(), function), 44u);
    EXPECT_EQ(std::string(buffer.data(), 44), expected);
    EXPECT_EQ(buffer[44], '\x55') << "wrote past the form";

    // The default function: 256 entries, 1808 bytes, its maximum first.
    orvi::TransferFunction standard(256);
    standard.setRange(-3.0f, 5.0f);
    EXPECT_EQ(vexo::Serializer::byteSize(standard), 1808u);
    std::vector<char> large(1808);
    EXPECT_EQ(vexo::Serializer::pack(large.data(), standard), 1808u);
    EXPECT_EQ(std::string(large.data(), 16), bytes("0001000000000000" "0000a040" "000040c0"));
}

TEST(Serializer, TableTransferFunctionPackWritesZerosForMissingEntries)
{
    // An opacity map without a table: the colour table's resolution, zeros
    // in place of the opacities (nothing is read past the empty table).
    const unsigned char colors[6] = {1, 2, 3, 4, 5, 6};
    const orvi::TransferFunction function(
        orvi::ColorMap(orvi::ValueArray<unsigned char>(colors, 6)));
    ASSERT_EQ(vexo::Serializer::byteSize(function), 30u);
    // The filler is not zero, so the zero opacities at the end prove that pack wrote them and did
    // not just step over the missing entries.
    std::vector<char> buffer(30, '\x55');
    EXPECT_EQ(vexo::Serializer::pack(buffer.data(), function), 30u);
    EXPECT_EQ(std::string(buffer.data(), 30),
              bytes("02000000000000000000000000000000010203040506" "0000000000000000"));
}

TEST(Serializer, TableTransferFunctionUnpackInstallsNewMaps)
{
    const std::string form = bytes(resolution4Table) + "tail";
    orvi::TransferFunction function(256);
    ASSERT_EQ(vexo::Serializer::unpack(form.data(), form.size(), function), 44u);
    EXPECT_EQ(function.resolution(), 4u);
    EXPECT_EQ(function.colorMap().resolution(), 4u);
    EXPECT_EQ(function.minValue(), -1.5f);
    EXPECT_EQ(function.maxValue(), 2.25f);
    // One range is sent but two maps are built from it, so both have to receive it.
    EXPECT_EQ(function.opacityMap().minValue(), -1.5f);
    EXPECT_EQ(function.opacityMap().maxValue(), 2.25f);
    const orvi::ValueArray<unsigned char>& colors = function.colorMap().table();
    ASSERT_EQ(colors.size(), 12u);
    EXPECT_EQ(colors[0], 0);
    EXPECT_EQ(colors[10], 10);
    EXPECT_EQ(colors[11], 255);
    const orvi::ValueArray<float>& opacities = function.opacityMap().table();
    ASSERT_EQ(opacities.size(), 4u);
    EXPECT_EQ(opacities[1], 0.25f);
    EXPECT_EQ(opacities[3], 1.0f);

    // Packing the received function gives the received bytes back.
    std::vector<char> buffer(44);
    EXPECT_EQ(vexo::Serializer::pack(buffer.data(), function), 44u);
    EXPECT_EQ(std::string(buffer.data(), 44), form.substr(0, 44));
}

// Resolution 0 is an empty table: the transfer function is re-created with
// no entries, and looking anything up in it gives opacity 0 and black.
TEST(Serializer, TableTransferFunctionOfResolutionZeroIsAnEmptyTable)
{
    const std::string form = u64(0) + bytes("000010400000c0bf") + "tail";
    orvi::TransferFunction function(8);
    testing::internal::CaptureStderr();
    EXPECT_EQ(vexo::Serializer::unpack(form.data(), form.size(), function), 16u);
    // Zero entries are valid input, told apart from a refusal by the 16 returned and by the silent
    // stderr.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(function.resolution(), 0u);
    EXPECT_EQ(function.colorMap().resolution(), 0u);
    EXPECT_EQ(function.colorMap().table().size(), 0u);
    EXPECT_EQ(function.opacityMap().table().size(), 0u);
    EXPECT_EQ(function.minValue(), -1.5f);
    EXPECT_EQ(function.maxValue(), 2.25f);
    // Covers points below, at both ends of, inside and above the range -1.5 to 2.25; with no
    // entries, even the ends have nothing to index.
    for (const float x : {-10.0f, -1.5f, 0.0f, 2.25f, 10.0f}) {
        EXPECT_EQ(function.opacityMap().at(x), 0.0f) << x;
        EXPECT_EQ(function.colorMap().at(x).r(), 0) << x;
    }
    EXPECT_EQ(vexo::Serializer::byteSize(function), 16u);
    std::vector<char> buffer(16);
    EXPECT_EQ(vexo::Serializer::pack(buffer.data(), function), 16u);
    EXPECT_EQ(std::string(buffer.data(), 16), form.substr(0, 16));
}

TEST(Serializer, TableTransferFunctionUnpackRefusesResolutionsPastTheBytes)
{
    // The range bytes plus 28 more, room for exactly 4 entries, so that the forged resolution
    // alone is at fault.
    const std::string tail = bytes("000010400000c0bf") + std::string(28, '\0');
    struct Case {
        const char* name;
        std::string form;
    };
    // The header takes 16 bytes and the first form holds 15. In the last form 7R comes to 2^64 +
    // 5, and the 5 left after wrapping would seem to fit in the 28 bytes that follow; dividing
    // instead, 28 / 7 = 4, shows that the resolution is too large.
    const Case cases[] = {
        {"no header", bytes("0400000000000000000010400000c0")},
        {"one byte short", bytes(resolution4Table).substr(0, 43)},
        {"resolution 2^64-1", u64(UINT64_MAX) + tail},
        // 7R wraps round to 5: only a division can see that it does not fit.
        {"7R wrapping", u64(0x2492492492492493ull) + tail},
    };
    for (const Case& c : cases) {
        orvi::TransferFunction function(8);
        testing::internal::CaptureStderr();
        EXPECT_EQ(vexo::Serializer::unpack(c.form.data(), c.form.size(), function), 0u) << c.name;
        EXPECT_NE(testing::internal::GetCapturedStderr(), "") << c.name << ": no report";
        // A refused form must leave the old 8 entries in place, so the length has to be settled
        // before the maps are replaced.
        EXPECT_EQ(function.resolution(), 8u) << c.name;
        EXPECT_EQ(function.opacityMap().table().size(), 8u) << c.name;
    }
}

} // namespace
