// Particles of a volume by rejection sampling in every cell: the cell's count
// follows its volume and the density of its averaged opacity, and uniformly
// drawn points of the cell are kept with a probability that grows with their
// density against a bound. The sampler is the point object it fills; a
// constructor given a volume samples it at once.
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
/// Node values of long and unsigned long are not sampled.
class CellByCellRejectionSampling : public CellByCellSamplerBase {
public:
    /// Samples `volume` seen by `camera` (the default camera when null).
    /// `cell_volumes`, when not null and of one entry per cell, holds every
    /// cell's volume() as computed before; the single-precision path then
    /// takes a cell's volume from it instead of computing it again.
    CellByCellRejectionSampling(const Camera* camera, const VolumeObjectBase* volume,
                                size_t subpixel_level, float sampling_step,
                                const TransferFunction& transfer_function,
                                TransferFunctionSynthesizer* synthesizer,
                                const CrapRegion& crop_region, float particle_density,
                                bool batch_mode, float object_depth,
                                const ValueArray<float>* cell_volumes = nullptr);
    /// As above, not in batch mode.
    CellByCellRejectionSampling(const Camera* camera, const VolumeObjectBase* volume,
                                size_t subpixel_level, float sampling_step,
                                const TransferFunction& transfer_function,
                                TransferFunctionSynthesizer* synthesizer,
                                const CrapRegion& crop_region, float particle_density,
                                float object_depth);
    /// Samples `volume` with the default camera, particle density 1, not in
    /// batch mode.
    CellByCellRejectionSampling(const VolumeObjectBase* volume, size_t subpixel_level,
                                float sampling_step, const TransferFunction& transfer_function,
                                TransferFunctionSynthesizer* synthesizer,
                                const CrapRegion& crop_region, float object_depth);
    /// Nothing sampled: no camera, no synthesizer, subpixel level 1, sampling
    /// step 1, object depth 0, particle density 1, not in batch mode, no
    /// cropping.
    CellByCellRejectionSampling();

    const char* className() const override;
    ~CellByCellRejectionSampling() override;

    /// The density of a node value from the density map, interpolated
    /// between the two entries around its table position; below the colour
    /// map's minimum it continues the first segment, from the last entry on
    /// it is the last entry; a NaN value has density 0. The density map must
    /// not be empty.
    float calculate_density(float value) const;
    /// An upper bound of calculate_density over [min_value, max_value]; 0,
    /// with a report, when min_value > max_value.
    float calculate_maximum_density(float min_value, float max_value) const;
    /// The whole part of density × volume, plus one when its fraction
    /// exceeds one random draw (always made); 0 when it is not positive.
    size_t calculate_number_of_particles(float density, float volume) const;

    /// Trials a cell may use per particle it is given; a cell whose trials
    /// run out keeps the particles accepted so far, with one warning a run.
    static constexpr size_t MaxTrialsPerParticle = 10000;

private:
    /// Long and unsigned long values are refused.
    bool generate(const UnstructuredVolumeObject* volume) override;
    /// Only unsigned char, unsigned short, short, float and double values.
    bool generate(const StructuredVolumeObject* volume) override;
    /// Float values: the parallel cell loop; the other types: one thread.
    template <typename T>
    void generate_particles(const UnstructuredVolumeObject* volume);
    /// Each grid cell's count from the interpolated density at its centre,
    /// its particles by rejection against the bound over its node values.
    template <typename T>
    void generate_particles(const StructuredVolumeObject* volume);
};

} // namespace orvi
