#include "server/ParticleTransferServerMessage.h"

#include "lib/core/Message.h"
#include "server/synthesis/LittleEndian.h"
#include "server/ParticleTransferUtils.h"
#include "server/WireReader.h"

#include <cinttypes>
#include <cstring>
#include <memory>
#include <utility>

namespace vexo {

namespace {

char* putI32(char* out, int32_t value)
{
    le::putI32(out, value);
    return out + 4;
}

char* putF32(char* out, float value)
{
    le::putF32(out, value);
    return out + 4;
}

char* putBins(char* out, const uint64_t* bins, uint64_t count)
{
    le::putU64(out, count);
    out += 8;
    for (uint64_t i = 0; i < count; ++i, out += 8)
        le::putU64(out, bins[i]);
    return out;
}

// Reads u64 n and n u64 bins into a new array; null (reported by the
// reader) when the bins run past the bytes left.
std::unique_ptr<uint64_t[]> readBins(WireReader& reader, uint64_t& count, const char* what)
{
    count = reader.u64(what);
    if (!reader.ok())
        return nullptr;
    // Compared with what is left, so that no count wraps 8n.
    if (count > reader.left() / 8) {
        reader.fail(what);
        return nullptr;
    }
    std::unique_ptr<uint64_t[]> bins(new uint64_t[count]);
    for (uint64_t i = 0; i < count; ++i)
        bins[i] = reader.u64(what);
    return bins;
}

} // namespace

ParticleTransferServerMessage::ParticleTransferServerMessage()
    : header{},
      messageSize(0),
      timeStep(0),
      subpixelLevel(0),
      repeatLevel(0),
      levelIndex(0),
      numberOfParticles(0),
      numberOfSubvolumes(0),
      startStep(0),
      endStep(0),
      numberOfSteps(0),
      positions(nullptr),
      normals(nullptr),
      colors(nullptr),
      minObjectCoord{},
      maxObjectCoord{},
      minValue(0.0f),
      maxValue(0.0f),
      numberOfNodes(0),
      numberOfElements(0),
      elementType(0),
      fileType(0),
      numberOfComponents(0),
      histogramFlag(0),
      numberOfHistograms(0),
      colorBinCounts(nullptr),
      opacityBinCounts(nullptr)
{
}

ParticleTransferServerMessage::~ParticleTransferServerMessage() = default;

void ParticleTransferServerMessage::setStatus(const char* status)
{
    std::memcpy(header, status, sizeof(header));
}

uint64_t ParticleTransferServerMessage::histogramBytes() const
{
    uint64_t n = 4;
    for (int32_t i = 0; i < numberOfHistograms; ++i)
        n += 16 + 8 * (colorBinCounts[i] + opacityBinCounts[i]);
    return n;
}

uint64_t ParticleTransferServerMessage::particleCount() const
{
    return numberOfParticles > 0 ? static_cast<uint64_t>(numberOfParticles) : 0;
}

uint64_t ParticleTransferServerMessage::byteSize() const
{
    uint64_t n = FixedBytes + varRange.byteSize() + 4;
    if (histogramFlag == 1)
        n += histogramBytes();
    return n;
}

uint64_t ParticleTransferServerMessage::pack(char* buffer) const
{
    const uint64_t size = packFixed(buffer);
    if (histogramFlag == 1)
        return size;
    // Three contiguous blocks; the byte order of the floats is the host's,
    // which the server requires to be little-endian.
    const uint64_t n = particleCount();
    char* out = buffer + size;
    if (n > 0) {
        std::memcpy(out, positions, 12 * n);
        std::memcpy(out + 12 * n, normals, 12 * n);
        std::memcpy(out + 24 * n, colors, 3 * n);
    }
    return size + BytesPerParticle * n;
}

uint64_t ParticleTransferServerMessage::packFixed(char* buffer) const
{
    char* out = buffer;
    std::memcpy(out, header, sizeof(header));
    out += sizeof(header);
    const int32_t fields[10] = {messageSize,       timeStep,           subpixelLevel,
                                repeatLevel,       levelIndex,         numberOfParticles,
                                numberOfSubvolumes, startStep,         endStep,
                                numberOfSteps};
    for (int32_t field : fields)
        out = putI32(out, field);
    for (float c : minObjectCoord)
        out = putF32(out, c);
    for (float c : maxObjectCoord)
        out = putF32(out, c);
    out = putF32(out, minValue);
    out = putF32(out, maxValue);
    out = putI32(out, numberOfNodes);
    out = putI32(out, numberOfElements);
    out = putI32(out, elementType);
    out = putI32(out, fileType);
    out = putI32(out, numberOfComponents);
    out += varRange.pack(out);
    out = putI32(out, histogramFlag);

    if (histogramFlag == 1) {
        out = putI32(out, numberOfHistograms);
        for (int32_t i = 0; i < numberOfHistograms; ++i) {
            out = putBins(out, colorHistograms[i], colorBinCounts[i]);
            out = putBins(out, opacityHistograms[i], opacityBinCounts[i]);
        }
    }
    return static_cast<uint64_t>(out - buffer);
}

uint64_t ParticleTransferServerMessage::unpack_message(const char* buffer, uint64_t length)
{
    if (length < sizeof(header)) {
        ORVI_ERROR("Reply of %" PRIu64 " bytes is shorter than its status line.", length);
        return 0;
    }
    if (std::memcmp(buffer, ParticleTransferUtils::Protocol, 9) != 0) {
        std::memcpy(header, buffer, sizeof(header));
        ORVI_ERROR("Reply status line does not begin with \"%s\".",
                   ParticleTransferUtils::Protocol);
        return 0;
    }
    if (length < sizeof(header) + 4) {
        ORVI_ERROR("Reply of %" PRIu64 " bytes ends inside its size.", length);
        return 0;
    }
    const int32_t size = le::getI32(buffer + sizeof(header));
    if (size < static_cast<int64_t>(sizeof(header) + 4) || static_cast<uint64_t>(size) > length) {
        ORVI_ERROR("Reply declares %" PRId32 " bytes; %" PRIu64 " were received.", size, length);
        return 0;
    }

    // Read into a copy, so that a refused reply changes nothing; the arrays
    // are held here until the whole reply has been read.
    ParticleTransferServerMessage next(*this);
    WireReader reader(buffer, static_cast<uint64_t>(size), "Reply");
    std::memcpy(next.header, buffer, sizeof(header));
    reader.skip(sizeof(header), "status line");
    next.messageSize = reader.i32("size");
    next.timeStep = reader.i32("time step");
    next.subpixelLevel = reader.i32("subpixel level");
    next.repeatLevel = reader.i32("repeat level");
    next.levelIndex = reader.i32("level index");
    next.numberOfParticles = reader.i32("particle count");
    next.numberOfSubvolumes = reader.i32("sub-volume count");
    next.startStep = reader.i32("start step");
    next.endStep = reader.i32("end step");
    next.numberOfSteps = reader.i32("step count");
    for (float& c : next.minObjectCoord)
        c = reader.f32("object box");
    for (float& c : next.maxObjectCoord)
        c = reader.f32("object box");
    next.minValue = reader.f32("value range");
    next.maxValue = reader.f32("value range");
    next.numberOfNodes = reader.i32("node count");
    next.numberOfElements = reader.i32("element count");
    next.elementType = reader.i32("element type");
    next.fileType = reader.i32("file type");
    next.numberOfComponents = reader.i32("component count");
    if (!reader.ok())
        return 0;
    const uint64_t rangeBytes = next.varRange.unpack(reader.here(), reader.left());
    if (rangeBytes == 0) {
        reader.fail("variable ranges");
        return 0;
    }
    reader.skip(rangeBytes, "variable ranges");
    next.histogramFlag = reader.i32("histogram flag");
    if (!reader.ok())
        return 0;

    std::unique_ptr<uint64_t[]> colorCounts;
    std::unique_ptr<uint64_t[]> opacityCounts;
    std::vector<std::unique_ptr<uint64_t[]>> colorBins;
    std::vector<std::unique_ptr<uint64_t[]>> opacityBins;
    if (next.histogramFlag == 1) {
        next.numberOfHistograms = reader.i32("histogram count");
        if (!reader.ok())
            return 0;
        // Each pair takes at least its two 8-byte counts.
        if (next.numberOfHistograms < 0 ||
            static_cast<uint64_t>(next.numberOfHistograms) > reader.left() / 16) {
            ORVI_ERROR("Reply of %" PRId32 " bytes cannot hold %" PRId32 " histogram pairs.",
                       size, next.numberOfHistograms);
            return 0;
        }
        const size_t pairs = static_cast<size_t>(next.numberOfHistograms);
        colorCounts.reset(new uint64_t[pairs]);
        opacityCounts.reset(new uint64_t[pairs]);
        for (size_t i = 0; i < pairs && reader.ok(); ++i) {
            colorBins.push_back(readBins(reader, colorCounts[i], "colour histogram"));
            opacityBins.push_back(readBins(reader, opacityCounts[i], "opacity histogram"));
        }
        if (!reader.ok())
            return 0;
        next.colorBinCounts = colorCounts.release();
        next.opacityBinCounts = opacityCounts.release();
        next.colorHistograms.assign(pairs, nullptr);
        next.opacityHistograms.assign(pairs, nullptr);
        for (size_t i = 0; i < pairs; ++i) {
            next.colorHistograms[i] = colorBins[i].release();
            next.opacityHistograms[i] = opacityBins[i].release();
        }
    }
    *this = std::move(next);
    return reader.offset();
}

uint64_t ParticleTransferServerMessage::unpack_particles(const char* buffer, uint64_t length)
{
    if (messageSize < 0 || static_cast<uint64_t>(messageSize) > length) {
        ORVI_ERROR("Reply of %" PRIu64 " bytes is shorter than its declared %" PRId32 ".",
                   length, messageSize);
        return 0;
    }
    const uint64_t offset = static_cast<uint64_t>(messageSize);
    const uint64_t n = particleCount();
    if (n > (length - offset) / BytesPerParticle) {
        ORVI_ERROR("Reply of %" PRIu64 " bytes cannot hold the arrays of %" PRId32
                   " particles after its %" PRId32 " bytes.",
                   length, numberOfParticles, messageSize);
        return 0;
    }
    const char* in = buffer + offset;
    positions = new float[3 * n];
    normals = new float[3 * n];
    colors = new unsigned char[3 * n];
    if (n > 0) {
        std::memcpy(positions, in, 12 * n);
        std::memcpy(normals, in + 12 * n, 12 * n);
        std::memcpy(colors, in + 24 * n, 3 * n);
    }
    return offset + BytesPerParticle * n;
}

} // namespace vexo
