#include "lib/core/DSFMTJump.h"
#include "lib/core/ZEPRA_Random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// A library generator state with the alignment its SSE2 code needs.
struct AlignedState {
    alignas(16) dsfmt_t state;
};

std::unique_ptr<AlignedState> seededState(std::uint32_t seed)
{
    auto s = std::make_unique<AlignedState>();
    dsfmt_chk_init_gen_rand(&s->state, seed, DSFMT_MEXP);
    return s;
}

std::vector<double> draw(dsfmt_t* state, std::size_t n)
{
    std::vector<double> values(n);
    for (double& v : values)
        v = dsfmt_genrand_close1_open2(state);
    return values;
}

// The library's own single-draw stream of seed 1, computed once.
const std::vector<double>& plainStream()
{
    static const std::vector<double> stream = [] {
        auto s = seededState(1);
        return draw(&s->state, 2 * 100003 + 2000);
    }();
    return stream;
}

std::vector<double> plainStream(std::size_t from, std::size_t n)
{
    const std::vector<double>& all = plainStream();
    return std::vector<double>(all.begin() + from, all.begin() + from + n);
}

std::vector<double> draw(const ZEPRA_Random& random, std::size_t n)
{
    std::vector<double> values(n, -1.0);
    for (double& v : values)
        EXPECT_TRUE(random.get(v));
    return values;
}

