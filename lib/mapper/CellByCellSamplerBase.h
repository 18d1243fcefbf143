// What the cell-by-cell samplers share: their settings, the input checks of
// exec, the mapping frames of unstructured volumes and structured grids
// (volume, ranges, density model, density map, value type dispatch), the
// checks of the parallel and the serial path, the grids' density lookups and
// the storing of particles. A sampler adds only its walk through the cells.
#pragma once

#include "lib/mapper/MapperBase.h"
#include "lib/core/ValueArray.h"
#include "lib/mapper/CellByCellParticleGenerator.h"
#include "lib/mapper/ParallelCellLoop.h"
#include "lib/mapper/TrilinearInterpolator.h"
#include "lib/object/AnyValueArray.h"
#include "lib/object/PointObject.h"
#include "lib/object/StructuredVolumeObject.h"
#include "lib/object/UnstructuredVolumeObject.h"
#include "lib/mapper/CrapRegion.h"

#include <cstddef>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <type_traits>

class TransferFunctionSynthesizer;

namespace orvi {

class Camera;
class ColorMap;
class ObjectBase;
class StructuredVolumeObject;
class TransferFunction;
class UnstructuredVolumeObject;
class VolumeObjectBase;

/// The camera, the volume and the synthesizer are not owned and must outlive
/// the sampling; the variable ranges recorded by a run are merged into the
/// synthesizer. isSuccess() is true after a run that produced its particles.
class CellByCellSamplerBase : public MapperBase, public PointObject {
public:
    ~CellByCellSamplerBase() override;

    /// Samples `object` anew; this sampler as its point object, or null (with
    /// a report) when the object is null or not a volume.
    PointObject* exec(const ObjectBase* object) override;
    /// Attaches the volume, derives the density model and samples every
    /// cell; the default camera when `camera` is null.
    void mapping(const Camera* camera, const UnstructuredVolumeObject* volume);
    /// The same for a structured grid, serially, in grid-index space (node
    /// (i, j, k) at the point (i, j, k), whatever coordinates the grid
    /// carries): the density map always comes from the transfer function; a
    /// synthesizer, the crop region, the particle density and batch mode are
    /// not consulted. A grid with a zero resolution, fewer values than nodes
    /// or 2^32 nodes or more is refused with a report, no particles.
    void mapping(const Camera* camera, const StructuredVolumeObject* volume);

    size_t subpixelLevel() const { return m_subpixel_level; }
    float samplingStep() const { return m_sampling_step; }
    float objectDepth() const { return m_object_depth; }
    /// The setters only store; nothing is sampled again.
    void setSubpixelLevel(size_t subpixel_level) { m_subpixel_level = subpixel_level; }
    void setSamplingStep(float sampling_step) { m_sampling_step = sampling_step; }
    void setObjectDepth(float object_depth) { m_object_depth = object_depth; }
    void attachCamera(const Camera* camera) { m_camera = camera; }
    /// True when the last run failed because its particles did not fit in
    /// memory.
    bool outOfMemory() const { return m_out_of_memory; }

protected:
    /// Nothing sampled: no camera, no synthesizer, subpixel level 1, sampling
    /// step 1, object depth 0, normal ingredient 0, particle density 1, not
    /// in batch mode, no cropping.
    CellByCellSamplerBase();
    /// The settings of a run; nothing is sampled until exec.
    CellByCellSamplerBase(const Camera* camera, size_t subpixel_level, float sampling_step,
                          const TransferFunction& transfer_function,
                          TransferFunctionSynthesizer* synthesizer, size_t normal_ingredient,
                          const CrapRegion& crop_region, float particle_density, bool batch_mode,
                          float object_depth);

    /// Calls f(TypeTag<T>{}) for the values' type unless it is long or
    /// unsigned long; false for those (and for values of no number type).
    template <typename F>
    static bool visitNarrowTypes(const AnyValueArray& values, F&& f);

