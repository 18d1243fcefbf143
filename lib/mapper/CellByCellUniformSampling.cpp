/*
 * Fills a point object with randomly placed particles, cell by cell, taking each cell's count from
 * the density map at the cell's averaged or centre value. A constructor given a volume calls exec,
 * which leads through the base's mapping to generate; that picks the value type and runs
 * generate_particles. Float values of an unstructured volume go through the parallel loop with a
 * cell per thread, while other types and grids are sampled serially and end in storeParticles. The
 * density map has to be derived before generate, as the counts are read from it.
 */
#include "lib/mapper/CellByCellUniformSampling.h"

#include "lib/mapper/CellByCellParticleGenerator.h"
#include "lib/mapper/ParallelCellLoop.h"
#include "lib/object/ColorMap.h"
#include "lib/object/UnstructuredVolumeObject.h"
#include "server/synthesis/TransferFunctionSynthesizer.h"

#include <memory>
#include <type_traits>
#include <typeinfo>

namespace orvi {

using namespace CellByCellParticleGenerator;

CellByCellUniformSampling::CellByCellUniformSampling() = default;

CellByCellUniformSampling::CellByCellUniformSampling(
    const VolumeObjectBase* volume, size_t subpixel_level, float sampling_step,
    const TransferFunction& transfer_function, TransferFunctionSynthesizer* synthesizer,
    size_t normal_ingredient, const CrapRegion& crop_region, float object_depth)
    : CellByCellSamplerBase(nullptr, subpixel_level, sampling_step, transfer_function,
                            synthesizer, normal_ingredient, crop_region, 1.0f, false,
                            object_depth)
{
    // The sampling starts in this body and not in the base constructor, because the overrides of
    // generate and prepareTransferFunction are reachable by virtual call only once the base part
    // is complete.
    exec(volume);
}

CellByCellUniformSampling::CellByCellUniformSampling(
    const Camera* camera, const VolumeObjectBase* volume, size_t subpixel_level,
    float sampling_step, const TransferFunction& transfer_function,
    TransferFunctionSynthesizer* synthesizer, size_t normal_ingredient,
    const CrapRegion& crop_region, float particle_density, bool batch_mode, float object_depth,
    const ValueArray<float>* cell_volumes)
    : CellByCellSamplerBase(camera, subpixel_level, sampling_step, transfer_function, synthesizer,
                            normal_ingredient, crop_region, particle_density, batch_mode,
                            object_depth)
{
    // Must precede exec, which does the whole sampling before the constructor returns; set later,
    // the volumes would come too late for this run.
    m_cell_volumes = cell_volumes;
    exec(volume);
}

CellByCellUniformSampling::CellByCellUniformSampling(
    const Camera* camera, const VolumeObjectBase* volume, size_t subpixel_level,
    float sampling_step, const TransferFunction& transfer_function,
    TransferFunctionSynthesizer* synthesizer, size_t normal_ingredient,
    const CrapRegion& crop_region, bool /*flag*/, float object_depth)
    : CellByCellSamplerBase(camera, subpixel_level, sampling_step, transfer_function, synthesizer,
                            normal_ingredient, crop_region, 1.0f, false, object_depth)
{
    exec(volume);
}

const char* CellByCellUniformSampling::className() const
{
    return "orvi::CellByCellUniformSampling";
}

CellByCellUniformSampling::~CellByCellUniformSampling() = default;

void CellByCellUniformSampling::prepareTransferFunction(const UnstructuredVolumeObject* volume)
{
    const AnyValue::TypeInfo* type_info = volume->values().typeInfo();
    const bool single = type_info && type_info->type() == typeid(float);
    // The range is left alone for float values with a synthesizer. Values without type information
    // count as not float, so they take the volume's range too. The change is made on a copy and
    // stored back, ahead of the density model that depends on it.
    if (!m_synthesizer || !single) {
        TransferFunction transfer_function = transferFunction();
        transfer_function.setRange(volume);
        setTransferFunction(transfer_function);
    }
}

bool CellByCellUniformSampling::generate(const UnstructuredVolumeObject* volume)
{
    // The result tells whether the value type was taken, not whether particles came out:
    // generate_particles returns nothing, so a failed check inside it does not show here.
    return visitValueType(volume->values(), [&](auto tag) {
        generate_particles<typename decltype(tag)::Type>(volume);
    });
}

bool CellByCellUniformSampling::generate(const StructuredVolumeObject* volume)
{
    // Grids of long or unsigned long values are turned down here with false.
    return visitNarrowTypes(volume->values(), [&](auto tag) {
        generate_particles<typename decltype(tag)::Type>(volume);
    });
}

template <typename T>
void CellByCellUniformSampling::generate_particles(const StructuredVolumeObject* volume)
{
    const ColorMap colors(transferFunction().colorMap());
    const GridDensity density(colors, m_density_map);
    TrilinearInterpolator interpolator(volume);
    ParallelCellLoop::Particles particles;
    bool refused = false;
    walkGrid(volume, interpolator, [&](const Vector3<float>& origin) {
        // walkGrid has just attached the cell's centre, so this scalar is the centre value. No
        // volume factor is needed, since a cell is a unit cube in grid-index space. With a colour
        // map range of 0 to 10 and 11 entries, a centre value of 3 reads entry 3.
        const size_t n = NumberOfParticles(density.entry(interpolator.scalar<T>()), &refused);
        for (size_t k = 0; k < n; ++k) {
            const Vector3<float> p = RandomSamplingInCube(origin);
            // The colour and the gradient are both read at the attached point, so this comes
            // before them. Moving the interpolator off the centre is harmless to the count, which
            // is already fixed, and walkGrid attaches the next centre itself.
            interpolator.attachPoint(p);
            particles.add(p, colors.at(interpolator.scalar<T>()), interpolator.gradient<T>());
        }
    });
    if (refused)
        warnRefusedCounts();
    storeParticles(particles);
}

template <typename T>
void CellByCellUniformSampling::generate_particles(const UnstructuredVolumeObject* volume)
{
    if constexpr (std::is_same_v<T, float>) {
        const size_t ingredient = m_normal_ingredient;
        sampleMappedCells(volume, [&](const MappedCells& cells, ParallelCellLoop::Thread& thread,
                                      unsigned int i, size_t n) {
            // The cell and the particle list belong to the thread, so points are drawn and added
            // without locking.
            CellBase<float>& cell = *thread.cell;
            for (size_t k = 0; k < n; ++k) {
                const Vector3<float> position = cell.randomSampling();
                if (thread.synthesizer) {
                    // The colour binds the components it reads; the
                    // normal needs its own.
                    const RGBColor color = cells.loop.pointColor(thread, i, position);
                    cell.bindCell(i, ingredient);
                    thread.particles.add(position, color, -cell.gradient());
                    continue;
                }
                // Colours come from component 0, which the cell is bound
                // to except while the normal is taken.
                const RGBColor color = cells.colors.at(cell.scalar());
                Vector3<float> gradient;
                if (ingredient == 0) {
                    gradient = cell.gradient();
                } else {
                    cell.bindCell(i, ingredient);
                    gradient = cell.gradient();
                    // Back to component 0 before the next point: with ingredient 2, the next
                    // cell.scalar() would otherwise take its colour from component 2.
                    cell.bindCell(i, 0);
                }
                thread.particles.add(position, color, -gradient);
            }
        });
    } else {
        // Comes first because the lookup below needs a density map that is not empty and the cells
        // need valid connections. Passing false admits cell types other than solids.
        if (!beginSerial<T>(volume, false))
            return;
        std::unique_ptr<CellBase<T>> cell(CreateCell<T>(volume));
        const ColorMap colors(transferFunction().colorMap());
        const DensityMapIndex index(colors.minValue(), colors.maxValue(), m_density_map.size());
        ParallelCellLoop::Particles particles;
        bool refused = false;

        const size_t ncells = volume->ncells();
        for (size_t cell_index = 0; cell_index < ncells; ++cell_index) {
            // A cell that cannot be bound gives no particles and the walk goes on. Component 0
            // serves the count, the colour and the normal alike; the normal ingredient is not
            // consulted on this path.
            if (!cell->bindCell(static_cast<unsigned int>(cell_index), 0))
                continue;
            const float density = index.density(m_density_map.pointer(), cell->averagedScalar());
            // The density is per unit of volume: a cell of volume 0.5 at density 8 asks for 4
            // particles. The flag gathers refusals over all cells, so the report waits until the
            // walk is over.
            const size_t n = NumberOfParticles(cell->volume() * density, &refused);
            for (size_t k = 0; k < n; ++k) {
                const Vector3<float> position = cell->randomSampling();
                const RGBColor color = colors.at(cell->scalar());
                particles.add(position, color, -cell->gradient());
            }
        }
        if (refused)
            warnRefusedCounts();
        storeParticles(particles);
    }
}

} // namespace orvi
