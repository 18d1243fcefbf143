#include "server/ParticleTransferClientMessage.h"

#include "lib/core/Camera.h"
#include "lib/core/Message.h"
#include "server/synthesis/LittleEndian.h"
#include "server/ParticleTransferUtils.h"
#include "server/Serializer.h"
#include "server/WireReader.h"
#include "server/WireWriter.h"

#include <cinttypes>
#include <cstring>
#include <utility>

namespace vexo {

namespace {

constexpr uint64_t CameraBytes = 144;

constexpr int32_t OpenDataSet = -3;
constexpr int32_t FullRequest = 1;

bool carriesSynthesis(int32_t kind) { return kind == OpenDataSet || kind == FullRequest; }

// A table transfer function's table part, as the wire reads or writes it.
const orvi::TransferFunction& tablePart(const NamedTransferFunction& f) { return f; }
orvi::TransferFunction& tablePart(NamedTransferFunction& f) { return f; }

// The fields of one transfer function, in their order: the table part or
// the expressions by its type.
template <class Wire, class Function>
void functionFields(Wire& w, Function& f)
{
    w.string(f.m_name, "transfer-function name");
    w.string(f.m_color_variable, "colour variable");
    w.f32(f.m_color_min, "colour range");
    w.f32(f.m_color_max, "colour range");
    w.string(f.m_opacity_variable, "opacity variable");
    w.f32(f.m_opacity_min, "opacity range");
    w.f32(f.m_opacity_max, "opacity range");
    w.i32(f.m_type, "transfer-function type");
    if (!w.ok())
        return;
    if (f.m_type == NamedTransferFunction::kExpressions) {
        w.i32(f.m_resolution, "expression resolution");
        w.string(f.m_red_expression, "red expression");
        w.string(f.m_green_expression, "green expression");
        w.string(f.m_blue_expression, "blue expression");
        w.string(f.m_alpha_expression, "alpha expression");
    } else if (f.m_type == NamedTransferFunction::kTables) {
        w.form(tablePart(f), "transfer-function table");
    }
}

// A full request's camera. Written: the attached one or, reported, a
// default camera; counted: 144 bytes either way.
bool cameraField(WireWriter& w, const ParticleTransferClientMessage& m, const char*&)
{
    static const orvi::Camera fallback(true);
    if (!m.camera && w.writes())
        ORVI_ERROR("Full request packed without a camera; a default camera is sent.");
    w.form(m.camera ? *m.camera : fallback, "camera");
    return true;
}

// Read: only its place, `form`, which the caller reads into the attached
// camera once the whole request is accepted; false, reported, without one.
bool cameraField(WireReader& r, ParticleTransferClientMessage& m, const char*& form)
{
    if (r.ok() && !m.camera) {
        ORVI_ERROR("Full request received without a camera to read it into.");
        return false;
    }
    form = r.here();
    return r.skip(CameraBytes, "camera");
}

// Every field of a request, in its order on the wire and by its kind: pack
// writes them, byteSize counts them and unpack reads them, so the three
// keep one layout. Reading, only the fields of the request's kind change;
// false at the first refused field.
template <class Wire, class Message>
bool requestFields(Wire& w, Message& m, const char*& cameraForm)
{
    w.bytes(m.header, sizeof(m.header), "header");
    w.i32(m.messageSize, "size");
    w.i32(m.initParam, "kind");
    if (m.initParam == OpenDataSet)
        w.prefixString(m.dataSetPrefix, "data-set path");
    if (m.initParam == FullRequest) {
        w.byte(m.samplingMethod, "sampling method");
        w.i32(m.subpixelLevel, "subpixel level");
        w.i32(m.repeatLevel, "repeat level");
        w.byte(m.nodeType, "node type");
        w.i32(m.component, "component");
        w.i32(m.reserved, "reserved field");
        w.byte(m.shuffleMethod, "shuffle method");
        w.i32(m.cropType, "crop type");
        for (auto& p : m.cropParams)
            w.f32(p, "crop parameters");
        w.i32(m.particleLimit, "particle limit");
        w.f32(m.particleDensity, "particle density");
        w.prefixString(m.dataSetPrefix, "data-set path");
        if (!cameraField(w, m, cameraForm))
            return false;
    }
    if (!w.ok())
        return false;

    if (carriesSynthesis(m.initParam)) {
        w.list(m.transferFunctions, ParticleTransferClientMessage::MaxTransferFunctions,
               "transfer functions", "transfer-function count",
               [](auto& wire, auto& f) { functionFields(wire, f); });
        w.list(m.volumeEquations, ParticleTransferClientMessage::MaxVolumeEquations,
               "volume equations", "volume-equation count", [](auto& wire, auto& e) {
                   wire.string(e.name, "volume-equation name");
                   wire.string(e.equation, "volume equation");
               });
        w.string(m.synthesis, "synthesis expression");
        if (!w.ok())
            return false;
    }

    if (m.initParam >= 0) {
        w.i32(m.timeParam, "time parameter");
        if (m.timeParam == 0) {
            w.i32(m.memorySize, "memory size");
        } else if (m.timeParam == 1) {
            w.i32(m.beginTime, "begin time");
            w.i32(m.endTime, "end time");
            w.i32(m.memorySize, "memory size");
        } else if (m.timeParam == 2) {
            w.i32(m.step, "step");
        }
        w.i32(m.transParam, "transfer parameter");
        if (m.transParam == 1)
            w.i32(m.levelIndex, "level index");
    }
    return w.ok();
}

} // namespace

ParticleTransferClientMessage::ParticleTransferClientMessage()
    : header{},
      messageSize(0),
      initParam(0),
      samplingMethod(0),
      subpixelLevel(0),
      repeatLevel(0),
      shuffleMethod(0),
      nodeType(0),
      reserved(0),
      component(0),
      camera(nullptr),
      timeParam(0),
      beginTime(0),
      endTime(0),
      memorySize(0),
      step(0),
      transParam(0),
      levelIndex(0),
      cropType(0),
      cropParams{},
      particleLimit(0),
      particleDensity(0.0f)
{
}

uint64_t ParticleTransferClientMessage::byteSize() const
{
    WireWriter counter;
    const char* unused = nullptr;
    requestFields(counter, *this, unused);
    return counter.offset();
}

uint64_t ParticleTransferClientMessage::pack(char* buffer) const
{
    WireWriter writer(buffer);
    const char* unused = nullptr;
    requestFields(writer, *this, unused);
    return writer.offset();
}

bool ParticleTransferClientMessage::checkSize(int32_t size, uint64_t maxSize)
{
    if (size < static_cast<int64_t>(PrefixBytes)) {
        ORVI_ERROR("Request size %" PRId32 " is below the %" PRIu64 "-byte request prefix.", size,
                   PrefixBytes);
        return false;
    }
    if (static_cast<uint64_t>(size) > maxSize) {
        ORVI_ERROR("Request size %" PRId32 " is above the limit of %" PRIu64 " bytes.", size,
                   maxSize);
        return false;
    }
    return true;
}

uint64_t ParticleTransferClientMessage::unpack(const char* buffer, uint64_t length)
{
    if (length < PrefixBytes) {
        ORVI_ERROR("Request of %" PRIu64 " bytes is shorter than its %" PRIu64 "-byte prefix.",
                   length, PrefixBytes);
        return 0;
    }
    std::memcpy(header, buffer, sizeof(header));
    if (std::memcmp(header, ParticleTransferUtils::Protocol, 9) != 0) {
        ORVI_ERROR("Request header does not begin with \"%s\".", ParticleTransferUtils::Protocol);
        return 0;
    }
    const int32_t size = le::getI32(buffer + 11);
    if (size < static_cast<int64_t>(PrefixBytes) || static_cast<uint64_t>(size) > length) {
        ORVI_ERROR("Request declares %" PRId32 " bytes; %" PRIu64 " were received.", size,
                   length);
        return 0;
    }

    // Read into a copy, so that a refused request leaves every field as the
    // last accepted one left it; the camera is written only on success.
    ParticleTransferClientMessage next(*this);
    WireReader reader(buffer, static_cast<uint64_t>(size), "Request");
    const char* cameraForm = nullptr;
    if (!requestFields(reader, next, cameraForm))
        return 0;
    if (cameraForm)
        Serializer::unpack(cameraForm, CameraBytes, *camera);
    *this = std::move(next);
    return reader.offset();
}

} // namespace vexo
