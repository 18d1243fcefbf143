/*
 * Samples the cells of an unstructured volume in parallel and joins the particles in chunk order,
 * whichever thread made them. Chunks of cells are dealt round-robin into one list per thread; each
 * list has a block with its own cell, synthesizer copy and particles, and an idle thread may take
 * over the rest of another's list. createCells and prepare come before the first loop, release
 * comes last and merges the copies' variable ranges back. A failed allocation raises a shared flag
 * that stops every thread, after which the particles are dropped.
 */
#include "lib/mapper/ParallelCellLoop.h"

#include "lib/mapper/CellByCellParticleGenerator.h"
#include "lib/object/PointObject.h"
#include "lib/object/UnstructuredVolumeObject.h"
#include "server/synthesis/FunctionCore.h"
#include "server/synthesis/TransferFunctionSynthesizer.h"

#include "lib/core/ZEPRA_Random.h"

#include <omp.h>

#include <algorithm>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <utility>

namespace orvi {

namespace {

// The free particle segments of the process, each of `bytes` bytes, at most
// `kept` of them; the rest are freed as they come back.
class SegmentPool {
public:
    // Room for every segment kept from the start, so that giving segments
    // back (on the way out of a failed loop too) never allocates.
    SegmentPool(size_t bytes, size_t kept) : m_bytes(bytes), m_kept(kept) { m_free.reserve(kept); }
    SegmentPool(const SegmentPool&) = delete;
    SegmentPool& operator=(const SegmentPool&) = delete;
    // Frees the segments lying in the pool; those still taken are not tracked here.
    ~SegmentPool()
    {
        for (void* segment : m_free)
            ::operator delete(segment);
    }

    // Hands out the segment returned last, or allocates one when none is free. The lock covers the
    // free list alone, so no thread holds it during operator new, which throws when memory runs
    // out.
    void* take()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_free.empty()) {
                void* segment = m_free.back();
                m_free.pop_back();
                return segment;
            }
        }
        return ::operator new(m_bytes);
    }

    // Keeps as many segments as there is room for and frees the others after the lock is released.
    // With m_kept at 100, 98 free and 5 coming back, room is 2: two are kept and three freed.
    template <typename Segments>
    void give(const Segments& segments)
    {
        size_t first_freed = segments.size();
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            const size_t room = m_kept > m_free.size() ? m_kept - m_free.size() : 0;
            first_freed = std::min(room, segments.size());
            // Stays within the capacity reserved by the constructor, since the list never grows
            // beyond m_kept.
            m_free.insert(m_free.end(), segments.begin(), segments.begin() + first_freed);
        }
        for (size_t k = first_freed; k < segments.size(); ++k)
            ::operator delete(segments[k]);
    }

private:
    const size_t m_bytes;
    const size_t m_kept;
    std::mutex m_mutex;
    std::vector<void*> m_free;
};

// Counts over all loops of the process and is never reset; a statistic only, so relaxed order is
// enough.
std::atomic<size_t> g_lists_taken_over{0};

template <typename Segment>
SegmentPool& segmentPool()
{
    // Built on first use, which C++ makes safe between threads, and shared by every loop; it keeps
    // at most PoolBytes worth of whole segments.
    static SegmentPool pool(sizeof(Segment), ParallelCellLoop::PoolBytes / sizeof(Segment));
    return pool;
}

} // namespace

// Adds one segment at the end. If take throws, m_segments is as long as before and the particles
// already stored stay valid.
void ParallelCellLoop::ThreadParticles::grow()
{
    // The slot first: a segment taken is never lost to a failed push.
    m_segments.reserve(m_segments.size() + 1);
    void* memory = segmentPool<Segment>().take();
    m_segments.push_back(new (memory) Segment);
}

// Gives all segments back to the pool, where any thread may take them next, so nothing may still
// be reading these particles.
void ParallelCellLoop::ThreadParticles::clear()
{
    if (!m_segments.empty())
        segmentPool<Segment>().give(m_segments);
    m_segments.clear();
    m_count = 0;
}