std::uint64_t bitsOf(double v)
{
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

testing::AssertionResult sameBits(const std::vector<double>& actual,
                                  const std::vector<double>& expected)
{
    if (actual.size() != expected.size())
        return testing::AssertionFailure()
               << "sizes " << actual.size() << " and " << expected.size();
    for (std::size_t i = 0; i < actual.size(); ++i)
        if (bitsOf(actual[i]) != bitsOf(expected[i]))
            return testing::AssertionFailure() << "number " << i << " is " << actual[i]
                                               << ", expected " << expected[i];
    return testing::AssertionSuccess();
}

// Keeps the process-wide range and ZEPRA_RAND_RANGE as they were.
class RandomStream : public testing::Test {
protected:
    void SetUp() override
    {
        m_range = g_range;
        if (const char* text = std::getenv("ZEPRA_RAND_RANGE"))
            m_environment = text;
    }
    void TearDown() override
    {
        g_range = m_range;
        if (m_environment)
            setenv("ZEPRA_RAND_RANGE", m_environment->c_str(), 1);
        else
            unsetenv("ZEPRA_RAND_RANGE");
    }

    static void computeRange(const char* text)
    {
        if (text)
            setenv("ZEPRA_RAND_RANGE", text, 1);
        else
            unsetenv("ZEPRA_RAND_RANGE");
        g_range = 0;
        zp_dsfmt_jump_init_();
    }

private:
    NTL::ZZ m_range;
    std::optional<std::string> m_environment;
};

// The text is the recursion's characteristic polynomial exactly when it
// annihilates the library's output: every bit of every 128-bit word, taken
// word after word, is a sequence s with sum over the polynomial's terms x^k
// of s[n + k] = 0 (mod 2) for every n.
TEST(RandomStreamPolynomial, TextIsTheSharedCharacteristicPolynomial)
{
    ASSERT_EQ(zp_dsfmt_poly.size(), 5046u);
    EXPECT_EQ(zp_dsfmt_poly.front(), '1');
    EXPECT_EQ(zp_dsfmt_poly.back(), '8');
    // Digit k carries the coefficients of x^(4k) .. x^(4k+3), bit j of the
    // digit that of x^(4k+j).
    std::vector<std::size_t> terms;
    for (std::size_t k = 0; k < zp_dsfmt_poly.size(); ++k) {
        const char c = zp_dsfmt_poly[k];
        ASSERT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << "digit " << k;
        const int digit = c <= '9' ? c - '0' : c - 'a' + 10;
        for (int j = 0; j < 4; ++j)
            if (digit & (1 << j))
                terms.push_back(4 * k + j);
    }
    ASSERT_EQ(terms.back(), 20183u);

    constexpr std::size_t kChecks = 300;
    const std::size_t words = terms.back() + kChecks;
    auto s = seededState(1);
    const std::vector<double> values = draw(&s->state, 2 * words);
    // The low, a middle and the high mantissa bit of both halves.
    for (const int bit : {0, 26, 51}) {
        for (const int half : {0, 1}) {
            std::vector<unsigned char> sequence(words);
            for (std::size_t w = 0; w < words; ++w) {
                std::uint64_t bits;
                std::memcpy(&bits, &values[2 * w + half], sizeof bits);
                sequence[w] = static_cast<unsigned char>((bits >> bit) & 1u);
            }
            for (std::size_t n = 0; n < kChecks; ++n) {
                unsigned sum = 0;
                for (const std::size_t k : terms)
                    sum ^= sequence[n + k];
                ASSERT_EQ(sum, 0u) << "bit " << bit << " of half " << half << " at word " << n;
            }
        }
    }
}

TEST_F(RandomStream, SingleProcessDrawsThePlainStreamOfTheSeed)
{
    computeRange(nullptr);
    ASSERT_TRUE(zp_random.init());
    ASSERT_TRUE(zp_random.seed(1));
    // 1000 draws cross the block ends at 382 and 764.
    const std::vector<double> values = draw(zp_random, 1000);
    EXPECT_EQ(values[0], 1.1193544251137069);
    EXPECT_TRUE(sameBits(values, plainStream(0, 1000)));

    // Seeding again restarts the stream; other seeds give other streams.
    ASSERT_TRUE(zp_random.seed(1));
    EXPECT_TRUE(sameBits(draw(zp_random, 400), plainStream(0, 400)));
    ASSERT_TRUE(zp_random.seed(-1));
    auto s = seededState(0xffffffffu);
    EXPECT_TRUE(sameBits(draw(zp_random, 400), draw(&s->state, 400)));
    EXPECT_TRUE(zp_random.finalize());
}

TEST_F(RandomStream, OperationsNeedAnInitialisedStream)
{
    ZEPRA_Random random;
    double value = -7.5;
    std::vector<double> values(384, -7.5);
    EXPECT_FALSE(random.seed(1));
    EXPECT_FALSE(random.get(value));
    EXPECT_FALSE(random.get(values.data(), 384));
    EXPECT_FALSE(random.finalize());
    EXPECT_EQ(value, -7.5);
    EXPECT_EQ(values, std::vector<double>(384, -7.5));

    ASSERT_TRUE(random.init());
    EXPECT_FALSE(random.init());
    // Before the first seed the state is a defined one: the stream of seed 0.
    auto zero = seededState(0);
    EXPECT_TRUE(sameBits(draw(random, 3), draw(&zero->state, 3)));

    ASSERT_TRUE(random.seed(1));
    EXPECT_TRUE(sameBits(draw(random, 10), plainStream(0, 10)));
    EXPECT_TRUE(random.finalize());
    EXPECT_FALSE(random.finalize());
    EXPECT_FALSE(random.get(value));
    EXPECT_FALSE(random.seed(2));
    EXPECT_EQ(value, -7.5);

    // A new init continues from the state as it was left.
    ASSERT_TRUE(random.init());
    EXPECT_TRUE(sameBits(draw(random, 10), plainStream(10, 10)));
}

TEST_F(RandomStream, ArrayDrawsContinueTheRecursion)
{
    struct Case {
        const char* name;
        int n;
        bool misaligned;
        bool accepted;
    };
    const Case cases[] = {
        {"zero", 0, false, false},
        {"negative", -384, false, false},
        {"the generator's own minimum", 382, false, false},
        {"odd", 385, false, false},
        {"odd below the minimum", 383, false, false},
        {"smallest accepted", 384, false, true},
        {"large", 1000, false, true},
        {"not 16-byte aligned", 384, true, true},
    };
    computeRange(nullptr);
    for (const Case& c : cases) {
        ZEPRA_Random random;
        ASSERT_TRUE(random.init());
        ASSERT_TRUE(random.seed(1));
        const std::size_t n = c.n > 0 ? static_cast<std::size_t>(c.n) : 0;
        std::vector<double> buffer(n + 2, -7.5);
        double* values = buffer.data();
        if ((reinterpret_cast<std::uintptr_t>(values) % 16 == 0) == c.misaligned)
            ++values;
        EXPECT_EQ(random.get(values, c.n), c.accepted) << c.name;
        const std::vector<double> written(values, values + n);
        if (!c.accepted) {
            EXPECT_EQ(written, std::vector<double>(n, -7.5)) << c.name;
            continue;
        }
        EXPECT_TRUE(sameBits(written, plainStream(0, n))) << c.name;
        // The single-draw position was not moved: still at the end of a
        // block, so the next draw regenerates from the array's last words.
        EXPECT_TRUE(sameBits(draw(random, 2), plainStream(n, 2))) << c.name;
    }
}

TEST_F(RandomStream, RangeFromTheEnvironment)
{
    struct Case {
        const char* name;
        const char* text; // null: unset
        long exponent;
        bool wholePeriod; // 2^19937 - 1
    };
    const Case cases[] = {
        {"unset", nullptr, 1000, false},
        {"empty", "", 1000, false},
        {"letters", "abc", 1000, false},
        {"zero", "0", 1, false},
        {"negative", "-5", 1, false},
        {"leading number", "12xyz", 12, false},
        {"leading blanks", "  7", 7, false},
        {"below the period", "19936", 19936, false},
        {"the period", "19937", 19937, true},
        {"above the period", "30000", 19937, true},
        {"just above int", "2147483648", 19937, true},
        {"far above long", "99999999999999999999999", 19937, true},
        {"just below int", "-2147483649", 1, false},
        {"far below long", "-99999999999999999999999", 1, false},
    };
    for (const Case& c : cases) {
        computeRange(c.text);
        NTL::ZZ expected = NTL::power2_ZZ(c.exponent);
        if (c.wholePeriod)
            expected -= 1;
        EXPECT_TRUE(g_range == expected) << c.name << ": got 2^" << NTL::NumBits(g_range) - 1;
    }
}

TEST_F(RandomStream, RangeIsComputedOncePerProcess)
{
    computeRange("3");
    EXPECT_TRUE(g_range == 8);
    setenv("ZEPRA_RAND_RANGE", "4", 1);
    zp_dsfmt_jump_init_();
    EXPECT_TRUE(g_range == 8);

    // A second init after finalize neither re-reads the variable nor
    // recomputes the range.
    ZEPRA_Random random;
    ASSERT_TRUE(random.init());
    ASSERT_TRUE(random.finalize());
    ASSERT_TRUE(random.init());
    EXPECT_TRUE(g_range == 8);
}

TEST(RandomStreamJump, TextCoding)
{
    struct Case {
        long steps;
        std::string text;
    };
    const Case cases[] = {{0, "1"}, {1, "2"}, {3, "8"}, {4, "01"}, {9, "002"}};
    for (const Case& c : cases)
        EXPECT_EQ(zp_dsfmt_jump_text(NTL::ZZ(c.steps)), c.text) << c.steps;

    // x^20183 mod P is P without its top term: the polynomial's digits up to
    // the last non-zero one below the top.
    std::string lower = zp_dsfmt_poly.substr(0, zp_dsfmt_poly.size() - 1);
    lower.erase(lower.find_last_not_of('0') + 1);
    EXPECT_EQ(zp_dsfmt_jump_text(NTL::ZZ(20183)), lower);
}

TEST(RandomStreamJump, JumpEqualsDrawingTwiceAsManyNumbers)
{
    const long steps[] = {0, 1, 190, 191, 382, 1000, 12345, 20183, 20184, 100003};
    // Numbers drawn before the jump: a fresh block, an odd position, the
    // middle and last number of a block, a used-up block, a second block.
    const std::size_t drawnBefore[] = {0, 1, 200, 381, 382, 383};
    for (long j : steps) {
        const std::string text = zp_dsfmt_jump_text(NTL::ZZ(j));
        for (std::size_t before : drawnBefore) {
            auto s = seededState(1);
            draw(&s->state, before);
            ASSERT_TRUE(dSFMT_jump(&s->state, text.c_str()));
            const std::size_t from = before + 2 * static_cast<std::size_t>(j);
            EXPECT_TRUE(sameBits(draw(&s->state, 400), plainStream(from, 400)))
                << "jump " << j << " after " << before << " draws";
        }
    }
}

TEST(RandomStreamJump, MalformedJumpTextLeavesTheState)
{
    for (const char* text : {"", "12G4", "1 2", "A"}) {
        auto s = seededState(1);
        draw(&s->state, 5);
        EXPECT_FALSE(dSFMT_jump(&s->state, text)) << '"' << text << '"';
        EXPECT_TRUE(sameBits(draw(&s->state, 400), plainStream(5, 400))) << '"' << text << '"';
    }
}

TEST_F(RandomStream, ProcessStartsAreRankTimesAnEqualShare)
{
    struct Case {
        const char* name;
        long exponent;
        int rank;
        int size;
        std::size_t offset; // numbers into the plain stream
    };
    const Case cases[] = {
        {"rank 0 of 1", 1000, 0, 1, 0},
        {"rank 0 of 3", 1000, 0, 3, 0},
        {"e 10, rank 1 of 4", 10, 1, 4, 512},
        {"e 10, rank 3 of 4", 10, 3, 4, 1536},
        {"e 11, rank 2 of 3, remainder dropped", 11, 2, 3, 2 * 2 * (2048 / 3)},
        {"e 1, rank 1 of 2", 1, 1, 2, 2},
        {"range below the process count", 1, 3, 4, 0},
        {"negative rank", 10, -1, 4, 0},
        {"no processes", 10, 0, 0, 0},
    };
    for (const Case& c : cases) {
        g_range = NTL::power2_ZZ(c.exponent);
        auto s = seededState(1);
        int rank = c.rank;
        int size = c.size;
        zp_dsfmt_jump_do_(&s->state, &rank, &size);
        EXPECT_TRUE(sameBits(draw(&s->state, 400), plainStream(c.offset, 400))) << c.name;
    }
}

TEST_F(RandomStream, LargeJumpsCompose)
{
    // R = 2^1000 = 3s + 1 with s = floor(R / 3).
    computeRange(nullptr);
    const NTL::ZZ share = g_range / 3;
    const std::string oneShare = zp_dsfmt_jump_text(share);

    auto rank2 = seededState(1);
    int rank = 2;
    int size = 3;
    zp_dsfmt_jump_do_(&rank2->state, &rank, &size);
    auto twice = seededState(1);
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(dSFMT_jump(&twice->state, oneShare.c_str()));
    const std::vector<double> rank2Draws = draw(&rank2->state, 400);
    EXPECT_TRUE(sameBits(rank2Draws, draw(&twice->state, 400)));
    EXPECT_FALSE(sameBits(rank2Draws, plainStream(0, 400)));

    // Three shares fall one step, two numbers, short of the whole range.
    auto thrice = seededState(1);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(dSFMT_jump(&thrice->state, oneShare.c_str()));
    auto whole = seededState(1);
    rank = 1;
    size = 1;
    zp_dsfmt_jump_do_(&whole->state, &rank, &size);
    draw(&thrice->state, 2);
    EXPECT_TRUE(sameBits(draw(&thrice->state, 400), draw(&whole->state, 400)));
}

} // namespace
