// The per-call state of a sampler's OpenMP loop over the cells of a
// single-precision unstructured volume: one block of working state per list
// of chunks (its cell object, synthesizer copy, particles and chunk ends),
// the transfer functions whose variables feed the histograms with one
// recorded value per cell, and the particles of all lists. Thread t makes
// block t at the start of its first parallel region, aligned to and padded
// to whole cache lines, so that no two threads write the same line; the
// copies of the synthesizer are made one at a time (copying shares reference
// counts) and every block is released after the last region.
//
// Cells are dealt in chunks of ChunkCells: of a team of T threads, list t
// holds chunks t, t + T, t + 2T, ..., sampled in that order with block t
// (its cell object, synthesizer copy and particles) and random stream t
// (zp_random's own state for t = 0) without a lock; the particles are
// joined in chunk order. Thread t starts on list t; a thread that finishes
// its list takes over the rest of the list furthest behind at a chunk
// boundary, and the thread that ran it stops, so that a slow core does not
// hold up the run while every list keeps its order, block and stream. A run
// gives the same particles in the same order for the same seed, input and
// thread count, and one thread gives cell order.
//
// A thread's particles go into segments of fixed size, which never move as
// they fill; the segments come from a process-wide pool that keeps up to
// PoolBytes of them from one loop to the next, so that a run of a size seen
// before faults in no new pages for them.
#pragma once

#include "lib/cell/CellBase.h"
#include "lib/core/CacheLine.h"
#include "lib/core/RGBColor.h"
#include "lib/core/ValueArray.h"
#include "lib/core/Vector3.h"
#include "lib/mapper/CellByCellParticleGenerator.h"
#include "lib/object/FrequencyTable.h"
#include "lib/mapper/CrapRegion.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class TransferFunctionSynthesizer;

namespace FuncParser {
class FunctionCore;
}

namespace orvi {

class UnstructuredVolumeObject;

class ParallelCellLoop {
public:
    /// Cells per chunk: small enough that the chunks of a few thousand cells
    /// still spread over the threads, large enough that a chunk's bookkeeping
    /// is nothing beside its cells.
    static constexpr size_t ChunkCells = 64;

    /// Positions, colours and normals of particles, three entries each.
    struct Particles {
        std::vector<float> coords;
        std::vector<unsigned char> colors;
        std::vector<float> normals;

        size_t size() const { return coords.size() / 3; }
        void add(const Vector3<float>& position, const RGBColor& color, const Vector3<float>& normal)
        {
            coords.insert(coords.end(), {position[0], position[1], position[2]});
            colors.insert(colors.end(), {color.r(), color.g(), color.b()});
            normals.insert(normals.end(), {normal[0], normal[1], normal[2]});
        }
    };

    /// The bytes of free particle segments the pool keeps between loops.
    static constexpr size_t PoolBytes = size_t(64) << 20;

    /// One thread's particles, in order, in segments of SegmentParticles
    /// each. Its segments go back to the pool when it is cleared or dies.
    class ThreadParticles {
    public:
        static constexpr size_t SegmentParticles = 16384;

        ThreadParticles() = default;
        ThreadParticles(const ThreadParticles&) = delete;
        ThreadParticles& operator=(const ThreadParticles&) = delete;
        ~ThreadParticles() { clear(); }

        size_t size() const { return m_count; }
        void add(const Vector3<float>& position, const RGBColor& color,
                 const Vector3<float>& normal)
        {
            const size_t slot = m_count % SegmentParticles;
            if (slot == 0)
                grow();
            Segment& segment = *m_segments.back();
            const size_t k = 3 * slot;
            segment.coords[k] = position[0];
            segment.coords[k + 1] = position[1];
            segment.coords[k + 2] = position[2];
            segment.colors[k] = color.r();
            segment.colors[k + 1] = color.g();
            segment.colors[k + 2] = color.b();
            segment.normals[k] = normal[0];
            segment.normals[k + 1] = normal[1];
            segment.normals[k + 2] = normal[2];
            ++m_count;
        }
        /// Copies particles [first, first + count) into the arrays, three
        /// entries per particle; they must lie below size().
        void copyOut(size_t first, size_t count, float* coords, unsigned char* colors,
                     float* normals) const;
        /// No particles; the segments go back to the pool.
        void clear();

    private:
        struct Segment {
            float coords[3 * SegmentParticles];
            float normals[3 * SegmentParticles];
            unsigned char colors[3 * SegmentParticles];
        };
        /// Appends a segment from the pool, or a new one.
        void grow();

        std::vector<Segment*> m_segments;
        size_t m_count = 0;
    };

    /// The particles of all threads in chunk order, in the arrays a point
    /// object takes.
    struct Joined {
        ValueArray<float> coords;
        ValueArray<unsigned char> colors;
        ValueArray<float> normals;
    };

