/*
 * Checks a packed bit array whose copies share one reference-counted buffer. The tests fix the bit
 * order, what happens to the padding bits after the last used one, and how operands of different
 * lengths combine. They then follow the counter through copies, releases and deep copies,
 * including copies from the array's own bytes. The last ones cover sizes that cannot be allocated
 * and indices that do not fit in 32 bits.
 */
#include "lib/core/BitArray.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using orvi::BitArray;

// Widened to unsigned so that a failed comparison prints numbers instead of characters.
std::vector<unsigned> bytesOf(const BitArray& a)
{
    return std::vector<unsigned>(a.pointer(), a.pointer() + a.byteSize());
}

// Sets every bit of the buffer, padding included, which the bit interface cannot do on its own.
// The vector dies on return, so this relies on the constructor copying the bytes; it must hold
// enough of them for nbits.
BitArray fromBytes(std::vector<unsigned char> bytes, size_t nbits)
{
    return BitArray(bytes.data(), nbits);
}

// Bytes are rounded up and the rest is padding: 9 bits need 2 bytes, which hold 16 bits, 7 of them
// unused.
TEST(BitArray, DerivedSizes)
{
    struct Case { size_t nbits, bytes, bits, padding; };
    const Case cases[] = {
        {0, 0, 0, 0}, {1, 1, 8, 7}, {7, 1, 8, 1}, {8, 1, 8, 0},
        {9, 2, 16, 7}, {10, 2, 16, 6}, {16, 2, 16, 0}, {17, 3, 24, 7},
    };
    for (const Case& c : cases) {
        BitArray a(c.nbits);
        EXPECT_EQ(a.size(), c.nbits);
        EXPECT_EQ(a.byteSize(), c.bytes) << c.nbits << " bits";
        EXPECT_EQ(a.bitSize(), c.bits) << c.nbits << " bits";
        EXPECT_EQ(a.paddingBit(), c.padding) << c.nbits << " bits";
        ASSERT_NE(a.counter(), nullptr);
        // Even an array of no bits has a counter, although its pointer is null.
        EXPECT_EQ(a.counter()->value(), 1u);
        EXPECT_EQ(a.pointer() == nullptr, c.nbits == 0);
    }
    EXPECT_STREQ(BitArray().className(), "orvi::BitArray");
}

// Bit i lives in byte i / 8 under the mask 128 >> (i % 8). Bit 9 is therefore 64 in byte 1.
TEST(BitArray, BitZeroIsTheMostSignificantBitOfByteZero)
{
    BitArray a(10);
    // Cleared first, because the whole bytes are compared below and the test does not count on a
    // new array being zero.
    a.reset();
    a.set(0);
    EXPECT_EQ(bytesOf(a), (std::vector<unsigned>{128, 0}));
    a.set(9);
    EXPECT_EQ(bytesOf(a), (std::vector<unsigned>{128, 64}));
    EXPECT_EQ(a.count(), 2u);
    EXPECT_TRUE(a.test(0));
    EXPECT_TRUE(a[9]);
    EXPECT_FALSE(a.test(1));
    EXPECT_FALSE(a[8]);

    // Every position of one byte, set and cleared on its own.
    for (size_t i = 0; i < 8; ++i) {
        BitArray b(8);
        b.reset();
        b.set(i);
        EXPECT_EQ(b.pointer()[0], 128u >> i) << "set " << i;
        // Starting from all ones shows that reset(i) clears one bit and no other: for i = 2 the
        // byte becomes 255 - 32 = 223.
        b.set();
        b.reset(i);
        EXPECT_EQ(b.pointer()[0], 255u - (128u >> i)) << "reset " << i;
        b.flip(i);
        EXPECT_EQ(b.pointer()[0], 255u) << "flip " << i;
    }
}

