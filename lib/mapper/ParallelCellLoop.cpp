#include "lib/mapper/ParallelCellLoop.h"

#include "lib/mapper/CellByCellParticleGenerator.h"
#include "lib/object/PointObject.h"
#include "lib/object/UnstructuredVolumeObject.h"
#include "server/synthesis/TransferFunctionSynthesizer.h"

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
    if (!m_synthesizer || m_batch_mode)
        return;
    // The histograms show each transfer function's input: the synthesizer
    // variable it is bound to (a name like "t1_var_c" only labels a range).
    auto tables = [](const std::map<std::string, TransferFunction>& functions,
                     const std::map<std::string, std::string>& bindings, bool color,
                     std::vector<Variable>& variables) {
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

void ParallelCellLoop::deleteCopiesAndCells()
{
    for (TransferFunctionSynthesizer* copy : m_copies)
        delete copy;
    m_copies.clear();
    for (CellBase<float>* cell : m_cells)
        delete cell;
    m_cells.clear();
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
    if (m_synthesizer) {
        m_copies.resize(static_cast<size_t>(m_threads));
        for (TransferFunctionSynthesizer*& copy : m_copies)
            copy = new TransferFunctionSynthesizer(m_synthesizer);
    }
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
    if (state.synthesizer) {
        state.sampling_volume_inverse = state.synthesizer->getSamplingVolumeInverse();
        state.max_opacity = state.synthesizer->getMaxOpacity();
        state.max_density = state.synthesizer->getMaxDensity();
    }
    return state;
}

namespace {

float densityOf(const ParallelCellLoop::Thread& thread, float opacity)
{
    return CellByCellParticleGenerator::CalculateDensity(
        opacity, thread.sampling_volume_inverse, thread.max_opacity, thread.max_density);
}

} // namespace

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
        recordVariables(synthesizer, index);
    }
    return density;
}

float ParallelCellLoop::batchDensity(Thread& thread, unsigned int index)
{
    CellBase<float>* cell = thread.cell;
    const Vector3<float> first = cell->vertices()[0];
    return densityOf(thread, thread.synthesizer->CalculateAveragedOpacityBatch(cell, index, first));
}

void ParallelCellLoop::recordNodeVariables(Thread& thread, unsigned int index)
{
    TransferFunctionSynthesizer& synthesizer = *thread.synthesizer;
    CellBase<float>* cell = thread.cell;
    const Vector3<float> first = cell->vertices()[0];
    synthesizer.multivariateMinMaxValues(cell, index, cell->numberOfNodes());
    synthesizer.CalculateAveragedOpacity(cell, index, first);
    synthesizer.CalculateAveragedColor(cell, index, first);
    recordVariables(synthesizer, index);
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

void ParallelCellLoop::recordVariables(TransferFunctionSynthesizer& copy, size_t index)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (std::vector<Variable>* variables : {&m_color_variables, &m_opacity_variables})
        for (Variable& variable : *variables)
            variable.values[index] = variable.bound.empty() ? nan : copy.getValue(variable.bound);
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
    if (m_synthesizer)
        for (const TransferFunctionSynthesizer* copy : m_copies)
            m_synthesizer->mergeVarRange(*copy);
    deleteCopiesAndCells();
}

} // namespace orvi
