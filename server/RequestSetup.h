// What every process sets up alike before the jobs of a particle request or
// of a batch run: the request's settings, the job list and the sampling step.
#pragma once

#include "server/RequestSettings.h"

#include <cstdint>

class Argument;
class FilterInfo;
class JobDispatcher;

namespace vexo {
class ParticleTransferClientMessage;
}

/// The settings of a particle request: the start-up options of `argument`
/// with what the request sets, its sampling method, component
/// (sign-extended), crop region, particle limit and density, and its data
/// set's prefix. The request's fields must have been corrected
/// (CorrectFullRequest).
RequestSettings ApplyParticleRequest(const Argument& argument,
                                     const vexo::ParticleTransferClientMessage& request);

/// Builds the job list of the steps `firstStep` to `lastStep` over the
/// index's sub-volumes with the settings' latency threshold and jobs per
/// list: the sub-volumes whose box overlaps the crop region's box when the
/// crop region is enabled, else all. Returns their number.
int32_t BuildJobList(JobDispatcher& dispatcher, const RequestSettings& settings,
                     const FilterInfo& index, int firstStep, int lastStep);

/// The sampling step of a data set: a tenth of the largest edge of its box,
/// the edges in single and the tenth in double precision.
float SamplingStepOf(const FilterInfo& index);
