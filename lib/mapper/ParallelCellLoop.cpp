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
    state.synthesizer = m_copies.empty() ? nullptr : m_copies[static_cast<size_t>(thread)];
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

void ParallelCellLoop::sampleCells(CellDensity mode, const CrapRegion& crop,
                                   float particle_density, const PlainDensity& plain_density,
                                   const Generate& generate)
{
    const long ncells = static_cast<long>(m_ncells);
    const bool record_nodes = mode == CellDensity::OverNodes && m_synthesizer && !m_batch_mode;
#pragma omp parallel
    {
        Thread thread = threadState(omp_get_thread_num());
        CellBase<float>& cell = *thread.cell;
#pragma omp for schedule(dynamic, 1)
        for (long cell_index = 0; cell_index < ncells; ++cell_index) {
            const auto index = static_cast<unsigned int>(cell_index);
            if (!cell.bindCell(index, 0) || !crop.isinner(cell.vertices()[0]))
                continue;
            float density;
            if (!thread.synthesizer) {
                density = plain_density(cell);
            } else if (mode == CellDensity::Averaged) {
                density = averagedDensity(thread, index);
            } else {
                if (record_nodes)
                    recordNodeVariables(thread, index);
                density = batchDensity(thread, index);
            }
            const size_t n = CellByCellParticleGenerator::NumberOfParticles(
                cell.volume() * particle_density * density);
            if (n != 0)
                generate(thread, index, n);
        }
        // The loop ends on a barrier: threads append once every cell is done.
        append(thread.particles);
    }
}

float ParallelCellLoop::largestDensity()
{
    if (!m_synthesizer)
        return 0.0f;
    const long ncells = static_cast<long>(m_ncells);
    float maximum = 0.0f;
#pragma omp parallel
    {
        Thread thread = threadState(omp_get_thread_num());
        float largest = 0.0f;
#pragma omp for schedule(dynamic, 1)
        for (long cell_index = 0; cell_index < ncells; ++cell_index) {
            const auto index = static_cast<unsigned int>(cell_index);
            if (!thread.cell->bindCell(index, 0))
                continue;
            const float d = batchDensity(thread, index);
            largest = d > largest ? d : largest;
        }
#pragma omp critical
        maximum = largest > maximum ? largest : maximum;
    }
    return maximum;
}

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
