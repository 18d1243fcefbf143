// The per-thread streams of the process's random stream, checked against the
// library's own dSFMT: where each thread's numbers start, that they are
// disjoint, what a small range and a new seed do, and the refused counts.
#include "lib/core/DSFMTJump.h"
#include "lib/core/ZEPRA_Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct AlignedState {
    alignas(16) dsfmt_t state;
};

// The first n numbers of the library's single-draw stream of `seed`.
std::vector<double> plainStream(std::uint32_t seed, std::size_t n)
{
    auto s = std::make_unique<AlignedState>();
    dsfmt_chk_init_gen_rand(&s->state, seed, DSFMT_MEXP);
    std::vector<double> values(n);
    for (double& v : values)
        v = dsfmt_genrand_close1_open2(&s->state);
    return values;
}

// n numbers of thread `thread`'s stream of zp_random, drawn as its thread does.
std::vector<double> threadDraws(int thread, std::size_t n)
{
    const ZEPRA_Random::ThreadScope scope(zp_random, thread);
    EXPECT_TRUE(scope.bound()) << "thread " << thread;
    std::vector<double> values(n, -1.0);
    for (double& v : values)
        EXPECT_TRUE(zp_random_draw(&v, 1));
    return values;
}

bool sameBits(const double* a, const double* b, std::size_t n)
{
    return std::memcmp(a, b, n * sizeof(double)) == 0;
}

// Sets the process-wide range to 2^exponent for one test and restores it.
class RandomThreadStreams : public testing::Test {
protected:
    void TearDown() override
    {
        g_range = m_range;
        zp_random.init();
        zp_random.seed(1);
    }
    static void useRange(long exponent)
    {
        g_range = NTL::power2_ZZ(exponent);
        zp_random.init();
        zp_random.seed(3);
    }

private:
    NTL::ZZ m_range = g_range;
};

TEST_F(RandomThreadStreams, EachThreadStartsItsShareOfThePlainStream)
{
    // R = 2^35 steps: J = 2 * 2^35 / 2^16 = 2^20 numbers, more than the
    // million each thread draws here.
    useRange(35);
    const std::size_t spacing = std::size_t(1) << 20;
    EXPECT_TRUE(zp_dsfmt_thread_steps(1) == NTL::ZZ(spacing / 2));
    const int threads = 4;
    const std::size_t drawn = 1000000;
    ASSERT_TRUE(zp_random.prepareThreads(threads));
    const std::vector<double> plain = plainStream(3, (threads - 1) * spacing + drawn);

    std::vector<std::vector<double>> streams;
    for (int t = 0; t < threads; ++t) {
        streams.push_back(threadDraws(t, drawn));
        EXPECT_TRUE(sameBits(streams.back().data(), plain.data() + t * spacing, drawn))
            << "thread " << t;
    }
    // No number of one thread's first million is one of another's.
    std::vector<std::vector<double>> sorted = streams;
    for (auto& s : sorted)
        std::sort(s.begin(), s.end());
    for (int a = 0; a < threads; ++a)
        for (int b = a + 1; b < threads; ++b) {
            std::vector<double> common;
            std::set_intersection(sorted[a].begin(), sorted[a].end(), sorted[b].begin(),
                                  sorted[b].end(), std::back_inserter(common));
            EXPECT_TRUE(common.empty()) << "threads " << a << " and " << b;
        }

    // Thread 0 is the process stream itself: the next plain draw follows on.
    double next = 0.0;
    ASSERT_TRUE(zp_random.get(next));
    EXPECT_TRUE(sameBits(&next, plain.data() + drawn, 1));
}

TEST_F(RandomThreadStreams, ASeedStartsTheThreadsAnew)
{
    useRange(35);
    ASSERT_TRUE(zp_random.prepareThreads(3));
    const std::vector<double> first = threadDraws(2, 500);
    zp_random.seed(3);
    ASSERT_TRUE(zp_random.prepareThreads(2));
    threadDraws(1, 1000);
    // More threads than before: thread 2 is made from the new seed, where
    // it started before, however far thread 1 has drawn.
    ASSERT_TRUE(zp_random.prepareThreads(3));
    EXPECT_TRUE(sameBits(threadDraws(2, 500).data(), first.data(), 500));
    // Preparing again keeps the streams where they stand.
    ASSERT_TRUE(zp_random.prepareThreads(3));
    EXPECT_FALSE(sameBits(threadDraws(2, 500).data(), first.data(), 500));
}

TEST_F(RandomThreadStreams, TooSmallARangeSharesTheNumbersWithAWarning)
{
    // 2^10 steps give J = 0: every thread starts where the process does.
    useRange(10);
    EXPECT_TRUE(NTL::IsZero(zp_dsfmt_thread_steps(1)));
    testing::internal::CaptureStderr();
    ASSERT_TRUE(zp_random.prepareThreads(3));
    ASSERT_TRUE(zp_random.prepareThreads(4));
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string text = "too small to give each of 3 threads its own numbers";
    EXPECT_NE(err.find(text), std::string::npos) << err;
    EXPECT_EQ(err.find(text), err.rfind("too small")) << "one warning: " << err;
    const std::vector<double> plain = plainStream(3, 100);
    for (int t = 1; t < 4; ++t)
        EXPECT_TRUE(sameBits(threadDraws(t, 100).data(), plain.data(), 100)) << "thread " << t;
}

TEST_F(RandomThreadStreams, DefaultRangeSpacesThreadsByAFixedPowerOfTwo)
{
    useRange(1000);
    EXPECT_TRUE(zp_dsfmt_thread_steps(1) == NTL::power2_ZZ(63));
    EXPECT_TRUE(zp_dsfmt_thread_steps(1 << 20) == NTL::power2_ZZ(63));
    EXPECT_TRUE(zp_dsfmt_thread_steps(0) == 0);
    // Below 2^63 the share of a process sets the spacing: 2^70 / 3 / 2^16.
    useRange(70);
    EXPECT_TRUE(zp_dsfmt_thread_steps(3) == NTL::power2_ZZ(70) / 3 / 65536);
}

TEST_F(RandomThreadStreams, RefusedCountsAndUnmadeStreams)
{
    useRange(35);
    EXPECT_FALSE(zp_random.prepareThreads(0));
    EXPECT_FALSE(zp_random.prepareThreads(ZEPRA_Random::MaxThreads + 1));
    ASSERT_TRUE(zp_random.prepareThreads(2));
    // A thread whose stream is not made stays on the locked process stream.
    const ZEPRA_Random::ThreadScope unmade(zp_random, 5);
    EXPECT_FALSE(unmade.bound());
    const ZEPRA_Random::ThreadScope negative(zp_random, -1);
    EXPECT_FALSE(negative.bound());

    ZEPRA_Random fresh;
    EXPECT_FALSE(fresh.prepareThreads(2));
    const ZEPRA_Random::ThreadScope none(fresh, 0);
    EXPECT_FALSE(none.bound());
}

} // namespace