// Copies particles first to first + count - 1 into three flat arrays, one stretch per segment
// touched. Starting at SegmentParticles + 5, the first stretch begins at slot 5 of the second
// segment and has at most SegmentParticles - 5 particles; the next begins at slot 0. The range
// must lie within the stored particles.
void ParallelCellLoop::ThreadParticles::copyOut(size_t first, size_t count, float* coords,
                                                unsigned char* colors, float* normals) const
{
    while (count > 0) {
        const Segment& segment = *m_segments[first / SegmentParticles];
        const size_t slot = first % SegmentParticles;
        const size_t n = std::min(count, SegmentParticles - slot);
        std::copy_n(segment.coords + 3 * slot, 3 * n, coords);
        std::copy_n(segment.colors + 3 * slot, 3 * n, colors);
        std::copy_n(segment.normals + 3 * slot, 3 * n, normals);
        coords += 3 * n;
        colors += 3 * n;
        normals += 3 * n;
        first += n;
        count -= n;
    }
}

ParallelCellLoop::ParallelCellLoop(const UnstructuredVolumeObject* volume,
                                   TransferFunctionSynthesizer* synthesizer, bool batch_mode)
    : m_volume(volume),
      m_synthesizer(synthesizer),
      m_batch_mode(batch_mode),
      m_threads(omp_get_max_threads()),
      m_ncells(volume->ncells())
{
    // Without a synthesizer, or in batch mode, both variable lists stay empty, and with them all
    // recording and filling of histograms falls away.
    if (!m_synthesizer || m_batch_mode)
        return;
    // The histograms show each transfer function's input: the synthesizer
    // variable it is bound to (a name like "t1_var_c" only labels a range).
    auto tables = [](const std::map<std::string, TransferFunction>& functions,
                     const std::map<std::string, std::string>& bindings, bool color,
                     std::vector<Variable>& variables) {
        // The map is walked in name order, which prepareTables relies on when two names share a
        // slot. A name without a binding keeps an empty `bound` and records NaN for every cell.
        for (const auto& [name, function] : functions) {
            Variable variable;
            variable.name = name;
            const auto bound = bindings.find(name);
            if (bound != bindings.end())
                variable.bound = bound->second;
            variable.min_value =
                color ? function.colorMap().minValue() : function.opacityMap().minValue();
            variable.max_value =
                color ? function.colorMap().maxValue() : function.opacityMap().maxValue();
            variables.push_back(variable);
        }
    };
    tables(m_synthesizer->color_transfunc_map(), m_synthesizer->color_transfunc_bind_map(), true,
           m_color_variables);
    tables(m_synthesizer->opacity_transfunc_map(), m_synthesizer->opacity_transfunc_bind_map(),
           false, m_opacity_variables);
}

ParallelCellLoop::~ParallelCellLoop()
{
    deleteCopiesAndCells();
}

// Empties the vector itself and not just its blocks, so createCells has to run again before
// another loop can index it.
void ParallelCellLoop::deleteCopiesAndCells()
{
    m_blocks.clear();
}

// Returns false, changing nothing, for a cell type the generator does not support. The probe cell
// serves only to read the node count; the blocks are left null here, and each thread makes its own
// in threadBlock.
bool ParallelCellLoop::createCells()
{
    if (!CellByCellParticleGenerator::IsSupportedCellType(m_volume->cellType()))
        return false;
    const std::unique_ptr<CellBase<float>> probe(
        CellByCellParticleGenerator::CreateCell<float>(m_volume));
    m_cell_nodes = probe->numberOfNodes();
    m_blocks.clear();
    m_blocks.resize(static_cast<size_t>(m_threads));
    m_cells_ready = true;
    return true;
}

// Must run before the first loop: a block gets its synthesizer copy when it is made, and one made
// while m_copies_wanted is false stays without.
void ParallelCellLoop::prepare()
{
    m_copies_wanted = m_synthesizer != nullptr;
    // Set to NaN by the threads of the next loop, each over its own chunks.
    for (std::vector<Variable>* variables : {&m_color_variables, &m_opacity_variables})
        for (Variable& variable : *variables)
            variable.values = ValueArray<float>(m_ncells);
    m_values_unset = true;
}

// Covers cells first to last - 1. Chunks do not overlap, so threads may clear their own at the
// same time.
void ParallelCellLoop::clearVariables(size_t first, size_t last)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (std::vector<Variable>* variables : {&m_color_variables, &m_opacity_variables})
        for (Variable& variable : *variables)
            std::fill(variable.values.begin() + first, variable.values.begin() + last, nan);
}

