// Sampling with several threads: two runs with the same seed and thread
// count give the same particles in the same order, and the particles agree
// with a one-thread run in their count per group of cells and in the
// distribution of each coordinate.
#include "tests/mapper/SamplingTestSupport.h"

#include "lib/mapper/ParallelCellLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace samplingtest;

double field(double x, double y, double z)
{
    return x * y + z / 2;
}

struct ThreadRun {
    Sampled sampled;
    std::unique_ptr<TransferFunctionSynthesizer> synthesizer;
};

// One run with `threads` threads from seed 11 through the synthesizer,
// taking the cell volumes from `volumes` when given.
ThreadRun run(Method method, const UnstructuredVolumeObject& volume, const orvi::Camera& cam,
        int threads, const orvi::ValueArray<float>* volumes = nullptr)
{
    const Threads team(threads);
    ThreadRun r;
    SamplerArgs args;
    args.camera = &cam;
    args.samplingStep = 0.02f;
    args.tf = rampOpacity(0.5f, 0.0f, 1.5f);
    r.synthesizer = plainSynthesizer(args.tf);
    args.synthesizer = r.synthesizer.get();
    args.cell_volumes = volumes;
    seedStream(11);
    r.sampled = quietSample(method, &volume, args);
    EXPECT_TRUE(r.sampled.mapper->isSuccess()) << name(method);
    return r;
}

bool sameHistograms(const orvi::PointObject& a, const orvi::PointObject& b)
{
    auto same = [](const orvi::ValueArray<orvi::FrequencyTable>& x,
                   const orvi::ValueArray<orvi::FrequencyTable>& y) {
        if (x.size() != y.size())
            return false;
        for (std::size_t k = 0; k < x.size(); ++k) {
            const auto& bx = x[k].bin();
            const auto& by = y[k].bin();
            if (bx.size() != by.size() ||
                (bx.size() && std::memcmp(bx.pointer(), by.pointer(), bx.byteSize()) != 0))
                return false;
        }
        return true;
    };
    return same(a.getColorHistogram(), b.getColorHistogram()) &&
           same(a.getOpacityHistogram(), b.getOpacityHistogram());
}

// Particles per slab of cells along x: each cell rounds its expected count
// up or down, so a slab of m cells varies by at most m / 4 per run.
std::vector<double> slabCounts(const orvi::PointObject& points, std::size_t slabs)
{
    std::vector<double> counts(slabs, 0.0);
    for (std::size_t i = 0; i < points.nvertices(); ++i) {
        const float x = points.coord(i)[0];
        const std::size_t s = std::min(slabs - 1, static_cast<std::size_t>(x * slabs));
        counts[s] += 1;
    }
    return counts;
}

std::vector<double> coordinate(const orvi::PointObject& points, int axis)
{
    std::vector<double> out;
    for (std::size_t i = 0; i < points.nvertices(); ++i)
        out.push_back(points.coord(i)[axis]);
    return out;
}

TEST(ThreadedSampling, SameResultForOneThreadCountAndTheSameDistributionAsOneThread)
{
    auto cam = camera(96, 96);
    const std::size_t n = 8;
    std::unique_ptr<UnstructuredVolumeObject> volumes[] = {hexahedra<float>(Grid{n, 0, 1}, field),
                                                           tetrahedra<float>(Grid{n, 0, 1}, field)};
    for (const auto& volume : volumes) {
        const std::size_t cells_per_slab = volume->ncells() / n;
        for (Method method : allMethods) {
            const std::string label = std::string(name(method)) + ", cell type " +
                                      std::to_string(volume->cellType());
            const ThreadRun one = run(method, *volume, *cam, 1);
            const std::vector<double> one_slabs = slabCounts(*one.sampled, n);
            for (int threads : {2, 4, 8}) {
                const ThreadRun first = run(method, *volume, *cam, threads);
                const ThreadRun second = run(method, *volume, *cam, threads);
                const std::string where = label + ", " + std::to_string(threads) + " threads";
                EXPECT_TRUE(sameParticles(*first.sampled, *second.sampled)) << where;
                EXPECT_TRUE(sameHistograms(*first.sampled, *second.sampled)) << where;
                // Not the one-thread particles: the threads draw other numbers.
                EXPECT_FALSE(sameParticles(*first.sampled, *one.sampled)) << where;

                const std::vector<double> slabs = slabCounts(*first.sampled, n);
                const double sigma = std::sqrt(2.0 * cells_per_slab / 4.0);
                for (std::size_t s = 0; s < n; ++s)
                    EXPECT_NEAR(slabs[s], one_slabs[s], 5 * sigma) << where << ", slab " << s;
                for (int axis = 0; axis < 3; ++axis) {
                    const std::vector<double> a = coordinate(*first.sampled, axis);
                    const std::vector<double> b = coordinate(*one.sampled, axis);
                    EXPECT_LT(ksStatistic(a, b), ksCritical(a.size(), b.size()))
                        << where << ", axis " << axis;
                }
            }
        }
    }
}