// set() and flip() work on whole bytes and so change the padding too; count() has to leave it out.
TEST(BitArray, WholeArrayOperationsAndCountIgnorePadding)
{
    BitArray a(10);
    a.set();
    EXPECT_EQ(bytesOf(a), (std::vector<unsigned>{255, 255}));
    EXPECT_EQ(a.count(), 10u);

    // Padding bits set by hand are not counted either.
    BitArray b = fromBytes({0x00, 0x3f}, 10);
    EXPECT_EQ(b.count(), 0u);
    b.flip();
    // With 10 bits, the low six of byte 1 are padding. Flipping turns 0x3f into 0xc0, so the count
    // is 8 + 2 = 10.
    EXPECT_EQ(bytesOf(b), (std::vector<unsigned>{0xff, 0xc0}));
    EXPECT_EQ(b.count(), 10u);
    b.flip();
    EXPECT_EQ(bytesOf(b), (std::vector<unsigned>{0x00, 0x3f}));

    BitArray c = fromBytes({0x00}, 8);
    c.flip(3);
    EXPECT_EQ(c.pointer()[0], 16u);
    c.reset();
    EXPECT_EQ(c.pointer()[0], 0u);

    // With no bits the pointer is null, and the whole-array calls must cope with that.
    BitArray empty(0);
    empty.set();
    empty.reset();
    empty.flip();
    EXPECT_EQ(empty.byteSize(), 0u);
    EXPECT_EQ(empty.count(), 0u);
    EXPECT_EQ(BitArray().count(), 0u);
}

TEST(BitArray, BoolSourcesWriteOnlyTheirBits)
{
    const bool values[] = {true, false, true};
    BitArray a(values, 3);
    // Only the top three bits are compared, since the array does not promise anything about the
    // other five here.
    EXPECT_EQ(a.pointer()[0] & 0xe0, 0xa0);
    EXPECT_EQ(a.count(), 2u);

    // Ten bits across two bytes, replacing what the array held.
    const bool ten[] = {false, true, true, false, false, false, false, true, true, false};
    BitArray b = fromBytes({0x00, 0x3f}, 10);
    b.deepCopy(ten, 10);
    EXPECT_EQ(b.size(), 10u);
    // The first eight values read 01100001, which is 0x61; the last two, 1 and 0, head byte 1 as
    // 0x80.
    EXPECT_EQ(b.pointer()[0], 0x61u);
    EXPECT_EQ(b.pointer()[1] & 0xc0, 0x80);
    for (size_t i = 0; i < 10; ++i)
        EXPECT_EQ(b.test(i), ten[i]) << "bit " << i;
}

TEST(BitArray, ByteOperatorsCombineWholeBytes)
{
    struct Case {
        const char* name;
        BitArray& (BitArray::*combine)(const BitArray&);
        unsigned char result;
    };
    const BitArray left = fromBytes({0xf0}, 8);
    const BitArray right = fromBytes({0x3c}, 8);
    const Case cases[] = {{"and", &BitArray::operator&=, 0x30},
                          {"or", &BitArray::operator|=, 0xfc},
                          {"xor", &BitArray::operator^=, 0xcc}};
    for (const Case& c : cases) {
        BitArray a;
        // A plain copy would share its bytes with left, and each case would then change the
        // operand of the next.
        a.deepCopy(left);
        EXPECT_EQ(&(a.*c.combine)(right), &a) << c.name;
        EXPECT_EQ(a.pointer()[0], c.result) << c.name;
        EXPECT_EQ(left.pointer()[0], 0xf0u) << c.name << ": the source was copied";
    }

    // The operand's padding bits take part like any other bits.
    BitArray wide = fromBytes({0x00, 0x00}, 16);
    // The ten-bit operand has no used bit set, but its six padding bits become ordinary bits of
    // the wider array.
    wide |= fromBytes({0x00, 0x3f}, 10);
    EXPECT_EQ(bytesOf(wide), (std::vector<unsigned>{0x00, 0x3f}));

    // An array combined with itself.
    BitArray self = fromBytes({0x5a}, 8);
    self ^= self;
    EXPECT_EQ(self.pointer()[0], 0u);
}

