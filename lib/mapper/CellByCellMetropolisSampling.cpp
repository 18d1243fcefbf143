#include "lib/mapper/CellByCellMetropolisSampling.h"

#include "lib/core/Camera.h"
#include "lib/core/ElementArithmetic.h"
#include "lib/core/Message.h"
#include "lib/mapper/CellByCellParticleGenerator.h"
#include "lib/mapper/ParallelCellLoop.h"
#include "lib/object/ColorMap.h"
#include "lib/object/UnstructuredVolumeObject.h"
#include "server/synthesis/TransferFunctionSynthesizer.h"

#include <omp.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <type_traits>
#include <typeinfo>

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
    shade(current, color, normal);

    for (size_t step = 0; step < n; ++step) {
        const Vector3<float> trial = cell.randomSampling();
        const float trial_density = evaluate(trial);
        // A current density of 0 gives an infinite ratio, or NaN (which no
        // comparison accepts) when the trial's is 0 too.
        const double ratio = static_cast<double>(detail::divide(trial_density, density));
        bool accept = ratio >= 1.0;
        if (!accept)
            accept = ratio >= static_cast<double>(GetRandomNumber());
        if (accept) {
            current = trial;
            density = trial_density;
            shade(current, color, normal);
        }
        emit(current, color, normal);
    }
}

} // namespace

CellByCellMetropolisSampling::CellByCellMetropolisSampling()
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

CellByCellMetropolisSampling::CellByCellMetropolisSampling(
    const VolumeObjectBase* volume, size_t subpixel_level, float sampling_step,
    const TransferFunction& transfer_function, TransferFunctionSynthesizer* synthesizer,
    size_t normal_ingredient, const CrapRegion& crop_region, float object_depth)
    : MapperBase(transfer_function),
      m_camera(nullptr),
      m_subpixel_level(subpixel_level),
      m_sampling_step(sampling_step),
      m_object_depth(object_depth),
      m_crop_region(crop_region),
      m_synthesizer(synthesizer),
      m_normal_ingredient(normal_ingredient),
      m_particle_density(1.0f),
      m_batch_mode(false)
{
    exec(volume);
}

CellByCellMetropolisSampling::CellByCellMetropolisSampling(
    const Camera* camera, const VolumeObjectBase* volume, size_t subpixel_level,
    float sampling_step, const TransferFunction& transfer_function,
    TransferFunctionSynthesizer* synthesizer, size_t normal_ingredient,
    const CrapRegion& crop_region, float particle_density, bool batch_mode, float object_depth)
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
    exec(volume);
}

const char* CellByCellMetropolisSampling::className() const
{
    return "orvi::CellByCellMetropolisSampling";
}

CellByCellMetropolisSampling::~CellByCellMetropolisSampling() = default;

PointObject* CellByCellMetropolisSampling::exec(const ObjectBase* object)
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
    if (volume->volumeType() == VolumeObjectBase::Structured) {
        ORVI_ERROR("Unsupported volume type.");
        return this;
    }
    std::optional<Camera> default_camera;
    mapping(SelectCamera(m_camera, default_camera),
            static_cast<const UnstructuredVolumeObject*>(volume));
    return this;
}

void CellByCellMetropolisSampling::clearParticles()
{
    setCoords(ValueArray<float>());
    setColors(ValueArray<unsigned char>());
    setNormals(ValueArray<float>());
    setSize(1.0f);
}

void CellByCellMetropolisSampling::mapping(const Camera* camera,
                                           const UnstructuredVolumeObject* volume)
{
    m_success = false;
    if (!volume) {
        ORVI_ERROR("Input object is NULL.");
        return;
    }
    std::optional<Camera> default_camera;
    if (!camera)
        camera = SelectCamera(nullptr, default_camera);

    attach_volume(volume);
    set_range(volume);
    set_min_max_coords(volume, this);
    clearParticles();

    DensityModel model;
    if (!CalculateDensityModel(*camera, *volume, m_subpixel_level, m_sampling_step, model))
        return;
    const AnyValue::TypeInfo* type_info = volume->values().typeInfo();
    const bool single = type_info && type_info->type() == typeid(float);
    if (m_synthesizer) {
        m_synthesizer->setMaxOpacity(model.max_opacity);
        m_synthesizer->setMaxDensity(model.max_density);
        m_synthesizer->setSamplingVolumeInverse(model.sampling_volume_inverse);
    }
    // Only the single-precision path reads densities from the synthesizer;
    // every other path needs the density map.
    if (!m_synthesizer || !single)
        m_density_map = CalculateDensityMap(model, opacityMap());

    const bool known = visitValueType(volume->values(), [&](auto tag) {
        generate_particles<typename decltype(tag)::Type>(volume);
    });
    if (!known) {
        m_success = false;
        ORVI_ERROR("Unsupported data type '%s'.", type_info ? type_info->typeName() : "none");
    }
}

