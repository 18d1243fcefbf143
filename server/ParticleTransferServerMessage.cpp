#include "server/ParticleTransferServerMessage.h"

#include "lib/core/Message.h"
#include "server/synthesis/LittleEndian.h"
#include "server/ParticleTransferUtils.h"
#include "server/WireReader.h"
#include "server/WireWriter.h"

#include <cinttypes>
#include <cstring>
#include <memory>
#include <utility>

namespace vexo {

namespace {

using Reply = ParticleTransferServerMessage;

// An int32 field of the reply and its name in reports.
struct Whole {
    int32_t Reply::*field;
    const char* what;
};
// The fields after the status line, before the object box.
const Whole StepFields[] = {
    {&Reply::messageSize, "size"},
    {&Reply::timeStep, "time step"},
    {&Reply::subpixelLevel, "subpixel level"},
    {&Reply::repeatLevel, "repeat level"},
    {&Reply::levelIndex, "level index"},
    {&Reply::numberOfParticles, "particle count"},
    {&Reply::numberOfSubvolumes, "sub-volume count"},
    {&Reply::startStep, "start step"},
    {&Reply::endStep, "end step"},
    {&Reply::numberOfSteps, "step count"},
};
// The data set's figures after the value range.
const Whole DataSetFields[] = {
    {&Reply::numberOfNodes, "node count"},
    {&Reply::numberOfElements, "element count"},
    {&Reply::elementType, "element type"},
    {&Reply::fileType, "file type"},
    {&Reply::numberOfComponents, "component count"},
};

// The fields of a reply up to its histograms, in their order on the wire:
// pack writes them, byteSize counts them and unpack_message reads them.
template <class Wire, class Message>
bool replyFields(Wire& w, Message& m)
{
    w.bytes(m.header, sizeof(m.header), "status line");
    for (const Whole& f : StepFields)
        w.i32(m.*f.field, f.what);
    for (auto& c : m.minObjectCoord)
        w.f32(c, "object box");
    for (auto& c : m.maxObjectCoord)
        w.f32(c, "object box");
    w.f32(m.minValue, "value range");
    w.f32(m.maxValue, "value range");
    for (const Whole& f : DataSetFields)
        w.i32(m.*f.field, f.what);
    w.form(m.varRange, "variable ranges");
    w.i32(m.histogramFlag, "histogram flag");
    return w.ok();
}

// The histograms of a reply whose flag is 1, written or counted: the pair
// count, then for each pair the colour and the opacity bins, each as u64 n
// and n u64. unpack_message reads them into arrays of its own.
void histogramFields(WireWriter& w, const ParticleTransferServerMessage& m)
{
    // Counting reads the bin counts only: a reply is sized before its bin
    // arrays are set.
    const bool arrays = w.writes();
    w.i32(m.numberOfHistograms, "histogram count");
    for (int32_t i = 0; i < m.numberOfHistograms; ++i) {
        w.u64(m.colorBinCounts[i], "colour histogram");
        w.u64s(arrays ? m.colorHistograms[i] : nullptr, m.colorBinCounts[i], "colour histogram");
        w.u64(m.opacityBinCounts[i], "opacity histogram");
        w.u64s(arrays ? m.opacityHistograms[i] : nullptr, m.opacityBinCounts[i],
               "opacity histogram");
    }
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

uint64_t ParticleTransferServerMessage::particleCount() const
{
    return numberOfParticles > 0 ? static_cast<uint64_t>(numberOfParticles) : 0;
}

uint64_t ParticleTransferServerMessage::byteSize() const
{
    WireWriter counter;
    replyFields(counter, *this);
    if (histogramFlag == 1)
        histogramFields(counter, *this);
    return counter.offset();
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
    WireWriter writer(buffer);
    replyFields(writer, *this);
    if (histogramFlag == 1)
        histogramFields(writer, *this);
    return writer.offset();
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
    if (!replyFields(reader, next))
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
