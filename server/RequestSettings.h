// The settings one particle request, or one batch run, samples with, as one
// value: the start-up options it keeps and what the request (or the batch
// parameter file) sets, taken once before its job list is built. The job
// list, the subpixel level and the generation of every job read it; the
// option record stays as the command line made it.
#pragma once

#include "lib/mapper/CrapRegion.h"
#include "lib/mapper/SamplerSettings.h"
#include "lib/object/TransferFunction.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class Argument;
class TransferFunctionSynthesizer;
class TransferFunctionSynthesizerCreator;

class RequestSettings {
public:
    /// Path prefix of the data set; its index is this prefix + ".pfi".
    std::string dataSetPrefix;
    /// The sampling method, checked where its letter came in.
    orvi::SamplingMethod samplingMethod;
    /// The request's component index, sign-extended; no sampler reads it.
    uint64_t componentIndex;
    CrapRegion cropRegion;
    /// Particle limit of the subpixel level.
    int32_t particleLimit;
    /// Particle-count factor of the samplers.
    float particleDensity;
    /// Latency threshold of the job dispatch in milliseconds; -1 (job lists
    /// do not grow) without -L on the command line.
    double latencyThreshold;
    /// Jobs handed to a worker per list.
    int32_t jobsPerCommunication;
    /// A tenth of the largest edge of the data set's box, once it is open.
    float samplingStep;
    /// The level of detail of the samplers, once it is counted.
    size_t subpixelLevel;
    /// Gradient-variable index of the uniform and Metropolis samplers.
    size_t normalComponent;
    /// Batch mode: the samplers record no histograms and no variable ranges.
    bool batchMode;
    /// The test-volume mapper in place of any sampler.
    bool testVolume;
    /// The plain transfer function of the samplers.
    orvi::TransferFunction transferFunction;
    /// The request's synthesizer, made once for all its jobs (see
    /// makeSynthesizer); null until then. The samplers of every job take it
    /// and grow its variable ranges over the request's jobs.
    std::unique_ptr<TransferFunctionSynthesizer> synthesizer;

    /// The settings of the start-up options in `options`, with the method
    /// that `samplingLetter` names: the -S letter of a batch run or a
    /// request's letter, either checked already (a letter that names no
    /// method gives uniform, as the request's correction does). No
    /// synthesizer yet.
    RequestSettings(const Argument& options, char samplingLetter);
    RequestSettings(RequestSettings&&);
    RequestSettings& operator=(RequestSettings&&);
    ~RequestSettings();

    /// Makes the synthesizer of what `creator` holds now, optimized, in
    /// place of any made before.
    void makeSynthesizer(TransferFunctionSynthesizerCreator& creator);

    /// What the samplers of a job get: the method, density, crop region,
    /// level, step, gradient component and batch flag, and `synthesizer`
    /// (still owned here).
    orvi::SamplerSettings samplerSettings() const;
};