// Cells of differing volumes: the lattice's inner nodes moved by up to a
// fifth of a cell.
void jitter(UnstructuredVolumeObject& volume, std::size_t n)
{
    orvi::ValueArray<float> coords(volume.coords().size());
    for (std::size_t k = 0; k < coords.size(); ++k) {
        const float x = volume.coords()[k];
        const bool inner = x > 0.0f && x < 1.0f;
        coords[k] = inner ? x + 0.2f / n * std::sin(float(7 * k)) : x;
    }
    volume.setCoords(coords);
}

TEST(ThreadedSampling, CellVolumesGivenAheadGiveTheSameParticles)
{
    auto cam = camera(96, 96);
    const std::size_t n = 6;
    std::unique_ptr<UnstructuredVolumeObject> volumes[] = {hexahedra<float>(Grid{n, 0, 1}, field),
                                                           tetrahedra<float>(Grid{n, 0, 1}, field)};
    for (const auto& volume : volumes) {
        jitter(*volume, n);
        const orvi::ValueArray<float> cells =
            orvi::CellByCellParticleGenerator::CalculateCellVolumes(volume.get());
        ASSERT_EQ(cells.size(), volume->ncells());
        // One entry short: not the volume's, so not used.
        const orvi::ValueArray<float> short_cells(cells.pointer(), cells.size() - 1);
        // Twice the volumes: twice the particles, so the volumes are read.
        orvi::ValueArray<float> doubled(cells.size());
        for (std::size_t c = 0; c < cells.size(); ++c)
            doubled[c] = 2.0f * cells[c];
        for (Method method : allMethods)
            for (int threads : {1, 4}) {
                const std::string where = std::string(name(method)) + ", cell type " +
                                          std::to_string(volume->cellType()) + ", " +
                                          std::to_string(threads) + " threads";
                const ThreadRun computed = run(method, *volume, *cam, threads);
                const ThreadRun given = run(method, *volume, *cam, threads, &cells);
                const ThreadRun refused = run(method, *volume, *cam, threads, &short_cells);
                EXPECT_GT(computed.sampled->nvertices(), 0u) << where;
                EXPECT_TRUE(sameParticles(*computed.sampled, *given.sampled)) << where;
                EXPECT_TRUE(sameHistograms(*computed.sampled, *given.sampled)) << where;
                EXPECT_TRUE(sameParticles(*computed.sampled, *refused.sampled)) << where;
                const double ratio = double(run(method, *volume, *cam, threads, &doubled)
                                                .sampled->nvertices()) /
                                     double(computed.sampled->nvertices());
                EXPECT_NEAR(ratio, 2.0, 0.2) << where;
            }
    }
}

// All the particles in list 0 (the cell volumes, given ahead, are 0 but in
// every eighth chunk): the other threads finish at once and take list 0
// over from one another, and the particles stay those of one run to the
// next. (ThreadedRecord pins them to the bytes of a list run by one thread.)
TEST(ThreadedSampling, ListsTakenOverGiveTheSameParticlesEveryRun)
{
    auto cam = camera(96, 96);
    auto volume = hexahedra<float>(Grid{24, 0, 1}, field);
    orvi::ValueArray<float> volumes =
        orvi::CellByCellParticleGenerator::CalculateCellVolumes(volume.get());
    const std::size_t chunk = orvi::ParallelCellLoop::ChunkCells;
    for (std::size_t c = 0; c < volumes.size(); ++c)
        volumes[c] = (c / chunk) % 8 == 0 ? 8.0f * volumes[c] : 0.0f;
    const std::size_t before = orvi::ParallelCellLoop::listsTakenOver();
    for (Method method : allMethods)
        for (int threads : {2, 8}) {
            const ThreadRun first = run(method, *volume, *cam, threads, &volumes);
            const ThreadRun second = run(method, *volume, *cam, threads, &volumes);
            const std::string where =
                std::string(name(method)) + ", " + std::to_string(threads) + " threads";
            EXPECT_GT(first.sampled->nvertices(), 1000u) << where;
            EXPECT_TRUE(sameParticles(*first.sampled, *second.sampled)) << where;
            EXPECT_TRUE(sameHistograms(*first.sampled, *second.sampled)) << where;
        }
    EXPECT_GT(orvi::ParallelCellLoop::listsTakenOver(), before);
}

} // namespace