// A shorter operand is read only as far as its own bytes; the bytes it lacks
// count as zero.
TEST(BitArray, ShorterOperandIsNotReadPastItsBytes)
{
    const BitArray shortOne = fromBytes({0x0f}, 8);
    BitArray a = fromBytes({0xff, 0xaa, 0x55}, 24);
    // The missing bytes act as zero, so AND clears the tail, while OR and XOR below keep it.
    a &= shortOne;
    EXPECT_EQ(bytesOf(a), (std::vector<unsigned>{0x0f, 0x00, 0x00}));
    BitArray b = fromBytes({0xf0, 0xaa, 0x55}, 24);
    b |= shortOne;
    EXPECT_EQ(bytesOf(b), (std::vector<unsigned>{0xff, 0xaa, 0x55}));
    BitArray c = fromBytes({0xff, 0xaa, 0x55}, 24);
    c ^= shortOne;
    EXPECT_EQ(bytesOf(c), (std::vector<unsigned>{0xf0, 0xaa, 0x55}));
    c ^= BitArray();
    EXPECT_EQ(bytesOf(c), (std::vector<unsigned>{0xf0, 0xaa, 0x55}));
}

TEST(BitArray, CopiesShareTheBytesUntilTheLastHolderGoes)
{
    BitArray a(16);
    a.reset();
    {
        BitArray b(a);
        EXPECT_EQ(b.pointer(), a.pointer());
        EXPECT_EQ(a.counter()->value(), 2u);
        // Writing through one holder shows in the others; there is no copy on write.
        b.set(3);
        EXPECT_TRUE(a.test(3));

        BitArray c;
        c = b;
        EXPECT_EQ(a.counter()->value(), 3u);
        // Assigning an array to itself, or to one that already shares its bytes, must leave the
        // count at 3: each release is matched by a new hold, and the bytes survive in between.
        c = c;
        c = a; // already a holder
        EXPECT_EQ(a.counter()->value(), 3u);

        BitArray d;
        d.deallocate();
        d.shallowCopy(a);
        EXPECT_EQ(a.counter()->value(), 4u);
        // Gives up this holder's share only: d ends up empty, without even a counter, while a, b
        // and c keep the bytes.
        d.unref();
        EXPECT_EQ(d.counter(), nullptr);
        EXPECT_EQ(d.size(), 0u);
        EXPECT_EQ(d.pointer(), nullptr);
        EXPECT_EQ(a.counter()->value(), 3u);
    }
    // b and c have left the scope, so a is the last holder.
    EXPECT_EQ(a.counter()->value(), 1u);
    EXPECT_TRUE(a.test(3)); // the bytes are still alive (ASan checks)

    // A deep copy or a reallocation leaves the other holder alone.
    BitArray e(a);
    // e held a share of a; the deep copy gives it up and takes bytes of its own, bringing the
    // count back to 1.
    e.deepCopy(a);
    EXPECT_NE(e.pointer(), a.pointer());
    EXPECT_EQ(a.counter()->value(), 1u);
    e.reset(3);
    EXPECT_TRUE(a.test(3));
    BitArray f(a);
    f.allocate(40);
    EXPECT_EQ(f.size(), 40u);
    EXPECT_EQ(a.counter()->value(), 1u);
    EXPECT_EQ(a.size(), 16u);

    // Assigning from an array that holds nothing leaves nothing.
    BitArray nothing;
    nothing.deallocate();
    // f also takes over the missing counter, unlike an array constructed with zero bits, which has
    // one.
    f = nothing;
    EXPECT_EQ(f.counter(), nullptr);
    EXPECT_EQ(f.pointer(), nullptr);
}

TEST(BitArray, DeepCopyFromItsOwnBytes)
{
    // The only holder: the source bytes are freed by the copy's release.
    BitArray a = fromBytes({0xde, 0xad, 0xbe}, 20);
    a.deepCopy(a);
    EXPECT_EQ(a.size(), 20u);
    EXPECT_EQ(a.counter()->value(), 1u);
    // Whole bytes are copied: the low four bits of 0xbe are padding for 20 bits and still arrive.
    EXPECT_EQ(bytesOf(a), (std::vector<unsigned>{0xde, 0xad, 0xbe}));

    // A pointer into the array's own bytes.
    a.deepCopy(a.pointer() + 1, 16);
    // The source lay inside the block being replaced, so its bytes had to be read before that
    // block was freed.
    EXPECT_EQ(bytesOf(a), (std::vector<unsigned>{0xad, 0xbe}));

    // A copy of a holder of the same bytes.
    BitArray c = fromBytes({0x12, 0x34}, 16);
    BitArray d(c);
    // c and d share one block here. c leaves it for its own copy, and d stays as the sole holder.
    c.deepCopy(d);
    EXPECT_NE(c.pointer(), d.pointer());
    EXPECT_EQ(d.counter()->value(), 1u);
    EXPECT_EQ(bytesOf(c), (std::vector<unsigned>{0x12, 0x34}));
}