// Returns the block of `thread`, made on the first call and reset on every call. The cell and the
// synthesizer copy are kept from loop to loop, so what a copy has gathered survives until release;
// particles, chunk ends and the take-over flags start afresh. May throw when memory runs out.
ParallelCellLoop::Block& ParallelCellLoop::threadBlock(int thread)
{
    std::unique_ptr<Block>& slot = m_blocks[static_cast<size_t>(thread)];
    if (!slot) {
        // Made here, by the thread that works with it, so that its memory
        // comes from that thread's own heap.
        auto block = std::make_unique<Block>();
        block->cell.reset(CellByCellParticleGenerator::CreateCell<float>(m_volume));
        if (m_copies_wanted) {
            // A copy shares the tables of the synthesizer, whose reference
            // counts are not atomic. A failed copy leaves the critical
            // section first: no exception may leave one.
            std::exception_ptr failure;
#pragma omp critical(orvi_synthesizer_copy)
            try {
                block->copy = std::make_unique<TransferFunctionSynthesizer>(m_synthesizer);
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure)
                std::rethrow_exception(failure);
        }
        Thread& state = block->thread;
        state.cell = block->cell.get();
        state.synthesizer = block->copy.get();
        // One cached leaf per variable, colours first and then opacities, the order in which
        // recordVariables steps through them.
        state.histogram_leaves.assign(m_color_variables.size() + m_opacity_variables.size(),
                                      nullptr);
        if (state.synthesizer) {
            state.sampling_volume_inverse = state.synthesizer->getSamplingVolumeInverse();
            state.max_opacity = state.synthesizer->getMaxOpacity();
            state.max_density = state.synthesizer->getMaxDensity();
        }
        // Stored only once complete, so an exception above leaves the slot null and never half
        // built.
        slot = std::move(block);
    }
    Block& block = *slot;
    block.thread.particles.clear();
    block.chunk_ends.clear();
    block.refused = false;
    block.largest = 0.0f;
    block.chunks_done.store(0, std::memory_order_relaxed);
    block.wanted.store(false, std::memory_order_relaxed);
    block.parked.store(false, std::memory_order_relaxed);
    block.finished.store(false, std::memory_order_relaxed);
    return block;
}

namespace {

float densityOf(const ParallelCellLoop::Thread& thread, float opacity)
{
    return CellByCellParticleGenerator::CalculateDensity(
        opacity, thread.sampling_volume_inverse, thread.max_opacity, thread.max_density);
}

} // namespace

void ParallelCellLoop::sampleCells(const CrapRegion& crop, float particle_density,
                                   const PlainDensity& plain_density, const Generate& generate)
{
    sampleCells(CellDensity::Averaged, crop, particle_density, plain_density, generate);
}

void ParallelCellLoop::sampleCellsOverNodes(const CrapRegion& crop, float particle_density,
                                            const PlainDensity& plain_density,
                                            const Generate& generate)
{
    sampleCells(CellDensity::OverNodes, crop, particle_density, plain_density, generate);
}

