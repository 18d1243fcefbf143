/*
 * Checks byteSwapped on raw bytes, since two of its results are signalling NaNs, which compare
 * unequal even to themselves. The typed suite builds a value from known bytes with fromBytes,
 * swaps it and reads the result back with bytesOf. The plain tests pin fixed values by size, then
 * sizes with no integer type of their own. The two helpers are inverses and go through memory, so
 * no step relies on a numeric conversion.
 */
#include "lib/core/ByteOrder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>

using namespace orvi;

namespace {

// memcpy reads the object representation without breaking the aliasing rules a pointer cast would
// break. T has to be trivially copyable for this to be defined.
template <typename T>
std::array<unsigned char, sizeof(T)> bytesOf(const T& value)
{
    std::array<unsigned char, sizeof(T)> bytes;
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

template <typename T>
T fromBytes(const std::array<unsigned char, sizeof(T)>& bytes)
{
    // Left uninitialised because the copy overwrites all sizeof(T) bytes.
    T value;
    std::memcpy(&value, bytes.data(), sizeof(T));
    return value;
}

using ValueTypes = ::testing::Types<char, unsigned char, short, unsigned short, int, unsigned int,
                                    long, unsigned long, float, double>;
template <typename T>
class ByteSwappedTyped : public ::testing::Test {
};
TYPED_TEST_SUITE(ByteSwappedTyped, ValueTypes);

// Bytes 1, 2, ..., n come back as n, ..., 2, 1, and a second swap restores them.
TYPED_TEST(ByteSwappedTyped, ReversesTheBytesAndTwiceRestoresThem)
{
    std::array<unsigned char, sizeof(TypeParam)> bytes;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i + 1);
    // For a two-byte short the bytes 1, 2 read as 0x0201 on a little-endian host, and the swapped
    // value holds 2, 1.
    const TypeParam value = fromBytes<TypeParam>(bytes);

    const auto swapped = bytesOf(byteSwapped(value));
    for (std::size_t i = 0; i < bytes.size(); ++i)
        EXPECT_EQ(swapped[i], bytes[bytes.size() - 1 - i]) << "byte " << i;
    EXPECT_EQ(bytesOf(byteSwapped(byteSwapped(value))), bytes);
}

// Known values by size on this little-endian host. The floating rows hold
// bit patterns a detour through floating-point registers or arithmetic may
// change: signalling NaNs, before and after the swap.
TEST(ByteSwapped, KnownPatterns)
{
    EXPECT_EQ(byteSwapped<char>('A'), 'A');
    EXPECT_EQ(byteSwapped<std::uint16_t>(0x0102), 0x0201);
    // -2 is 0xfffe, which swaps to 0xfeff. The cast turns that literal into -257; without it the
    // int 65279 would be compared with -257 and fail.
    EXPECT_EQ(byteSwapped<std::int16_t>(-2), std::int16_t(0xfeff));
    EXPECT_EQ(byteSwapped<std::uint32_t>(0x01020304u), 0x04030201u);
    EXPECT_EQ(byteSwapped<std::int32_t>(1), 0x01000000);
    EXPECT_EQ(byteSwapped<std::uint64_t>(0x0102030405060708ull), 0x0807060504030201ull);
    // -256 is 0xffffffffffffff00, so its low zero byte moves to the top and the result is
    // positive.
    EXPECT_EQ(byteSwapped<std::int64_t>(-256), 0x00ffffffffffffffll);

    struct FloatCase {
        const char* name;
        int width;  // 4: float, 8: double
        std::uint64_t bits, swapped;
    };
    const FloatCase cases[] = {
        {"1.0f", 4, 0x3f800000u, 0x0000803fu},
        {"float becomes a signalling NaN", 4, 0x0100a07fu, 0x7fa00001u},
        {"float signalling NaN", 4, 0x7fa00001u, 0x0100a07fu},
        {"1.0", 8, 0x3ff0000000000000ull, 0x000000000000f03full},
        {"double becomes a signalling NaN", 8, 0x010000000000f47full, 0x7ff4000000000001ull},
        {"double signalling NaN", 8, 0x7ff4000000000001ull, 0x010000000000f47full},
    };
    for (const FloatCase& c : cases) {
        if (c.width == 4) {
            // The narrowing keeps the low 32 bits, which hold the whole pattern in the width 4
            // rows. If the swapped NaN were made quiet on the way, 0x7fa00001 would come back as
            // 0x7fe00001.
            const float swapped = byteSwapped(fromBytes<float>(bytesOf(std::uint32_t(c.bits))));
            EXPECT_EQ(fromBytes<std::uint32_t>(bytesOf(swapped)), c.swapped) << c.name;
        } else {
            const double swapped = byteSwapped(fromBytes<double>(bytesOf(c.bits)));
            EXPECT_EQ(fromBytes<std::uint64_t>(bytesOf(swapped)), c.swapped) << c.name;
        }
    }
}

// Sizes other than 1, 2, 4 and 8 are reversed byte by byte.
TEST(ByteSwapped, OtherSizes)
{
    struct Three {
        unsigned char b[3];
    };
    struct Sixteen {
        unsigned char b[16];
    };
    // With an odd size the middle byte stays where it is.
    const Three three = byteSwapped(Three{{1, 2, 3}});
    EXPECT_EQ(three.b[0], 3);
    EXPECT_EQ(three.b[1], 2);
    EXPECT_EQ(three.b[2], 1);
    Sixteen sixteen;
    for (int i = 0; i < 16; ++i)
        sixteen.b[i] = static_cast<unsigned char>(i);
    const Sixteen swapped = byteSwapped(sixteen);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(swapped.b[i], 15 - i) << "byte " << i;
}

} // namespace
