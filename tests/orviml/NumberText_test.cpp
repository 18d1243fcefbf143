/*
 * Pins down how number text and doubles are converted for array elements. Parsing takes the
 * leading number of a text, and two families of casts then bring a double to an element type: one
 * wraps like integer arithmetic, the other gives 0 for what the type cannot hold. Both are defined
 * for NaN, infinities and huge values, where a plain C++ cast to an integer is not. The last test
 * fixes the text form used for writing reals.
 */
#include "lib/orviml/NumberText.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

namespace {

using namespace orvi::orviml;

TEST(NumberText, IntegerAndRealParsing)
{
    struct Case {
        const char* text;
        long integer;
        double real;
    };
    // Parsing stops at the first character that does not fit, and text without a number gives 0.
    // The two parsers therefore differ on "1e2", 1 against 100, and on "0x10", where only the real
    // parser accepts hexadecimal.
    const Case cases[] = {
        {"12abc", 12, 12},   {"  -7", -7, -7},   {"2.9", 2, 2.9},  {"1e2", 1, 100},
        {"", 0, 0},          {"abc", 0, 0},      {"+5", 5, 5},     {"0x10", 0, 16},
        // Beyond long: 0 instead of atol's undefined result.
        {"99999999999999999999", 0, 1e20},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseInteger(c.text), c.integer) << c.text;
        EXPECT_EQ(ParseReal(c.text), c.real) << c.text;
    }
}

TEST(NumberText, RealsConvertWithoutUndefinedCasts)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double value;
        double asUChar, asChar, asUShort, asShort, asInt, asUInt;
    };
    // The fraction is dropped first, then the integer keeps only the low bits of the target. So
    // -1.5 becomes -1 and as unsigned char 255; 40000 is 156 * 256 + 64 and gives 64, or 40000 -
    // 65536 = -25536 as a short. From 2^63 on the value no longer fits 64 signed bits and gives 0.
    const Case cases[] = {
        {"2.9", 2.9, 2, 2, 2, 2, 2, 2},
        {"-1.5", -1.5, 255, -1, 65535, -1, -1, 4294967295.0},
        {"-0.5", -0.5, 0, 0, 0, 0, 0, 0},
        {"255.9", 255.9, 255, -1, 255, 255, 255, 255},
        {"256.5", 256.5, 0, 0, 256, 256, 256, 256},
        {"40000", 40000, 64, 64, 40000, -25536, 40000, 40000},
        {"2^31", 2147483648.0, 0, 0, 0, 0, -2147483648.0, 2147483648.0},
        {"-2^31", -2147483648.0, 0, 0, 0, 0, -2147483648.0, 2147483648.0},
        {"1e10", 1e10, 0, 0, 58368, -7168, 1410065408, 1410065408},
        {"2^63", 9223372036854775808.0, 0, 0, 0, 0, 0, 0},
        {"-2^63", -9223372036854775808.0, 0, 0, 0, 0, 0, 0},
        {"1e300", 1e300, 0, 0, 0, 0, 0, 0},
        {"nan", nan, 0, 0, 0, 0, 0, 0},
        {"-inf", -inf, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ConvertReal<unsigned char>(c.value), c.asUChar) << c.name;
        EXPECT_EQ(ConvertReal<char>(c.value), c.asChar) << c.name;
        EXPECT_EQ(ConvertReal<unsigned short>(c.value), c.asUShort) << c.name;
        EXPECT_EQ(ConvertReal<short>(c.value), c.asShort) << c.name;
        EXPECT_EQ(ConvertReal<int>(c.value), c.asInt) << c.name;
        EXPECT_EQ(ConvertReal<unsigned int>(c.value), c.asUInt) << c.name;
    }

    EXPECT_EQ(ToFloat(0.1), 0.1f);
    // Doubles beyond the float range become infinity. The value just above FLT_MAX two lines below
    // is less than half a step away and rounds back to it.
    EXPECT_EQ(ToFloat(1e300), HUGE_VALF);
    EXPECT_EQ(ToFloat(-1e300), -HUGE_VALF);
    EXPECT_EQ(ToFloat(static_cast<double>(FLT_MAX) * (1 + 1e-9)), FLT_MAX);
    EXPECT_EQ(ToFloat(0x1.ffffffp127), HUGE_VALF); // halfway rounds to even: infinity
    EXPECT_TRUE(std::isnan(ToFloat(nan)));
    EXPECT_EQ(ConvertReal<double>(1e300), 1e300);
}

TEST(NumberText, RealsRangeCheckedAgainstTheElementType)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        double value;
        double asUChar, asChar, asUShort, asShort, asInt, asUInt;
    };
    // The range is checked after the fraction is dropped, so 255.9 still fits an unsigned char as
    // 255 and -128.5 a char as -128. Anything outside becomes 0 instead of wrapping: -1 as
    // unsigned char is 0 here but 255 with ConvertReal.
    const Case cases[] = {
        {"2.9", 2.9, 2, 2, 2, 2, 2, 2},
        {"-0.9", -0.9, 0, 0, 0, 0, 0, 0},
        {"-1", -1, 0, -1, 0, -1, -1, 0},
        {"255.9", 255.9, 255, 0, 255, 255, 255, 255},
        {"256", 256, 0, 0, 256, 256, 256, 256},
        {"-128.5", -128.5, 0, -128, 0, -128, -128, 0},
        {"65535", 65535, 0, 0, 65535, 0, 65535, 65535},
        {"-32768", -32768, 0, 0, 0, -32768, -32768, 0},
        {"2^31", 2147483648.0, 0, 0, 0, 0, 0, 2147483648.0},
        {"-2^31", -2147483648.0, 0, 0, 0, 0, -2147483648.0, 0},
        {"2^32 - 0.5", 4294967295.5, 0, 0, 0, 0, 0, 4294967295.0},
        {"2^32", 4294967296.0, 0, 0, 0, 0, 0, 0},
        {"nan", nan, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ConvertRealInRange<unsigned char>(c.value), c.asUChar) << c.name;
        EXPECT_EQ(ConvertRealInRange<char>(c.value), c.asChar) << c.name;
        EXPECT_EQ(ConvertRealInRange<unsigned short>(c.value), c.asUShort) << c.name;
        EXPECT_EQ(ConvertRealInRange<short>(c.value), c.asShort) << c.name;
        EXPECT_EQ(ConvertRealInRange<int>(c.value), c.asInt) << c.name;
        EXPECT_EQ(ConvertRealInRange<unsigned int>(c.value), c.asUInt) << c.name;
    }
    // For float the rule of 0 does not apply; an overflow gives infinity.
    EXPECT_EQ(ConvertRealInRange<float>(1e300), HUGE_VALF);
}

TEST(NumberText, RealTextHasSixSignificantDigits)
{
    struct Case {
        double value;
        const char* text;
    };
    // Trailing zeros are dropped, and the exponent form begins where six digits no longer reach:
    // 100000 stays plain, while 1234567 is rounded to 1.23457e+06.
    const Case cases[] = {
        {0.1, "0.1"},         {100000, "100000"},   {1234567, "1.23457e+06"},
        {0.00001, "1e-05"},   {3.14159265, "3.14159"}, {-3, "-3"},
        {0.123456789, "0.123457"}, {1e-7, "1e-07"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RealText(c.value), c.text) << c.text;
}

} // namespace
