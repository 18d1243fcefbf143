// The request fields process 0 corrects before anything else sees them, and
// the limit a reply's particle count must keep.
#pragma once

#include <cstdint>

namespace vexo {
class ParticleTransferClientMessage;
}

/// Corrects the parameters a full request carries, each with a warning: a
/// repeat level below 1 becomes 1, a sampling method other than 'u', 'r' and
/// 'm' becomes 'u', a particle density that is NaN or negative becomes 0 and one
/// above 100 becomes 100, and camera window sides above Argument::MaxWindowSide
/// (the batch window's bound) are cut to it.
/// A node type other than 'a' and 's' is only warned about.
void CorrectFullRequest(vexo::ParticleTransferClientMessage& request);

/// A shuffle method outside the table of the request's transfer parameter
/// ('r', 's', 'o', 'n' for 0; 'r', 's', 'o' for 1) becomes 's', with a
/// warning; any method stands for other transfer parameters.
void CorrectShuffleMethod(vexo::ParticleTransferClientMessage& request);

/// Particles of a job the reply can carry when its fixed part has
/// `messageSize` bytes: the whole reply stays below 2^31 bytes.
uint64_t MaxParticlesPerReply(uint64_t messageSize);

/// The smallest stride k for which every k-th of `particles` particles
/// (ceil(particles / k) of them) is at most `limit`; 1 when they fit. The
/// limit must be at least 1.
uint64_t ThinningStride(uint64_t particles, uint64_t limit);
