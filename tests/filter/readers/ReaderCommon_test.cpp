// The readers' numbers: read_real gives for every text what strtod gives
// (the same bits, accepted or not), and read_integer what strtoll gives, over
// the texts their own conversions take and those they leave to the library.
#include "filter/readers/filter_reader_common.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

/// "accepted bits" of a text through read_real, and through strtod.
std::string throughReadReal(const std::string& text)
{
    double value = -1.0;
    const bool accepted = read_real(text.c_str(), value);
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    char out[40];
    std::snprintf(out, sizeof out, "%d %016llx", int(accepted), static_cast<unsigned long long>(bits));
    return out;
}

std::string throughStrtod(const std::string& text)
{
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    char out[40];
    std::snprintf(out, sizeof out, "%d %016llx", int(end != text.c_str()),
                  static_cast<unsigned long long>(bits));
    return out;
}

// The corners: signs, points and exponents without digits, hex floats,
// infinities and NaNs, blanks first, 19 and 20 significant digits, the
// largest exact significand and powers of ten, subnormals, overflow, and
// text after the number.
TEST(ReadReal, CornersGiveWhatStrtodGives)
{
    const char* const texts[] = {
        "", "+", "-", ".", "+.", "-.", ".5", "-.5", "5.", "-5.", "0", "-0", "+0", "-0.0", "0.",
        "00000", "-0e0", "+0e-999", "0e99999999999999999999", "1", "-1", "12345", "1.5", "-2.25",
        "1e", "1e+", "1e-", "1E5", "1e0005", "1e-0005", "1.5e3.2", "1..5", "1.5abc", "2 3",
        "1e22", "1e23", "1e-22", "1e-23", "9e22", "9e-22", "123e20", "123e-25", "9007199254740992",
        "9007199254740993", "9007199254740991e-22", "9007199254740993e-22", "-9007199254740992e22",
        "1234567890123456789", "12345678901234567890", "1234567890123456789e-3",
        "0.1234567890123456789", "0.12345678901234567891", "000000000000000000000000001.5",
        "0.000000000000000000000001", "0.0000000000000000000001", "100000000000000000000",
        "0.1", "0.2", "0.3", "1.1", "123.456", "3.14159265358979", "2.718281828459045",
        "4.9e-324", "2.4703282292062327e-324", "2.2250738585072014e-308", "1.7976931348623157e308",
        "1.7976931348623158e308", "1.8e308", "1e400", "-1e400", "1e-400", "0x1p3", "-0x1.8p1",
        "0X1P-2", "0x", "0xg", "0x.8", "00x1", "inf", "-INF", "+Infinity", "infinit", "nan",
        "-nan", "NaN(123)", "nan(", " 1", "\t2", "\r3", "\v4", "\f5", "\n6", "x1", "e5", "-e5",
        "+-1", "--1", "1e+-5", "1,5", "0.30000000000000004", "3.4028234663852886e38",
        "3.4028235677973366e38", "1.1754943508222875e-38", "1.401298464324817e-45",
    };
    for (const char* text : texts)
        EXPECT_EQ(throughReadReal(text), throughStrtod(text)) << "\"" << text << "\"";
}

// Random decimals of 1 to 22 digits, with and without a point, leading and
// trailing zeros, exponents of every sign around the range the conversion
// takes, and a random character after them; and random doubles printed in
// every precision of %g, %e and %f.
TEST(ReadReal, RandomTextsGiveWhatStrtodGives)
{
    std::mt19937_64 random(46);
    const auto pick = [&](uint64_t n) { return random() % n; };
    const char tails[] = " \t.eE+-x0a";
    std::string text;
    int64_t mismatches = 0;
    for (int i = 0; i < 1500000 && mismatches < 20; ++i) {
        text.clear();
        const uint64_t sign = pick(3);
        if (sign == 1)
            text += '-';
        if (sign == 2)
            text += '+';
        const int zeros = pick(4) == 0 ? int(pick(5)) : 0;
        text.append(size_t(zeros), '0');
        const int digits = 1 + int(pick(22));
        const int point = pick(3) == 0 ? -1 : int(pick(uint64_t(digits) + 1));
        for (int d = 0; d < digits; ++d) {
            if (d == point)
                text += '.';
            // Runs of nines and zeros meet the rounding edges.
            const uint64_t kind = pick(8);
            text += kind == 0 ? '9' : kind == 1 ? '0' : char('0' + pick(10));
        }
        if (point == digits)
            text += '.';
        if (pick(2) == 0) {
            text += pick(2) ? 'e' : 'E';
            const uint64_t esign = pick(3);
            if (esign == 1)
                text += '-';
            if (esign == 2)
                text += '+';
            text += std::to_string(pick(4) == 0 ? pick(400) : pick(30));
        }
        if (pick(4) == 0)
            text += tails[pick(sizeof tails - 1)];
        const std::string a = throughReadReal(text), b = throughStrtod(text);
        if (a != b) {
            ++mismatches;
            ADD_FAILURE() << "\"" << text << "\": " << a << " against strtod " << b;
        }
    }
    char printed[64];
    for (int i = 0; i < 300000 && mismatches < 20; ++i) {
        uint64_t bits = random();
        double x = 0;
        std::memcpy(&x, &bits, sizeof x);
        if (pick(2) == 0)
            x = double(int64_t(random() >> 11)) * (pick(2) ? 1e-9 : 1.0) / double(1 + pick(1000));
        const int precision = int(pick(18));
        const char* const formats[] = {"%.*g", "%.*e", "%.*f"};
        std::snprintf(printed, sizeof printed, formats[pick(std::abs(x) < 1e20 ? 3 : 2)],
                      precision, x);
        const std::string a = throughReadReal(printed), b = throughStrtod(printed);
        if (a != b) {
            ++mismatches;
            ADD_FAILURE() << "\"" << printed << "\": " << a << " against strtod " << b;
        }
    }
}

