// Particles of a volume by a Metropolis walk in every cell: the cell's count
// follows its volume and the density of its averaged opacity, and the walk's
// points gather where the transfer function is opaque. The sampler is the
// point object it fills; a constructor given a volume samples it at once.
#pragma once

#include "lib/core/ValueArray.h"

#include "lib/mapper/CellByCellSamplerBase.h"

#include <cstddef>

class TransferFunctionSynthesizer;

namespace orvi {

class Camera;
class TransferFunction;
class UnstructuredVolumeObject;
class VolumeObjectBase;

/// The camera, the volume and the synthesizer are not owned and must outlive
/// the sampling; the variable ranges recorded by a run are merged into the
/// synthesizer. isSuccess() is true after a run that produced its particles.
class CellByCellMetropolisSampling : public CellByCellSamplerBase {
public:
    /// Nothing sampled: no camera, no synthesizer, subpixel level 1, sampling
    /// step 1, object depth 0, normal ingredient 0, particle density 1, not
    /// in batch mode, no cropping.
    CellByCellMetropolisSampling();
    /// Samples `volume` with the default camera, particle density 1, not in
    /// batch mode.
    CellByCellMetropolisSampling(const VolumeObjectBase* volume, size_t subpixel_level,
                                 float sampling_step, const TransferFunction& transfer_function,
                                 TransferFunctionSynthesizer* synthesizer,
                                 size_t normal_ingredient, const CrapRegion& crop_region,
                                 float object_depth);
    /// Samples `volume` seen by `camera` (the default camera when null).
    /// `cell_volumes`, when not null and of one entry per cell, holds every
    /// cell's volume() as computed before; the single-precision path then
    /// takes a cell's volume from it instead of computing it again.
    CellByCellMetropolisSampling(const Camera* camera, const VolumeObjectBase* volume,
                                 size_t subpixel_level, float sampling_step,
                                 const TransferFunction& transfer_function,
                                 TransferFunctionSynthesizer* synthesizer,
                                 size_t normal_ingredient, const CrapRegion& crop_region,
                                 float particle_density, bool batch_mode, float object_depth,
                                 const ValueArray<float>* cell_volumes = nullptr);

    const char* className() const override;
    ~CellByCellMetropolisSampling() override;

private:
    bool generate(const UnstructuredVolumeObject* volume) override;
    /// Long and unsigned long values are refused.
    bool generate(const StructuredVolumeObject* volume) override;
    /// Float values: the parallel cell loop; the other types: one thread.
    template <typename T>
    void generate_particles(const UnstructuredVolumeObject* volume);
    /// Each grid cell's count from the density at its centre, its particles
    /// by a Metropolis walk in the cell.
    template <typename T>
    void generate_particles(const StructuredVolumeObject* volume);
};

} // namespace orvi
