// Reorders copies of a point object's particles so that any prefix, or any
// of k equal parts, is a thinned-out picture of the whole, and hands out new
// point objects of a subset: a deterministic interleave (one thread or an
// OpenMP loop, identical results) or a random exchange over the global
// random stream (the same order at every thread count). Large copies in and
// out run over the OpenMP threads.
#pragma once

#include <cstdint>
#include <vector>

namespace orvi {

class PointObject;

class PointShuffle {
public:
    /// No point object, all vectors empty.
    PointShuffle();
    ~PointShuffle();

    PointShuffle(const PointShuffle&) = delete;
    PointShuffle& operator=(const PointShuffle&) = delete;

    /// Copies the object's coordinates, normals and colours (one normal and
    /// one colour per particle); n = its coordinate count / 3. The object is
    /// not owned.
    void setPointObject(PointObject* object);

    /// Random exchange (timer "shuffle(random)"): from the last particle down
    /// to the second, particle i changes place with particle j < i drawn
    /// from the global stream, so for n >= 2 no particle keeps its place.
    /// Makes one array draw of max(384, n rounded up to even) numbers inside
    /// the critical section "random" and uses the first n. The particles
    /// are moved over the OpenMP threads, with the same order for every
    /// thread count.
    void shuffleWithRandom();
    /// Interleave (timers "shuffle(single)" and "shuffle(OpenMP)"): the
    /// particles with indices 0, 1, ..., k - 1 (mod k), each run in ascending
    /// order, one after the other. A k below 1 counts as 1.
    void shuffleWithSingle(int k);
    void shuffleWithOpenMP(int k);
    /// The interleave of the first n particles (at most those held), without
    /// a timer; serially and in an OpenMP loop.
    void shuffle(int n, int k);
    void shuffleWithOpenMP(int n, int k);

    /// A new point object (the caller's) of the first ceil(n / k) reordered
    /// particles, size 1.0. A k below 1 counts as 1.
    PointObject* getAbstractPointObject(int k);
    /// k new point objects (the caller's) of floor(n / k) reordered particles
    /// each, consecutive, size 1.0; the last n mod k particles are in none.
    std::vector<PointObject*> getDetailedPointObject(int k);
    /// Only part `part` of getDetailedPointObject(k); an empty point object
    /// when `part` lies outside [0, k).
    PointObject* getDetailedPointObject(int k, int part);

    /// The number of particles held.
    int32_t count() const { return static_cast<int32_t>(order.size()); }

    PointObject* pointObject;
    /// 0 ... n - 1.
    std::vector<int32_t> order;
    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<uint8_t> colors;
    /// After an interleave, the new place of every particle.
    std::vector<int32_t> shuffledOrder;
    std::vector<float> shuffledPositions;
    std::vector<float> shuffledNormals;
    std::vector<uint8_t> shuffledColors;

private:
    // The random exchange's numbers, each place's partner and the particle
    // each place ends with; kept from one shuffle to the next.
    std::vector<double> m_draws;
    std::vector<int32_t> m_partners;
    std::vector<int32_t> m_sources;

    template <bool Parallel>
    void interleave(int n, int k);
    // A new point object of `count` reordered particles from `first`.
    PointObject* makeObject(int64_t first, int64_t count) const;
};

} // namespace orvi
