// What the cell-by-cell samplers share: their settings, the input checks of
// exec, the mapping frame (volume, ranges, density model, density map, value
// type dispatch), the checks of the parallel and the serial path and the
// storing of particles. A sampler adds only its walk through the cells.
#pragma once

#include "lib/core/MapperBase.h"
#include "lib/core/ValueArray.h"
#include "lib/mapper/CellByCellParticleGenerator.h"
#include "lib/mapper/ParallelCellLoop.h"
#include "lib/object/PointObject.h"
#include "lib/object/UnstructuredVolumeObject.h"
#include "server/CrapRegion.h"

#include <cstddef>

class TransferFunctionSynthesizer;

namespace orvi {

class Camera;
class ObjectBase;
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
    /// a report) when the object is null or not a volume. A structured volume
    /// is refused with a report, this sampler returned.
    PointObject* exec(const ObjectBase* object) override;
    /// Attaches the volume, derives the density model and samples every
    /// cell; the default camera when `camera` is null.
    void mapping(const Camera* camera, const UnstructuredVolumeObject* volume);

    size_t subpixelLevel() const { return m_subpixel_level; }
    float samplingStep() const { return m_sampling_step; }
    float objectDepth() const { return m_object_depth; }
    /// The setters only store; nothing is sampled again.
    void setSubpixelLevel(size_t subpixel_level) { m_subpixel_level = subpixel_level; }
    void setSamplingStep(float sampling_step) { m_sampling_step = sampling_step; }
    void setObjectDepth(float object_depth) { m_object_depth = object_depth; }
    void attachCamera(const Camera* camera) { m_camera = camera; }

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

    /// Called after the particles are cleared and before the density model
    /// is derived; does nothing unless a sampler overrides it.
    virtual void prepareTransferFunction(const UnstructuredVolumeObject* volume);
    /// Samples the cells for the volume's value type; false for a type the
    /// sampler does not take, which mapping reports.
    virtual bool generate(const UnstructuredVolumeObject* volume) = 0;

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

private:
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

} // namespace orvi
