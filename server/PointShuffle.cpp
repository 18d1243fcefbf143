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

// Particles below this count are copied and gathered by one thread: the
// team would cost more than it saves.
constexpr size_t kParallelParticles = size_t(1) << 16;

// Copies `n` elements, in blocks over the OpenMP threads when they are many
// (which also spreads the first touch of new pages).
template <typename T>
void copyElements(T* to, const T* from, size_t n)
{
    constexpr size_t kBlock = size_t(1) << 18;
    const long blocks = static_cast<long>((n + kBlock - 1) / kBlock);
#pragma omp parallel for schedule(static) if (n >= 3 * kParallelParticles)
    for (long b = 0; b < blocks; ++b) {
        const size_t first = static_cast<size_t>(b) * kBlock;
        std::memcpy(to + first, from + first, std::min(kBlock, n - first) * sizeof(T));
    }
}

// Copies the first `count` elements of `from` into `to` (sized already),
// zeroing what `from` does not cover.
template <typename T>
void copyInto(std::vector<T>& to, const ValueArray<T>& from)
{
    const size_t n = std::min(to.size(), from.size());
    copyElements(to.data(), from.pointer(), n);
    std::fill(to.begin() + static_cast<std::ptrdiff_t>(n), to.end(), T(0));
}

// A new array of the `n` elements at `from`.
template <typename T>
ValueArray<T> arrayOf(const T* from, size_t n)
{
    ValueArray<T> array;
    copyElements(array.allocate(n), from, n);
    return array;
}

} // namespace

PointShuffle::PointShuffle() : pointObject(nullptr) {}

PointShuffle::~PointShuffle() = default;

void PointShuffle::setPointObject(PointObject* object)
{
    pointObject = object;
    const size_t n = object ? object->coords().size() / 3 : 0;
    order.resize(n);
    const long count = static_cast<long>(n);
#pragma omp parallel for schedule(static) if (n >= kParallelParticles)
    for (long j = 0; j < count; ++j)
        order[static_cast<size_t>(j)] = static_cast<int32_t>(j);
    positions.resize(3 * n);
    normals.resize(3 * n);
    colors.resize(3 * n);
    if (object) {
        copyInto(positions, object->coords());
        copyInto(normals, object->normals());
        copyInto(colors, object->colors());
    }
    shuffledOrder.resize(n);
    shuffledPositions.resize(3 * n);
    shuffledNormals.resize(3 * n);
    shuffledColors.resize(3 * n);
}

void PointShuffle::shuffleWithRandom()
{
    visclient::Profiler::get().start("shuffle(random)");
    // The stream's array draw fills an even count of at least 384 numbers:
    // draw that many once and use the first n.
    const int n = count();
    const int even = n + (n & 1);
    m_draws.resize(static_cast<size_t>(std::max(384, even)));
    bool drawn = false;
#pragma omp critical(random)
    drawn = zp_random.get(m_draws.data(), static_cast<int>(m_draws.size()));
    // Without a stream every number stays 1, and every partner 0.
    if (!drawn)
        std::fill(m_draws.begin(), m_draws.end(), 1.0);

    // From the last particle down to the second, particle i changes place
    // with its partner j < i. The exchanges run over the particle indices
    // alone (4 bytes each, not 27), their partners worked out beforehand
    // and fetched ahead; then every place takes its particle, over the
    // threads. The places are those of exchanging the particles themselves,
    // so every thread count gives the same order.
    const size_t places = static_cast<size_t>(n);
    const bool parallel = places >= kParallelParticles;
    m_partners.resize(places);
    m_sources.resize(places);
    const long last = static_cast<long>(n);
#pragma omp parallel for schedule(static) if (parallel)
    for (long i = 0; i < last; ++i) {
        const size_t k = static_cast<size_t>(i);
        const int32_t value = static_cast<int32_t>(2147483647.0 * (m_draws[k] - 1.0));
        m_partners[k] = i == 0 ? 0
                               : static_cast<int32_t>(static_cast<uint64_t>(value) %
                                                      static_cast<uint64_t>(i));
        m_sources[k] = static_cast<int32_t>(i);
    }
    int32_t* sources = m_sources.data();
    const int32_t* partners = m_partners.data();
    constexpr int kAhead = 16;
    for (int i = n - 1; i >= 1; --i) {
        if (i >= kAhead)
            __builtin_prefetch(sources + partners[i - kAhead], 1);
        std::swap(sources[i], sources[partners[i]]);
    }
#pragma omp parallel for schedule(static) if (parallel)
    for (long p = 0; p < last; ++p) {
        if (p + kAhead < last) {
            const size_t ahead = 3 * static_cast<size_t>(sources[p + kAhead]);
            __builtin_prefetch(positions.data() + ahead);
            __builtin_prefetch(normals.data() + ahead);
            __builtin_prefetch(colors.data() + ahead);
        }
        const size_t to = 3 * static_cast<size_t>(p);
        const size_t from = 3 * static_cast<size_t>(sources[p]);
        for (size_t c = 0; c < 3; ++c) {
            shuffledPositions[to + c] = positions[from + c];
            shuffledNormals[to + c] = normals[from + c];
            shuffledColors[to + c] = colors[from + c];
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
    if (k == 1) {
        // The identity: the copies in one piece.
        const size_t values = 3 * static_cast<size_t>(n);
        std::copy_n(order.begin(), n, shuffledOrder.begin());
        std::copy_n(positions.begin(), values, shuffledPositions.begin());
        std::copy_n(normals.begin(), values, shuffledNormals.begin());
        std::copy_n(colors.begin(), values, shuffledColors.begin());
        return;
    }

    // Particle v goes to w = q (v mod k) + min(v mod k, s) + v / k: run r of
    // the particles v = r, r + k, ... starts at place q r + min(r, s) and
    // holds q + 1 particles when r < s, else q. The places are filled in
    // blocks, each walking its runs from the run and offset of its first
    // place, so that every block writes only its own places.
    constexpr int kBlock = 4096;
    const int blocks = (n + kBlock - 1) / kBlock;
    const int64_t longRuns = static_cast<int64_t>(s) * (q + 1);
#pragma omp parallel for schedule(static) if (Parallel)
    for (int b = 0; b < blocks; ++b) {
        const int first = b * kBlock;
        const int last = std::min(n, first + kBlock);
        int r, j;
        if (first < longRuns) {
            r = first / (q + 1);
            j = first % (q + 1);
        } else {
            r = s + static_cast<int>((first - longRuns) / q);
            j = static_cast<int>((first - longRuns) % q);
        }
        int length = q + (r < s ? 1 : 0);
        for (int w = first; w < last; ++w) {
            const int v = order[static_cast<size_t>(r) + static_cast<size_t>(j) * k];
            shuffledOrder[v] = w;
            const size_t from = 3 * static_cast<size_t>(v);
            const size_t to = 3 * static_cast<size_t>(w);
            for (int c = 0; c < 3; ++c) {
                shuffledPositions[to + c] = positions[from + c];
                shuffledNormals[to + c] = normals[from + c];
                shuffledColors[to + c] = colors[from + c];
            }
            if (++j == length) {
                ++r;
                j = 0;
                length = q + (r < s ? 1 : 0);
            }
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
    const ValueArray<float> coords = arrayOf(shuffledPositions.data() + begin, size);
    const ValueArray<unsigned char> colors = arrayOf(shuffledColors.data() + begin, size);
    const ValueArray<float> normals = arrayOf(shuffledNormals.data() + begin, size);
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
