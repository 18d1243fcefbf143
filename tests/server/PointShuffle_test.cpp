/*
 * Runs the shuffles of PointShuffle over particles whose index can be read back from their values,
 * and compares the resulting order with expected lists. A PointShuffle is first given its object
 * with setPointObject, then shuffled, and then read through its shuffled arrays or through the
 * objects extracted from them. The interleave is compared with written-out tables and between its
 * serial and OpenMP forms. The random exchange is recomputed here from the same numbers, which
 * works because the shared generator zp_random is reseeded before each run. Thread counts and the
 * Profiler are also shared between tests, so the tests that depend on them set or reset them.
 */
#include "server/PointShuffle.h"

#include "lib/core/ZEPRA_Random.h"
#include "lib/object/PointObject.h"
#include "server/Profiler.h"
#include "tests/support/OmpThreads.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace {

using orvi::PointObject;
using orvi::PointShuffle;

// Particle i at (i, -i, 0.5 i), normal (i + 0.25, 1, 2), colour (i mod 256,
// 7, 200 - i mod 100): each array tells the particle apart.
std::unique_ptr<PointObject> particles(int n)
{
    std::vector<float> coords, normals;
    std::vector<unsigned char> colors;
    for (int i = 0; i < n; ++i) {
        coords.insert(coords.end(), {float(i), float(-i), 0.5f * i});
        normals.insert(normals.end(), {i + 0.25f, 1.0f, 2.0f});
        colors.insert(colors.end(), {static_cast<unsigned char>(i % 256), 7,
                                     static_cast<unsigned char>(200 - i % 100)});
    }
    return std::make_unique<PointObject>(orvi::ValueArray<float>(coords),
                                         orvi::ValueArray<unsigned char>(colors),
                                         orvi::ValueArray<float>(normals), 3.0f);
}

// The input index of every particle of `object`, checked against all three
// of its arrays.
std::vector<int> indicesOf(const PointObject& object)
{
    std::vector<int> out;
    for (size_t p = 0; p < object.nvertices(); ++p) {
        // The x coordinate is the index itself, exact in a float at the sizes used here. The other
        // arrays are then checked against it, so a particle whose coordinates moved without its
        // normal or colour is caught.
        const int i = static_cast<int>(object.coords()[3 * p]);
        EXPECT_EQ(object.coords()[3 * p + 1], float(-i));
        EXPECT_EQ(object.coords()[3 * p + 2], 0.5f * i);
        EXPECT_EQ(object.normals()[3 * p], i + 0.25f);
        EXPECT_EQ(object.colors()[3 * p], i % 256);
        EXPECT_EQ(object.colors()[3 * p + 2], 200 - i % 100);
        out.push_back(i);
    }
    return out;
}

// The input index at the first `places` places of the shuffled copies (all
// when negative).
std::vector<int> shuffledIndices(const PointShuffle& shuffle, int places = -1)
{
    std::vector<int> out;
    // The default of -1 derives the count from the shuffled array, so a stale or wrong array
    // length also shows up as a list of the wrong length.
    const size_t n = places < 0 ? shuffle.shuffledPositions.size() / 3 : size_t(places);
    for (size_t p = 0; p < n; ++p) {
        const int i = static_cast<int>(shuffle.shuffledPositions[3 * p]);
        EXPECT_EQ(shuffle.shuffledNormals[3 * p], i + 0.25f);
        EXPECT_EQ(shuffle.shuffledColors[3 * p], i % 256);
        out.push_back(i);
    }
    return out;
}

std::vector<int> take(std::unique_ptr<PointObject> object)
{
    // The extracted objects have size 1, not the 3 that particles() gives its input. Taking the
    // unique_ptr by value frees the object when this returns.
    EXPECT_EQ(object->size(0), 1.0f);
    return indicesOf(*object);
}