template <typename T>
void CellByCellMetropolisSampling::generate_particles(const UnstructuredVolumeObject* volume)
{
    const VolumeObjectBase::CellType cell_type = volume->cellType();
    if constexpr (std::is_same_v<T, float>) {
        m_colorHistogram = ValueArray<FrequencyTable>(PointObject::NumberOfHistograms);
        m_opacityHistogram = ValueArray<FrequencyTable>(PointObject::NumberOfHistograms);
        ParallelCellLoop loop(volume, m_synthesizer, m_batch_mode);
        if (volume->ncells() == 0) {
            m_success = true;
            return;
        }
        if (!loop.createCells()) {
            m_success = false;
            ORVI_ERROR("Unsupported cell type.");
            return;
        }
        if (!CheckCells<float>(volume))
            return;
        if (!(m_particle_density >= 0.0f) || !std::isfinite(m_particle_density)) {
            ORVI_ERROR("Invalid particle density %g.", static_cast<double>(m_particle_density));
            return;
        }
        const size_t components = volume->values().size() / volume->nnodes();
        if (m_normal_ingredient >= components) {
            ORVI_ERROR("Invalid normal ingredient %zu of %zu components.", m_normal_ingredient,
                       components);
            return;
        }
        if (!m_synthesizer && m_density_map.size() == 0) {
            ORVI_ERROR("The density map is empty.");
            return;
        }

        const double start = get_time();
        const ColorMap colors(transferFunction().colorMap());
        const DensityMapIndex index(colors.minValue(), colors.maxValue(), m_density_map.size());
        const float* density_map = m_density_map.pointer();
        loop.prepare();

        const size_t ingredient = m_normal_ingredient;
        loop.sampleCells(
            m_crop_region, m_particle_density,
            [&](const CellBase<float>& cell) {
                return density_map[index(cell.averagedScalar())];
            },
            [&](ParallelCellLoop::Thread& thread, unsigned int i, size_t n) {
                CellBase<float>& cell = *thread.cell;
                auto emit = [&](const Vector3<float>& p, const RGBColor& c,
                                const Vector3<float>& g) { thread.particles.add(p, c, g); };
                if (thread.synthesizer) {
                    // Each evaluation binds the components it reads; the
                    // normal needs its own.
                    MetropolisWalk(
                        cell, n,
                        [&](const Vector3<float>& p) { return loop.pointDensity(thread, i, p); },
                        [&](const Vector3<float>& p, RGBColor& color, Vector3<float>& normal) {
                            color = loop.pointColor(thread, i, p);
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
                    [&](const Vector3<float>&) { return density_map[index(cell.scalar())]; },
                    [&](const Vector3<float>&, RGBColor& color, Vector3<float>& normal) {
                        color = colors.at(cell.scalar());
                        if (ingredient == 0) {
                            normal = -cell.gradient();
                            return;
                        }
                        cell.bindCell(i, ingredient);
                        normal = -cell.gradient();
                        cell.bindCell(i, 0);
                    },
                    emit);
            });

        if (!m_batch_mode)
            loop.fillHistograms(m_colorHistogram, m_opacityHistogram);
        const ParallelCellLoop::Particles& result = loop.particles();
        setCoords(ValueArray<float>(result.coords));
        setColors(ValueArray<unsigned char>(result.colors));
        setNormals(ValueArray<float>(result.normals));
        setSize(1.0f);
        std::printf("\nCPU:generate_particles: %lf ms\n", get_time() - start);
        loop.release();
        m_success = true;
    } else {
        if (!IsSolidCellType(cell_type)) {
            m_success = false;
            ORVI_ERROR("Unsupported cell type.");
            return;
        }
        if (volume->ncells() != 0 && !CheckCells<T>(volume))
            return;
        if (m_density_map.size() == 0) {
            ORVI_ERROR("The density map is empty.");
            return;
        }
        std::unique_ptr<CellBase<T>> cell(CreateCell<T>(volume));
        const ColorMap colors(transferFunction().colorMap());
        const DensityMapIndex index(colors.minValue(), colors.maxValue(), m_density_map.size());
        const ValueArray<float>& density_map = m_density_map;
        ParallelCellLoop::Particles particles;

        const size_t ncells = volume->ncells();
        for (size_t cell_index = 0; cell_index < ncells; ++cell_index) {
            if (!cell->bindCell(static_cast<unsigned int>(cell_index), 0))
                continue;
            const float density = density_map[index(cell->averagedScalar())];
            const size_t n = NumberOfParticles(cell->volume() * density);
            if (n == 0)
                continue;
            MetropolisWalk(
                *cell, n,
                [&](const Vector3<float>&) { return density_map[index(cell->scalar())]; },
                [&](const Vector3<float>&, RGBColor& color, Vector3<float>& normal) {
                    color = colors.at(cell->scalar());
                    normal = -cell->gradient();
                },
                [&](const Vector3<float>& p, const RGBColor& c, const Vector3<float>& g) {
                    particles.add(p, c, g);
                });
        }
        setCoords(ValueArray<float>(particles.coords));
        setColors(ValueArray<unsigned char>(particles.colors));
        setNormals(ValueArray<float>(particles.normals));
        setSize(1.0f);
        m_success = true;
    }
}

} // namespace orvi