// Runs the thread's own list, then, if `move` is set, the rest of lists that other threads have
// not finished. List k holds chunks k, k + team, k + 2 * team and so on: with a team of 4 and 10
// chunks, list 1 is chunks 1, 5 and 9. The chunks of a list run in order and on its own block
// whoever runs them, so its particles and numbers do not depend on who did the work.
template <typename Chunk>
void ParallelCellLoop::runLists(int thread, int team, size_t nchunks, bool streams, bool move,
                                Chunk&& chunk)
{
    const size_t step = static_cast<size_t>(team);
    // Runs list `list` from its next chunk on, bound to its stream; false
    // when it was left to another thread first.
    auto run = [&](int list) {
        // A block is missing only when making one ran out of memory before
        // the loop, which every thread then sees: none takes over a list.
        if (!m_blocks[static_cast<size_t>(list)])
            return true;
        Block& block = *m_blocks[static_cast<size_t>(list)];
        std::optional<ZEPRA_Random::ThreadScope> stream;
        // Bound to the list's number and not the thread's, so a list taken over goes on drawing
        // from the same stream.
        if (streams)
            stream.emplace(zp_random, list);
        // Picks up where the last runner stopped: list 1 of a team of 4 with 2 chunks done goes on
        // at chunk 1 + 2 * 4 = 9.
        size_t done = block.chunks_done.load(std::memory_order_relaxed);
        for (size_t c = static_cast<size_t>(list) + done * step; c < nchunks; c += step) {
            if (outOfMemory())
                break;
            // A request is looked at only between chunks, so a list changes hands with its block
            // complete up to a chunk's end. The release store pairs with the acquire load of the
            // waiting thread, which then sees everything written to the block.
            if (block.wanted.load(std::memory_order_relaxed)) {
                block.parked.store(true, std::memory_order_release);
                return false;
            }
            // No exception may leave the parallel region: an allocation
            // that fails ends the loop for every thread instead.
            try {
                chunk(block, c);
            } catch (const std::exception&) {
                setOutOfMemory();
                break;
            }
            block.chunks_done.store(++done, std::memory_order_relaxed);
        }
        // Set after an out-of-memory break too, or a thread waiting for this list would spin for
        // ever.
        block.finished.store(true, std::memory_order_release);
        return true;
    };
    // False when the thread's list was taken from it; the thread then leaves instead of taking
    // another list in turn.
    bool free = run(thread);
    while (free && move && !outOfMemory()) {
        const int list = listToTakeOver(team, nchunks);
        if (list < 0)
            break;
        Block& block = *m_blocks[static_cast<size_t>(list)];
        // The claim on the list is already made; its runner answers by parking at the next chunk
        // or by finishing without having seen the request.
        while (!block.parked.load(std::memory_order_acquire) &&
               !block.finished.load(std::memory_order_acquire))
            std::this_thread::yield();
        // The list finished first, so nothing is left to take; look for another.
        if (!block.parked.load(std::memory_order_relaxed))
            continue;
        // Clearing `wanted` opens the list to claims again, so it may change hands more than once.
        block.parked.store(false, std::memory_order_relaxed);
        block.wanted.store(false, std::memory_order_relaxed);
        g_lists_taken_over.fetch_add(1, std::memory_order_relaxed);
        free = run(list);
    }
}

// Chooses a density for each cell, turns it into a particle count and lets `generate` add that
// many particles to the list's block. Afterwards join builds m_particles, or everything is dropped
// if memory ran out.
void ParallelCellLoop::sampleCells(CellDensity mode, const CrapRegion& crop,
                                   float particle_density, const PlainDensity& plain_density,
                                   const Generate& generate)
{
    const bool record_nodes = mode == CellDensity::OverNodes && m_synthesizer && !m_batch_mode;
    const size_t nchunks = (m_ncells + ChunkCells - 1) / ChunkCells;
    // Without thread streams (a stream never initialised) every draw goes
    // through the lock.
    const bool own_streams = zp_random.prepareThreads(m_threads);
    // Read once before the parallel region, so that all chunks of this loop agree on whether to
    // clear the recorded values.
    const bool clear_values = m_values_unset;
    m_values_unset = false;
    m_particles = Joined();
    if (outOfMemory())
        return;
    int team = 1;
#pragma omp parallel num_threads(m_threads)
    {
        const int t = omp_get_thread_num();
        const int team_size = omp_get_num_threads();
        const size_t step = static_cast<size_t>(team_size);
#pragma omp single nowait
        // One thread writes the size actually granted, which may be below m_threads; it is read
        // only after the region ends.
        team = team_size;
        try {
            Block& own = threadBlock(t);
            // Room for the longest list, rounded up: 10 chunks over 4 threads give 3. The
            // push_back after each chunk then does not allocate.
            own.chunk_ends.reserve((nchunks + step - 1) / step);
        } catch (const std::exception&) {
            setOutOfMemory();
        }
        // Every copy is made before any thread evaluates its own.
#pragma omp barrier
        // Without streams of their own the threads share one stream through
        // its lock, and a list's numbers depend on the timing anyway.
        runLists(t, team_size, nchunks, own_streams, own_streams, [&](Block& block, size_t chunk) {
            Thread& thread = block.thread;
            CellBase<float>& cell = *thread.cell;
            const size_t first = chunk * ChunkCells;
            const size_t last = std::min(m_ncells, first + ChunkCells);
            if (clear_values)
                clearVariables(first, last);
            bool refused_count = false;
            for (size_t c = first; c < last; ++c) {
                const auto index = static_cast<unsigned int>(c);
                // A cell is kept or left out whole, by its first vertex alone. A cell skipped here
                // keeps NaN in the recorded variables.
                if (!cell.bindCell(index, 0) || !crop.isinner(cell.vertices()[0]))
                    continue;
                float density;
                if (!thread.synthesizer) {
                    density = plain_density(cell);
                } else if (mode == CellDensity::Averaged) {
                    density = averagedDensity(thread, index);
                } else {
                    // The recording comes first and evaluates the copy for itself; the density is
                    // then computed by the batch evaluation in either case.
                    if (record_nodes)
                        recordNodeVariables(thread, index);
                    density = batchDensity(thread, index);
                }
                // The volume leaves the cell evaluated at a point of its own,
                // which nothing reads: every walk starts with a random point.
                const float volume = m_cell_volumes ? m_cell_volumes[c] : cell.volume();
                const size_t n = CellByCellParticleGenerator::NumberOfParticles(
                    volume * particle_density * density, &refused_count);
                if (n != 0)
                    generate(thread, index, n);
            }
            block.refused = block.refused || refused_count;
            // One entry per chunk, also when it made no particles: join finds a chunk's particles
            // by counting these entries.
            block.chunk_ends.push_back(thread.particles.size());
        });
    }
    if (outOfMemory()) {
        dropParticles();
        return;
    }
    for (int t = 0; t < team; ++t)
        m_refused_counts = m_refused_counts || m_blocks[static_cast<size_t>(t)]->refused;
    join(team);
}

