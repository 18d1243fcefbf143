/*
 * Checks a one-number wrapper for its type limits, copying, compound arithmetic and byte order.
 * Templated helpers take the element type explicitly and a printable name, which is streamed into
 * failures because one assertion serves many types. Arithmetic results are compared exactly, since
 * narrow integers are expected to wrap at their own width.
 */
#include "lib/core/Value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

using orvi::Value;

template <typename T>
void expectLimits(T min, T max, T epsilon, const char* name)
{
    EXPECT_EQ(Value<T>::Min(), min) << name;
    EXPECT_EQ(Value<T>::Max(), max) << name;
    EXPECT_EQ(Value<T>::Epsilon(), epsilon) << name;
    EXPECT_EQ(Value<T>::Zero(), T(0)) << name;
}

TEST(Value, Limits)
{
    // The lower limit of -128 holds only where plain char is signed.
    expectLimits<char>(-128, 127, 0, "char");
    expectLimits<unsigned char>(0, 255, 0, "unsigned char");
    expectLimits<short>(-32768, 32767, 0, "short");
    expectLimits<unsigned short>(0, 65535, 0, "unsigned short");
    expectLimits<int>(INT32_MIN, 2147483647, 0, "int");
    expectLimits<unsigned int>(0, 4294967295u, 0, "unsigned int");
    // These limits assume a 64-bit long.
    expectLimits<long>(INT64_MIN, 9223372036854775807L, 0, "long");
    expectLimits<unsigned long>(0, 18446744073709551615ul, 0, "unsigned long");
    // For the floating types Min is the smallest positive normal number.
    expectLimits<float>(std::ldexp(1.0f, -126), 3.40282347e+38f, std::ldexp(1.0f, -23), "float");
    expectLimits<double>(std::ldexp(1.0, -1022), 1.7976931348623157e+308, std::ldexp(1.0, -52),
                         "double");
}

TEST(Value, ConstructionAndCopy)
{
    EXPECT_EQ(Value<short>()(), 0);
    EXPECT_EQ(Value<double>()(), 0.0);
    Value<int> a(-5);
    Value<int> b(a);
    Value<int> c;
    EXPECT_EQ(&(c = b), &c);
    EXPECT_EQ(c(), -5);
    EXPECT_STREQ(a.className(), "orvi::Value");
    EXPECT_STREQ(Value<float>().className(), "orvi::Value");
}

TEST(Value, ArithmeticWrapsNarrowTypesAndTruncatesDivision)
{
    // 250 + 10 = 260, which leaves 4 modulo 256. The address check shows that += returns its left
    // operand, not a copy.
    Value<unsigned char> uc(250);
    EXPECT_EQ(&(uc += Value<unsigned char>(10)), &uc);
    EXPECT_EQ(uc(), 4);
    EXPECT_EQ((Value<unsigned char>(4) -= Value<unsigned char>(10))(), 250);
    EXPECT_EQ((Value<char>(127) += Value<char>(1))(), -128);
    // 200 * 200 = 40000, which does not fit a signed 16-bit value and becomes 40000 - 65536 =
    // -25536.
    EXPECT_EQ((Value<short>(200) *= Value<short>(200))(), -25536);
    // 65535 * 65535 does not fit int; it must wrap, not overflow.
    EXPECT_EQ((Value<unsigned short>(65535) *= Value<unsigned short>(65535))(), 1);
    EXPECT_EQ((Value<unsigned short>(3) -= Value<unsigned short>(5))(), 65534);
    // -3.5 is cut toward zero to -3; rounding down would give -4.
    EXPECT_EQ((Value<int>(7) /= Value<int>(-2))(), -3);
    EXPECT_EQ((Value<char>(-7) /= Value<char>(2))(), -3);
    EXPECT_EQ((Value<unsigned int>(0) -= Value<unsigned int>(1))(), 4294967295u);
    EXPECT_EQ((Value<unsigned long>(1ul << 63) *= Value<unsigned long>(2))(), 0u);
    EXPECT_EQ((Value<float>(1.0f) /= Value<float>(3.0f))(), 1.0f / 3.0f);
    EXPECT_EQ((Value<double>(0.1) += Value<double>(0.2))(), 0.1 + 0.2);
    EXPECT_EQ((Value<double>(1.5) *= Value<double>(-2.0))(), -3.0);
}

template <typename T>
void expectSwapReversesBytes(const char* name)
{
    // The bytes 1, 2, 3 and so on are all different, so a byte left in the wrong place shows up.
    // For float and double the pattern is an ordinary number in both orders, never a NaN.
    unsigned char bytes[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = static_cast<unsigned char>(i + 1);
    T raw;
    // Copying the bytes with memcpy builds a T from them without breaking the aliasing rules.
    std::memcpy(&raw, bytes, sizeof(T));
    Value<T> value(raw);
    value.swapByte();
    const T swapped = value();
    unsigned char out[sizeof(T)];
    std::memcpy(out, &swapped, sizeof(T));
    for (size_t i = 0; i < sizeof(T); ++i)
        EXPECT_EQ(out[i], bytes[sizeof(T) - 1 - i]) << name << " byte " << i;
}

TEST(Value, SwapByte)
{
    expectSwapReversesBytes<char>("char");
    expectSwapReversesBytes<unsigned short>("unsigned short");
    expectSwapReversesBytes<int>("int");
    expectSwapReversesBytes<float>("float");
    expectSwapReversesBytes<double>("double");
    expectSwapReversesBytes<unsigned long>("unsigned long");
}

} // namespace