    /// What one list of chunks is sampled with, by whichever thread runs
    /// it: its cell object, its synthesizer copy (null without a
    /// synthesizer) with the copy's density constants, its own particles,
    /// and the leaves of its copy that hold the histogram variables (colour
    /// ones first, each null until found).
    struct Thread {
        CellBase<float>* cell = nullptr;
        TransferFunctionSynthesizer* synthesizer = nullptr;
        float sampling_volume_inverse = 0.0f;
        float max_opacity = 0.0f;
        float max_density = 0.0f;
        ThreadParticles particles;
        std::vector<const FuncParser::FunctionCore*> histogram_leaves;
    };

    /// The density of a cell bound with component 0, without a synthesizer.
    using PlainDensity = std::function<float(const CellBase<float>& cell)>;
    /// Generates the `count` particles of the cell `index` bound to the
    /// thread's cell into the thread's particles.
    using Generate = std::function<void(Thread& thread, unsigned int index, size_t count)>;

    /// With a synthesizer and outside batch mode, the colour and opacity
    /// transfer functions of the synthesizer, in name order; none otherwise.
    ParallelCellLoop(const UnstructuredVolumeObject* volume,
                     TransferFunctionSynthesizer* synthesizer, bool batch_mode);
    ParallelCellLoop(const ParallelCellLoop&) = delete;
    ParallelCellLoop& operator=(const ParallelCellLoop&) = delete;
    /// Deletes the copies and cells that release() has not deleted, without
    /// merging their ranges.
    ~ParallelCellLoop();

    /// Room for one block per thread (omp_get_max_threads), each made by its
    /// thread with a cell object; false, with none, for a cell type without
    /// a class.
    bool createCells();
    /// Gives each block a copy of the synthesizer (nothing without one), and
    /// one value per cell for every histogram variable, NaN until recorded.
    void prepare();

    /// Takes each cell's volume from `volumes` (every cell's volume() in cell
    /// order) instead of computing it; ignored unless it has one entry per
    /// cell. Not owned; must outlive the loops.
    void useCellVolumes(const ValueArray<float>* volumes)
    {
        m_cell_volumes = volumes && volumes->size() == m_ncells ? volumes->pointer() : nullptr;
    }

    int threads() const { return m_threads; }
    size_t ncells() const { return m_ncells; }
    /// The node count of the volume's cells; createCells must have succeeded.
    size_t cellNodes() const { return m_cell_nodes; }

    /// The loop of the Metropolis and uniform samplers: every cell bound
    /// with component 0, skipped unless its node 0 lies in `crop`, given the
    /// count of volume × particle density × its density (from the averaged
    /// opacity of the thread's synthesizer copy, which outside batch mode
    /// also records the variables, or else from `plain_density`), and
    /// handed to `generate` when the count is not 0.
    void sampleCells(const CrapRegion& crop, float particle_density,
                     const PlainDensity& plain_density, const Generate& generate);
    /// The loop of the rejection sampler: as sampleCells, but with a
    /// synthesizer outside batch mode each cell in `crop` records the ranges
    /// over its nodes first, and its density never records anything.
    void sampleCellsOverNodes(const CrapRegion& crop, float particle_density,
                              const PlainDensity& plain_density, const Generate& generate);
    /// The largest averaged density of the synthesizer copies over every
    /// cell, cropped or not, recording nothing; 0 without a synthesizer.
    float largestDensity();

    /// The density and the colour of the synthesizer copy at `point`, the
    /// thread's cell's current local point in cell `index`.
    float pointDensity(Thread& thread, unsigned int index, const Vector3<float>& point);
    RGBColor pointColor(Thread& thread, unsigned int index, const Vector3<float>& point);

    /// Five empty tables each, then the table of every histogram variable
    /// whose transfer function is numbered 1 to 5 ("t1" to "t5") filled with
    /// 256 bins over the function's range; NaN values count nowhere.
    void fillHistograms(ValueArray<FrequencyTable>& color, ValueArray<FrequencyTable>& opacity);

    /// True when a cell of the last loop had an infinite count and got no
    /// particles.
    bool refusedCounts() const { return m_refused_counts; }
    /// True once memory ran out in a loop or a join: the loop then holds no
    /// particles and no tables, and later loops do nothing.
    bool outOfMemory() const { return m_out_of_memory.load(std::memory_order_relaxed); }
    /// The particles of the last loop.
    const Joined& particles() const { return m_particles; }

    /// Merges the variable ranges of the copies into the synthesizer in
    /// thread order, then deletes the blocks with their copies and cells.
    void release();

    /// The histogram slot of a transfer function named by one character and
    /// a number: the number minus 1; -1 when the name has another form.
    static int histogramSlot(const std::string& name);