// Claims the unfinished, unclaimed list with the fewest chunks done, the lowest number winning a
// tie, and returns it, or -1 when none is worth taking. Every block must exist, which holds as
// long as no allocation has failed.
int ParallelCellLoop::listToTakeOver(int team, size_t nchunks)
{
    const size_t step = static_cast<size_t>(team);
    for (;;) {
        int best = -1;
        size_t best_done = 0;
        for (int list = 0; list < team; ++list) {
            const Block& block = *m_blocks[static_cast<size_t>(list)];
            if (block.finished.load(std::memory_order_relaxed) ||
                block.wanted.load(std::memory_order_relaxed))
                continue;
            const size_t first = static_cast<size_t>(list);
            // Length of the list, rounded up: with 10 chunks and a team of 4, list 1 has (10 - 1 +
            // 3) / 4 = 3 and list 2 has (10 - 2 + 3) / 4 = 2.
            const size_t chunks = first < nchunks ? (nchunks - first + step - 1) / step : 0;
            const size_t done = block.chunks_done.load(std::memory_order_relaxed);
            // At least two chunks must be uncounted, as the runner may be busy with one of them. A
            // list of 3 can be claimed with 1 done, but not with 2.
            if (done + 2 > chunks)
                continue;
            if (best < 0 || done < best_done) {
                best = list;
                best_done = done;
            }
        }
        if (best < 0 || outOfMemory())
            return -1;
        bool expected = false;
        // Of several threads that chose the same list one wins; the others scan again.
        if (m_blocks[static_cast<size_t>(best)]->wanted.compare_exchange_strong(expected, true))
            return best;
    }
}

