/*
 * Fills each cell of a volume with particles by a random walk that favours points of high density.
 * The generate overloads find the element type, and generate_particles derives a particle count
 * for each cell and runs MetropolisWalk with callbacks for density, shading and output. The
 * callbacks read the state that the last random point or binding left in the cell or interpolator,
 * so the order of the calls matters. Float unstructured volumes go through sampleMappedCells with
 * per-thread state; the other element types and structured volumes are walked in a plain loop here
 * or by walkGrid.
 */
#include "lib/mapper/CellByCellMetropolisSampling.h"

#include "lib/core/ElementArithmetic.h"
#include "lib/mapper/CellByCellParticleGenerator.h"
#include "lib/mapper/ParallelCellLoop.h"
#include "lib/object/ColorMap.h"
#include "lib/object/UnstructuredVolumeObject.h"
#include "server/synthesis/TransferFunctionSynthesizer.h"


#include <cmath>
#include <cstdint>
#include <memory>
#include <type_traits>

namespace orvi {

using namespace CellByCellParticleGenerator;

namespace {

// The walk of one cell, n >= 1 steps. `evaluate(point)` is the density at the
// cell's current local point, which randomSampling has just moved to `point`;
// `shade(point, color, normal)` gives the colour and normal there; `emit`
// takes one particle. The start is the first of up to 10 n random points
// whose density reaches 1e-6 in magnitude, else the last of them. Each step
// draws a trial point and moves to it with probability min(1, d_trial / d);
// the current point is emitted whether it moved or not, with the colour and
// normal of that point.
template <typename Cell, typename Evaluate, typename Shade, typename Emit>
void MetropolisWalk(const Cell& cell, size_t n, Evaluate&& evaluate, Shade&& shade, Emit&& emit)
{
    // Caps the product where 10 n would overflow; n = 3 gives 30 tries. As n is at least 1, the
    // loop below runs and sets both the point and its density.
    const size_t tries = n > SIZE_MAX / 10 ? SIZE_MAX : 10 * n;
    Vector3<float> current;
    float density = 0.0f;
    for (size_t t = 0; t < tries; ++t) {
        current = cell.randomSampling();
        density = evaluate(current);
        if (std::fabs(static_cast<double>(density)) >= 1e-6)
            break;
    }
    RGBColor color;
    Vector3<float> normal;
    // The first trial may be refused, and the start is then emitted, so it needs its colour and
    // normal now, while the cell still stands at it.
    shade(current, color, normal);

    for (size_t step = 0; step < n; ++step) {
        // This moves the cell itself. After a refused trial the cell stays at the trial point,
        // which is why the current point, density, colour and normal are kept in local variables.
        const Vector3<float> trial = cell.randomSampling();
        const float trial_density = evaluate(trial);
        // A current density of 0 gives an infinite ratio, or NaN (which no
        // comparison accepts) when the trial's is 0 too.
        const double ratio = static_cast<double>(detail::divide(trial_density, density));
        // From density 0.5, a trial of 1.0 gives the ratio 2 and is taken at once; a trial of 0.25
        // gives 0.5 and is taken about half the time. A random number is drawn only when the ratio
        // does not settle the matter.
        bool accept = ratio >= 1.0;
        if (!accept)
            accept = ratio >= static_cast<double>(GetRandomNumber());
        if (accept) {
            current = trial;
            density = trial_density;
            // Must run before the next randomSampling, while the cell is still at the accepted
            // point.
            shade(current, color, normal);
        }
        // Each step emits once, so the cell gets exactly n particles, though refused trials repeat
        // a position and leave fewer distinct points.
        emit(current, color, normal);
    }
}

} // namespace

CellByCellMetropolisSampling::CellByCellMetropolisSampling() = default;

CellByCellMetropolisSampling::CellByCellMetropolisSampling(
    const VolumeObjectBase* volume, size_t subpixel_level, float sampling_step,
    const TransferFunction& transfer_function, TransferFunctionSynthesizer* synthesizer,
    size_t normal_ingredient, const CrapRegion& crop_region, float object_depth)
    : CellByCellSamplerBase(nullptr, subpixel_level, sampling_step, transfer_function,
                            synthesizer, normal_ingredient, crop_region, 1.0f, false,
                            object_depth)
{
    // Starts the sampling, so it comes after the base has taken all the settings.
    exec(volume);
}

CellByCellMetropolisSampling::CellByCellMetropolisSampling(
    const Camera* camera, const VolumeObjectBase* volume, size_t subpixel_level,
    float sampling_step, const TransferFunction& transfer_function,
    TransferFunctionSynthesizer* synthesizer, size_t normal_ingredient,
    const CrapRegion& crop_region, float particle_density, bool batch_mode, float object_depth,
    const ValueArray<float>* cell_volumes)
    : CellByCellSamplerBase(camera, subpixel_level, sampling_step, transfer_function, synthesizer,
                            normal_ingredient, crop_region, particle_density, batch_mode,
                            object_depth)
{
    // Must be set before exec, which does the sampling. Only the pointer is kept, so the caller's
    // array has to outlive its use.
    m_cell_volumes = cell_volumes;
    exec(volume);
}

const char* CellByCellMetropolisSampling::className() const
{
    return "orvi::CellByCellMetropolisSampling";
}

CellByCellMetropolisSampling::~CellByCellMetropolisSampling() = default;

bool CellByCellMetropolisSampling::generate(const UnstructuredVolumeObject* volume)
{
    // generate_particles returns nothing, so the result does not tell whether any particle was
    // made.
    return visitValueType(volume->values(), [&](auto tag) {
        generate_particles<typename decltype(tag)::Type>(volume);
    });
}

bool CellByCellMetropolisSampling::generate(const StructuredVolumeObject* volume)
{
    return visitNarrowTypes(volume->values(), [&](auto tag) {
        generate_particles<typename decltype(tag)::Type>(volume);
    });
}

template <typename T>
void CellByCellMetropolisSampling::generate_particles(const StructuredVolumeObject* volume)
{
    const ColorMap colors(transferFunction().colorMap());
    const GridDensity density(colors, m_density_map);
    TrilinearInterpolator interpolator(volume);
    ParallelCellLoop::Particles particles;
    bool refused = false;
    walkGrid(volume, interpolator, [&](const Vector3<float>& origin) {
        // The count comes from the density at the point where walkGrid left the interpolator, with
        // no volume factor, unlike the serial cell loop below.
        const size_t n = NumberOfParticles(density.entry(interpolator.scalar<T>()), &refused);
        // MetropolisWalk needs at least one step: with 0 it would make no try and still shade a
        // point that was never set.
        if (n == 0)
            return;
        MetropolisWalk(
            GridCube{&interpolator, origin}, n,
            [&](const Vector3<float>&) { return density.entry(interpolator.scalar<T>()); },
            [&](const Vector3<float>& p, RGBColor& color, Vector3<float>& normal) {
                // Attaches the point again, so that the colour and gradient do not depend on where
                // the last evaluation left the interpolator.
                interpolator.attachPoint(p);
                color = colors.at(interpolator.scalar<T>());
                normal = interpolator.gradient<T>();
            },
            [&](const Vector3<float>& p, const RGBColor& c, const Vector3<float>& g) {
                particles.add(p, c, g);
            });
    });
    // The flag gathers refusals over all cells, so there is one warning for a volume, not one for
    // each cell.
    if (refused)
        warnRefusedCounts();
    storeParticles(particles);
}

template <typename T>
void CellByCellMetropolisSampling::generate_particles(const UnstructuredVolumeObject* volume)
{
    if constexpr (std::is_same_v<T, float>) {
        const size_t ingredient = m_normal_ingredient;
        sampleMappedCells(volume, [&](const MappedCells& cells, ParallelCellLoop::Thread& thread,
                                      unsigned int i, size_t n) {
            // A reference to the thread's own cell, not a copy: a binding made here is the one
            // that later evaluations on this thread find.
            CellBase<float>& cell = *thread.cell;
            // Particles go to the thread's own list, so threads do not write to a common one.
            auto emit = [&](const Vector3<float>& p, const RGBColor& c,
                            const Vector3<float>& g) { thread.particles.add(p, c, g); };
            // The synthesizer path and the plain path differ in who binds the cell: here the
            // evaluation does it, below the callbacks must keep the binding themselves.
            if (thread.synthesizer) {
                // Each evaluation binds the components it reads; the
                // normal needs its own.
                MetropolisWalk(
                    cell, n,
                    [&](const Vector3<float>& p) { return cells.loop.pointDensity(thread, i, p); },
                    [&](const Vector3<float>& p, RGBColor& color, Vector3<float>& normal) {
                        color = cells.loop.pointColor(thread, i, p);
                        cell.bindCell(i, ingredient);
                        normal = -cell.gradient();
                    },
                    emit);
                return;
            }
            // Without a synthesizer the cell stays bound to component 0
            // except while the normal is taken.
            MetropolisWalk(
                cell, n,
                [&](const Vector3<float>&) {
                    return cells.index.density(cells.density_map, cell.scalar());
                },
                [&](const Vector3<float>&, RGBColor& color, Vector3<float>& normal) {
                    // The colour belongs to component 0, so it is read before the cell may be
                    // bound to another component.
                    color = cells.colors.at(cell.scalar());
                    // Component 0 is already bound, so the gradient can be taken without binding
                    // twice.
                    if (ingredient == 0) {
                        normal = -cell.gradient();
                        return;
                    }
                    cell.bindCell(i, ingredient);
                    normal = -cell.gradient();
                    // The next density evaluation reads the scalar of whatever is bound; without
                    // this, the walk would compare densities from two different components.
                    cell.bindCell(i, 0);
                },
                emit);
        });
    } else {
        // When the serial setup is refused, no particle is made or stored.
        if (!beginSerial<T>(volume, true))
            return;
        std::unique_ptr<CellBase<T>> cell(CreateCell<T>(volume));
        const ColorMap colors(transferFunction().colorMap());
        // Maps the value range of the colour map onto the entries of the density map, so both must
        // come from the same transfer function.
        const DensityMapIndex index(colors.minValue(), colors.maxValue(), m_density_map.size());
        const float* density_map = m_density_map.pointer();
        ParallelCellLoop::Particles particles;
        bool refused = false;

        const size_t ncells = volume->ncells();
        for (size_t cell_index = 0; cell_index < ncells; ++cell_index) {
            // A cell that cannot be bound is skipped, since the cell object would not hold its
            // data.
            if (!cell->bindCell(static_cast<unsigned int>(cell_index), 0))
                continue;
            const float density = index.density(density_map, cell->averagedScalar());
            // The expected number is volume times the density at the averaged scalar: volume 2 and
            // density 3 hand 6 to NumberOfParticles. The walk then uses the density at each point,
            // so the average sets only how many particles there are, not where they lie.
            const size_t n = NumberOfParticles(cell->volume() * density, &refused);
            if (n == 0)
                continue;
            MetropolisWalk(
                *cell, n,
                [&](const Vector3<float>&) { return index.density(density_map, cell->scalar()); },
                [&](const Vector3<float>&, RGBColor& color, Vector3<float>& normal) {
                    color = colors.at(cell->scalar());
                    normal = -cell->gradient();
                },
                [&](const Vector3<float>& p, const RGBColor& c, const Vector3<float>& g) {
                    particles.add(p, c, g);
                });
        }
        if (refused)
            warnRefusedCounts();
        // Stored once after the loop, so the particles stay in cell order.
        storeParticles(particles);
    }
}

} // namespace orvi