    /// How many times, in this process, a thread took over the rest of a
    /// list from the thread running it.
    static size_t listsTakenOver();

private:
    /// A transfer function whose variable goes into a histogram: its name, the
    /// synthesizer variable it is bound to, its table's range, and the value
    /// of that variable for every cell (NaN for a cell never evaluated).
    struct Variable {
        std::string name;
        std::string bound;
        float min_value = 0.0f;
        float max_value = 0.0f;
        ValueArray<float> values;
    };

    /// Which density a cell's count comes from with a synthesizer.
    enum class CellDensity { Averaged, OverNodes };

    /// One list's working state, in cache lines of its own.
    struct alignas(CacheLineBytes) Block {
        Thread thread;
        std::unique_ptr<CellBase<float>> cell;
        std::unique_ptr<TransferFunctionSynthesizer> copy;
        /// The end of each of the list's chunks in its particles.
        std::vector<size_t> chunk_ends;
        bool refused = false;
        float largest = 0.0f;
        /// The hand-over of the list: the chunks sampled so far (written by
        /// the thread running it, read by the others to find the list
        /// furthest behind), and the flags of a list another thread wants,
        /// of one its runner has left for it, and of a finished one.
        std::atomic<size_t> chunks_done{0};
        std::atomic<bool> wanted{false};
        std::atomic<bool> parked{false};
        std::atomic<bool> finished{false};
    };

    void sampleCells(CellDensity mode, const CrapRegion& crop, float particle_density,
                     const PlainDensity& plain_density, const Generate& generate);
    /// Called by thread `thread` of a team of `team` after the blocks are
    /// made: runs `chunk(block, c)` for every chunk c of its own list in
    /// order with the list's block (bound to the list's random stream when
    /// `streams`), then, when `move`, takes over the rest of the lists
    /// furthest behind until none is left or its own list was taken over.
    template <typename Chunk>
    void runLists(int thread, int team, size_t nchunks, bool streams, bool move, Chunk&& chunk);
    /// A list the calling thread may take over from its runner: the one
    /// with the fewest chunks done of those with two or more left, marked
    /// as wanted; -1 for none.
    int listToTakeOver(int team, size_t nchunks);
    /// The calling thread's block, made on its first call in a parallel
    /// region; its particles empty.
    Block& threadBlock(int thread);
    /// The density of the bound cell `index` from the averaged opacity of
    /// the thread's copy; outside batch mode the copy records the variable
    /// ranges and the histogram values of the cell.
    float averagedDensity(Thread& thread, unsigned int index);
    /// The same, recording nothing.
    float batchDensity(Thread& thread, unsigned int index);
    /// Records, in the thread's copy, the variable ranges over the nodes of
    /// the bound cell `index` and those of its averaged opacity and colour,
    /// then the cell's histogram values.
    void recordNodeVariables(Thread& thread, unsigned int index);
    /// Stores the current value of every histogram variable of the thread's
    /// copy as the value of cell `index`; each cell index is written by one
    /// thread only.
    void recordVariables(Thread& thread, size_t index);
    /// Sets the histogram values of cells [first, last) to NaN.
    void clearVariables(size_t first, size_t last);
    /// Joins the particles of every thread's chunks in chunk order over the
    /// threads, filling the histogram tables meanwhile, then releases the
    /// segments.
    void join(int team);
    /// New empty tables, and the variable that fills each table that gets one.
    void prepareTables();
    /// Fills the table of entry `fill` of m_fills from its variable.
    void fillTable(size_t fill);
    void deleteCopiesAndCells();

    const UnstructuredVolumeObject* m_volume;
    TransferFunctionSynthesizer* m_synthesizer;
    bool m_batch_mode;
    int m_threads;
    size_t m_ncells;
    size_t m_cell_nodes = 0;
    bool m_cells_ready = false;
    bool m_copies_wanted = false;
    const float* m_cell_volumes = nullptr;
    /// Thread t's block at index t; null until that thread made it.
    std::vector<std::unique_ptr<Block>> m_blocks;
    std::vector<Variable> m_color_variables;
    std::vector<Variable> m_opacity_variables;
    /// The histogram values wait for a loop to set them to NaN.
    bool m_values_unset = false;
    /// The tables of fillHistograms, filled by the last join when it had
    /// histogram variables; the variable of each table filled.
    ValueArray<FrequencyTable> m_color_tables;
    ValueArray<FrequencyTable> m_opacity_tables;
    std::vector<std::pair<const Variable*, FrequencyTable*>> m_fills;
    bool m_tables_ready = false;
    /// Where each chunk's particles start in the joined arrays.
    std::vector<size_t> m_chunk_offsets;
    Joined m_particles;
    bool m_refused_counts = false;
    /// Set by the first thread whose allocation fails; the others stop at
    /// their next chunk, and nothing is joined.
    std::atomic<bool> m_out_of_memory{false};

    void setOutOfMemory() { m_out_of_memory.store(true, std::memory_order_relaxed); }
    /// After a loop that ran out of memory: every block's particles released
    /// and no joined particles or tables.
    void dropParticles();
};

} // namespace orvi