// Puts the particles of all blocks into one set of arrays in chunk order, and fills the histogram
// tables in the same parallel loop. `team` must be the team size of the sampling loop, for it
// decides which block holds a chunk.
void ParallelCellLoop::join(int team)
{
    const size_t nchunks = (m_ncells + ChunkCells - 1) / ChunkCells;
    const size_t threads = static_cast<size_t>(team);
    // Where each chunk's particles go: chunk c is run c / T of thread c mod T.
    std::vector<size_t>& offsets = m_chunk_offsets;
    try {
        offsets.assign(nchunks + 1, 0);
    } catch (const std::exception&) {
        setOutOfMemory();
        dropParticles();
        return;
    }
    // Running sums of the chunk sizes. Two threads whose chunks 0 to 3 made 3, 0, 2 and 4
    // particles have ends {3, 5} and {0, 4}, which gives offsets 0, 3, 3, 5, 9.
    for (size_t c = 0; c < nchunks; ++c) {
        const std::vector<size_t>& ends = m_blocks[c % threads]->chunk_ends;
        const size_t k = c / threads;
        const size_t begin = k == 0 ? 0 : ends[k - 1];
        offsets[c + 1] = offsets[c] + (ends[k] - begin);
    }
    const size_t total = offsets[nchunks];
    float* coords = nullptr;
    unsigned char* colors = nullptr;
    float* normals = nullptr;
    const bool tables = !m_color_variables.empty() || !m_opacity_variables.empty();
    try {
        coords = m_particles.coords.allocate(3 * total);
        colors = m_particles.colors.allocate(3 * total);
        normals = m_particles.normals.allocate(3 * total);
        if (tables)
            prepareTables();
    } catch (const std::exception&) {
        setOutOfMemory();
        dropParticles();
        return;
    }

    // The joined arrays are cut into pieces of about equal size, each copied
    // by one thread from whichever threads made its chunks: the pages of a
    // piece are first touched by one thread, side by side with the others
    // rather than interleaved chunk by chunk. The histogram tables, which
    // the copies do not touch, are filled meanwhile, first.
    const size_t nfills = tables ? m_fills.size() : 0;
    constexpr size_t PieceParticles = 4096;
    // At most four pieces per thread, and at least one even when there are no particles. 10000
    // particles make three pieces, provided that limit allows it, which it does from one thread
    // on.
    const size_t pieces = std::max<size_t>(
        1, std::min(4 * threads, (total + PieceParticles - 1) / PieceParticles));
    const long tasks = static_cast<long>(nfills + pieces);
#pragma omp parallel num_threads(team)
    {
#pragma omp for schedule(dynamic, 1)
        for (long task = 0; task < tasks; ++task) {
            const size_t k = static_cast<size_t>(task);
            if (k < nfills) {
                // An exception may not leave the parallel loop, so a failure is only flagged here
                // and dealt with after the region.
                try {
                    fillTable(k);
                } catch (const std::exception&) {
                    setOutOfMemory();
                }
                continue;
            }
            const size_t piece = k - nfills;
            // The first total % pieces pieces get one particle more: 10000 in three pieces are
            // 3334, 3333 and 3333, starting at 0, 3334 and 6667.
            const size_t first = total / pieces * piece + std::min(piece, total % pieces);
            const size_t last = first + total / pieces + (piece < total % pieces ? 1 : 0);
            // The first chunk that ends beyond `first`.
            size_t c = static_cast<size_t>(
                std::upper_bound(offsets.begin() + 1, offsets.end(), first) -
                (offsets.begin() + 1));
            for (size_t at = first; at < last; ++c) {
                const size_t until = std::min(last, offsets[c + 1]);
                if (until == at)
                    continue;
                const std::vector<size_t>& ends = m_blocks[c % threads]->chunk_ends;
                const size_t run = c / threads;
                // Where the chunk starts within its block's particles, plus how far into the chunk
                // the piece has come; a chunk may be split between two pieces.
                const size_t begin = (run == 0 ? 0 : ends[run - 1]) + (at - offsets[c]);
                m_blocks[c % threads]->thread.particles.copyOut(
                    begin, until - at, coords + 3 * at, colors + 3 * at, normals + 3 * at);
                at = until;
            }
        }
        // Every piece is copied (the loop's barrier) before the segments go.
        Block& block = *m_blocks[static_cast<size_t>(omp_get_thread_num())];
        block.thread.particles.clear();
        block.chunk_ends.clear();
    }
    if (outOfMemory()) {
        dropParticles();
        return;
    }
    m_tables_ready = tables;
}

// Leaves no partial result behind after a failure. The cells and copies in the blocks stay.
// m_fills has to go with the tables, since it points into them.
void ParallelCellLoop::dropParticles()
{
    for (const std::unique_ptr<Block>& block : m_blocks)
        if (block) {
            block->thread.particles.clear();
            block->chunk_ends.clear();
        }
    m_particles = Joined();
    m_color_tables = ValueArray<FrequencyTable>();
    m_opacity_tables = ValueArray<FrequencyTable>();
    m_fills.clear();
    m_tables_ready = false;
}