// Rounding up by adding 7 would wrap for each of these sizes: SIZE_MAX + 7 becomes 6, which makes
// 0 bytes, and a tiny block would pass for a huge array. SIZE_MAX - 6 is the smallest count that
// wraps.
TEST(BitArray, AbsurdSizesAreReportedAndLeaveAnEmptyArray)
{
    // Two bytes only, so a copy must give up before it reads the source.
    const unsigned char bytes[2] = {1, 2};
    struct Case { const char* name; void (*make)(BitArray&, const unsigned char*); };
    const Case cases[] = {
        {"constructor", [](BitArray& a, const unsigned char*) { a = BitArray(SIZE_MAX); }},
        {"allocate", [](BitArray& a, const unsigned char*) { a.allocate(SIZE_MAX - 6); }},
        {"byte copy", [](BitArray& a, const unsigned char* b) { a.deepCopy(b, SIZE_MAX); }},
        {"byte constructor",
         [](BitArray& a, const unsigned char* b) { a = BitArray(b, SIZE_MAX - 3); }},
    };
    for (const Case& c : cases) {
        // Starts with 16 bits, so the checks below also show that the old contents are gone after
        // the failure.
        BitArray a(16);
        testing::internal::CaptureStderr();
        c.make(a, bytes);
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_NE(errors.find("Cannot allocate a bit array of"), std::string::npos) << c.name;
        EXPECT_EQ(a.size(), 0u) << c.name;
        EXPECT_EQ(a.byteSize(), 0u) << c.name;
        EXPECT_EQ(a.pointer(), nullptr) << c.name;
        EXPECT_EQ(a.count(), 0u) << c.name;
    }
}

// 2^61 bytes, more than any address space: malloc itself refuses them. (The
// address sanitizer ends the program on such a request instead.)
TEST(BitArray, BytesMallocRefusesAreReported)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer aborts on oversized allocations";
#else
    BitArray a(8);
    testing::internal::CaptureStderr();
    // The largest count to which 7 can be added without wrapping, so the request gets past the
    // size arithmetic and fails in the allocation itself.
    a.allocate(SIZE_MAX - 7);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("Cannot allocate a bit array of"), std::string::npos) << errors;
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(a.pointer(), nullptr);
    EXPECT_EQ(a.counter(), nullptr);
#endif
}

// Bit counts and byte indices beyond 32 bits (a 2^32 + 10 bit buffer; only
// the pages of the bits used are touched).
TEST(BitArray, SizesAndIndicesBeyondThirtyTwoBits)
{
    const size_t nbits = (size_t(1) << 32) + 10;
    BitArray a(nbits);
    ASSERT_EQ(a.size(), nbits);
    EXPECT_EQ(a.byteSize(), (size_t(1) << 29) + 2);
    EXPECT_EQ(a.bitSize(), (size_t(1) << 32) + 16);
    EXPECT_EQ(a.paddingBit(), 6u);
    // One index above the signed 32-bit range, one that would be cut down to 0 in 32 bits, and the
    // last bit of the array.
    const size_t indices[] = {(size_t(1) << 31) + 1, size_t(1) << 32, nbits - 1};
    for (size_t i : indices) {
        // The byte is cleared first so that the exact comparison after set() sees one bit. An
        // index cut to 32 bits would write elsewhere and leave this byte at 0.
        a.pointer()[i / 8] = 0;
        a.set(i);
        EXPECT_TRUE(a.test(i)) << i;
        EXPECT_EQ(a.pointer()[i / 8], 128u >> (i % 8)) << i;
        a.reset(i);
        EXPECT_FALSE(a.test(i)) << i;
    }
}

} // namespace