    /// Called after the particles are cleared and before the density model
    /// is derived; does nothing unless a sampler overrides it.
    virtual void prepareTransferFunction(const UnstructuredVolumeObject* volume);
    /// Samples the cells for the volume's value type; false for a type the
    /// sampler does not take, which mapping reports.
    virtual bool generate(const UnstructuredVolumeObject* volume) = 0;
    /// The same for a structured grid.
    virtual bool generate(const StructuredVolumeObject* volume) = 0;

    /// The checks of the single-precision path, with the histograms reset
    /// first and the loop's cells and copies made last. False when the path
    /// stops: after a report, or successful for a volume without cells.
    /// `check_ingredient` refuses a normal ingredient beyond the components.
    bool beginParallel(ParallelCellLoop& loop, const UnstructuredVolumeObject* volume,
                       bool check_ingredient);
    /// The histograms (outside batch mode), the particles and the timing line
    /// of the single-precision path since `start` (get_time), the ranges
    /// merged; then successful.
    void finishParallel(ParallelCellLoop& loop, double start);
    /// What the per-cell step of sampleMappedCells sees: the loop, the colour
    /// map of the transfer function and the lookup into the density map.
    struct MappedCells {
        ParallelCellLoop& loop;
        const ColorMap& colors;
        const CellByCellParticleGenerator::DensityMapIndex& index;
        const float* density_map;
    };
    using MappedGenerate = std::function<void(const MappedCells& cells,
                                              ParallelCellLoop::Thread& thread,
                                              unsigned int index, size_t count)>;
    /// The single-precision path of the samplers whose cell counts come from
    /// the density map at each cell's averaged scalar: beginParallel with the
    /// normal ingredient checked, the loop's sampleCells with `generate` for
    /// each cell's particles, then finishParallel.
    void sampleMappedCells(const UnstructuredVolumeObject* volume, const MappedGenerate& generate);
    /// The checks of the serial path over T: a cell type the sampler takes
    /// (the solids only when `solids_only`), connections and values that
    /// cover the cells, a density map. False, with a report, otherwise.
    template <typename T>
    bool beginSerial(const UnstructuredVolumeObject* volume, bool solids_only);
    /// Stores `particles` as this point object's arrays, size 1; successful.
    void storeParticles(const ParallelCellLoop::Particles& particles);
    /// The same, sharing the joined arrays.
    void storeParticles(const ParallelCellLoop::Joined& particles);
    /// Empty coordinates, colours and normals, size 1.
    void clearParticles();
    /// One cell of a grid as the walks see a cell: randomSampling draws a
    /// point of the unit cube at `origin` and attaches the interpolator there.
    struct GridCube {
        TrilinearInterpolator* interpolator;
        Vector3<float> origin;
        Vector3<float> randomSampling() const
        {
            const Vector3<float> point = CellByCellParticleGenerator::RandomSamplingInCube(origin);
            interpolator->attachPoint(point);
            return point;
        }
    };
    /// Visits the grid's cells in order, x fastest, then y, then z: the
    /// interpolator attached at the cell's centre, `visit(origin)` with the
    /// cell's lowest node. A resolution of 1 along an axis gives no cell.
    template <typename Visit>
    static void walkGrid(const StructuredVolumeObject* volume, TrilinearInterpolator& interpolator,
                         Visit&& visit);

    /// Runs `run` (the sampling of a volume of `ncells` cells); when memory
    /// runs out, no particles, not successful, with a report naming the
    /// sampler, and false.
    template <typename Run>
    bool generateWithin(size_t ncells, Run&& run);
    /// No particles, not successful, reported: the particles of a volume of
    /// `ncells` cells did not fit in memory.
    void failOutOfMemory(size_t ncells);

    /// Reports, once per run, that a cell's rejection trials ran out.
    void warnTrialsExhausted(size_t per_particle);
    /// Reports, once per run, that cells with an infinite particle count got
    /// none.
    void warnRefusedCounts();

