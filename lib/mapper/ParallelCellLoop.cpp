#include "lib/mapper/ParallelCellLoop.h"

#include "lib/mapper/CellByCellParticleGenerator.h"
#include "lib/object/PointObject.h"
#include "lib/object/UnstructuredVolumeObject.h"

#include <omp.h>

#include <limits>

namespace orvi {

ParallelCellLoop::ParallelCellLoop(const UnstructuredVolumeObject* volume,
                                   TransferFunctionSynthesizer* synthesizer, bool batch_mode)
    : m_volume(volume),
      m_synthesizer(synthesizer),
      m_batch_mode(batch_mode),
      m_threads(omp_get_max_threads()),
      m_ncells(volume->ncells())
{
}

ParallelCellLoop::~ParallelCellLoop()
{
    release();
}

bool ParallelCellLoop::createCells()
{
    if (!CellByCellParticleGenerator::IsSupportedCellType(m_volume->cellType()))
        return false;
    m_cells.resize(static_cast<size_t>(m_threads));
    for (CellBase<float>*& cell : m_cells)
        cell = CellByCellParticleGenerator::CreateCell<float>(m_volume);
    return true;
}

void ParallelCellLoop::prepare()
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (std::vector<Variable>* variables : {&m_color_variables, &m_opacity_variables})
        for (Variable& variable : *variables) {
            variable.values = ValueArray<float>(m_ncells);
            std::fill(variable.values.begin(), variable.values.end(), nan);
        }
}

ParallelCellLoop::Thread ParallelCellLoop::threadState(int thread)
{
    Thread state;
    state.cell = m_cells[static_cast<size_t>(thread)];
    state.synthesizer = synthesizer(thread);
    return state;
}

float ParallelCellLoop::averagedDensity(Thread& /*thread*/, unsigned int /*index*/)
{
    return 0.0f;
}

float ParallelCellLoop::batchDensity(Thread& /*thread*/, unsigned int /*index*/)
{
    return 0.0f;
}

void ParallelCellLoop::recordNodeVariables(Thread& /*thread*/, unsigned int /*index*/) {}

float ParallelCellLoop::pointDensity(Thread& /*thread*/, unsigned int /*index*/,
                                     const Vector3<float>& /*point*/)
{
    return 0.0f;
}

RGBColor ParallelCellLoop::pointColor(Thread& /*thread*/, unsigned int /*index*/,
                                      const Vector3<float>& /*point*/)
{
    return RGBColor();
}

void ParallelCellLoop::recordVariables(TransferFunctionSynthesizer& /*copy*/, size_t /*index*/)
{
}

void ParallelCellLoop::append(const Particles& particles)
{
#pragma omp critical
    {
        m_particles.coords.insert(m_particles.coords.end(), particles.coords.begin(),
                                  particles.coords.end());
        m_particles.colors.insert(m_particles.colors.end(), particles.colors.begin(),
                                  particles.colors.end());
        m_particles.normals.insert(m_particles.normals.end(), particles.normals.begin(),
                                   particles.normals.end());
    }
}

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

void ParallelCellLoop::fillHistograms(ValueArray<FrequencyTable>& color,
                                      ValueArray<FrequencyTable>& opacity) const
{
    color = ValueArray<FrequencyTable>(PointObject::NumberOfHistograms);
    opacity = ValueArray<FrequencyTable>(PointObject::NumberOfHistograms);
    auto fill = [](const std::vector<Variable>& variables, ValueArray<FrequencyTable>& tables) {
        for (const Variable& variable : variables) {
            const int slot = histogramSlot(variable.name);
            if (slot < 0 || slot >= PointObject::NumberOfHistograms)
                continue;
            FrequencyTable& table = tables[static_cast<size_t>(slot)];
            table.setRange(variable.min_value, variable.max_value);
            table.setNBins(256);
            table.allocate();
            table.binning(variable.values);
        }
    };
    fill(m_color_variables, color);
    fill(m_opacity_variables, opacity);
}

void ParallelCellLoop::release()
{
    for (CellBase<float>* cell : m_cells)
        delete cell;
    m_cells.clear();
}

} // namespace orvi