// Every significand near the largest exact one and near powers of ten, at
// every exponent the conversion takes and one beyond it on each side.
TEST(ReadReal, EdgesOfTheExactRangeGiveWhatStrtodGives)
{
    std::vector<uint64_t> significands;
    for (uint64_t w = (uint64_t(1) << 53) - 40; w <= (uint64_t(1) << 53) + 40; ++w)
        significands.push_back(w);
    for (uint64_t p = 1; p < 10000000000000000000ull; p *= 10)
        for (uint64_t w : {p - 1, p, p + 1, 3 * p, 5 * p - 1})
            significands.push_back(w);
    for (uint64_t w : significands)
        for (int e = -24; e <= 24; ++e)
            for (const char* form : {"%llue%d", "%llu.e%d", "0.%llue%d"}) {
                char text[64];
                std::snprintf(text, sizeof text, form, static_cast<unsigned long long>(w), e);
                EXPECT_EQ(throughReadReal(text), throughStrtod(text)) << text;
            }
}

// The reader converts a field in place, where the blank, tab, line end or
// NUL after it is followed by the rest of the line: a text the own
// conversions take reads as the field alone reads through the library,
// whatever comes after that end.
TEST(PlainNumbers, ReadInPlaceAsTheFieldAlone)
{
    std::mt19937_64 random(4646);
    const char* const ends[] = {" ", "\t", "\r", "\n", "\r\n"};
    const char* const after[] = {"7", "e5", ".5", "5e-3", "x", "-1", "0x1p3", ""};
    const char alphabet[] = "0123456789000999.eE+-";
    int64_t taken = 0;
    for (int i = 0; i < 400000; ++i) {
        std::string field;
        const int length = 1 + int(random() % 24);
        for (int c = 0; c < length; ++c)
            field += alphabet[random() % (sizeof alphabet - 1)];
        char* end = nullptr;
        const double alone = std::strtod(field.c_str(), &end);
        const bool accepted = end != field.c_str();
        char* iend = nullptr;
        const long long ialone = std::strtoll(field.c_str(), &iend, 10);
        const bool iaccepted = iend != field.c_str();
        for (const char* e : ends) {
            std::string line = field + e + after[random() % (sizeof after / sizeof after[0])];
            for (int nul = 0; nul < 2; ++nul) {
                if (nul == 1)
                    line = field + std::string(1, '\0') + "99";
                double value = 0;
                if (plain_real(line.c_str(), value)) {
                    ++taken;
                    ASSERT_TRUE(accepted) << "\"" << field << "\"";
                    ASSERT_EQ(std::memcmp(&value, &alone, sizeof value), 0)
                        << "\"" << field << "\" then \"" << e << "\": " << value << " against " << alone;
                }
                int64_t integer = 0;
                if (plain_integer(line.c_str(), integer)) {
                    ASSERT_TRUE(iaccepted) << "\"" << field << "\"";
                    ASSERT_EQ(integer, int64_t(ialone)) << "\"" << field << "\" then \"" << e << "\"";
                }
            }
        }
    }
    // Most fields with a digit first are the own conversions'.
    EXPECT_GT(taken, 400000);
}

// Integers of 1 to 21 digits, with signs, leading zeros, blanks first and
// text after them, against strtoll in base 10 (clamped beyond int64).
TEST(ReadInteger, GivesWhatStrtollGives)
{
    const auto through = [](const std::string& text, bool library) {
        int64_t value = -7;
        bool accepted = false;
        if (library) {
            char* end = nullptr;
            const long long v = std::strtoll(text.c_str(), &end, 10);
            accepted = end != text.c_str();
            if (accepted)
                value = v;
        } else {
            accepted = read_integer(text.c_str(), value);
        }
        return std::to_string(int(accepted)) + " " + std::to_string(value);
    };
    const char* const corners[] = {
        "", "+", "-", "0", "-0", "+0", "7", "-7", "12x", "1.5", "1e5", "0x1f", " 3", "\t4", "\r5",
        "+-1", "--1", "999999999999999999", "-999999999999999999", "1000000000000000000",
        "9223372036854775807", "9223372036854775808", "-9223372036854775808",
        "-9223372036854775809", "99999999999999999999999", "000000000000000000000042",
        "2147483647", "2147483648", "-2147483649",
    };
    for (const char* text : corners)
        EXPECT_EQ(through(text, false), through(text, true)) << "\"" << text << "\"";
    std::mt19937_64 random(46);
    std::string text;
    for (int i = 0; i < 300000; ++i) {
        text.clear();
        const uint64_t first = random() % 6;
        text += first == 0 ? "-" : first == 1 ? "+" : first == 2 ? " " : "";
        const int digits = 1 + int(random() % 21);
        for (int d = 0; d < digits; ++d)
            text += char('0' + (d == 0 && random() % 2 ? 0 : random() % 10));
        if (random() % 3 == 0)
            text += " .e-x"[random() % 5];
        ASSERT_EQ(through(text, false), through(text, true)) << "\"" << text << "\"";
    }
}

} // namespace
