/*
 * Checks how a Mersenne Twister generator fills its state from a number, a key of words or the
 * system, without drawing random numbers from it. Generators are judged by their state words, the
 * count of words left and the pointer to the next one. Number seeds are compared with
 * std::mt19937, which shows only tempered output, so the state words are tempered here first; key
 * seeds are compared with stored words. The hash test follows a counter that lives on between
 * calls, so its calls must stay in order.
 */
#include "lib/core/MersenneTwister.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ctime>
#include <random>
#include <vector>

namespace {

using orvi::MersenneTwister;

constexpr int N = MersenneTwister::StateSize;

// The MT19937 output of one regenerated state word.
std::uint32_t tempered(unsigned long word)
{
    // The cast drops anything above bit 31, so the caller checks the range of the word first.
    // Tempering is one-to-one on 32 bits, so equal outputs mean equal state words.
    std::uint32_t y = static_cast<std::uint32_t>(word);
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= y >> 18;
    return y;
}

// Key words shared with gen_mt_cases.py; `highBits` sets bits above the low
// 32, which must not count.
std::vector<unsigned long> keyOf(unsigned long length, unsigned long salt, bool highBits)
{
    std::vector<unsigned long> key(length);
    for (unsigned long i = 0; i < length; ++i) {
        // With salt 7 the first word is 0x9E3779B9 + 7 = 0x9E3779C0. The shift by 32 below needs a
        // 64-bit unsigned long.
        key[i] = (0x9E3779B9UL * (i + 1) + salt) & 0xffffffffUL;
        if (highBits)
            key[i] |= (i + 1) << 32;
    }
    return key;
}

bool sameState(const MersenneTwister& a, const MersenneTwister& b)
{
    for (int i = 0; i < N; ++i)
        if (a.state()[i] != b.state()[i])
            return false;
    return true;
}

TEST(MersenneTwister, SeededStateMatchesReferenceGenerators)
{
    // Number rows are checked against std::mt19937 with the low 32 bits of the
    // seed; key rows against Python's random.seed (gen_mt_cases.py) at these
    // state words.
    const int indices[7] = {0, 1, 226, 227, 396, 397, 623};
    struct Case {
        const char* name;
        bool byKey;
        unsigned long seed;
        unsigned long keyLength;
        unsigned long salt;
        bool highBits;
        std::array<unsigned long, 7> words;
    };
    // The seed above 32 bits is 2^32 + 5489, which the reference cast reduces to 5489, so it must
    // give the default seed's state.
    const Case cases[] = {
        {"seed 0", false, 0, 0, 0, false, {}},
        {"seed 1", false, 1, 0, 0, false, {}},
        {"default seed", false, 5489, 0, 0, false, {}},
        {"largest 32-bit seed", false, 0xffffffffUL, 0, 0, false, {}},
        {"seed above 32 bits", false, (1UL << 32) + 5489, 0, 0, false, {}},
        {"empty key", true, 0, 0, 0x0UL, false,
         {0x51cc4a4fUL, 0xc00b32ffUL, 0x7586769dUL, 0x87cfdc10UL, 0xe918a214UL, 0x87b3b262UL,
          0x18f637ecUL}},
        {"one word", true, 0, 1, 0x7UL, false,
         {0x1ece1d0bUL, 0xf65bdd25UL, 0x2a98d282UL, 0x3c700824UL, 0x173292e6UL, 0x29565015UL,
          0xc15d2cbcUL}},
        {"four words", true, 0, 4, 0x123UL, false,
         {0x0506feafUL, 0xda848fb9UL, 0x16491247UL, 0xcc2d476eUL, 0xbb5c1242UL, 0x9ac20284UL,
          0x60d7ddcaUL}},
        {"four words, high bits set", true, 0, 4, 0x123UL, true,
         {0x0506feafUL, 0xda848fb9UL, 0x16491247UL, 0xcc2d476eUL, 0xbb5c1242UL, 0x9ac20284UL,
          0x60d7ddcaUL}},
        {"ten words cycle", true, 0, 10, 0x63UL, false,
         {0x31b2c492UL, 0xa681a28fUL, 0xba635f3cUL, 0xa25df663UL, 0x422b86f6UL, 0x0215ce23UL,
          0x5af2e4bfUL}},
        {"624 words", true, 0, 624, 0x5UL, false,
         {0x4f525fdbUL, 0xb22167f2UL, 0x95779385UL, 0x3fe6db76UL, 0xedaa4036UL, 0xfe01981fUL,
          0x130bdf04UL}},
        {"1000 words", true, 0, 1000, 0x3039UL, false,
         {0xebdb5884UL, 0xccb47bdaUL, 0x9d645d40UL, 0x23c86789UL, 0xf99bfdadUL, 0x8872893bUL,
          0x8c7651efUL}},
    };
    for (const Case& c : cases) {
        const std::vector<unsigned long> key = keyOf(c.keyLength, c.salt, c.highBits);
        const MersenneTwister mt = c.byKey ? MersenneTwister(key.data(), key.size())
                                           : MersenneTwister(c.seed);
        EXPECT_EQ(mt.left(), N) << c.name;
        EXPECT_EQ(mt.next(), mt.state()) << c.name;
        for (int i = 0; i < N; ++i)
            ASSERT_LE(mt.state()[i], 0xffffffffUL) << c.name << ", word " << i;

        if (c.byKey) {
            for (int k = 0; k < 7; ++k)
                EXPECT_EQ(mt.state()[indices[k]], c.words[k]) << c.name << ", word " << indices[k];
        } else {
            // The first 624 outputs of a fresh std::mt19937 are its first regenerated block, so
            // the match holds only if seeding has already regenerated the state.
            std::mt19937 reference(static_cast<std::uint32_t>(c.seed));
            for (int i = 0; i < N; ++i)
                ASSERT_EQ(tempered(mt.state()[i]), reference()) << c.name << ", word " << i;
        }

        // Reseeding an existing generator gives the same state.
        MersenneTwister reseeded(12345UL);
        if (c.byKey)
            reseeded.setSeed(key.data(), key.size());
        else
            reseeded.setSeed(c.seed);
        EXPECT_TRUE(sameState(reseeded, mt)) << c.name;
        // A copy's next word lies in its own state.
        const MersenneTwister copy(mt);
        EXPECT_TRUE(sameState(copy, mt)) << c.name;
        EXPECT_EQ(copy.next(), copy.state()) << c.name;
    }
}

TEST(MersenneTwister, HashMixesTimeClockAndACallCounter)
{
    // A time and clock of 0 hash to 0, which leaves the bare counter. Reading it first makes the
    // test independent of earlier hash calls.
    const unsigned long earlier = MersenneTwister::hash(0, 0);
    EXPECT_EQ(MersenneTwister::hash(0, 0), earlier + 1);
    // Bytes are combined lowest first as h = h * 257 + byte.
    struct Case {
        long t;
        long c;
        unsigned long h1;
        unsigned long h2;
    };
    const Case cases[] = {
        {1, 2, 0x107152323150701UL, 0x20e2a46462a0e02UL},
        {-1, 0, 0x7141c0df1e3ebf8UL, 0},
        {0x0102030405060708L, -1, 0x83fd9a5f97aa824UL, 0x7141c0df1e3ebf8UL},
    };
    // Two calls have passed, so the third sees earlier + 2, and each row uses up one more. For t =
    // 1 the lowest byte is multiplied by 257 seven times: 257^7 = 0x107152323150701.
    unsigned long differ = earlier + 2;
    for (const Case& c : cases)
        EXPECT_EQ(MersenneTwister::hash(c.t, c.c), (c.h1 + differ++) ^ c.h2) << c.t << ", " << c.c;
}

TEST(MersenneTwister, SeedsFromTheSystem)
{
    MersenneTwister a;
    MersenneTwister b;
    EXPECT_FALSE(sameState(a, b));
    EXPECT_EQ(a.left(), N);

    // The fallback seed from the time and clock differs between calls.
    const MersenneTwister c(MersenneTwister::hash(std::time(nullptr), std::clock()));
    // Time and clock may read the same as on the line before; the counter inside hash still
    // separates the seeds.
    const MersenneTwister d(MersenneTwister::hash(std::time(nullptr), std::clock()));
    EXPECT_FALSE(sameState(c, d));
}

} // namespace
