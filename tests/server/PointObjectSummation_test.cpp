/*
 * Joins small point objects through PointObjectSummation and reads the joined arrays back. The
 * helper encodes a point's number in its coordinates, colour and normal, so a misplaced point
 * shows in the values. One test passes the matching total; the other passes totals that are too
 * small and too large. The sources stay owned by the test and are handed over as raw pointers, so
 * they must outlive each summation call.
 */
#include "server/PointObjectSummation.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// n points numbered from `first`: coordinates (i, i + 0.5, -i), colours
// (i, 2i, 3i), normals (-i, 0, 1).
std::unique_ptr<orvi::PointObject> points(int first, int n)
{
    std::vector<float> coords, normals;
    std::vector<unsigned char> colors;
    for (int i = first; i < first + n; ++i) {
        coords.insert(coords.end(), {float(i), i + 0.5f, float(-i)});
        colors.insert(colors.end(), {static_cast<unsigned char>(i), static_cast<unsigned char>(2 * i),
                                     static_cast<unsigned char>(3 * i)});
        normals.insert(normals.end(), {float(-i), 0.0f, 1.0f});
    }
    return std::make_unique<orvi::PointObject>(orvi::ValueArray<float>(coords),
                                               orvi::ValueArray<unsigned char>(colors),
                                               orvi::ValueArray<float>(normals), 1.0f);
}

TEST(PointObjectSummation, ConcatenatesTheSourcesInOrder)
{
    auto a = points(0, 2);
    auto b = points(10, 3);
    orvi::PointObject* sources[] = {a.get(), b.get()};
    // gtest allows one stdout capture at a time, so each one is closed by GetCapturedStdout before
    // the next is opened.
    testing::internal::CaptureStdout();
    orvi::PointObjectSummation sum(sources, 2, 5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "total_particles = 5 nparticles = 2\ntotal_particles = 5 nparticles = 3\n");
    EXPECT_STREQ(sum.className(), "orvi::PointObject");
    ASSERT_EQ(sum.nvertices(), 5u);
    ASSERT_EQ(sum.ncolors(), 5u);
    ASSERT_EQ(sum.nnormals(), 5u);
    // Two points of a, then three of b. Place 2, for example, must hold point 10: y 10.5, blue 30
    // and normal x -10.
    const int ids[] = {0, 1, 10, 11, 12};
    for (int p = 0; p < 5; ++p) {
        const int i = ids[p];
        EXPECT_EQ(sum.coords()[3 * p + 1], i + 0.5f) << p;
        EXPECT_EQ(sum.colors()[3 * p + 2], static_cast<unsigned char>(3 * i)) << p;
        EXPECT_EQ(sum.normals()[3 * p], float(-i)) << p;
    }
    // Fresh arrays: the sources' are not shared.
    EXPECT_NE(sum.coords().counter(), a->coords().counter());

    // No sources and no points: an empty point object.
    testing::internal::CaptureStdout();
    orvi::PointObjectSummation empty(nullptr, 0, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(empty.nvertices(), 0u);
    // Summing again on the same object replaces its arrays, here growing it from 0 to 5 points.
    EXPECT_EQ(empty.sumPointData(sources, 2, 5), 0);
    EXPECT_EQ(empty.nvertices(), 5u);
}

TEST(PointObjectSummation, WrongTotalNeverWritesPastTheArrays)
{
    auto a = points(0, 2);
    auto b = points(10, 3);
    orvi::PointObject* sources[] = {a.get(), b.get()};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The sources hold 5 points but the total is 3, so both points of a and only the first of b
    // fit. Place 2 is therefore point 10, with its x at coords()[6].
    orvi::PointObjectSummation sum(sources, 2, 3);
    const std::string err = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_NE(err.find("more than the 3 points"), std::string::npos) << err;
    ASSERT_EQ(sum.nvertices(), 3u);
    EXPECT_EQ(sum.coords()[6], 10.0f);

    // Too large a total leaves zeros at the end.
    testing::internal::CaptureStdout();
    EXPECT_EQ(sum.sumPointData(sources, 2, 7), 0);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(sum.nvertices(), 7u);
    EXPECT_EQ(sum.coords()[3 * 6], 0.0f);
}

} // namespace