// Sets up empty tables and lists in m_fills which variable fills which one. It only pairs them, so
// that the filling can be shared out among threads.
void ParallelCellLoop::prepareTables()
{
    m_color_tables = ValueArray<FrequencyTable>(PointObject::NumberOfHistograms);
    m_opacity_tables = ValueArray<FrequencyTable>(PointObject::NumberOfHistograms);
    // A table filled anew keeps nothing of an earlier filling, so of the
    // variables of one slot only the last in name order counts.
    const size_t slots = static_cast<size_t>(PointObject::NumberOfHistograms);
    // Colour slots fill the first half and opacity slots the second. The names "a1" and "t1" both
    // mean slot 0, and of two such colour variables "t1" is kept, being later in name order.
    std::vector<const Variable*> last(2 * slots, nullptr);
    auto take = [&](const std::vector<Variable>& variables, size_t side) {
        for (const Variable& variable : variables) {
            const int slot = histogramSlot(variable.name);
            if (slot >= 0 && slot < PointObject::NumberOfHistograms)
                last[side * slots + static_cast<size_t>(slot)] = &variable;
        }
    };
    take(m_color_variables, 0);
    take(m_opacity_variables, 1);
    m_fills.clear();
    for (size_t k = 0; k < last.size(); ++k)
        if (last[k])
            m_fills.emplace_back(last[k], &(k < slots ? m_color_tables : m_opacity_tables)[k % slots]);
}

// Every entry of m_fills has a table of its own, so different fills may run at the same time.
void ParallelCellLoop::fillTable(size_t fill)
{
    const Variable& variable = *m_fills[fill].first;
    FrequencyTable& table = *m_fills[fill].second;
    table.setRange(variable.min_value, variable.max_value);
    table.setNBins(256);
    table.allocate();
    table.binning(variable.values);
}

// The largest batch density over all cells, without regard to a crop region and without recording
// variables. Returns 0 without a synthesizer, when memory has run out, or when no density is above
// 0. Blocks are reset as for sampling, so the copies made here are used again by a later loop.
float ParallelCellLoop::largestDensity()
{
    if (!m_synthesizer || outOfMemory())
        return 0.0f;
    const size_t nchunks = (m_ncells + ChunkCells - 1) / ChunkCells;
    int team = 1;
#pragma omp parallel num_threads(m_threads)
    {
        const int t = omp_get_thread_num();
        const int team_size = omp_get_num_threads();
#pragma omp single nowait
        team = team_size;
        try {
            threadBlock(t);
        } catch (const std::exception&) {
            setOutOfMemory();
        }
#pragma omp barrier
        // No numbers are drawn, but each copy evaluates its own list in
        // order all the same: what a copy evaluated last stays in its
        // variables, which later evaluations may read.
        runLists(t, team_size, nchunks, false, true, [&](Block& block, size_t chunk) {
            Thread& thread = block.thread;
            const size_t first = chunk * ChunkCells;
            const size_t last = std::min(m_ncells, first + ChunkCells);
            float own = block.largest;
            for (size_t c = first; c < last; ++c) {
                const auto index = static_cast<unsigned int>(c);
                if (!thread.cell->bindCell(index, 0))
                    continue;
                const float d = batchDensity(thread, index);
                // A NaN density fails the comparison and is passed over.
                own = d > own ? d : own;
            }
            block.largest = own;
        });
    }
    if (outOfMemory()) {
        dropParticles();
        return 0.0f;
    }
    float maximum = 0.0f;
    for (int t = 0; t < team; ++t) {
        const float d = m_blocks[static_cast<size_t>(t)]->largest;
        maximum = d > maximum ? d : maximum;
    }
    return maximum;
}

// Density from the opacity averaged over the cell. Outside batch mode it also updates the copy's
// variable ranges and records the cell's variables, last, since recording reads what the copy has
// just evaluated.
float ParallelCellLoop::averagedDensity(Thread& thread, unsigned int index)
{
    TransferFunctionSynthesizer& synthesizer = *thread.synthesizer;
    CellBase<float>* cell = thread.cell;
    const Vector3<float> first = cell->vertices()[0];
    float opacity;
    if (m_batch_mode) {
        opacity = synthesizer.CalculateAveragedOpacityBatch(cell, index, first);
    } else {
        opacity = synthesizer.CalculateAveragedOpacity(cell, index, first);
        // Only for the colour variables' ranges.
        synthesizer.CalculateAveragedColor(cell, index, first);
    }
    const float density = densityOf(thread, opacity);
    if (!m_batch_mode) {
        synthesizer.multivariateMinMaxAveragedValues(
            cell, index, static_cast<unsigned long>(m_volume->cellType()));
        recordVariables(thread, index);
    }
    return density;
}