    /// The density-map lookups of the structured paths over the colour
    /// map's range [min, max] and R entries. A NaN value has density 0; the
    /// table position t = (v - min)(R - 1) / (max - min) is clamped into the
    /// table, so a value below the range takes entry 0 and one beyond it
    /// entry R - 1; a range of zero width takes entry 0 at or below it and
    /// entry R - 1 above. The map must not be empty.
    class GridDensity {
    public:
        GridDensity(const ColorMap& colors, const ValueArray<float>& map);
        /// The entry at the value's position.
        float entry(float value) const;
        /// The entry at the position's whole part plus the fraction (held in
        /// [0, 1]) of the way to the next; the last entry from the last on.
        float interpolated(float value) const;
        /// An upper bound of interpolated() over [low, high]: the larger of
        /// its ends and of the entries from index(low) + 1 to index(high).
        float maximum(float low, float high) const;

    private:
        float position(float value) const;
        size_t index(float position) const;

        const float* m_map;
        size_t m_last;
        float m_min;
        float m_max;
        float m_scale;
    };

    const Camera* m_camera;
    size_t m_subpixel_level;
    float m_sampling_step;
    float m_object_depth;
    ValueArray<float> m_density_map;
    CrapRegion m_crop_region;
    TransferFunctionSynthesizer* m_synthesizer;
    size_t m_normal_ingredient;
    float m_particle_density;
    bool m_batch_mode;
    /// Every cell's volume computed before, or null; not owned, valid for
    /// the constructor's run only.
    const ValueArray<float>* m_cell_volumes = nullptr;

private:
    bool m_warned_trials = false;
    bool m_warned_counts = false;
    bool m_out_of_memory = false;

    /// The first steps of both mappings: not successful, the volume attached
    /// with its ranges and boxes, no particles; the camera to see through,
    /// or null (after a report) for a null volume.
    const Camera* beginMapping(const Camera* camera, const VolumeObjectBase* volume,
                               std::optional<Camera>& fallback);
    /// Refuses, with a report, a grid the interpolator cannot take.
    bool takesGrid(const StructuredVolumeObject* volume) const;
    /// A cell type the serial path takes; false, with a report, otherwise.
    bool takesCellType(const UnstructuredVolumeObject* volume, bool solids_only);
    /// A density map that is not empty; false, with a report, otherwise.
    bool hasDensityMap() const;
};

template <typename T>
bool CellByCellSamplerBase::beginSerial(const UnstructuredVolumeObject* volume, bool solids_only)
{
    if (!takesCellType(volume, solids_only))
        return false;
    if (volume->ncells() != 0 && !CellByCellParticleGenerator::CheckCells<T>(volume))
        return false;
    return hasDensityMap();
}

template <typename Run>
bool CellByCellSamplerBase::generateWithin(size_t ncells, Run&& run)
{
    // The particles of a volume are as many as its density asks for: a
    // count beyond the memory fails this volume alone.
    try {
        run();
        return true;
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    failOutOfMemory(ncells);
    return false;
}

template <typename F>
bool CellByCellSamplerBase::visitNarrowTypes(const AnyValueArray& values, F&& f)
{
    bool taken = false;
    visitValueType(values, [&](auto tag) {
        using T = typename decltype(tag)::Type;
        if constexpr (!std::is_same_v<T, long> && !std::is_same_v<T, unsigned long>) {
            f(tag);
            taken = true;
        }
    });
    return taken;
}

template <typename Visit>
void CellByCellSamplerBase::walkGrid(const StructuredVolumeObject* volume,
                                     TrilinearInterpolator& interpolator, Visit&& visit)
{
    const Vector3<unsigned int>& r = volume->resolution();
    const unsigned int cx = r[0] - 1, cy = r[1] - 1, cz = r[2] - 1;
    for (unsigned int z = 0; z < cz; ++z)
        for (unsigned int y = 0; y < cy; ++y)
            for (unsigned int x = 0; x < cx; ++x) {
                const Vector3<float> origin(static_cast<float>(x), static_cast<float>(y),
                                            static_cast<float>(z));
                interpolator.attachPoint(
                    Vector3<float>(origin[0] + 0.5f, origin[1] + 0.5f, origin[2] + 0.5f));
                visit(origin);
            }
}

} // namespace orvi
