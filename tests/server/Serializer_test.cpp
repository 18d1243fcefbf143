#include "server/Serializer.h"

#include "server/VariableRange.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

std::string bytes(const char* hex)
{
    std::string out;
    for (const char* p = hex; p[0] && p[1]; p += 2)
        out.push_back(static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16)));
    return out;
}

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
    range.setValue("abcdefgh", -1.5f);
    range.setValue("abcdefgh", 2.25f);
    const std::string expected =
        bytes("010000000000000009000000000000006162636465666768000000c0bf0100000000000000"
              "090000000000000061626364656667680000001040");
    ASSERT_EQ(vexo::Serializer::byteSize(range), expected.size());
    std::vector<char> buffer(expected.size());
    EXPECT_EQ(vexo::Serializer::pack(buffer.data(), range), expected.size());
    EXPECT_EQ(std::string(buffer.data(), buffer.size()), expected);

    VariableRange back;
    EXPECT_EQ(vexo::Serializer::unpack(expected.data(), expected.size(), back), expected.size());
    EXPECT_EQ(back.min("abcdefgh"), -1.5f);
    EXPECT_EQ(back.max("abcdefgh"), 2.25f);
    testing::internal::CaptureStderr();
    EXPECT_EQ(vexo::Serializer::unpack(expected.data(), expected.size() - 1, back), 0u);
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
}

} // namespace
