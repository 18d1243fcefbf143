// Random points of every cell: which numbers of the stream each sample takes
// (three for the solids, two for the surfaces), that the local points are
// uniform, and that threads sampling at once each take whole, consecutive runs
// of the stream.
#include "tests/cell/CellTestSupport.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

namespace {

using namespace celltest;

// The local point a cell makes of the draws r[0], r[1] (and r[2] for solids).
V3 expectedLocal(VolumeObjectBase::CellType type, const float* r)
{
    switch (type) {
    case VolumeObjectBase::Tetrahedra:
    case VolumeObjectBase::QuadraticTetrahedra:
        return orvi::TetrahedralCell<float>::foldDraws(r[0], r[1], r[2]);
    case VolumeObjectBase::Pyramid:
        return orvi::PyramidalCell<float>::foldDraws(r[0], r[1], r[2]);
    case VolumeObjectBase::Prism: {
        V3 p(0, 0, r[2]);
        orvi::PrismaticCell<float>::foldDraws(r[0], r[1], p[0], p[1]);
        return p;
    }
    case VolumeObjectBase::Triangle:
    case VolumeObjectBase::QuadraticTriangle:
        return orvi::TriangleCell<float>::foldDraws(r[0], r[1]);
    case VolumeObjectBase::Square:
    case VolumeObjectBase::QuadraticSquare:
        return V3(r[0], r[1], 0);
    default:
        return V3(r[0], r[1], r[2]);
    }
}

// The local point of the draws starting at stream[first].
V3 expectedLocal(VolumeObjectBase::CellType type, const std::vector<double>& stream,
                 std::size_t first)
{
    float r[3] = {0, 0, 0};
    for (std::size_t k = 0; k < drawsPerSample(type); ++k)
        r[k] = static_cast<float>(stream[first + k] - 1.0);
    return expectedLocal(type, r);
}

TEST(CellRandom, EachSampleTakesTheNextNumbersOfTheStream)
{
    const Affine map{{{2, 0.5, 0}, {0, 1, 0.3}, {0.1, 0, 1.5}}, {1, 2, 3}};
    for (const Shape& shape : allShapes()) {
        const std::size_t n = drawsPerSample(shape.type);
        OneCell<double> one(shape.type, mapped(shape.nodes, map));
        seedStream(11);
        const std::vector<double> stream = nextDraws(2 * n + 1);
        seedStream(11);
        for (std::size_t sample = 0; sample < 2; ++sample) {
            const V3 local = expectedLocal(shape.type, stream, n * sample);
            const V3 global = one.cell->randomSampling();
            for (std::size_t k = 0; k < 3; ++k)
                EXPECT_EQ(one.cell->localPoint()[k], local[k]) << shape.name << ", " << sample;
            EXPECT_EQ((one.cell->globalPoint() - global).length(), 0.0) << shape.name;
            const V3 image = map(local);
            EXPECT_NEAR((global - image).length(), 0.0, 1e-5) << shape.name;
        }
        EXPECT_EQ(nextDraws(1)[0], stream[2 * n]) << shape.name << ": draws taken per sample";
    }
}

// Maps a point of each reference cell to the unit cube (the unit square for
// surfaces) so that the uniform distribution on the cell becomes the uniform
// one there: every bin of a grid then expects the same count.
V3 toUnitCube(VolumeObjectBase::CellType type, const V3& p)
{
    const double u = p[0], v = p[1], w = p[2];
    switch (type) {
    case VolumeObjectBase::Tetrahedra:
    case VolumeObjectBase::QuadraticTetrahedra: {
        // The sum cubed, then the first barycentric share, then the split of the rest.
        const double s = u + v + w;
        const double a = s > 0 ? u / s : 0;
        const double rest = v + w;
        return V3(float(s * s * s), float(1 - (1 - a) * (1 - a)), float(rest > 0 ? v / rest : 0));
    }
    case VolumeObjectBase::Pyramid: {
        const double s = 1 - w;
        return V3(float(1 - s * s * s), float(s > 0 ? u / s + 0.5 : 0.5),
                  float(s > 0 ? v / s + 0.5 : 0.5));
    }
    case VolumeObjectBase::Prism:
        return V3(float(1 - (1 - u) * (1 - u)), float(u < 1 ? v / (1 - u) : 0), float(w));
    case VolumeObjectBase::Triangle:
    case VolumeObjectBase::QuadraticTriangle: {
        // The sum squared, then the share of u.
        const double s = u + v;
        return V3(float(s * s), float(s > 0 ? u / s : 0), 0);
    }
    default:
        return p;
    }
}

TEST(CellRandom, LocalPointsAreUniformOverTheReferenceCell)
{
    const int samples = 128000;
    for (const Shape& shape : allShapes()) {
        // 64 bins of 2000 expected each: 4 per axis in 3D, 8 per axis in 2D.
        const std::size_t dims = drawsPerSample(shape.type);
        const int bins = dims == 3 ? 4 : 8;
        OneCell<float> one(shape.type, shape.nodes);
        seedStream(5);
        std::vector<int> count(64, 0);
        int outside = 0;
        for (int i = 0; i < samples; ++i) {
            one.cell->randomSampling();
            const V3 p = one.cell->localPoint();
            if (!shape.inside(p, 1e-6f))
                ++outside;
            const V3 c = toUnitCube(shape.type, p);
            int index = 0;
            for (std::size_t k = 0; k < dims; ++k)
                index = index * bins + std::clamp(int(c[k] * bins), 0, bins - 1);
            ++count[index];
        }
        EXPECT_EQ(outside, 0) << shape.name;
        const double expected = double(samples) / count.size();
        double chi2 = 0;
        for (int c : count)
            chi2 += (c - expected) * (c - expected) / expected;
        // 63 degrees of freedom: 113.5 is exceeded with probability 1e-4.
        EXPECT_LT(chi2, 113.5) << shape.name;
    }
}

// Several threads sample their own cells at once: every sample must be one
// whole run of consecutive numbers, and every run used exactly once.
TEST(CellRandom, ThreadsTakeWholeRunsOfTheStream)
{
    const int threads = 4;
    const int perThread = 3000;
    for (const Shape& shape : allShapes()) {
        const std::size_t n = drawsPerSample(shape.type);
        std::vector<unsigned int> connections(shape.nodes.size());
        for (std::size_t i = 0; i < connections.size(); ++i)
            connections[i] = unsigned(i);
        auto volume = makeVolume<float>(shape.type, shape.nodes, connections, 1,
                                        std::vector<float>(shape.nodes.size(), 0.0f));
        seedStream(3);
        std::vector<std::vector<V3>> points(threads);
        int team = 0;
#pragma omp parallel num_threads(threads)
        {
            auto cell = makeCell<float>(shape.type, volume.get());
            cell->bindCell(0, 0);
            std::vector<V3>& mine = points[omp_get_thread_num()];
#pragma omp single
            team = omp_get_num_threads();
            for (int i = 0; i < perThread; ++i) {
                cell->randomSampling();
                mine.push_back(cell->localPoint());
            }
        }
        ASSERT_EQ(team, threads);

        seedStream(3);
        const std::vector<double> stream = nextDraws(n * threads * perThread);
        std::map<std::array<float, 3>, int> expected;
        for (std::size_t k = 0; k < stream.size(); k += n) {
            const V3 p = expectedLocal(shape.type, stream, k);
            ++expected[{p[0], p[1], p[2]}];
        }
        int unmatched = 0;
        for (const std::vector<V3>& mine : points)
            for (const V3& p : mine)
                if (--expected[{p[0], p[1], p[2]}] < 0)
                    ++unmatched;
        EXPECT_EQ(unmatched, 0) << shape.name;
    }
}

TEST(CellRandom, AFailedDrawGivesZeroNotGarbage)
{
    // A stream that was never initialised leaves its receiving doubles alone.
    ZEPRA_Random fresh;
    double value = 0.5;
    ASSERT_FALSE(fresh.get(value));
    if (zp_random.get(value))
        GTEST_SKIP() << "the process's stream is already initialised";
    float r[3] = {-1, -1, -1};
    orvi::drawRandomNumbers(r, 3);
    EXPECT_EQ(r[0], 0.0f);
    EXPECT_EQ(r[1], 0.0f);
    EXPECT_EQ(r[2], 0.0f);
}

} // namespace
