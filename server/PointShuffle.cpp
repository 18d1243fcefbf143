#include "server/PointShuffle.h"

#include "lib/core/ValueArray.h"
#include "lib/core/ZEPRA_Random.h"
#include "lib/object/PointObject.h"
#include "server/Profiler.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <utility>

namespace orvi {

namespace {

// Copies the first `count` elements of `from` into `to` (sized already),
// zeroing what `from` does not cover.
template <typename T>
void copyInto(std::vector<T>& to, const ValueArray<T>& from)
{
    const size_t n = std::min(to.size(), from.size());
    if (n > 0)
        std::memcpy(to.data(), from.pointer(), n * sizeof(T));
    std::fill(to.begin() + static_cast<std::ptrdiff_t>(n), to.end(), T(0));
}

} // namespace

PointShuffle::PointShuffle() : pointObject(nullptr) {}

PointShuffle::~PointShuffle() = default;

void PointShuffle::setPointObject(PointObject* object)
{
    pointObject = object;
    const size_t n = object ? object->coords().size() / 3 : 0;
    order.resize(n);
    for (size_t j = 0; j < n; ++j)
        order[j] = static_cast<int32_t>(j);
    positions.resize(3 * n);
    normals.resize(3 * n);
    colors.resize(3 * n);
    if (object) {
        copyInto(positions, object->coords());
        copyInto(normals, object->normals());
        copyInto(colors, object->colors());
    }
    shuffledOrder.assign(n, 0);
    shuffledPositions.assign(3 * n, 0.0f);
    shuffledNormals.assign(3 * n, 0.0f);
    shuffledColors.assign(3 * n, 0);
}

void PointShuffle::shuffleWithRandom()
{
    visclient::Profiler::get().start("shuffle(random)");
    shuffledPositions = positions;
    shuffledNormals = normals;
    shuffledColors = colors;

    // The stream's array draw fills an even count of at least 384 numbers:
    // draw that many once and use the first n.
    const int n = count();
    const int even = n + (n & 1);
    std::vector<double> r(static_cast<size_t>(std::max(384, even)), 1.0);
#pragma omp critical(random)
    zp_random.get(r.data(), static_cast<int>(r.size()));

    for (int i = n - 1; i >= 1; --i) {
        const int32_t drawn = static_cast<int32_t>(2147483647.0 * (r[i] - 1.0));
        const size_t j = static_cast<size_t>(static_cast<uint64_t>(drawn) % static_cast<uint64_t>(i));
        const size_t a = 3 * static_cast<size_t>(i);
        const size_t b = 3 * j;
        for (int c = 0; c < 3; ++c) {
            std::swap(shuffledPositions[a + c], shuffledPositions[b + c]);
            std::swap(shuffledNormals[a + c], shuffledNormals[b + c]);
            std::swap(shuffledColors[a + c], shuffledColors[b + c]);
        }
    }
    visclient::Profiler::get().end("shuffle(random)");
}

template <bool Parallel>
void PointShuffle::interleave(int n, int k)
{
    n = std::clamp(n, 0, count());
    k = std::max(k, 1);
    const int q = n / k;
    const int s = n % k;
    // Every iteration writes its own place w: the parallel loop needs no lock.
#pragma omp parallel for schedule(static) if (Parallel)
    for (int i = 0; i < n; ++i) {
        const int v = order[i];
        const int r = v % k;
        const int w = q * r + std::min(r, s) + v / k;
        shuffledOrder[v] = w;
        const size_t from = 3 * static_cast<size_t>(v);
        const size_t to = 3 * static_cast<size_t>(w);
        for (int c = 0; c < 3; ++c) {
            shuffledPositions[to + c] = positions[from + c];
            shuffledNormals[to + c] = normals[from + c];
            shuffledColors[to + c] = colors[from + c];
        }
    }
}

void PointShuffle::shuffleWithSingle(int k)
{
    visclient::Profiler::get().start("shuffle(single)");
    interleave<false>(count(), k);
    visclient::Profiler::get().end("shuffle(single)");
}

void PointShuffle::shuffleWithOpenMP(int k)
{
    visclient::Profiler::get().start("shuffle(OpenMP)");
    interleave<true>(count(), k);
    visclient::Profiler::get().end("shuffle(OpenMP)");
}

void PointShuffle::shuffle(int n, int k)
{
    interleave<false>(n, k);
}

void PointShuffle::shuffleWithOpenMP(int n, int k)
{
    interleave<true>(n, k);
}

PointObject* PointShuffle::makeObject(int64_t first, int64_t count) const
{
    const size_t begin = 3 * static_cast<size_t>(first);
    const size_t size = 3 * static_cast<size_t>(count);
    const ValueArray<float> coords(shuffledPositions.data() + begin, size);
    const ValueArray<unsigned char> colors(shuffledColors.data() + begin, size);
    const ValueArray<float> normals(shuffledNormals.data() + begin, size);
    return new PointObject(coords, colors, normals, 1.0f);
}

PointObject* PointShuffle::getAbstractPointObject(int k)
{
    k = std::max(k, 1);
    const int n = count();
    const int64_t howManyForAbstract = n / k + (n % k != 0 ? 1 : 0);
    assert(static_cast<size_t>(howManyForAbstract) <= shuffledPositions.size());
    return makeObject(0, howManyForAbstract);
}

std::vector<PointObject*> PointShuffle::getDetailedPointObject(int k)
{
    k = std::max(k, 1);
    std::vector<PointObject*> parts;
    parts.reserve(static_cast<size_t>(k));
    for (int t = 0; t < k; ++t)
        parts.push_back(getDetailedPointObject(k, t));
    return parts;
}

PointObject* PointShuffle::getDetailedPointObject(int k, int part)
{
    k = std::max(k, 1);
    if (part < 0 || part >= k)
        return new PointObject();
    const int64_t m = count() / k;
    return makeObject(static_cast<int64_t>(part) * m, m);
}

} // namespace orvi
