/*
 * Repairs out-of-range request fields in place, with a warning for each, and works out how many
 * particles fit in one reply. The two corrections are separate calls on the same request, and a
 * field that is already acceptable stays as it is. MaxParticlesPerReply turns the reply's fixed
 * size into a particle limit of the kind ThinningStride takes to pick a stride.
 */
#include "server/RequestChecks.h"

#include "lib/core/Camera.h"
#include "lib/mapper/SamplerSettings.h"
#include "server/Argument.h"
#include "server/ParticleTransferClientMessage.h"
#include "server/ParticleTransferServerMessage.h"
#include "server/ServerWarning.h"

#include <cmath>
#include <cstddef>

namespace {

// The largest window side a request may carry, the batch window's bound: the
// particles of a step grow with the square of the window's width, so a
// viewer's window beyond it could make the server run out of memory.
constexpr size_t MaxWindowSide = static_cast<size_t>(Argument::MaxWindowSide);

bool shuffleAccepted(char method, int32_t transParam)
{
    if (transParam == 0)
        return method == 'r' || method == 's' || method == 'o' || method == 'n';
    if (transParam == 1)
        return method == 'r' || method == 's' || method == 'o';
    return true;
}

} // namespace

void CorrectFullRequest(vexo::ParticleTransferClientMessage& request)
{
    if (request.repeatLevel < 1) {
        SERVER_WARNING("Repeat level %d is below 1; using 1.", request.repeatLevel);
        request.repeatLevel = 1;
    }
    bool known = false;
    // An unknown letter still yields a usable method, whose own letter is written back below so
    // that the field and the method agree.
    const orvi::SamplingMethod method = orvi::SamplingMethodOf(request.samplingMethod, known);
    if (!known) {
        SERVER_WARNING("Unknown sampling method (byte %d); using '%c'.",
                       static_cast<unsigned char>(request.samplingMethod),
                       orvi::SamplingLetter(method));
        request.samplingMethod = orvi::SamplingLetter(method);
    }
    if (request.nodeType != 'a' && request.nodeType != 's')
        SERVER_WARNING("Node type (byte %d) is neither 'a' nor 's'; it has no effect.",
                       static_cast<unsigned char>(request.nodeType));
    const float density = request.particleDensity;
    // NaN needs its own test because it compares false with both bounds and would pass through;
    // infinity is caught by the upper bound and becomes 100.
    if (std::isnan(density) || density < 0.0f) {
        SERVER_WARNING("Particle density %g is not a non-negative number; using 0.",
                       static_cast<double>(density));
        request.particleDensity = 0.0f;
    } else if (density > 100.0f) {
        SERVER_WARNING("Particle density %g is above 100; using 100.",
                       static_cast<double>(density));
        request.particleDensity = 100.0f;
    }
    if (request.camera) {
        orvi::Camera& camera = *request.camera;
        const size_t width = camera.windowWidth();
        const size_t height = camera.windowHeight();
        if (width > MaxWindowSide || height > MaxWindowSide) {
            SERVER_WARNING("Window %zux%zu is above %zu pixels a side; cut to it.", width,
                           height, MaxWindowSide);
            // Each side is cut on its own, so the aspect ratio can change: with a bound of 1000,
            // 3000x500 would become 1000x500.
            camera.setWindowSize(width > MaxWindowSide ? MaxWindowSide : width,
                                 height > MaxWindowSide ? MaxWindowSide : height);
        }
    }
}

void CorrectShuffleMethod(vexo::ParticleTransferClientMessage& request)
{
    if (!shuffleAccepted(request.shuffleMethod, request.transParam)) {
        SERVER_WARNING("Shuffle method (byte %d) is not one of transfer parameter %d's; "
                       "using 's'.",
                       static_cast<unsigned char>(request.shuffleMethod), request.transParam);
        request.shuffleMethod = 's';
    }
}

uint64_t MaxParticlesPerReply(uint64_t messageSize)
{
    const uint64_t limit = (uint64_t(1) << 31) - 1;
    // Without this exit the unsigned subtraction below would wrap to a huge count.
    if (messageSize >= limit)
        return 0;
    return (limit - messageSize) / vexo::ParticleTransferServerMessage::BytesPerParticle;
}

uint64_t ThinningStride(uint64_t particles, uint64_t limit)
{
    if (particles <= limit)
        return 1;
    // Rounds particles / limit up, which is why the limit must not be 0: 10 particles with a limit
    // of 3 give k = 12 / 3 = 4, and every 4th of 10 is 3 particles.
    uint64_t k = (particles + limit - 1) / limit;
    while ((particles + k - 1) / k > limit)
        ++k;
    return k;
}
