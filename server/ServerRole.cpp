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

// The serving state: the first opening, then the loop until the end of
// service. Returns the exit status.
int serve(ServerObjects& objects, WorkerLink& link, vexo::ParticleTransferServer& server)
{
    Argument& argument = objects.argument;
    FilterInfo& index = objects.index;

    server.acceptServer();

    // The first request after the first accept always opens a data set.
    {
        orvi::Camera openingCamera(true);
        vexo::ParticleTransferClientMessage opening;
        vexo::ParticleTransferServerMessage openReply;
        opening.camera = &openingCamera;
        server.recvMessage(opening);
        // A viewer may name the index with or without ".pfi", as -vin does.
        argument.dataSetPrefix = Argument::dataSetPrefixOf(opening.dataSetPrefix);
        const std::string path = argument.dataSetPrefix + ".pfi";
        if (!indexExists(path)) {
            std::cerr << "Error: pfifile (" << path << ") doesn't exist" << std::endl;
            return 1;
        }
        if (!loadIndex(objects, path))
            return 1;
        std::cout << " start step = " << index.startStep << " eend step = " << index.endStep
                  << " time step = " << index.numberOfSteps
                  << " subvolume division = " << index.numberOfSubvolumes << std::endl;
        fillOpenReply(openReply, index, estimateRanges(objects, opening), true);
        server.sendMessage(openReply);
    }

    orvi::Camera requestCamera(true);
    vexo::ParticleTransferClientMessage request;
    vexo::ParticleTransferServerMessage reply;
    request.camera = &requestCamera;
    SocketSender sender(server);
    // A particle request needs the parameters of a full request; until the
    // first one the record holds none.
    bool haveFullRequest = false;

    for (;;) {
        if (!server.good())
            return 0;
        if (server.recvMessage(request) == -1)
            return 0;
        InstallSignalHandlers();

        if (request.step > index.endStep)
            request.step = index.endStep;
        else if (request.step <= index.startStep)
            request.step = index.startStep;

        if (SigServer) {
            request.initParam = -2;
            std::cout << "*** SigServer" << request.initParam << std::endl;
        } else if (request.initParam != -3) {
            request.dataSetPrefix = argument.dataSetPrefix;
        }
        std::cout << "Recieve message initParam = " << request.initParam << std::endl;

        if (request.initParam == -1) {
            sendStatusReply(server, reply, vexo::ParticleTransferUtils::StatusDisconnect);
            server.disconnect();
            server.acceptServer();
            continue;
        }
        if (request.initParam == -2) {
            sendStatusReply(server, reply, vexo::ParticleTransferUtils::StatusEnd);
            return 0;
        }
        if (request.initParam == -3) {
            argument.dataSetPrefix = Argument::dataSetPrefixOf(request.dataSetPrefix);
            const std::string path = argument.dataSetPrefix + ".pfi";
            if (!indexExists(path)) {
                std::cerr << "Error: pfifile doesn't exist" << std::endl;
                return 1;
            }
            if (!loadIndex(objects, path))
                return 1;
            std::cout << " time step = " << index.numberOfSteps
                      << " subvolume division = " << index.numberOfSubvolumes << std::endl;
            fillOpenReply(reply, index, estimateRanges(objects, request), false);
            server.sendMessage(reply);
            continue;
        }

        // A data request.
        if (request.initParam == 1) {
            CorrectFullRequest(request);
            haveFullRequest = true;
        }
        if (haveFullRequest)
            CorrectShuffleMethod(request);
        const bool particles = request.timeParam == 2;
        if (!particles || haveFullRequest)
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
            if (!haveFullRequest)
                SERVER_WARNING("A particle request before the first full request: no "
                               "sampling parameters, so no sub-volume is sampled.");
            RunParticleRequest(objects, link, request, reply, sender, haveFullRequest);
            continue;
        }
        return 0;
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

    vexo::ParticleTransferServer server(objects.argument.maxMessageSize);
    int status = 1;
    if (server.initServer(objects.argument.port) != -1)
        status = serve(objects, link, server);
    link.broadcastEnd();
    server.termServer();
    return status;
}
