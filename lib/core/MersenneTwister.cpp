/*
 * Fills a 624-word Mersenne Twister state from a seed and advances it one whole block, so that the
 * words are ready for use. Each constructor except the copying one goes through a setSeed()
 * overload, and these end in regenerate(), which also resets m_next and m_left. Random-device
 * seeding passes its words to the key overload and falls back to a hashed time and clock. The
 * words are left raw, with no tempering applied.
 */
#include "lib/core/MersenneTwister.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace orvi {

namespace {

constexpr int N = MersenneTwister::StateSize;
constexpr int M = 397;
constexpr unsigned long UpperMask = 0x80000000UL;
constexpr unsigned long LowerMask = 0x7fffffffUL;
constexpr unsigned long MatrixA = 0x9908b0dfUL;
// unsigned long may have 64 bits, so results are cut back to 32 wherever arithmetic could exceed
// them.
constexpr unsigned long Low32 = 0xffffffffUL;

inline unsigned long twist(unsigned long u, unsigned long v)
{
    // Joins the top bit of u to the low 31 bits of v; an odd v adds MatrixA after the shift.
    return (((u & UpperMask) | (v & LowerMask)) >> 1) ^ ((v & 1UL) ? MatrixA : 0UL);
}

} // namespace

MersenneTwister::MersenneTwister()
{
    setSeed();
}

MersenneTwister::MersenneTwister(unsigned long seed)
{
    setSeed(seed);
}

MersenneTwister::MersenneTwister(const unsigned long* key, unsigned long length)
{
    setSeed(key, length);
}

MersenneTwister::MersenneTwister(const MersenneTwister& other)
{
    *this = other;
}

MersenneTwister& MersenneTwister::operator=(const MersenneTwister& other)
{
    std::memcpy(m_state, other.m_state, sizeof m_state);
    // Carries over the offset, since the pointer itself would still refer to the other object's
    // array.
    m_next = m_state + (other.m_next - other.m_state);
    m_left = other.m_left;
    return *this;
}

void MersenneTwister::initialize(unsigned long seed)
{
    m_state[0] = seed & Low32;
    for (int i = 1; i < N; ++i) {
        const unsigned long previous = m_state[i - 1];
        m_state[i] = (1812433253UL * (previous ^ (previous >> 30)) + static_cast<unsigned long>(i)) & Low32;
    }
}

void MersenneTwister::regenerate()
{
    unsigned long* p = m_state;
    for (int i = 0; i < N - M; ++i, ++p)
        *p = p[M] ^ twist(p[0], p[1]);
    // From word 227 (624 - 397) on, the partner word p[M - N] is one already renewed in this pass,
    // so the order matters.
    for (int i = N - M; i < N - 1; ++i, ++p)
        *p = p[M - N] ^ twist(p[0], p[1]);
    *p = p[M - N] ^ twist(p[0], m_state[0]);
    m_next = m_state;
    m_left = N;
}

void MersenneTwister::setSeed(unsigned long seed)
{
    initialize(seed);
    regenerate();
}

void MersenneTwister::setSeed(const unsigned long* key, unsigned long length)
{
    // An empty key would have no word to mix in; it counts as the key {0}.
    static const unsigned long zeroKey[1] = {0};
    if (length == 0) {
        key = zeroKey;
        length = 1;
    }

    initialize(19650218UL);
    int i = 1;
    unsigned long j = 0;
    // Runs max(N, length) times, so that a long key is used whole and a short one repeats.
    for (unsigned long k = length > N ? length : N; k > 0; --k) {
        const unsigned long previous = m_state[i - 1];
        m_state[i] = ((m_state[i] ^ ((previous ^ (previous >> 30)) * 1664525UL)) + (key[j] & Low32) + j) & Low32;
        ++i;
        ++j;
        if (i >= N) {
            // Word 0 takes the last word, because the next step reads it as its predecessor.
            m_state[0] = m_state[N - 1];
            i = 1;
        }
        if (j >= length)
            j = 0;
    }
    for (int k = N - 1; k > 0; --k) {
        const unsigned long previous = m_state[i - 1];
        m_state[i] = ((m_state[i] ^ ((previous ^ (previous >> 30)) * 1566083941UL)) - static_cast<unsigned long>(i)) & Low32;
        ++i;
        if (i >= N) {
            m_state[0] = m_state[N - 1];
            i = 1;
        }
    }
    // A set top bit rules out the all-zero state, from which the recurrence would only yield
    // zeros.
    m_state[0] = 0x80000000UL;
    regenerate();
}

void MersenneTwister::setSeed()
{
    if (std::FILE* device = std::fopen("/dev/urandom", "rb")) {
        unsigned long words[N];
        int count = 0;
        while (count < N && std::fread(&words[count], sizeof(unsigned long), 1, device) == 1)
            ++count;
        std::fclose(device);
        // A short read discards the words and uses the time and clock instead.
        if (count == N) {
            setSeed(words, N);
            return;
        }
    }
    setSeed(hash(static_cast<long>(std::time(nullptr)), static_cast<long>(std::clock())));
}

unsigned long MersenneTwister::hash(long t, long c)
{
    static unsigned long differ = 0;

    unsigned char bytes[sizeof(long)];
    unsigned long h1 = 0;
    std::memcpy(bytes, &t, sizeof t);
    for (unsigned char byte : bytes)
        h1 = h1 * 257UL + byte;
    unsigned long h2 = 0;
    std::memcpy(bytes, &c, sizeof c);
    for (unsigned char byte : bytes)
        h2 = h2 * 257UL + byte;
    return (h1 + differ++) ^ h2;
}

} // namespace orvi
