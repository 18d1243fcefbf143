#include "server/ServerRole.h"

#include "lib/core/Camera.h"
#include "lib/core/File.h"
#include "server/Argument.h"
#include "server/FilterInfo.h"
#include "server/ParticleTransferClientMessage.h"
#include "server/ParticleTransferServer.h"
#include "server/ParticleTransferServerMessage.h"
#include "server/ParticleTransferUtils.h"
#include "server/RangeEstimater.h"
#include "server/RequestChecks.h"
#include "server/ServerSignal.h"
#include "server/ServerWarning.h"
#include "server/synthesis/TransferFunctionSynthesizer.h"
#include "server/TransferFunctionSynthesizerCreator.h"

#include <sys/time.h>

#include <cassert>
#include <iostream>
#include <memory>

WorkerLink::~WorkerLink() = default;
ReplySender::~ReplySender() = default;

namespace {

class SocketSender : public ReplySender {
public:
    explicit SocketSender(vexo::ParticleTransferServer& server) : m_server(server) {}
    bool send(vexo::ParticleTransferServerMessage& reply) override
    {
        return m_server.sendMessage(reply) == 0;
    }

private:
    vexo::ParticleTransferServer& m_server;
};

double milliseconds(const timeval& from, const timeval& to)
{
    return (to.tv_sec - from.tv_sec) * 1000.0 + (to.tv_usec - from.tv_usec) * 0.001;
}

bool indexExists(const std::string& path)
{
    return orvi::File(path).isExisted();
}

// Loads the index of the data set the option record names and tells the
// creator; false (reported) when it cannot be read.
bool loadIndex(ServerObjects& objects, const std::string& path)
{
    if (objects.index.LoadPFI(path) != 0) {
        std::cerr << "Error: pfifile (" << path << ") can not be read" << std::endl;
        return false;
    }
    objects.creator.setFilterInfo(objects.index);
    return true;
}

// The range estimate of an opening, from a synthesizer made and dropped here.
VariableRange estimateRanges(ServerObjects& objects,
                             const vexo::ParticleTransferClientMessage& request)
{
    objects.creator.setProtocol(request);
    std::unique_ptr<TransferFunctionSynthesizer> synthesizer(objects.creator.create());
    return RangeEstimater::Estimation(0, objects.index, *synthesizer);
}

// The open reply's fields from the index; the later-opening reply carries the
// end step as its step count and leaves the histogram count alone.
void fillOpenReply(vexo::ParticleTransferServerMessage& reply, const FilterInfo& index,
                   const VariableRange& ranges, bool first)
{
    reply.setStatus(vexo::ParticleTransferUtils::StatusOpened);
    reply.timeStep = index.startStep;
    reply.numberOfParticles = 0;
    reply.numberOfSubvolumes = index.numberOfSubvolumes;
    reply.startStep = index.startStep;
    reply.endStep = index.endStep;
    reply.numberOfSteps = first ? index.numberOfSteps : index.endStep;
    for (int i = 0; i < 3; ++i) {
        reply.minObjectCoord[i] = index.minObjectCoord[i];
        reply.maxObjectCoord[i] = index.maxObjectCoord[i];
    }
    reply.minValue = index.minValue;
    reply.maxValue = index.maxValue;
    reply.numberOfNodes = index.numberOfNodes;
    reply.numberOfElements = index.numberOfElements;
    reply.elementType = index.elementType;
    reply.fileType = index.fileType;
    reply.numberOfComponents = index.numberOfComponents;
    reply.varRange = ranges;
    reply.histogramFlag = 0;
    if (first)
        reply.numberOfHistograms = 0;
    reply.positions = nullptr;
    reply.normals = nullptr;
    reply.colors = nullptr;
    reply.messageSize = static_cast<int32_t>(reply.byteSize());
}

void sendStatusReply(vexo::ParticleTransferServer& server,
                     vexo::ParticleTransferServerMessage& reply, const char* status)
{
    reply.setStatus(status);
    reply.numberOfParticles = 0;
    reply.histogramFlag = 0;
    reply.messageSize = static_cast<int32_t>(reply.byteSize());
    server.sendMessage(reply);
}

void printDataRequest(const vexo::ParticleTransferClientMessage& request)
{
    std::cout << "initParam = " << request.initParam << std::endl;
    if (request.initParam == 1) {
        std::cout << "sampling method = " << request.samplingMethod << std::endl;
        std::cout << "subpixel level = " << request.subpixelLevel << std::endl;
        std::cout << "repeat level = " << request.repeatLevel << std::endl;
        std::cout << "shuffle method = " << request.shuffleMethod << std::endl;
    }
    std::cout << "timeParam = " << request.timeParam << std::endl;
    if (request.timeParam == 0) {
        std::cout << "memorySize = " << request.memorySize << std::endl;
    } else if (request.timeParam == 1) {
        std::cout << "beginTime = " << request.beginTime << std::endl;
        std::cout << "endTime = " << request.endTime << std::endl;
        std::cout << "memorySize = " << request.memorySize << std::endl;
    } else if (request.timeParam == 2) {
        std::cout << "step = " << request.step << std::endl;
    }
    std::cout << "transParam = " << request.transParam << std::endl;
    if (request.transParam == 1)
        std::cout << "levelIndex = " << request.levelIndex << std::endl;
}

// Says that the viewer's opening of `path` failed and what stays open; the
// caller closes that viewer's connection.
void reportRefusedOpening(const std::string& path, bool opened, const std::string& open)
{
    std::cerr << "Error: cannot open " << path << "; the viewer's connection is closed, "
              << (opened ? open + " stays open" : std::string("no data set is open"))
              << ", and the server waits for the next viewer." << std::endl;
}

// The state of the serving role that outlives one viewer.
struct ServingState {
    /// Whether a data set is open: until then a viewer's first request is
    /// taken as an opening.
    bool opened = false;
    /// The open data set's prefix: every data request names it.
    std::string dataSetPrefix;
    /// A particle request needs the parameters of a full request; until the
    /// first one the record holds none.
    bool haveFullRequest = false;
};

// Opens the data set of `request`'s path (the first opening while none is
// open, else a re-opening) and sends the open reply. A data set whose index
// is missing or unreadable is reported and leaves the one open before (if
// any) as it was: false.
bool openDataSet(ServerObjects& objects, vexo::ParticleTransferServer& server,
                 vexo::ParticleTransferClientMessage& request,
                 vexo::ParticleTransferServerMessage& reply, ServingState& state)
{
    const FilterInfo& index = objects.index;
    const bool first = !state.opened;
    // A viewer may name the index with or without ".pfi", as -vin does.
    const std::string prefix = Argument::dataSetPrefixOf(request.dataSetPrefix);
    const std::string path = prefix + ".pfi";
    if (!indexExists(path)) {
        if (first)
            std::cerr << "Error: pfifile (" << path << ") doesn't exist" << std::endl;
        else
            std::cerr << "Error: pfifile doesn't exist" << std::endl;
        reportRefusedOpening(path, state.opened, state.dataSetPrefix);
        return false;
    }
    if (!loadIndex(objects, path)) {
        reportRefusedOpening(path, state.opened, state.dataSetPrefix);
        return false;
    }
    state.opened = true;
    state.dataSetPrefix = prefix;
    if (first)
        std::cout << " start step = " << index.startStep << " eend step = " << index.endStep;
    std::cout << " time step = " << index.numberOfSteps
              << " subvolume division = " << index.numberOfSubvolumes << std::endl;
    fillOpenReply(reply, index, estimateRanges(objects, request), first);
    server.sendMessage(reply);
    return true;
}

// How a viewer's session ended.
enum class Session { NextViewer, EndOfService };

// The end of service by the operator's signal: the viewer still connected
// gets the shutdown reply.
Session endBySignal(vexo::ParticleTransferServer& server,
                    vexo::ParticleTransferServerMessage& reply)
{
    std::cout << "*** SigServer" << -2 << std::endl;
    if (server.clientSocket >= 0)
        sendStatusReply(server, reply, vexo::ParticleTransferUtils::StatusEnd);
    return Session::EndOfService;
}

// A connection that ended without a disconnect request, or a request that
// could not be received whole (reported where it was refused), counts as a
// disconnect request.
Session viewerGone()
{
    std::cerr << "Warning: the viewer's connection ended or its request was refused; the "
                 "connection is closed as for a disconnect request, and the server waits for "
                 "the next viewer."
              << std::endl;
    return Session::NextViewer;
}

// One viewer's requests until it disconnects, goes, or the service ends.
Session serveViewer(ServerObjects& objects, WorkerLink& link,
                    vexo::ParticleTransferServer& server,
                    vexo::ParticleTransferClientMessage& request,
                    vexo::ParticleTransferServerMessage& reply, ServingState& state)
{
    FilterInfo& index = objects.index;
    SocketSender sender(server);

    if (!state.opened) {
        // The first request after the accept opens a data set, whatever its
        // kind; it is not broadcast (the workers take the data set from the
        // next data request).
        orvi::Camera openingCamera(true);
        vexo::ParticleTransferClientMessage opening;
        vexo::ParticleTransferServerMessage openReply;
        opening.camera = &openingCamera;
        if (server.recvMessage(opening) == -1) {
            if (SigServer)
                return endBySignal(server, reply);
            return viewerGone();
        }
        if (!openDataSet(objects, server, opening, openReply, state))
            return Session::NextViewer;
    }

    for (;;) {
        if (!server.good())
            return Session::EndOfService;
        if (SigServer)
            return endBySignal(server, reply);
        // A re-opening carries a path, transfer functions, volume equations
        // and a synthesis expression into the record; one that fails must
        // leave the record as the requests before it left it, since the
        // next request without parameters samples with what it holds.
        const vexo::ParticleTransferClientMessage kept = request;
        if (server.recvMessage(request) == -1) {
            request = kept;
            if (SigServer)
                return endBySignal(server, reply);
            return viewerGone();
        }

        if (request.step > index.endStep)
            request.step = index.endStep;
        else if (request.step <= index.startStep)
            request.step = index.startStep;

        if (SigServer) {
            request.initParam = -2;
            std::cout << "*** SigServer" << request.initParam << std::endl;
        } else if (request.initParam != -3) {
            request.dataSetPrefix = state.dataSetPrefix;
        }
        std::cout << "Recieve message initParam = " << request.initParam << std::endl;

        if (request.initParam == -1) {
            sendStatusReply(server, reply, vexo::ParticleTransferUtils::StatusDisconnect);
            return Session::NextViewer;
        }
        if (request.initParam == -2) {
            sendStatusReply(server, reply, vexo::ParticleTransferUtils::StatusEnd);
            return Session::EndOfService;
        }
        if (request.initParam == -3) {
            if (!openDataSet(objects, server, request, reply, state)) {
                request = kept;
                return Session::NextViewer;
            }
            continue;
        }

        // A data request.
        if (request.initParam == 1) {
            CorrectFullRequest(request);
            state.haveFullRequest = true;
        }
        if (state.haveFullRequest)
            CorrectShuffleMethod(request);
        const bool particles = request.timeParam == 2;
        if (!particles || state.haveFullRequest)
            link.broadcastRequest(request);
        printDataRequest(request);
        if (request.timeParam == 0 || request.timeParam == 1) {
            reply.setStatus(vexo::ParticleTransferUtils::StatusTimeOnly);
            reply.timeStep = request.step;
            reply.repeatLevel = request.repeatLevel;
            reply.levelIndex = request.levelIndex;
            reply.numberOfParticles = 0;
            reply.histogramFlag = 0;
            reply.messageSize = static_cast<int32_t>(reply.byteSize());
            server.sendMessage(reply);
            continue;
        }
        if (particles) {
            if (!state.haveFullRequest)
                SERVER_WARNING("A particle request before the first full request: no "
                               "sampling parameters, so no sub-volume is sampled.");
            // A viewer gone during the reply is found by the next receive;
            // the request runs to its end, the workers with it.
            RunParticleRequest(objects, link, request, reply, sender, state.haveFullRequest);
            continue;
        }
        // The workers ignore such a request; only this viewer is refused.
        std::cerr << "Error: time parameter " << request.timeParam
                  << " is none of 0, 1 and 2; the viewer's connection is closed, and the "
                     "server waits for the next viewer."
                  << std::endl;
        return Session::NextViewer;
    }
}

// The serving state: one viewer after the other until the end of service.
// Returns the exit status.
int serve(ServerObjects& objects, WorkerLink& link, vexo::ParticleTransferServer& server)
{
    orvi::Camera requestCamera(true);
    vexo::ParticleTransferClientMessage request;
    vexo::ParticleTransferServerMessage reply;
    request.camera = &requestCamera;
    ServingState state;

    for (;;) {
        server.acceptServer();
        if (SigServer) {
            endBySignal(server, reply);
            return 0;
        }
        if (server.clientSocket < 0)
            return 1;
        if (serveViewer(objects, link, server, request, reply, state) == Session::EndOfService)
            return 0;
        server.disconnect();
    }
}

} // namespace

int RunServer(ServerObjects& objects, WorkerLink& link)
{
    // The protocol's numbers are the host's; it is little-endian only.
    assert(vexo::ParticleTransferUtils::isLittleEndian());
    if (!vexo::ParticleTransferUtils::isLittleEndian()) {
        std::cerr << "vexo::ParticleTransferUtils::isLittleEndian()" << std::endl;
        link.broadcastEnd();
        return 1;
    }

    timeval start;
    timeval end;
    gettimeofday(&start, nullptr);
    gettimeofday(&end, nullptr);
    std::cout << "first reading time[ms]:" << milliseconds(start, end) << std::endl;

    // From here the operator's signal ends the service, at once when the
    // server waits for a viewer or a request.
    InstallSignalHandlers();
    vexo::ParticleTransferServer server(objects.argument.maxMessageSize);
    server.setWakeDescriptor(SignalWakeDescriptor());
    int status = 1;
    if (server.initServer(objects.argument.port) != -1)
        status = serve(objects, link, server);
    link.broadcastEnd();
    server.termServer();
    return status;
}
