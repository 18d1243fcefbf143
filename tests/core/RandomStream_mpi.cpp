// The random stream's MPI build, run by mpirun on four processes with
// ZEPRA_RAND_RANGE=10: R = 1024 steps, so rank r of 4 starts 2 x 256 x r
// numbers into the plain stream of the seed.
#include "tests/support/MpiTestSupport.h"
#include "lib/core/ZEPRA_Random.h"

#include <dSFMT.h>
#include <gtest/gtest.h>
#include <mpi.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct AlignedState {
    alignas(16) dsfmt_t state;
};

std::vector<double> plainStream(std::size_t from, std::size_t n)
{
    auto s = std::make_unique<AlignedState>();
    dsfmt_chk_init_gen_rand(&s->state, 1, DSFMT_MEXP);
    for (std::size_t i = 0; i < from; ++i)
        dsfmt_genrand_close1_open2(&s->state);
    std::vector<double> values(n);
    for (double& v : values)
        v = dsfmt_genrand_close1_open2(&s->state);
    return values;
}

std::vector<std::uint64_t> bitsOf(const ZEPRA_Random& random, std::size_t n)
{
    std::vector<std::uint64_t> bits(n);
    for (std::uint64_t& b : bits) {
        double v = -1.0;
        EXPECT_TRUE(random.get(v));
        std::memcpy(&b, &v, sizeof b);
    }
    return bits;
}

std::vector<std::uint64_t> bitsOf(const std::vector<double>& values)
{
    std::vector<std::uint64_t> bits(values.size());
    std::memcpy(bits.data(), values.data(), values.size() * sizeof(double));
    return bits;
}

using testsupport::worldRank;

TEST(RandomStreamMpi, EachRankStartsAtItsShareOfTheStream)
{
    int size = 0;
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    ASSERT_EQ(size, 4);
    const int rank = worldRank();

    // The global stream is left initialised on purpose: its destructor runs
    // at exit, after MPI_Finalize, and must not call MPI then.
    ASSERT_TRUE(zp_random.init(MPI_COMM_WORLD));
    EXPECT_FALSE(zp_random.init(MPI_COMM_WORLD));
    ASSERT_TRUE(zp_random.seed(1));
    // 600 draws cross the end of the jumped block.
    EXPECT_EQ(bitsOf(zp_random, 600), bitsOf(plainStream(512 * rank, 600))) << "rank " << rank;
}

TEST(RandomStreamMpi, RankAndSizeComeFromTheGivenCommunicator)
{
    // Pairs of processes: rank r of 2 starts 2 x 512 x r numbers in.
    const int rank = worldRank();
    MPI_Comm pair;
    ASSERT_EQ(MPI_Comm_split(MPI_COMM_WORLD, rank / 2, rank, &pair), MPI_SUCCESS);
    {
        ZEPRA_Random random;
        ASSERT_TRUE(random.init(pair));
        // The stream keeps its own duplicate: the caller's may go.
        MPI_Comm_free(&pair);
        ASSERT_TRUE(random.seed(1));
        EXPECT_EQ(bitsOf(random, 400), bitsOf(plainStream(1024 * (rank % 2), 400)))
            << "rank " << rank;
        EXPECT_TRUE(random.finalize());
        EXPECT_FALSE(random.finalize());
        EXPECT_FALSE(random.seed(1));
    }
    {
        // Destroyed while initialised and MPI still running: frees its duplicate.
        ZEPRA_Random random;
        ASSERT_TRUE(random.init(MPI_COMM_WORLD));
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Before MPI_Init the stream cannot take its rank: init fails.
    bool ok = true;
    {
        ZEPRA_Random early;
        ok = !early.init(MPI_COMM_WORLD) && ok;
    }

    MPI_Init(&argc, &argv);
    testing::InitGoogleTest(&argc, argv);
    const int failed = RUN_ALL_TESTS();

    // Destroyed after MPI_Finalize while still initialised: no MPI call.
    auto* leftover = new ZEPRA_Random;
    ok = leftover->init(MPI_COMM_WORLD) && ok;
    MPI_Finalize();
    delete leftover;

    if (!ok)
        std::fprintf(stderr, "init before MPI_Init or after-finalize destruction misbehaved\n");
    return failed != 0 || !ok ? 1 : 0;
}
