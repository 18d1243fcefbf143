// Process 0's server role: the listening socket, one viewer at a time, the
// opening of data sets and the request loop, with the particle request. What
// differs between the single-process and the MPI build (the workers' side of
// each request) goes through a WorkerLink.
#pragma once

#include <cstddef>
#include <cstdint>

class Argument;
class FilterInfo;
class JobDispatcher;
class RequestSettings;
class TransferFunctionSynthesizerCreator;
class VariableRange;

namespace orvi {
class Camera;
class PointObject;
} // namespace orvi

namespace vexo {
class ParticleTransferClientMessage;
class ParticleTransferServerMessage;
} // namespace vexo

/// The objects main builds at start-up and keeps for the whole run. The
/// option record is only read: each request has its settings of its own.
struct ServerObjects {
    const Argument& argument;
    FilterInfo& index;
    TransferFunctionSynthesizerCreator& creator;
    /// The start-up camera: its window size serves the subpixel level.
    orvi::Camera& camera;
    JobDispatcher& dispatcher;
};

/// The workers' side of the requests, as process 0 sees it.
class WorkerLink {
public:
    virtual ~WorkerLink();
    /// Hands a data request to the workers before process 0 handles it; may
    /// rewrite fields of `request` so that both sides hold the same values.
    virtual void broadcastRequest(vexo::ParticleTransferClientMessage& request) = 0;
    /// Tells the workers that the service ends; called once on every way out.
    virtual void broadcastEnd() = 0;
    /// After the request's settings were built, before the job list is
    /// built; may make the request's synthesizer in `settings`.
    virtual void beginParticles(ServerObjects& objects,
                                vexo::ParticleTransferClientMessage& request,
                                RequestSettings& settings) = 0;
    /// The subpixel level of the request (collective in the MPI build).
    virtual size_t subpixelLevel(ServerObjects& objects, const RequestSettings& settings) = 0;
    /// Fills `job` with the particles of the next finished job, makes
    /// `ranges` the variable ranges known so far and adds the job's
    /// histograms to the two 1280-value sums. False when every job is done.
    virtual bool nextJob(ServerObjects& objects, vexo::ParticleTransferClientMessage& request,
                         const RequestSettings& settings, orvi::PointObject& job,
                         VariableRange& ranges, uint64_t* color, uint64_t* opacity) = 0;
    /// After the last job: completes the histogram sums and releases what
    /// beginParticles made, but for the synthesizer, which goes with the
    /// request's settings.
    virtual void endParticles(ServerObjects& objects, uint64_t* color, uint64_t* opacity) = 0;
};

/// The whole server role, from the listening socket to the end of service:
/// one viewer after the other. A viewer whose opening names a missing or
/// unreadable index, that sends a request the server cannot read or a time
/// parameter it does not know, or whose connection ends without a
/// disconnect request loses its connection; the data set open before stays
/// open, a failed opening leaves the request record (transfer functions,
/// equations, synthesis) as it was, and the next viewer is served. SIGINT, SIGTERM or SIGABRT end the
/// service as a shutdown request does, at once while the server waits.
/// Returns the exit status: 0, or 1 when the listening socket could not be
/// set up or no viewer could be accepted; the workers have been told to end
/// in every case.
int RunServer(ServerObjects& objects, WorkerLink& link);

/// The reply of one particle request: the first reply with the sub-volume
/// count, one particle reply per job and the final reply with the histograms.
/// `withJobs` false (a particle request before the run's first full request)
/// sends the first reply with 0 sub-volumes and at once the final reply.
/// Returns false when a send failed; the request still ran to its end.
bool RunParticleRequest(ServerObjects& objects, WorkerLink& link,
                        vexo::ParticleTransferClientMessage& request,
                        vexo::ParticleTransferServerMessage& reply, class ReplySender& sender,
                        bool withJobs);

/// Where replies go: the viewer's connection, or a test's buffer.
class ReplySender {
public:
    virtual ~ReplySender();
    /// Sends the whole reply; false when the connection failed.
    virtual bool send(vexo::ParticleTransferServerMessage& reply) = 0;
};
