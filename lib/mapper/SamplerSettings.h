// What a cell-by-cell sampler is given besides its camera, volume and
// transfer function, as one value; the sampling-method letters; and the one
// place that makes a sampler of a method from such a value.
#pragma once

#include "lib/mapper/CrapRegion.h"

#include <cstddef>
#include <memory>

class TransferFunctionSynthesizer;

namespace orvi {

class Camera;
class CellByCellSamplerBase;
class TransferFunction;
template <typename T>
class ValueArray;
class VolumeObjectBase;

/// The three samplers: orvi::CellByCellUniformSampling,
/// orvi::CellByCellRejectionSampling and orvi::CellByCellMetropolisSampling.
enum class SamplingMethod { Uniform, Rejection, Metropolis };

/// The method a letter names: 'u' uniform, 'r' rejection, 'm' Metropolis.
/// Any other letter names none: `known` becomes false and the result is
/// uniform, the method the server uses in its place.
SamplingMethod SamplingMethodOf(char letter, bool& known);
/// The letter that names `method`.
char SamplingLetter(SamplingMethod method);
/// "Uniform", "Rejection" or "Metropolis".
const char* SamplingMethodName(SamplingMethod method);

/// The settings of one sampling run. The defaults are those of a sampler
/// made without settings: uniform, level 1, step 1, density 1, nothing
/// cropped, no synthesizer, gradient of variable 0, not in batch mode.
struct SamplerSettings {
    SamplingMethod method = SamplingMethod::Uniform;
    /// Factor on every cell's particle count.
    float particleDensity = 1.0f;
    /// Only particles inside it are kept; type 0 keeps all.
    CrapRegion crop;
    size_t subpixelLevel = 1;
    float samplingStep = 1.0f;
    /// Colours, opacities and variable ranges come from it when not null;
    /// not owned.
    TransferFunctionSynthesizer* synthesizer = nullptr;
    /// The synthesizer's variable whose gradient gives the normals (uniform
    /// and Metropolis sampling).
    size_t gradientComponent = 0;
    /// Batch mode records no histograms and no variable ranges.
    bool batchMode = false;
};

/// The sampler of `settings.method` over `volume` seen by `camera` (the
/// default camera when null), with object depth 0; it has sampled when it
/// is returned, and its isSuccess() tells whether that succeeded. The
/// caller owns it; the camera, the volume and the synthesizer must outlive
/// the call. `cellVolumes`, when not null, holds every cell's volume as the
/// samplers' constructors take it.
std::unique_ptr<CellByCellSamplerBase> MakeSampler(const SamplerSettings& settings,
                                                   const Camera* camera,
                                                   const VolumeObjectBase* volume,
                                                   const TransferFunction& transferFunction,
                                                   const ValueArray<float>* cellVolumes = nullptr);

} // namespace orvi
