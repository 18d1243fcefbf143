/*
 * Tests a string class that owns its character buffer and holds a null pointer when empty. Most
 * tests build a string from a std::string, apply one operation, and compare the text and often the
 * stored size, since the two can differ when the text has a zero inside. Buffer pointers are
 * compared where it matters that a copy has storage of its own or that an empty string has none.
 * Number conversion, formatting and replacement are checked on tables or lists of inputs that
 * include the boundary cases.
 */
#include "lib/core/String.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

namespace {

using orvi::String;

std::string text(const String& s)
{
    return s.toStdString();
}

TEST(String, EmptyHasNoBuffer)
{
    const String empty;
    EXPECT_EQ(empty.data(), nullptr);
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_EQ(text(empty), "");
    EXPECT_EQ(String(std::string()).data(), nullptr);
    EXPECT_EQ(String(empty).data(), nullptr);
}

TEST(String, AssignmentCopiesOrKeepsOnEmptySource)
{
    String s(std::string("abc"));
    ASSERT_NE(s.data(), nullptr);
    // The buffer holds one byte more than the size reports, so "abc" has its terminator at index
    // 3.
    EXPECT_EQ(s.data()[3], '\0');

    // An empty source leaves the target as it was, so assignment cannot be used to clear a string.
    s = std::string();
    EXPECT_EQ(text(s), "abc");
    s = String();
    EXPECT_EQ(text(s), "abc");

    String other(std::string("xy"));
    s = other;
    EXPECT_EQ(text(s), "xy");
    EXPECT_NE(s.data(), other.data());

    String copy(s);
    EXPECT_EQ(text(copy), "xy");
    EXPECT_NE(copy.data(), s.data());
}

TEST(String, SelfAssignmentAndSelfAppendAreSafe)
{
    String s(std::string("abc"));
    String& alias = s;
    s = alias;
    EXPECT_EQ(text(s), "abc");
    EXPECT_EQ(s.size(), 3u);

    // Source and target are the same buffer here, so its text and length must still be readable
    // while the longer result is built.
    s += alias;
    EXPECT_EQ(text(s), "abcabc");
    EXPECT_EQ(s.size(), 6u);
}

TEST(String, EmbeddedZeroKeepsFullSize)
{
    const String s(std::string("ab\0cd", 5));
    EXPECT_EQ(s.size(), 5u);
    EXPECT_EQ(text(s), "ab");
    // The copy stops at the first zero and the rest of the five bytes are zero, so "cd" is lost
    // while the size stays 5. The sixth byte compared is the terminator.
    EXPECT_EQ(std::memcmp(s.data(), "ab\0\0\0", 6), 0);
}

TEST(String, Append)
{
    String s;
    s += std::string("ab");
    EXPECT_EQ(text(s), "ab");
    s += std::string();
    s += String();
    EXPECT_EQ(text(s), "ab");
    EXPECT_EQ(s.size(), 2u);
    s += String(std::string("cd"));
    s += std::string("e");
    EXPECT_EQ(text(s), "abcde");
    EXPECT_EQ(s.size(), 5u);
    EXPECT_EQ(s.data()[5], '\0');

    EXPECT_EQ(text(String(std::string("x")) + String(std::string("yz"))), "xyz");
    EXPECT_EQ(text(String() + String(std::string("yz"))), "yz");
    EXPECT_EQ(text(String(std::string("x")) + String()), "x");
}

TEST(String, ComparesAsSignedChars)
{
    struct Case {
        const char* a;
        const char* b;
        int order; // sign of a compared with b
    };
    const Case cases[] = {
        {"abc", "abc", 0},  {"abc", "abd", -1}, {"ab", "abc", -1}, {"", "", 0},
        {"", "a", -1},      {"b", "a", 1},
        // Bytes 128 to 255 are negative as signed chars, so they sort even
        // before the terminating zero of a shorter text.
        {"\x80", "a", -1},  {"\xff", "\x80", 1}, {"a\xe9", "a", -1},
    };
    for (const Case& c : cases) {
        const String a(std::string(c.a)), b(std::string(c.b));
        const std::string name = std::string(c.a) + " vs " + c.b;
        // All six operators are checked against one expected sign, so they cannot disagree with
        // each other.
        EXPECT_EQ(a == b, c.order == 0) << name;
        EXPECT_EQ(a != b, c.order != 0) << name;
        EXPECT_EQ(a < b, c.order < 0) << name;
        EXPECT_EQ(a > b, c.order > 0) << name;
        EXPECT_EQ(a <= b, c.order <= 0) << name;
        EXPECT_EQ(a >= b, c.order >= 0) << name;
    }
}

TEST(String, CaseChangesTouchAsciiLettersOnly)
{
    String s(std::string("aZ1-\xe9q"));
    s.upper();
    // The byte 0xe9 lies outside ASCII and has to come through unchanged in both directions, as do
    // the digit and the dash.
    EXPECT_EQ(text(s), "AZ1-\xe9Q");
    s.lower();
    EXPECT_EQ(text(s), "az1-\xe9q");
    // With an index, one character changes: from "az1-", 0xe9, "q", index 1 turns z into Z and
    // index 5 turns q into Q.
    s.upper(1);
    s.upper(5);
    EXPECT_EQ(text(s), "aZ1-\xe9Q");
    s.lower(5);
    EXPECT_EQ(s[5], 'q');
    EXPECT_EQ(s.at(1), 'Z');
    s[0] = 'b';
    EXPECT_EQ(text(s), "bZ1-\xe9q");

    String empty;
    empty.upper();
    empty.lower();
    EXPECT_EQ(empty.data(), nullptr);
}

TEST(String, ToNumber)
{
    EXPECT_EQ(String(std::string("ff")).toNumber<int>(16), 255);
    EXPECT_EQ(String(std::string("12abc")).toNumber<int>(10), 12);
    EXPECT_EQ(String(std::string("  -42")).toNumber<long>(), -42);
    EXPECT_EQ(String(std::string("x1")).toNumber<int>(), 0);
    // The value is read in a wider type and then narrowed, so with a 16-bit short 70000 becomes
    // 70000 - 65536 = 4464 instead of stopping at the largest short.
    EXPECT_EQ(String(std::string("70000")).toNumber<short>(), static_cast<short>(70000));
    // Base 0 lets the prefix choose the base, so "0x10" is read as hexadecimal 16.
    EXPECT_EQ(String(std::string("0x10")).toNumber<unsigned int>(0), 16u);
    // The largest 64-bit unsigned value does not fit a signed long, so unsigned types need an
    // unsigned conversion.
    EXPECT_EQ(String(std::string("18446744073709551615")).toNumber<unsigned long>(),
              18446744073709551615ul);
    EXPECT_EQ(String(std::string("2.5e3")).toNumber<double>(), 2500.0);
    // The base has no effect on floating-point types: "0.1" gives the same value with 16 as it
    // would with 10.
    EXPECT_EQ(String(std::string("0.1")).toNumber<float>(16), 0.1f);
    EXPECT_EQ(String().toNumber<int>(), 0);
    EXPECT_EQ(String().toNumber<double>(), 0.0);
}

TEST(String, SetNumberWritesDefaultStreamText)
{
    struct Case {
        const char* name;
        float value;
        const char* expected;
    };
    // A default stream writes six significant digits, which turns one third into 0.333333 and
    // 1.5e7 into 1.5e+07.
    const Case cases[] = {
        {"tenth", 0.1f, "0.1"},
        {"large", 1.5e7f, "1.5e+07"},
        {"third", 1.0f / 3, "0.333333"},
        {"zero", 0.0f, "0"},
        {"negative", -2.5f, "-2.5"},
    };
    for (const Case& c : cases) {
        String s(std::string("old"));
        // The number replaces the old text instead of being added to it.
        s.setNumber(c.value);
        EXPECT_EQ(text(s), c.expected) << c.name;
        EXPECT_EQ(s.size(), std::strlen(c.expected)) << c.name;
    }
    String s;
    s.setNumber(-7);
    EXPECT_EQ(text(s), "-7");
    s.setNumber(4294967295u);
    EXPECT_EQ(text(s), "4294967295");
    s.setNumber(0.125);
    EXPECT_EQ(text(s), "0.125");
}

TEST(String, Format)
{
    String s(std::string("old"));
    const std::size_t count = 3;
    s.format("%s has %zu values, %d%%", "volume", count, -1);
    EXPECT_EQ(text(s), "volume has 3 values, -1%");
    EXPECT_EQ(s.size(), 24u);

    // Longer than the first buffer, and longer than twice it.
    for (std::size_t length : {255u, 256u, 300u, 1000u}) {
        // With the terminator, 255 characters need 256 bytes and 256 characters need 257, so the
        // first two lengths sit on either side of that boundary.
        const std::string long_text(length, 'x');
        s.format("%s", long_text.c_str());
        EXPECT_EQ(text(s), long_text) << length;
        EXPECT_EQ(s.size(), length);
    }
}

TEST(String, Replace)
{
    struct Case {
        const char* text;
        const char* from;
        const char* to;
        const char* expected;
    };
    // The search runs from left to right and goes on behind each replacement. In "aaa" the first
    // "aa" becomes "b" and the single "a" left over stays, giving "ba". Inserted text is not
    // searched again, or replacing "a" by "aa" would never end.
    const Case cases[] = {
        {"banana", "a", "bb", "bbbnbbnbb"},
        {"aaa", "aa", "b", "ba"},
        {"aa", "a", "aa", "aaaa"},
        {"hello", "xyz", "q", "hello"},
        {"a.b.c", ".", "", "abc"},
        {"abc", "abc", "xyz", "xyz"},
        {"abcd", "cd", "", "ab"},
    };
    for (const Case& c : cases) {
        String s(std::string(c.text));
        s.replace(c.from, c.to);
        EXPECT_EQ(text(s), c.expected) << c.text << " " << c.from;
        EXPECT_EQ(s.size(), std::strlen(c.expected)) << c.text << " " << c.from;
    }
}

TEST(String, ReplaceEdgeCases)
{
    String s(std::string("aaa"));
    s.replace("a", "");
    // Once the last character is gone the string returns to the empty state with a null pointer,
    // not to a buffer holding just a terminator.
    EXPECT_EQ(s.data(), nullptr);
    EXPECT_EQ(s.size(), 0u);

    // The empty search text would match everywhere without progress.
    String t(std::string("abc"));
    t.replace("", "x");
    EXPECT_EQ(text(t), "abc");
    EXPECT_EQ(t.size(), 3u);

    String empty;
    empty.replace("a", "b");
    empty.replace("", "b");
    EXPECT_EQ(empty.data(), nullptr);
}

TEST(String, StreamsTheText)
{
    std::ostringstream os;
    // An empty string has a null pointer, yet it must write nothing and leave the stream usable,
    // which the second bar proves.
    os << String(std::string("abc")) << "|" << String() << "|";
    EXPECT_EQ(os.str(), "abc||");
}

} // namespace
