// What every process sets up alike before the jobs of a particle request or
// of a batch run: the request's fields in the option record, the job list
// and the sampling step.
#pragma once

#include <cstdint>

class Argument;
class FilterInfo;
class JobDispatcher;

namespace vexo {
class ParticleTransferClientMessage;
}

/// Takes into the option record what a particle request sets there: its
/// sampling method, component (sign-extended), crop region, particle limit
/// and density, and its data set's prefix; without -L on the command line
/// the latency threshold becomes -1 (job lists do not grow). The request's
/// fields must have been corrected (CorrectFullRequest).
void ApplyParticleRequest(Argument& argument,
                          const vexo::ParticleTransferClientMessage& request);

/// Builds the job list of the steps `firstStep` to `lastStep` over the
/// index's sub-volumes with the option record's latency threshold and jobs
/// per list: the sub-volumes whose box overlaps the crop region's box when
/// the crop region is enabled, else all. Returns their number.
int32_t BuildJobList(JobDispatcher& dispatcher, const Argument& argument,
                     const FilterInfo& index, int firstStep, int lastStep);

/// The sampling step of a data set: a tenth of the largest edge of its box,
/// the edges in single and the tenth in double precision.
float SamplingStepOf(const FilterInfo& index);
