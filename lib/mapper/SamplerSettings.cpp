/*
 * Ties each sampling method to its letter and name through one constant table, and builds the
 * sampler a settings value asks for. Lookups by letter and by method both scan that table and fall
 * back to its first row, so they cannot disagree. The factory switches on the method and passes
 * the settings on to the matching constructor.
 */
#include "lib/mapper/SamplerSettings.h"

#include "lib/core/ValueArray.h"
#include "lib/mapper/CellByCellMetropolisSampling.h"
#include "lib/mapper/CellByCellRejectionSampling.h"
#include "lib/mapper/CellByCellUniformSampling.h"

namespace orvi {

namespace {

struct MethodRow {
    SamplingMethod method;
    char letter;
    const char* name;
};

// The first row is the method an unknown letter gets.
constexpr MethodRow Methods[] = {
    {SamplingMethod::Uniform, 'u', "Uniform"},
    {SamplingMethod::Rejection, 'r', "Rejection"},
    {SamplingMethod::Metropolis, 'm', "Metropolis"},
};

// The reference points into the constant table, so it stays valid for the whole run.
const MethodRow& rowOf(SamplingMethod method)
{
    for (const MethodRow& row : Methods)
        if (row.method == method)
            return row;
    // Reached only by a value outside the table, such as an integer cast to the enum.
    return Methods[0];
}

} // namespace

// The match is exact, case included: 'r' gives Rejection with `known` true, while 'R' matches no
// row and gives Uniform with `known` false.
SamplingMethod SamplingMethodOf(char letter, bool& known)
{
    for (const MethodRow& row : Methods)
        if (row.letter == letter) {
            known = true;
            return row.method;
        }
    // Without the flag a caller could not tell a fallback from a real 'u'.
    known = false;
    return Methods[0].method;
}

char SamplingLetter(SamplingMethod method)
{
    return rowOf(method).letter;
}

const char* SamplingMethodName(SamplingMethod method)
{
    return rowOf(method).name;
}

std::unique_ptr<CellByCellSamplerBase> MakeSampler(const SamplerSettings& s, const Camera* camera,
                                                   const VolumeObjectBase* volume,
                                                   const TransferFunction& transferFunction,
                                                   const ValueArray<float>* cellVolumes)
{
    constexpr float objectDepth = 0.0f;
    // There is no default label, so a compiler can warn when a new enumerator lacks a case.
    switch (s.method) {
    case SamplingMethod::Uniform:
        return std::make_unique<CellByCellUniformSampling>(
            camera, volume, s.subpixelLevel, s.samplingStep, transferFunction, s.synthesizer,
            s.gradientComponent, s.crop, s.particleDensity, s.batchMode, objectDepth, cellVolumes);
    case SamplingMethod::Rejection:
        // The rejection sampler takes no gradient component.
        return std::make_unique<CellByCellRejectionSampling>(
            camera, volume, s.subpixelLevel, s.samplingStep, transferFunction, s.synthesizer,
            s.crop, s.particleDensity, s.batchMode, objectDepth, cellVolumes);
    case SamplingMethod::Metropolis:
        return std::make_unique<CellByCellMetropolisSampling>(
            camera, volume, s.subpixelLevel, s.samplingStep, transferFunction, s.synthesizer,
            s.gradientComponent, s.crop, s.particleDensity, s.batchMode, objectDepth, cellVolumes);
    }
    // Every method has its case above.
    return nullptr;
}

} // namespace orvi