float ParallelCellLoop::batchDensity(Thread& thread, unsigned int index)
{
    CellBase<float>* cell = thread.cell;
    const Vector3<float> first = cell->vertices()[0];
    return densityOf(thread, thread.synthesizer->CalculateAveragedOpacityBatch(cell, index, first));
}

// Takes the ranges over the cell's nodes, then evaluates opacity and colour for their effect on
// the copy's variables alone; both results are discarded before the variables are recorded.
void ParallelCellLoop::recordNodeVariables(Thread& thread, unsigned int index)
{
    TransferFunctionSynthesizer& synthesizer = *thread.synthesizer;
    CellBase<float>* cell = thread.cell;
    const Vector3<float> first = cell->vertices()[0];
    synthesizer.multivariateMinMaxValues(cell, index, cell->numberOfNodes());
    synthesizer.CalculateAveragedOpacity(cell, index, first);
    synthesizer.CalculateAveragedColor(cell, index, first);
    recordVariables(thread, index);
}

float ParallelCellLoop::pointDensity(Thread& thread, unsigned int index,
                                     const Vector3<float>& point)
{
    return densityOf(thread, thread.synthesizer->CalculateOpacity(thread.cell, index, point));
}

RGBColor ParallelCellLoop::pointColor(Thread& thread, unsigned int index,
                                      const Vector3<float>& point)
{
    return thread.synthesizer->CalculateColor(thread.cell, index, point);
}

// Writes one value per variable for cell `index`. Each cell belongs to a single chunk, so no two
// threads write the same element. A leaf, once found, is kept for the life of the block.
void ParallelCellLoop::recordVariables(Thread& thread, size_t index)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const TransferFunctionSynthesizer& copy = *thread.synthesizer;
    const FuncParser::FunctionCore** leaf = thread.histogram_leaves.data();
    for (std::vector<Variable>* variables : {&m_color_variables, &m_opacity_variables})
        for (Variable& variable : *variables) {
            // A name the copy does not hold yet may come with a later
            // evaluation, so it is looked up until found.
            if (!*leaf && !variable.bound.empty())
                *leaf = copy.variableLeaf(variable.bound);
            variable.values[index] = *leaf ? static_cast<float>((*leaf)->eval(nullptr)) : nan;
            ++leaf;
        }
}

size_t ParallelCellLoop::listsTakenOver()
{
    return g_lists_taken_over.load(std::memory_order_relaxed);
}

// Reads the number after the first character, whatever that character is, and returns it less one:
// "t12" gives 11. A name that is too short or has a non-digit, such as "t1_var_c", gives -1, and
// so does "t0". The length limit leaves at most nine digits, which an int holds. The upper bound
// is left to the caller.
int ParallelCellLoop::histogramSlot(const std::string& name)
{
    if (name.size() < 2 || name.size() > 10)
        return -1;
    int number = 0;
    for (size_t i = 1; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9')
            return -1;
        number = number * 10 + (name[i] - '0');
    }
    return number - 1;
}

// Hands over the tables join has filled, or fills them now if it has not.
void ParallelCellLoop::fillHistograms(ValueArray<FrequencyTable>& color,
                                      ValueArray<FrequencyTable>& opacity)
{
    if (!m_tables_ready) {
        // No loop has run since prepare, so the values were never written; they become NaN before
        // being binned.
        if (m_values_unset) {
            clearVariables(0, m_ncells);
            m_values_unset = false;
        }
        prepareTables();
        const long count = static_cast<long>(m_fills.size());
#pragma omp parallel for schedule(dynamic, 1) num_threads(m_threads) if (count > 1)
        for (long k = 0; k < count; ++k)
            fillTable(static_cast<size_t>(k));
        m_tables_ready = true;
    }
    color = m_color_tables;
    opacity = m_opacity_tables;
}

// Merges the variable ranges gathered by the copies into the shared synthesizer, one after another
// on the calling thread, and only then deletes them. The destructor deletes without merging, so
// the ranges are lost if this is not called.
void ParallelCellLoop::release()
{
    // A thread that never ran has no copy; its copy would have merged the
    // synthesizer's own range.
    if (m_synthesizer)
        for (const std::unique_ptr<Block>& block : m_blocks)
            if (block && block->copy)
                m_synthesizer->mergeVarRange(*block->copy);
    deleteCopiesAndCells();
}

} // namespace orvi
