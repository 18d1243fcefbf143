/*
 * Gathers the values one request or batch run samples with, copied from the start-up options, and
 * hands them to the samplers. The constructor leaves the synthesizer null; makeSynthesizer has to
 * run before samplerSettings for the samplers to receive one, and a sampling step or subpixel
 * level set later does not reach settings already handed out.
 */
#include "server/RequestSettings.h"

#include "server/Argument.h"
#include "server/synthesis/TransferFunctionSynthesizer.h"
#include "server/TransferFunctionSynthesizerCreator.h"

namespace {

orvi::SamplingMethod methodOf(char letter)
{
    bool known = false;
    return orvi::SamplingMethodOf(letter, known);
}

} // namespace

RequestSettings::RequestSettings(const Argument& options, char samplingLetter)
    : dataSetPrefix(options.dataSetPrefix),
      samplingMethod(methodOf(samplingLetter)),
      componentIndex(options.componentIndex),
      cropRegion(options.cropRegion),
      particleLimit(options.particleLimit),
      particleDensity(options.particleDensity),
      latencyThreshold(options.hasOption("L") ? options.latencyThreshold : -1.0),
      jobsPerCommunication(options.jobsPerCommunication),
      samplingStep(options.samplingStep),
      subpixelLevel(options.subpixelLevel),
      normalComponent(options.normalComponent),
      batchMode(options.batchMode),
      testVolume(options.testVolume),
      transferFunction(options.transferFunction)
{
}

// Defaulted here, where TransferFunctionSynthesizer is a complete type, as the unique_ptr member
// needs in order to delete it.
RequestSettings::RequestSettings(RequestSettings&&) = default;
RequestSettings& RequestSettings::operator=(RequestSettings&&) = default;
RequestSettings::~RequestSettings() = default;

void RequestSettings::makeSynthesizer(TransferFunctionSynthesizerCreator& creator)
{
    // Frees the old synthesizer first, so the two never exist together.
    synthesizer.reset();
    synthesizer.reset(creator.create());
    synthesizer->optimize2();
}

orvi::SamplerSettings RequestSettings::samplerSettings() const
{
    orvi::SamplerSettings settings;
    settings.method = samplingMethod;
    settings.particleDensity = particleDensity;
    settings.crop = cropRegion;
    settings.subpixelLevel = subpixelLevel;
    settings.samplingStep = samplingStep;
    // A borrowed pointer: it dangles once the owned synthesizer is replaced or destroyed.
    settings.synthesizer = synthesizer.get();
    settings.gradientComponent = normalComponent;
    settings.batchMode = batchMode;
    return settings;
}
