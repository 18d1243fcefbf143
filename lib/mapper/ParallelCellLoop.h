// The per-call state of a sampler's OpenMP loop over the cells of a
// single-precision unstructured volume: one cell object and one synthesizer
// copy per thread, the transfer functions whose variables feed the
// histograms with one recorded value per cell, and the particles of all
// threads. Everything shared by threads is made before the parallel region
// and released after it, so no reference count changes inside it.
#pragma once

#include "lib/cell/CellBase.h"
#include "lib/core/RGBColor.h"
#include "lib/core/ValueArray.h"
#include "lib/core/Vector3.h"
#include "lib/mapper/CellByCellParticleGenerator.h"
#include "lib/object/FrequencyTable.h"
#include "lib/mapper/CrapRegion.h"

#include <omp.h>

#include <cstddef>
#include <string>
#include <vector>

class TransferFunctionSynthesizer;

namespace orvi {

class UnstructuredVolumeObject;

class ParallelCellLoop {
public:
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

    /// What one thread works with: its cell object, its synthesizer copy
    /// (null without a synthesizer) with the copy's density constants, and
    /// its own particles.
    struct Thread {
        CellBase<float>* cell = nullptr;
        TransferFunctionSynthesizer* synthesizer = nullptr;
        float sampling_volume_inverse = 0.0f;
        float max_opacity = 0.0f;
        float max_density = 0.0f;
        Particles particles;
    };

    /// With a synthesizer and outside batch mode, the colour and opacity
    /// transfer functions of the synthesizer, in name order; none otherwise.
    ParallelCellLoop(const UnstructuredVolumeObject* volume,
                     TransferFunctionSynthesizer* synthesizer, bool batch_mode);
    ParallelCellLoop(const ParallelCellLoop&) = delete;
    ParallelCellLoop& operator=(const ParallelCellLoop&) = delete;
    /// Deletes the copies and cells that release() has not deleted, without
    /// merging their ranges.
    ~ParallelCellLoop();

    /// One cell object per thread (omp_get_max_threads); false, with none,
    /// for a cell type without a class.
    bool createCells();
    /// One copy of the synthesizer per thread (nothing without one), and one
    /// value per cell for every histogram variable, NaN until recorded.
    void prepare();

    int threads() const { return m_threads; }
    size_t ncells() const { return m_ncells; }
    CellBase<float>& cell(int thread) { return *m_cells[static_cast<size_t>(thread)]; }
    /// The thread's copy; null without a synthesizer.
    TransferFunctionSynthesizer* synthesizer(int thread)
    {
        return m_copies.empty() ? nullptr : m_copies[static_cast<size_t>(thread)];
    }
    bool recordsVariables() const { return !m_color_variables.empty() || !m_opacity_variables.empty(); }

    /// The loop of the Metropolis and uniform samplers: every cell bound
    /// with component 0, skipped unless its node 0 lies in `crop`, given the
    /// count of volume × particle density × its density (from the averaged
    /// opacity of the thread's synthesizer copy, which also records the
    /// variables, or else from `plain_density(cell)`), and handed to
    /// `generate(thread, cell index, count)` when the count is not 0. Cells
    /// are dealt out one at a time; each thread appends its particles after
    /// the last cell.
    template <typename PlainDensity, typename Generate>
    void sampleCells(const CrapRegion& crop, float particle_density,
                     PlainDensity&& plain_density, Generate&& generate);

    /// The thread's state at the start of the parallel region.
    Thread threadState(int thread);
    /// The density of the cell `index` bound to the thread's cell from the
    /// averaged opacity of its synthesizer copy; outside batch mode the copy
    /// records the variable ranges and the histogram values of the cell.
    float averagedDensity(Thread& thread, unsigned int index);

    /// The density of the cell `index` bound to the thread's cell from the
    /// averaged opacity of its synthesizer copy, recording nothing.
    float batchDensity(Thread& thread, unsigned int index);
    /// Records, in the thread's synthesizer copy, the variable ranges over
    /// the nodes of the cell `index` bound to the thread's cell and those of
    /// its averaged opacity and colour, then the cell's histogram values.
    void recordNodeVariables(Thread& thread, unsigned int index);
    /// The density and the colour of the synthesizer copy at `point`, the
    /// thread's cell's current local point in cell `index`.
    float pointDensity(Thread& thread, unsigned int index, const Vector3<float>& point);
    RGBColor pointColor(Thread& thread, unsigned int index, const Vector3<float>& point);

    /// Stores the current value of every histogram variable of `copy` as the
    /// value of cell `index`; each cell index is written by one thread only.
    void recordVariables(TransferFunctionSynthesizer& copy, size_t index);
    /// Appends a thread's particles to the shared ones inside the unnamed
    /// critical section; call after the loop's barrier.
    void append(const Particles& particles);

    /// Five empty tables each, then the table of every histogram variable
    /// whose transfer function is numbered 1 to 5 ("t1" to "t5") filled with
    /// 256 bins over the function's range; NaN values count nowhere.
    void fillHistograms(ValueArray<FrequencyTable>& color,
                        ValueArray<FrequencyTable>& opacity) const;

    const Particles& particles() const { return m_particles; }

    /// Merges the variable ranges of the copies into the synthesizer in
    /// thread order, then deletes the copies and the cells.
    void release();

    /// The histogram slot of a transfer function named by one character and
    /// a number: the number minus 1; -1 when the name has another form.
    static int histogramSlot(const std::string& name);

private:
    void deleteCopiesAndCells();

    const UnstructuredVolumeObject* m_volume;
    TransferFunctionSynthesizer* m_synthesizer;
    bool m_batch_mode;
    int m_threads;
    size_t m_ncells;
    std::vector<CellBase<float>*> m_cells;
    std::vector<TransferFunctionSynthesizer*> m_copies;
    std::vector<Variable> m_color_variables;
    std::vector<Variable> m_opacity_variables;
    Particles m_particles;
};

template <typename PlainDensity, typename Generate>
void ParallelCellLoop::sampleCells(const CrapRegion& crop, float particle_density,
                                   PlainDensity&& plain_density, Generate&& generate)
{
    const long ncells = static_cast<long>(m_ncells);
#pragma omp parallel
    {
        Thread thread = threadState(omp_get_thread_num());
        CellBase<float>& cell = *thread.cell;
#pragma omp for schedule(dynamic, 1)
        for (long cell_index = 0; cell_index < ncells; ++cell_index) {
            const auto index = static_cast<unsigned int>(cell_index);
            if (!cell.bindCell(index, 0) || !crop.isinner(cell.vertices()[0]))
                continue;
            const float density =
                thread.synthesizer ? averagedDensity(thread, index) : plain_density(cell);
            const size_t n = CellByCellParticleGenerator::NumberOfParticles(
                cell.volume() * particle_density * density);
            if (n != 0)
                generate(thread, index, n);
        }
        // The loop ends on a barrier: threads append once every cell is done.
        append(thread.particles);
    }
}

} // namespace orvi
