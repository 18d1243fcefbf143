// Particles of a volume spread uniformly in every cell: the cell's count
// follows its volume and the density of its averaged opacity, and every
// random point of the cell becomes a particle. The sampler is the point
// object it fills; a constructor given a volume samples it at once.
#pragma once

#include "lib/mapper/MapperBase.h"
#include "lib/core/ValueArray.h"
#include "lib/object/PointObject.h"
#include "lib/mapper/CrapRegion.h"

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
class CellByCellUniformSampling : public MapperBase, public PointObject {
public:
    /// Nothing sampled: no camera, no synthesizer, subpixel level 1, sampling
    /// step 1, object depth 0, normal ingredient 0, particle density 1, not
    /// in batch mode, no cropping.
    CellByCellUniformSampling();
    /// Samples `volume` with the default camera, particle density 1, not in
    /// batch mode.
    CellByCellUniformSampling(const VolumeObjectBase* volume, size_t subpixel_level,
                              float sampling_step, const TransferFunction& transfer_function,
                              TransferFunctionSynthesizer* synthesizer,
                              size_t normal_ingredient, const CrapRegion& crop_region,
                              float object_depth);
    /// Samples `volume` seen by `camera` (the default camera when null).
    CellByCellUniformSampling(const Camera* camera, const VolumeObjectBase* volume,
                              size_t subpixel_level, float sampling_step,
                              const TransferFunction& transfer_function,
                              TransferFunctionSynthesizer* synthesizer,
                              size_t normal_ingredient, const CrapRegion& crop_region,
                              float particle_density, bool batch_mode, float object_depth);
    /// As the constructor with camera with particle density 1, not in batch
    /// mode; `flag` has no effect.
    CellByCellUniformSampling(const Camera* camera, const VolumeObjectBase* volume,
                              size_t subpixel_level, float sampling_step,
                              const TransferFunction& transfer_function,
                              TransferFunctionSynthesizer* synthesizer,
                              size_t normal_ingredient, const CrapRegion& crop_region,
                              bool flag, float object_depth);

    const char* className() const override;
    ~CellByCellUniformSampling() override;

    /// Samples `object` anew; this sampler as its point object, or null (with
    /// a report) when the object is null or not a volume.
    PointObject* exec(const ObjectBase* object) override;
    /// Attaches the volume, derives the density model and samples every cell.
    /// Without a synthesizer the transfer function takes the volume's value
    /// range first.
    void mapping(const Camera* camera, const UnstructuredVolumeObject* volume);

    size_t subpixelLevel() const { return m_subpixel_level; }
    float samplingStep() const { return m_sampling_step; }
    float objectDepth() const { return m_object_depth; }
    /// The setters only store; nothing is sampled again.
    void setSubpixelLevel(size_t subpixel_level) { m_subpixel_level = subpixel_level; }
    void setSamplingStep(float sampling_step) { m_sampling_step = sampling_step; }
    void setObjectDepth(float object_depth) { m_object_depth = object_depth; }
    void attachCamera(const Camera* camera) { m_camera = camera; }

private:
    /// Float values: the parallel cell loop; the other types: one thread.
    template <typename T>
    void generate_particles(const UnstructuredVolumeObject* volume);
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
};

} // namespace orvi
