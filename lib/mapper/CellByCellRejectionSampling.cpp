/*
 * Samples a volume into particles from within the constructor, which stores its arguments in the
 * base and then calls exec(). The base prepares the densities and calls back one of the two
 * generate() overloads, which selects the value type and runs generate_particles() for it. That
 * function gives a cell its count, finds a density bound and lets RejectionTrials() draw points
 * until the count is met. Density, colour and gradient of a point are read from the same cell or
 * interpolator state, so nothing may move its local point in between. The base stores the gathered
 * particles at the end and marks the run successful.
 */
#include "lib/mapper/CellByCellRejectionSampling.h"

#include "lib/core/ElementArithmetic.h"
#include "lib/core/Message.h"
#include "lib/mapper/CellByCellParticleGenerator.h"
#include "lib/mapper/ParallelCellLoop.h"
#include "lib/object/ColorMap.h"
#include "lib/object/UnstructuredVolumeObject.h"
#include "server/synthesis/TransferFunctionSynthesizer.h"


#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <typeinfo>

namespace orvi {

using namespace CellByCellParticleGenerator;

namespace {

// Draws random points of the cell until n of them are accepted or the cell's
// trials run out. A point of density d is kept when d / n > r × bound / n for
// one draw r, so with a bound at or above every density of the cell each
// point is kept with probability d / bound. `accepted(point)` takes a kept
// point while the cell's local point is still that point. True when the
// trials ran out first.
template <typename Cell, typename Evaluate, typename Accepted>
bool RejectionTrials(const Cell& cell, size_t n, float bound, Evaluate&& evaluate,
                     Accepted&& accepted)
{
    const float nf = static_cast<float>(n);
    // n must not be 0 here; the grid and serial loops skip such cells. Both sides of the test are
    // divided by n, so this scaling and the one in the comparison must change together.
    const float scaled_bound = bound / nf;
    const size_t limit = CellByCellRejectionSampling::MaxTrialsPerParticle;
    // Caps the product at SIZE_MAX instead of letting it wrap to a small number of trials; n = 3
    // allows 30000 trials. The limit also ends the loop for a cell whose densities are all 0,
    // where no point can be accepted.
    const size_t max_trials = n > SIZE_MAX / limit ? SIZE_MAX : n * limit;
    size_t kept = 0;
    for (size_t trial = 0; kept < n && trial < max_trials; ++trial) {
        const Vector3<float> point = cell.randomSampling();
        const float density = evaluate(point);
        // Example: with n = 4, bound 0.8 and density 0.2 the test is 0.05 > r × 0.2, which holds
        // for r below 0.25. A density above the bound passes for any r below 1, so too low a bound
        // flattens the distribution instead of failing.
        const float r = GetRandomNumber();
        // Strict, so that a density of 0 (or NaN) is never kept.
        if (density / nf > r * scaled_bound) {
            accepted(point);
            ++kept;
        }
    }
    return kept < n;
}

// The smallest and largest bound node values, compared as stored.
template <typename T>
void NodeExtremes(const CellBase<T>& cell, size_t nodes, float& low, float& high)
{
    // At least one node is needed, as the first value seeds both extremes. A NaN in a later node
    // fails both comparisons and is passed over, while a NaN in the first node stays as both
    // results.
    const T* values = cell.scalars();
    T min_value = values[0];
    T max_value = values[0];
    for (size_t k = 1; k < nodes; ++k) {
        min_value = values[k] < min_value ? values[k] : min_value;
        max_value = values[k] > max_value ? values[k] : max_value;
    }
    low = static_cast<float>(min_value);
    high = static_cast<float>(max_value);
}

} // namespace

CellByCellRejectionSampling::CellByCellRejectionSampling(
    const Camera* camera, const VolumeObjectBase* volume, size_t subpixel_level,
    float sampling_step, const TransferFunction& transfer_function,
    TransferFunctionSynthesizer* synthesizer, const CrapRegion& crop_region,
    float particle_density, bool batch_mode, float object_depth,
    const ValueArray<float>* cell_volumes)
    : CellByCellSamplerBase(camera, subpixel_level, sampling_step, transfer_function, synthesizer,
                            0, crop_region, particle_density, batch_mode, object_depth)
{
    // Has to be set before exec(), because the sampling runs inside that call and hands this
    // pointer to the cell loop.
    m_cell_volumes = cell_volumes;
    // Called from this constructor's body and not from the base's: only now do virtual calls reach
    // this class's generate() overloads.
    exec(volume);
}

CellByCellRejectionSampling::CellByCellRejectionSampling(
    const Camera* camera, const VolumeObjectBase* volume, size_t subpixel_level,
    float sampling_step, const TransferFunction& transfer_function,
    TransferFunctionSynthesizer* synthesizer, const CrapRegion& crop_region,
    float particle_density, float object_depth)
    : CellByCellRejectionSampling(camera, volume, subpixel_level, sampling_step,
                                  transfer_function, synthesizer, crop_region, particle_density,
                                  false, object_depth)
{
}

CellByCellRejectionSampling::CellByCellRejectionSampling(
    const VolumeObjectBase* volume, size_t subpixel_level, float sampling_step,
    const TransferFunction& transfer_function, TransferFunctionSynthesizer* synthesizer,
    const CrapRegion& crop_region, float object_depth)
    : CellByCellRejectionSampling(nullptr, volume, subpixel_level, sampling_step,
                                  transfer_function, synthesizer, crop_region, 1.0f, false,
                                  object_depth)
{
}

CellByCellRejectionSampling::CellByCellRejectionSampling() = default;

const char* CellByCellRejectionSampling::className() const
{
    return "orvi::CellByCellRejectionSampling";
}

CellByCellRejectionSampling::~CellByCellRejectionSampling() = default;

// A false result means that no sampling was run for the value type; mapping() in the base turns it
// into the report of an unsupported type.
bool CellByCellRejectionSampling::generate(const UnstructuredVolumeObject* volume)
{
    return visitNarrowTypes(volume->values(), [&](auto tag) {
        generate_particles<typename decltype(tag)::Type>(volume);
    });
}

float CellByCellRejectionSampling::calculate_density(float value) const
{
    if (std::isnan(value))
        return 0.0f;
    const ColorMap& colors = transferFunction().colorMap();
    const float* map = m_density_map.pointer();
    // An empty map would wrap this to the largest size_t, hence the precondition that the map has
    // entries.
    const size_t last = m_density_map.size() - 1;
    const float scale = detail::divide(static_cast<float>(last), colors.maxValue() - colors.minValue());
    // Example: 256 entries over the range 0 to 1 give a scale of 255, so 0.5 lies at 127.5,
    // halfway between entries 127 and 128.
    const float t = (value - colors.minValue()) * scale;
    // A NaN position (the minimum of an empty range) and positions beyond
    // either end of an empty range take an end entry.
    if (!std::isfinite(t))
        return t > 0.0f ? map[last] : map[0];
    // The ends are settled before the cast, since converting a negative or too large float to
    // size_t is undefined. For a negative t the index is 0 but t itself is kept, so the
    // interpolation below extends the first segment: t = -2 with entries 0.3 and 0.4 gives 0.1.
    const size_t i = t < 0.0f ? 0 : (t >= static_cast<float>(last) ? last : static_cast<size_t>(t));
    if (i >= last)
        return map[last];
    const size_t j = i + 1;
    return map[i] + (t - static_cast<float>(i)) * (map[j] - map[i]);
}

// The density is linear between table entries, so its maximum over a range lies at an entry inside
// the range or at one of the two ends. The entries are scanned first, then both interpolated end
// values are compared with the result.
float CellByCellRejectionSampling::calculate_maximum_density(float min_value,
                                                             float max_value) const
{
    // NaN arguments pass this check, as the comparison is false for them; they then take entry 0
    // and a density of 0.
    if (min_value > max_value) {
        ORVI_ERROR("undefined use of calculate_maximum_density.");
        return 0.0f;
    }
    const ColorMap& colors = transferFunction().colorMap();
    const float* map = m_density_map.pointer();
    const size_t last = m_density_map.size() - 1;
    const float scale = detail::divide(static_cast<float>(last), colors.maxValue() - colors.minValue());
    // Table index of a value: 0 below the table (or for a NaN position), the
    // last entry from its end on.
    auto entry = [&](float value) -> size_t {
        const float t = (value - colors.minValue()) * scale;
        if (!(t > 0.0f))
            return 0;
        return t >= static_cast<float>(last) ? last : static_cast<size_t>(t);
    };
    // Positions 10.3 and 13.7 scan the entries 11 to 13. With 10.3 and 10.7 the start is 11 and
    // the end 10, so the loop is skipped and entry 11 alone counts; it lies outside the range,
    // which can raise the bound but not lower it below a density of the range. The cap keeps the
    // start inside the table.
    const size_t start = std::min(entry(min_value) + 1, last);
    const size_t end = entry(max_value);
    float m = map[start];
    for (size_t k = start + 1; k <= end; ++k)
        m = map[k] > m ? map[k] : m;
    const float da = calculate_density(min_value);
    const float db = calculate_density(max_value);
    const float inner = da > m ? da : m;
    return db > inner ? db : inner;
}

// Example: density 0.8 and volume 3 give 2.4, so the count is 3 for a draw below 0.4 and otherwise
// 2, which averages to 2.4 for uniform draws.
size_t CellByCellRejectionSampling::calculate_number_of_particles(float density,
                                                                  float volume) const
{
    return NumberOfParticles(density * volume);
}

bool CellByCellRejectionSampling::generate(const StructuredVolumeObject* volume)
{
    bool taken = false;
    visitValueType(volume->values(), [&](auto tag) {
        using T = typename decltype(tag)::Type;
        // Decided at compile time, so generate_particles() is instantiated for these five types
        // alone. Another type leaves `taken` false, and mapping() reports it.
        if constexpr (std::is_same_v<T, unsigned char> || std::is_same_v<T, unsigned short> ||
                      std::is_same_v<T, short> || std::is_same_v<T, float> ||
                      std::is_same_v<T, double>) {
            generate_particles<T>(volume);
            taken = true;
        }
    });
    return taken;
}

// The interpolator is the state shared by the whole walk: the count is read from it first, then
// the trials move it from point to point. The count is the density itself, without a volume
// factor.
template <typename T>
void CellByCellRejectionSampling::generate_particles(const StructuredVolumeObject* volume)
{
    const ColorMap colors(transferFunction().colorMap());
    // Reads m_density_map in place, so the map must not be replaced during the walk.
    const GridDensity density(colors, m_density_map);
    TrilinearInterpolator interpolator(volume);
    ParallelCellLoop::Particles particles;
    bool exhausted = false;
    bool refused = false;
    walkGrid(volume, interpolator, [&](const Vector3<float>& origin) {
        const size_t n =
            NumberOfParticles(density.interpolated(interpolator.scalar<T>()), &refused);
        if (n == 0)
            return;
        float low, high;
        interpolator.nodeRange<T>(low, high);
        // The compound assignment evaluates its right side regardless of the flag, so later cells
        // are still sampled after one has run out of trials; a short-circuiting || would skip
        // them.
        exhausted |= RejectionTrials(
            GridCube{&interpolator, origin}, n, density.maximum(low, high),
            [&](const Vector3<float>&) { return density.interpolated(interpolator.scalar<T>()); },
            [&](const Vector3<float>& p) {
                // Colour and gradient come from the interpolator as the accepted trial left it,
                // not from p, so they belong to the same point as the density just tested.
                particles.add(p, colors.at(interpolator.scalar<T>()),
                              interpolator.gradient<T>());
            });
    });
    if (refused)
        warnRefusedCounts();
    if (exhausted)
        warnTrialsExhausted(MaxTrialsPerParticle);
    storeParticles(particles);
}

// Float values run on the parallel loop, where the synthesizer, cropping and particle density
// apply. The other types are sampled cell by cell on one thread from the density map.
template <typename T>
void CellByCellRejectionSampling::generate_particles(const UnstructuredVolumeObject* volume)
{
    if constexpr (std::is_same_v<T, float>) {
        ParallelCellLoop loop(volume, m_synthesizer, m_batch_mode);
        // False does not have to mean failure: a volume without cells also ends here, already
        // marked successful.
        if (!beginParallel(loop, volume, false))
            return;
        loop.useCellVolumes(m_cell_volumes);
        const double start = get_time();
        const ColorMap colors(transferFunction().colorMap());
        loop.prepare();
        const bool synthesized = m_synthesizer != nullptr;
        const size_t cell_nodes = loop.cellNodes();
        // The bound of every cell with a synthesizer: the largest averaged
        // cell density of the whole volume, cropped cells included.
        const float maximum = loop.largestDensity();
        // Shared by the threads of the loop, hence atomic. Relaxed order is enough, because the
        // flag is only ever raised and guards no other data.
        std::atomic<bool> exhausted(false);

        loop.sampleCellsOverNodes(
            m_crop_region, m_particle_density,
            [&](const CellBase<float>& cell) { return calculate_density(cell.averagedScalar()); },
            [&](ParallelCellLoop::Thread& thread, unsigned int i, size_t n) {
                CellBase<float>& cell = *thread.cell;
                float bound = maximum;
                // Without a synthesizer the bound is fitted to the cell's own node values. A
                // tighter bound accepts more trials than one maximum for the whole volume would.
                if (!synthesized) {
                    float low, high;
                    NodeExtremes(cell, cell_nodes, low, high);
                    bound = calculate_maximum_density(low, high);
                }
                const bool ran_out = RejectionTrials(
                    cell, n, bound,
                    [&](const Vector3<float>& point) {
                        return synthesized ? loop.pointDensity(thread, i, point)
                                           : calculate_density(cell.scalar());
                    },
                    [&](const Vector3<float>& point) {
                        RGBColor color;
                        if (synthesized) {
                            color = loop.pointColor(thread, i, point);
                            // Binds the cell to i again after pointColor() and before gradient()
                            // is read, so that the normal is taken from the same binding as in the
                            // serial branch.
                            cell.bindCell(i, 0);
                        } else {
                            color = colors.at(cell.scalar());
                        }
                        thread.particles.add(point, color, cell.gradient());
                    });
                if (ran_out)
                    exhausted.store(true, std::memory_order_relaxed);
            });

        if (exhausted.load())
            warnTrialsExhausted(MaxTrialsPerParticle);
        finishParallel(loop, start);
    } else {
        if (!beginSerial<T>(volume, true))
            return;
        std::unique_ptr<CellBase<T>> cell(CreateCell<T>(volume));
        const ColorMap colors(transferFunction().colorMap());
        ParallelCellLoop::Particles particles;
        bool exhausted = false;
        bool refused = false;

        const size_t ncells = volume->ncells();
        for (size_t cell_index = 0; cell_index < ncells; ++cell_index) {
            // A cell that cannot be bound is skipped before any of its values are read.
            if (!cell->bindCell(static_cast<unsigned int>(cell_index), 0))
                continue;
            const float density = calculate_density(cell->averagedScalar());
            // `refused` is raised across the loop and reported once after it, so a bad cell costs
            // its own particles and not the run.
            const size_t n = NumberOfParticles(cell->volume() * density, &refused);
            if (n == 0)
                continue;
            float low, high;
            NodeExtremes(*cell, cell->numberOfNodes(), low, high);
            exhausted |= RejectionTrials(
                *cell, n, calculate_maximum_density(low, high),
                [&](const Vector3<float>&) { return calculate_density(cell->scalar()); },
                [&](const Vector3<float>& point) {
                    particles.add(point, colors.at(cell->scalar()), cell->gradient());
                });
        }
        if (refused)
            warnRefusedCounts();
        if (exhausted)
            warnTrialsExhausted(MaxTrialsPerParticle);
        storeParticles(particles);
    }
}

} // namespace orvi
