/*
 * Carries the frame that cell-by-cell samplers run in. exec() checks the input and passes it to a
 * mapping() overload, which resets the state of the last run, computes the density model and map,
 * and calls the derived class's generate(). Samplers on the parallel loop go through
 * beginParallel(), set up and run the loop, and end with finishParallel(); sampleMappedCells()
 * packs that sequence for those that look densities up in the map. m_success is cleared at the
 * start and set when particles are stored or the volume has no cells, so an early return counts as
 * failure.
 */
#include "lib/mapper/CellByCellSamplerBase.h"

#include "lib/core/Camera.h"
#include "lib/core/ElementArithmetic.h"
#include "lib/core/Message.h"
#include "lib/object/ColorMap.h"
#include "lib/object/StructuredVolumeObject.h"
#include "lib/object/UnstructuredVolumeObject.h"
#include "server/synthesis/TransferFunctionSynthesizer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <typeinfo>

namespace orvi {

using namespace CellByCellParticleGenerator;

CellByCellSamplerBase::CellByCellSamplerBase()
    : m_camera(nullptr),
      m_subpixel_level(1),
      m_sampling_step(1.0f),
      m_object_depth(0.0f),
      m_synthesizer(nullptr),
      m_normal_ingredient(0),
      m_particle_density(1.0f),
      m_batch_mode(false)
{
}

// Only stores the settings. Sampling cannot start here, since the derived part that overrides
// generate() does not exist yet; the derived constructor calls exec() itself.
CellByCellSamplerBase::CellByCellSamplerBase(const Camera* camera, size_t subpixel_level,
                                             float sampling_step,
                                             const TransferFunction& transfer_function,
                                             TransferFunctionSynthesizer* synthesizer,
                                             size_t normal_ingredient,
                                             const CrapRegion& crop_region,
                                             float particle_density, bool batch_mode,
                                             float object_depth)
    : MapperBase(transfer_function),
      m_camera(camera),
      m_subpixel_level(subpixel_level),
      m_sampling_step(sampling_step),
      m_object_depth(object_depth),
      m_crop_region(crop_region),
      m_synthesizer(synthesizer),
      m_normal_ingredient(normal_ingredient),
      m_particle_density(particle_density),
      m_batch_mode(batch_mode)
{
}

CellByCellSamplerBase::~CellByCellSamplerBase() = default;

// Null is returned for a null object or one that is not a volume. Once mapping() is reached the
// result is this object even if the run fails, so a caller has to look at the success flag and not
// just at the pointer.
PointObject* CellByCellSamplerBase::exec(const ObjectBase* object)
{
    m_success = false;
    if (!object) {
        ORVI_ERROR("Input object is NULL.");
        return nullptr;
    }
    const VolumeObjectBase* volume = VolumeObjectBase::DownCast(object);
    if (!volume) {
        ORVI_ERROR("Input object is not volume dat.");
        return nullptr;
    }
    // Storage for a default camera, declared here because the selected pointer may refer to it and
    // has to stay valid through mapping().
    std::optional<Camera> default_camera;
    const Camera* camera = SelectCamera(m_camera, default_camera);
    if (volume->volumeType() == VolumeObjectBase::Structured)
        mapping(camera, static_cast<const StructuredVolumeObject*>(volume));
    else
        mapping(camera, static_cast<const UnstructuredVolumeObject*>(volume));
    return this;
}

// Used when a run begins and again when memory runs out, so that particles of an earlier run do
// not pass for the result of this one.
void CellByCellSamplerBase::clearParticles()
{
    setCoords(ValueArray<float>());
    setColors(ValueArray<unsigned char>());
    setNormals(ValueArray<float>());
    setSize(1.0f);
}

// Does nothing here. mapping() calls it for unstructured volumes before opacityMap() is read, so a
// transfer function changed at this point still shapes the density map.
void CellByCellSamplerBase::prepareTransferFunction(const UnstructuredVolumeObject*) {}

// Returns the camera to use, or null when there is no volume. The fallback belongs to the caller,
// because the returned pointer may refer to it.
const Camera* CellByCellSamplerBase::beginMapping(const Camera* camera,
                                                 const VolumeObjectBase* volume,
                                                 std::optional<Camera>& fallback)
{
    m_success = false;
    // Cleared for each run, which lets both warnings appear once per run and not once per object.
    m_warned_trials = false;
    m_warned_counts = false;
    m_out_of_memory = false;
    if (!volume) {
        ORVI_ERROR("Input object is NULL.");
        return nullptr;
    }
    attach_volume(volume);
    set_range(volume);
    set_min_max_coords(volume, this);
    clearParticles();
    return camera ? camera : SelectCamera(nullptr, fallback);
}

void CellByCellSamplerBase::mapping(const Camera* camera, const UnstructuredVolumeObject* volume)
{
    std::optional<Camera> default_camera;
    camera = beginMapping(camera, volume, default_camera);
    if (!camera)
        return;
    prepareTransferFunction(volume);

    DensityModel model;
    if (!CalculateDensityModel(*camera, *volume, m_subpixel_level, m_sampling_step, model))
        return;
    const AnyValue::TypeInfo* type_info = volume->values().typeInfo();
    const bool single = type_info && type_info->type() == typeid(float);
    // The synthesizer needs these three model values before generate() starts, since the
    // single-precision path takes its densities from it.
    if (m_synthesizer) {
        m_synthesizer->setMaxOpacity(model.max_opacity);
        m_synthesizer->setMaxDensity(model.max_density);
        m_synthesizer->setSamplingVolumeInverse(model.sampling_volume_inverse);
    }
    // Only the single-precision path reads densities from the synthesizer;
    // every other path needs the density map.
    if (!m_synthesizer || !single)
        m_density_map = CalculateDensityMap(model, opacityMap());

    bool taken = true;
    // A false result leaves before the type check, so the message about an unsupported type is
    // kept for a generate() that itself refused the values.
    if (!generateWithin(volume->ncells(), [&] { taken = generate(volume); }))
        return;
    if (!taken) {
        m_success = false;
        ORVI_ERROR("Unsupported data type '%s'.", type_info ? type_info->typeName() : "none");
    }
}

// Leaves an empty, failed point object: partial particles are dropped and not kept as a thinner
// sample.
void CellByCellSamplerBase::failOutOfMemory(size_t ncells)
{
    clearParticles();
    m_success = false;
    m_out_of_memory = true;
    ORVI_ERROR("Cannot allocate memory for the particles; %s gives none (cells: %zu).",
               static_cast<const MapperBase*>(this)->className(), ncells);
}

void CellByCellSamplerBase::mapping(const Camera* camera, const StructuredVolumeObject* volume)
{
    std::optional<Camera> default_camera;
    camera = beginMapping(camera, volume, default_camera);
    if (!camera)
        return;

    DensityModel model;
    if (!CalculateDensityModel(*camera, *volume, m_subpixel_level, m_sampling_step, model))
        return;
    // Computed with or without a synthesizer, unlike for unstructured volumes.
    m_density_map = CalculateDensityMap(model, opacityMap());
    // Both checks have to come before the cell count and generate(): a resolution of 0 would wrap
    // in the subtraction below, and GridDensity needs at least one map entry.
    if (!takesGrid(volume) || !hasDensityMap())
        return;
    const Vector3<unsigned int>& r = volume->resolution();
    // An axis has one cell fewer than nodes: 3 x 3 x 2 nodes give 2 × 2 × 1 = 4 cells, and an axis
    // with a single node gives none. The cast makes the whole product a size_t.
    const size_t ncells = size_t(r[0] - 1) * (r[1] - 1) * (r[2] - 1);
    bool taken = true;
    if (!generateWithin(ncells, [&] { taken = generate(volume); }))
        return;
    if (!taken) {
        m_success = false;
        const AnyValue::TypeInfo* type_info = volume->values().typeInfo();
        ORVI_ERROR("Unsupported data type '%s'.", type_info ? type_info->typeName() : "none");
    }
}

bool CellByCellSamplerBase::takesGrid(const StructuredVolumeObject* volume) const
{
    const Vector3<unsigned int>& r = volume->resolution();
    if (r[0] == 0 || r[1] == 0 || r[2] == 0) {
        ORVI_ERROR("The grid's resolution %u x %u x %u has no nodes.", r[0], r[1], r[2]);
        return false;
    }
    // Widened before multiplying: 2048 x 2048 x 1024 nodes are exactly 2^32, which would wrap to 0
    // in 32 bits and pass the test below.
    const std::uint64_t nodes = std::uint64_t(r[0]) * r[1] * r[2];
    if (nodes >= (std::uint64_t(1) << 32)) {
        ORVI_ERROR("The grid's %llu nodes are too many; fewer than 2^32 can be sampled.",
                   static_cast<unsigned long long>(nodes));
        return false;
    }
    // Surplus values are accepted; only a grid with fewer values than nodes is refused, as its
    // last nodes would be read past the end.
    if (volume->values().size() < nodes) {
        ORVI_ERROR("The grid's %zu values do not cover its %llu nodes.", volume->values().size(),
                   static_cast<unsigned long long>(nodes));
        return false;
    }
    return true;
}

void CellByCellSamplerBase::warnTrialsExhausted(size_t per_particle)
{
    if (m_warned_trials)
        return;
    m_warned_trials = true;
    Message(Message::Warning, __FILE_NAME__, __LINE__, __PRETTY_FUNCTION__, false)(
        "A cell used up its %zu trials per particle; it keeps the particles accepted so far.",
        per_particle);
}

void CellByCellSamplerBase::warnRefusedCounts()
{
    if (m_warned_counts)
        return;
    m_warned_counts = true;
    Message(Message::Warning, __FILE_NAME__, __LINE__, __PRETTY_FUNCTION__, false)(
        "Cells whose particle count is infinite get no particles.");
}

// Keeps a pointer into the map, not a copy, so the map must outlive this object and stay
// unchanged. It must also have an entry, or m_last wraps.
CellByCellSamplerBase::GridDensity::GridDensity(const ColorMap& colors,
                                                const ValueArray<float>& map)
    : m_map(map.pointer()),
      m_last(map.size() - 1),
      m_min(colors.minValue()),
      m_max(colors.maxValue()),
      m_scale(detail::divide(static_cast<float>(map.size() - 1),
                             colors.maxValue() - colors.minValue()))
{
}

float CellByCellSamplerBase::GridDensity::position(float value) const
{
    // A range of zero width has no usable scale, so it acts as a step: values up to the minimum
    // take the first entry, larger ones the last.
    if (m_max == m_min)
        return value <= m_min ? 0.0f : static_cast<float>(m_last);
    return (value - m_min) * m_scale;
}

size_t CellByCellSamplerBase::GridDensity::index(float t) const
{
    // Written as a negation so that NaN also gives 0. Together with the test for the last entry it
    // keeps negative and oversized positions away from the cast, where they would be undefined.
    if (!(t > 0.0f))
        return 0;
    if (t >= static_cast<float>(m_last))
        return m_last;
    return static_cast<size_t>(t);
}

// Takes the entry at or below the position without interpolating: position 127.5 reads entry 127.
float CellByCellSamplerBase::GridDensity::entry(float value) const
{
    if (std::isnan(value))
        return 0.0f;
    return m_map[index(position(value))];
}

float CellByCellSamplerBase::GridDensity::interpolated(float value) const
{
    if (std::isnan(value))
        return 0.0f;
    const float t = position(value);
    const size_t i = index(t);
    // Returning here keeps i + 1 inside the map in the interpolation below.
    if (i >= m_last)
        return m_map[m_last];
    float fraction = t - static_cast<float>(i);
    // Below the range the fraction is negative and becomes 0, so position -3 gives the first
    // entry. calculate_density() of the rejection sampler differs here: it extends the first
    // segment.
    fraction = fraction < 0.0f ? 0.0f : (fraction > 1.0f ? 1.0f : fraction);
    return m_map[i] + fraction * (m_map[i + 1] - m_map[i]);
}

// Bounds interpolated() over the range from the entries inside it and the two end values. The
// caller has to pass low <= high; unlike calculate_maximum_density() this does not check it.
float CellByCellSamplerBase::GridDensity::maximum(float low, float high) const
{
    // Positions 4.2 and 6.5 scan entries 5 and 6. With 4.2 and 4.8 entry 5 is still taken, which
    // can make the bound larger than needed but not too small.
    const size_t start = std::min(index(position(low)) + 1, m_last);
    const size_t end = index(position(high));
    float m = m_map[start];
    for (size_t k = start + 1; k <= end; ++k)
        m = m_map[k] > m ? m_map[k] : m;
    const float a = interpolated(low);
    const float b = interpolated(high);
    const float inner = a > m ? a : m;
    return b > inner ? b : inner;
}

// Checks everything the parallel run depends on. False tells the caller to stop, and m_success
// tells why: true for a volume without cells, false for an error.
bool CellByCellSamplerBase::beginParallel(ParallelCellLoop& loop,
                                          const UnstructuredVolumeObject* volume,
                                          bool check_ingredient)
{
    // Fresh tables come first, so even a run that stops below does not keep the histograms of an
    // earlier one.
    m_colorHistogram = ValueArray<FrequencyTable>(PointObject::NumberOfHistograms);
    m_opacityHistogram = ValueArray<FrequencyTable>(PointObject::NumberOfHistograms);
    if (volume->ncells() == 0) {
        m_success = true;
        return false;
    }
    if (!loop.createCells()) {
        m_success = false;
        ORVI_ERROR("Unsupported cell type.");
        return false;
    }
    if (!CheckCells<float>(volume))
        return false;
    // The negated comparison catches NaN as well as negative values, and isfinite() catches
    // infinity. A density of 0 is allowed.
    if (!(m_particle_density >= 0.0f) || !std::isfinite(m_particle_density)) {
        ORVI_ERROR("Invalid particle density %g.", static_cast<double>(m_particle_density));
        return false;
    }
    if (check_ingredient) {
        // Example: 3000 values on 1000 nodes are 3 components, so the valid ingredients are 0 to
        // 2.
        const size_t components = volume->values().size() / volume->nnodes();
        if (m_normal_ingredient >= components) {
            ORVI_ERROR("Invalid normal ingredient %zu of %zu components.", m_normal_ingredient,
                       components);
            return false;
        }
    }
    // An empty map is accepted with a synthesizer, because mapping() does not compute one for
    // float values in that case.
    if (!m_synthesizer && m_density_map.size() == 0) {
        ORVI_ERROR("The density map is empty.");
        return false;
    }
    return true;
}

void CellByCellSamplerBase::finishParallel(ParallelCellLoop& loop, double start)
{
    // Tested first, since after a failed allocation the loop's particles and histograms are not a
    // usable result.
    if (loop.outOfMemory()) {
        // The copies' ranges are not merged: the run gave nothing.
        failOutOfMemory(loop.ncells());
        return;
    }
    if (loop.refusedCounts())
        warnRefusedCounts();
    // In batch mode the tables stay as beginParallel() created them.
    if (!m_batch_mode)
        loop.fillHistograms(m_colorHistogram, m_opacityHistogram);
    // The loop owns the joined particles, so they are stored before release().
    storeParticles(loop.particles());
    std::printf("\nCPU:generate_particles: %lf ms\n", get_time() - start);
    loop.release();
    m_success = true;
}

// Gives derived samplers the whole parallel run; they supply only the callback that places the n
// particles of cell i. The cell's count comes from the map's density at its averaged value.
void CellByCellSamplerBase::sampleMappedCells(const UnstructuredVolumeObject* volume,
                                              const MappedGenerate& generate)
{
    ParallelCellLoop loop(volume, m_synthesizer, m_batch_mode);
    if (!beginParallel(loop, volume, true))
        return;
    loop.useCellVolumes(m_cell_volumes);
    const double start = get_time();
    const ColorMap colors(transferFunction().colorMap());
    // Built from the range of the colour map and the size of the density map, so the lookups below
    // must use this same map.
    const DensityMapIndex index(colors.minValue(), colors.maxValue(), m_density_map.size());
    const float* density_map = m_density_map.pointer();
    loop.prepare();

    const MappedCells cells{loop, colors, index, density_map};
    loop.sampleCells(
        m_crop_region, m_particle_density,
        [&](const CellBase<float>& cell) {
            return index.density(density_map, cell.averagedScalar());
        },
        [&](ParallelCellLoop::Thread& thread, unsigned int i, size_t n) {
            // Can run on several threads at once, so the callback should write to the thread it is
            // given and not to shared members.
            generate(cells, thread, i, n);
        });

    finishParallel(loop, start);
}

// For samplers that handle certain cell shapes only: solids_only narrows the accepted types to
// those IsSolidCellType() takes.
bool CellByCellSamplerBase::takesCellType(const UnstructuredVolumeObject* volume,
                                          bool solids_only)
{
    const VolumeObjectBase::CellType type = volume->cellType();
    if (solids_only ? IsSolidCellType(type) : IsSupportedCellType(type))
        return true;
    m_success = false;
    ORVI_ERROR("Unsupported cell type.");
    return false;
}

bool CellByCellSamplerBase::hasDensityMap() const
{
    if (m_density_map.size() != 0)
        return true;
    ORVI_ERROR("The density map is empty.");
    return false;
}

// This is where a run becomes successful. Having no particles is no failure: empty buffers are
// stored like any others.
void CellByCellSamplerBase::storeParticles(const ParallelCellLoop::Particles& particles)
{
    setCoords(ValueArray<float>(particles.coords));
    setColors(ValueArray<unsigned char>(particles.colors));
    setNormals(ValueArray<float>(particles.normals));
    setSize(1.0f);
    m_success = true;
}

// The same for the parallel loop, whose threads' particles have already been joined into single
// arrays.
void CellByCellSamplerBase::storeParticles(const ParallelCellLoop::Joined& particles)
{
    setCoords(particles.coords);
    setColors(particles.colors);
    setNormals(particles.normals);
    setSize(1.0f);
    m_success = true;
}

} // namespace orvi