TEST(PointShuffle, SetPointObjectCopiesTheParticles)
{
    auto object = particles(4);
    PointShuffle shuffle;
    shuffle.setPointObject(object.get());
    EXPECT_EQ(shuffle.pointObject, object.get());
    EXPECT_EQ(shuffle.count(), 4);
    // Before any shuffle the order is the identity, while the shuffled arrays are already sized
    // but hold zeros. Particle 3 starts at element 9 of each array, and its last colour is 200 - 3
    // = 197.
    EXPECT_EQ(shuffle.order, (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(shuffle.positions[9], 3.0f);
    EXPECT_EQ(shuffle.normals[9], 3.25f);
    EXPECT_EQ(shuffle.colors[11], 197);
    EXPECT_EQ(shuffle.shuffledOrder, (std::vector<int32_t>(4, 0)));
    EXPECT_EQ(shuffle.shuffledPositions, (std::vector<float>(12, 0.0f)));
}

TEST(PointShuffle, InterleaveSubsetsAndParts)
{
    using Ints = std::vector<int>;
    // For n particles and level k: the input index at each shuffled place, the indices in the
    // abstract object, and those in each of the k detailed parts.
    struct Case {
        int n, k;
        Ints order;
        Ints abstract;
        std::vector<Ints> parts;
    };
    // The interleave takes every k-th particle from 0, then from 1, and so on. The abstract object
    // is the first such run, n / k rounded up; each detailed part is n / k rounded down
    // consecutive places. With n 10 and k 3, the abstract object has 4 particles and the parts
    // cover places 0 to 8, so particle 8 at place 9 is in no part. With n 2 and k 5 the parts have
    // 0 particles, but there are still five of them.
    const Case cases[] = {
        {10, 3, {0, 3, 6, 9, 1, 4, 7, 2, 5, 8}, {0, 3, 6, 9}, {{0, 3, 6}, {9, 1, 4}, {7, 2, 5}}},
        {9, 3, {0, 3, 6, 1, 4, 7, 2, 5, 8}, {0, 3, 6}, {{0, 3, 6}, {1, 4, 7}, {2, 5, 8}}},
        {5, 1, {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}, {{0, 1, 2, 3, 4}}},
        {10, 4, {0, 4, 8, 1, 5, 9, 2, 6, 3, 7}, {0, 4, 8}, {{0, 4}, {8, 1}, {5, 9}, {2, 6}}},
        {2, 5, {0, 1}, {0}, {{}, {}, {}, {}, {}}},
        {0, 3, {}, {}, {{}, {}, {}}},
    };
    for (const Case& c : cases) {
        const std::string name = "n " + std::to_string(c.n) + " k " + std::to_string(c.k);
        auto object = particles(c.n);
        // A fresh PointShuffle for each form keeps the serial result from standing in for the
        // parallel one.
        for (bool parallel : {false, true}) {
            PointShuffle shuffle;
            shuffle.setPointObject(object.get());
            if (parallel)
                shuffle.shuffleWithOpenMP(c.k);
            else
                shuffle.shuffleWithSingle(c.k);
            EXPECT_EQ(shuffledIndices(shuffle), c.order) << name;
            // shuffledOrder is the inverse: the place of every input index.
            for (size_t w = 0; w < c.order.size(); ++w)
                EXPECT_EQ(shuffle.shuffledOrder[c.order[w]], int32_t(w)) << name;

            // The caller owns the returned object, so it goes straight into a unique_ptr that
            // take() frees.
            EXPECT_EQ(take(std::unique_ptr<PointObject>(shuffle.getAbstractPointObject(c.k))),
                      c.abstract)
                << name;
            // This overload returns all parts at once as raw pointers owned by the caller; the
            // loop wraps each one. The overload with a part number must give the same particles,
            // as a separate object.
            std::vector<PointObject*> parts = shuffle.getDetailedPointObject(c.k);
            ASSERT_EQ(parts.size(), c.parts.size()) << name;
            for (size_t t = 0; t < parts.size(); ++t) {
                EXPECT_EQ(take(std::unique_ptr<PointObject>(parts[t])), c.parts[t]) << name << t;
                EXPECT_EQ(take(std::unique_ptr<PointObject>(
                              shuffle.getDetailedPointObject(c.k, static_cast<int>(t)))),
                          c.parts[t])
                    << name << " part " << t;
            }
        }
    }
}

TEST(PointShuffle, PartOutsideTheLevelsIsEmpty)
{
    auto object = particles(10);
    PointShuffle shuffle;
    shuffle.setPointObject(object.get());
    shuffle.shuffleWithSingle(3);
    // Level 3 has parts 0 to 2. A number outside them still yields an object, with no points,
    // rather than a null pointer.
    for (int part : {-1, 3, 100}) {
        std::unique_ptr<PointObject> empty(shuffle.getDetailedPointObject(3, part));
        EXPECT_EQ(empty->nvertices(), 0u) << part;
    }
}

TEST(PointShuffle, RepeatLevelBelowOneCountsAsOne)
{
    auto object = particles(4);
    PointShuffle shuffle;
    shuffle.setPointObject(object.get());
    for (int k : {0, -2}) {
        shuffle.shuffleWithSingle(k);
        EXPECT_EQ(shuffledIndices(shuffle), (std::vector<int>{0, 1, 2, 3})) << k;
        EXPECT_EQ(take(std::unique_ptr<PointObject>(shuffle.getAbstractPointObject(k))).size(), 4u);
        // A level of 0 or -2 acts as 1, so there is a single part and the division by the level
        // stays defined.
        std::vector<PointObject*> parts = shuffle.getDetailedPointObject(k);
        EXPECT_EQ(parts.size(), 1u);
        for (PointObject* part : parts)
            delete part;
    }
}

TEST(PointShuffle, OpenMPInterleaveEqualsSerialAtAnyThreadCount)
{
    // 100003 is 7 * 14286 + 1, so the first run is one particle longer than the other six and the
    // start of each later run shifts by one.
    auto object = particles(100003);
    PointShuffle serial;
    serial.setPointObject(object.get());
    serial.shuffleWithSingle(7);
    // The thread count is process-wide, so it is put back after the loop for the tests that
    // follow.
    const int threads = omp_get_max_threads();
    for (int t : {1, 3, 8}) {
        omp_set_num_threads(t);
        PointShuffle parallel;
        parallel.setPointObject(object.get());
        parallel.shuffleWithOpenMP(7);
        EXPECT_EQ(parallel.shuffledOrder, serial.shuffledOrder) << t;
        EXPECT_EQ(parallel.shuffledPositions, serial.shuffledPositions) << t;
        EXPECT_EQ(parallel.shuffledNormals, serial.shuffledNormals) << t;
        EXPECT_EQ(parallel.shuffledColors, serial.shuffledColors) << t;
    }
    omp_set_num_threads(threads);
}

TEST(PointShuffle, ExplicitCountInterleavesThatManyOnly)
{
    auto object = particles(10);
    PointShuffle shuffle;
    shuffle.setPointObject(object.get());
    // Only the first 6 particles take part, in runs 0 3, 1 4 and 2 5, and only the first 6 places
    // are read back.
    shuffle.shuffle(6, 3);
    EXPECT_EQ(shuffledIndices(shuffle, 6), (std::vector<int>{0, 3, 1, 4, 2, 5}));
    // More than held is held to the count.
    shuffle.shuffleWithOpenMP(1000, 3);
    EXPECT_EQ(shuffledIndices(shuffle), (std::vector<int>{0, 3, 6, 9, 1, 4, 7, 2, 5, 8}));
}

// The places the random exchange gives, computed from the numbers `r`.
std::vector<int> exchanged(int n, const std::vector<double>& r)
{
    std::vector<int> out(n);
    std::iota(out.begin(), out.end(), 0);
    // Place 0 has no partner below it, so the walk stops at 1 and r[0] goes unused.
    for (int i = n - 1; i >= 1; --i) {
        // The remainder by i, not i + 1, picks a partner strictly below i, which is what makes the
        // result one single cycle. For r[i] = 1.5 and i = 4, drawn is 1073741823 and the remainder
        // 3, so places 4 and 3 are swapped.
        const int drawn = static_cast<int>(2147483647.0 * (r[i] - 1.0));
        std::swap(out[i], out[static_cast<unsigned long>(drawn) % static_cast<unsigned long>(i)]);
    }
    return out;
}

// An array draw of `n` numbers, as the stream's array fill gives them.
std::vector<double> arrayDraw(int n)
{
    std::vector<double> r(n);
    EXPECT_TRUE(zp_random.get(r.data(), n));
    return r;
}

TEST(PointShuffle, RandomExchangeFollowsOneArrayDraw)
{
    zp_random.init();
    for (int n : {1, 2, 3, 5, 383, 384, 385, 1000, 1001}) {
        // The expected draw is n rounded up to even, and at least 384: 5 and 383 give 384, 385
        // gives 386. The sizes around 384 check both sides of that limit.
        const int drawn = std::max(384, n + (n & 1));
        ASSERT_TRUE(zp_random.seed(1));
        const std::vector<double> r = arrayDraw(drawn);
        // The 384 numbers that follow the draw mark the stream position. After reseeding and
        // shuffling, the next 384 must equal them, which fails if the shuffle took more or fewer.
        const std::vector<double> next = arrayDraw(384);

        ASSERT_TRUE(zp_random.seed(1));
        auto object = particles(n);
        PointShuffle shuffle;
        shuffle.setPointObject(object.get());
        shuffle.shuffleWithRandom();
        const std::vector<int> places = shuffledIndices(shuffle);
        EXPECT_EQ(places, exchanged(n, r)) << n;
        // The draw took `drawn` numbers from the stream, no more.
        EXPECT_EQ(arrayDraw(384), next) << n;

        // One cycle through all particles: no fixed point once n >= 2.
        for (int p = 0; p < n && n >= 2; ++p)
            EXPECT_NE(places[p], p) << n;
        // Sorting back to 0 .. n - 1 shows that no particle was lost or duplicated.
        std::vector<int> sorted = places;
        std::sort(sorted.begin(), sorted.end());
        std::vector<int> identity(n);
        std::iota(identity.begin(), identity.end(), 0);
        EXPECT_EQ(sorted, identity) << n;
    }
}

// Above the size moved over the threads: the places of the exchange for the
// same numbers at every thread count, also with a shuffle kept from a larger
// job, and no more numbers drawn.
TEST(PointShuffle, RandomExchangeOfManyIsTheSameAtEveryThreadCount)
{
    zp_random.init();
    const int sizes[] = {300001, 70000};
    std::vector<std::vector<int>> expected;
    std::vector<std::vector<double>> next;
    // The reference is one stream from a single seed: the draw for 300001, 384 marker numbers,
    // then the draw for 70000 and its markers.
    ASSERT_TRUE(zp_random.seed(3));
    for (int n : sizes) {
        expected.push_back(exchanged(n, arrayDraw(n + (n & 1))));
        next.push_back(arrayDraw(384));
    }
    for (int threads : {1, 2, 4, 8}) {
        const testsupport::Threads team(threads);
        PointShuffle shuffle;
        for (size_t k = 0; k < std::size(sizes); ++k) {
            ASSERT_TRUE(zp_random.seed(3));
            // Moves the reseeded stream past what the earlier sizes used. For the second size that
            // is 300001 + 1 + 384 = 300386 numbers.
            for (size_t before = 0; before < k; ++before)
                arrayDraw(sizes[before] + (sizes[before] & 1) + 384);
            auto object = particles(sizes[k]);
            // The same PointShuffle goes from 300001 to 70000 particles, so its arrays must shrink
            // with the object; shuffledIndices() would otherwise return too many places.
            shuffle.setPointObject(object.get());
            shuffle.shuffleWithRandom();
            EXPECT_EQ(shuffledIndices(shuffle), expected[k]) << threads << " threads, " << sizes[k];
            EXPECT_EQ(arrayDraw(384), next[k]) << threads << " threads, " << sizes[k];
        }
    }
}

TEST(PointShuffle, RandomExchangeOfOneAndTwo)
{
    zp_random.init();
    zp_random.seed(7);
    for (int round = 0; round < 3; ++round) {
        auto one = particles(1);
        PointShuffle shuffle;
        shuffle.setPointObject(one.get());
        shuffle.shuffleWithRandom();
        // One particle has nothing to exchange with. With two, the only step is i = 1, whose
        // remainder by 1 is 0, so they swap whatever number is drawn; the rounds use different
        // numbers to show it.
        EXPECT_EQ(shuffledIndices(shuffle), (std::vector<int>{0}));

        auto two = particles(2);
        shuffle.setPointObject(two.get());
        shuffle.shuffleWithRandom();
        EXPECT_EQ(shuffledIndices(shuffle), (std::vector<int>{1, 0}));
    }
}

TEST(PointShuffle, EachShuffleTimesItself)
{
    orvi::visclient::Profiler& profiler = orvi::visclient::Profiler::get();
    profiler.init();
    zp_random.init();
    auto object = particles(10);
    PointShuffle shuffle;
    shuffle.setPointObject(object.get());
    shuffle.shuffleWithRandom();
    shuffle.shuffleWithSingle(2);
    shuffle.shuffleWithOpenMP(2);
    shuffle.shuffle(10, 2);
    std::vector<std::string> names;
    for (const auto& timer : profiler.timers()) {
        names.push_back(timer.first);
        // The upper bound separates an elapsed time from a timer left at its start time, which is
        // milliseconds since the epoch and far above 60000.
        EXPECT_GE(timer.second, 0.0);
        EXPECT_LT(timer.second, 60000.0);
    }
    // Four calls leave three names, because shuffle(10, 2) adds no timer name of its own. The
    // names come out in sorted order, not call order.
    EXPECT_EQ(names,
              (std::vector<std::string>{"shuffle(OpenMP)", "shuffle(random)", "shuffle(single)"}));
    profiler.init();
}

TEST(PointShuffle, MissingColoursAndNormalsAreZeroNotReadPast)
{
    // Three points but only one colour, white. The first particle gets it, and the missing entries
    // are filled with zeros up to three values per particle.
    std::vector<float> coords = {0, 0, 0, 1, -1, 0.5f, 2, -2, 1};
    PointObject object{orvi::ValueArray<float>(coords)}; // one colour, no normals
    PointShuffle shuffle;
    shuffle.setPointObject(&object);
    EXPECT_EQ(shuffle.colors, (std::vector<uint8_t>{255, 255, 255, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(shuffle.normals, std::vector<float>(9, 0.0f));
}

} // namespace
