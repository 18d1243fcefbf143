// State of the MT19937 Mersenne Twister (624 words of 32 bits) with its
// seedings: from the random device, the time and clock, one number or a key.
#pragma once

namespace orvi {

class MersenneTwister {
public:
    static constexpr int StateSize = 624;

    /// Seeds from "/dev/urandom", or from the time and clock without it.
    MersenneTwister();
    /// Seeds from the low 32 bits of `seed`.
    explicit MersenneTwister(unsigned long seed);
    /// Seeds from the low 32 bits of key[0..length-1]; an empty key counts
    /// as the one word 0.
    MersenneTwister(const unsigned long* key, unsigned long length);
    /// Copies keep their next word in their own state.
    MersenneTwister(const MersenneTwister& other);
    MersenneTwister& operator=(const MersenneTwister& other);

    void setSeed();
    void setSeed(unsigned long seed);
    void setSeed(const unsigned long* key, unsigned long length);

    /// Mixes a time and a clock reading with a call counter shared by all
    /// instances, so that two calls never give the same value. Not thread-safe.
    static unsigned long hash(long t, long c);

    /// The 624 state words, each holding a 32-bit value.
    const unsigned long* state() const { return m_state; }
    /// The state word to use next.
    const unsigned long* next() const { return m_next; }
    /// Words left before the next regeneration.
    int left() const { return m_left; }

private:
    void initialize(unsigned long seed);
    void regenerate();

    unsigned long m_state[StateSize];
    unsigned long* m_next;
    int m_left;
};

} // namespace orvi
