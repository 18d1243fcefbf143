#include "server/ParticleTransferClientMessage.h"

#include "lib/core/Camera.h"
#include "lib/core/Message.h"
#include "server/synthesis/LittleEndian.h"
#include "server/ParticleTransferUtils.h"
#include "server/Serializer.h"
#include "server/WireReader.h"

#include <cinttypes>
#include <cstring>
#include <utility>

namespace vexo {

namespace {

constexpr uint64_t ParameterBlockBytes = 55;
constexpr uint64_t CameraBytes = 144;
constexpr uint64_t TableHeaderBytes = 16;

constexpr int32_t OpenDataSet = -3;
constexpr int32_t FullRequest = 1;

bool carriesSynthesis(int32_t kind) { return kind == OpenDataSet || kind == FullRequest; }

uint64_t prefixStringSize(const std::string& text) { return text.size() + 9; }

char* putPrefixString(char* out, const std::string& text)
{
    le::putU64(out, text.size());
    std::memcpy(out + 8, text.data(), text.size());
    out[8 + text.size()] = '\0';
    return out + text.size() + 9;
}

uint64_t timeBlockSize(int32_t timeParam)
{
    switch (timeParam) {
    case 0:
    case 2:
        return 8;
    case 1:
        return 16;
    default:
        return 4;
    }
}

uint64_t transferFunctionSize(const NamedTransferFunction& f)
{
    uint64_t n = Serializer::byteSize(f.m_name) + Serializer::byteSize(f.m_color_variable) +
                 Serializer::byteSize(f.m_opacity_variable) + 20;
    if (f.m_type == NamedTransferFunction::kExpressions)
        n += 4 + Serializer::byteSize(f.m_red_expression) +
             Serializer::byteSize(f.m_green_expression) +
             Serializer::byteSize(f.m_blue_expression) +
             Serializer::byteSize(f.m_alpha_expression);
    else if (f.m_type == NamedTransferFunction::kTables)
        n += Serializer::byteSize(static_cast<const orvi::TransferFunction&>(f));
    return n;
}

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

char* putString(char* out, const std::string& text)
{
    return out + Serializer::write(out, text);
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
    uint64_t n = PrefixBytes;
    if (initParam == OpenDataSet)
        n += prefixStringSize(dataSetPrefix);
    if (initParam == FullRequest)
        n += ParameterBlockBytes + prefixStringSize(dataSetPrefix) + CameraBytes;
    if (carriesSynthesis(initParam)) {
        n += 8;
        for (const NamedTransferFunction& f : transferFunctions)
            n += transferFunctionSize(f);
        n += 8;
        for (const VolumeEquation& e : volumeEquations)
            n += Serializer::byteSize(e.name) + Serializer::byteSize(e.equation);
        n += Serializer::byteSize(synthesis);
    }
    if (initParam >= 0)
        n += timeBlockSize(timeParam) + (transParam == 1 ? 8 : 4);
    return n;
}

uint64_t ParticleTransferClientMessage::pack(char* buffer) const
{
    char* out = buffer;
    std::memcpy(out, header, sizeof(header));
    out = putI32(out + sizeof(header), messageSize);
    out = putI32(out, initParam);

    if (initParam == OpenDataSet)
        out = putPrefixString(out, dataSetPrefix);
    if (initParam == FullRequest) {
        *out++ = samplingMethod;
        out = putI32(out, subpixelLevel);
        out = putI32(out, repeatLevel);
        *out++ = nodeType;
        out = putI32(out, component);
        out = putI32(out, reserved);
        *out++ = shuffleMethod;
        out = putI32(out, cropType);
        for (float p : cropParams)
            out = putF32(out, p);
        out = putI32(out, particleLimit);
        out = putF32(out, particleDensity);
        out = putPrefixString(out, dataSetPrefix);
        if (camera) {
            out += Serializer::pack(out, *camera);
        } else {
            ORVI_ERROR("Full request packed without a camera; a default camera is sent.");
            out += Serializer::pack(out, orvi::Camera(true));
        }
    }
    if (carriesSynthesis(initParam)) {
        le::putU64(out, transferFunctions.size());
        out += 8;
        for (const NamedTransferFunction& f : transferFunctions) {
            out = putString(out, f.m_name);
            out = putString(out, f.m_color_variable);
            out = putF32(out, f.m_color_min);
            out = putF32(out, f.m_color_max);
            out = putString(out, f.m_opacity_variable);
            out = putF32(out, f.m_opacity_min);
            out = putF32(out, f.m_opacity_max);
            out = putI32(out, f.m_type);
            if (f.m_type == NamedTransferFunction::kExpressions) {
                out = putI32(out, f.m_resolution);
                out = putString(out, f.m_red_expression);
                out = putString(out, f.m_green_expression);
                out = putString(out, f.m_blue_expression);
                out = putString(out, f.m_alpha_expression);
            } else if (f.m_type == NamedTransferFunction::kTables) {
                out += Serializer::pack(out, static_cast<const orvi::TransferFunction&>(f));
            }
        }
        le::putU64(out, volumeEquations.size());
        out += 8;
        for (const VolumeEquation& e : volumeEquations) {
            out = putString(out, e.name);
            out = putString(out, e.equation);
        }
        out = putString(out, synthesis);
    }
    if (initParam >= 0) {
        out = putI32(out, timeParam);
        if (timeParam == 0) {
            out = putI32(out, memorySize);
        } else if (timeParam == 1) {
            out = putI32(out, beginTime);
            out = putI32(out, endTime);
            out = putI32(out, memorySize);
        } else if (timeParam == 2) {
            out = putI32(out, step);
        }
        out = putI32(out, transParam);
        if (transParam == 1)
            out = putI32(out, levelIndex);
    }
    return static_cast<uint64_t>(out - buffer);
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
    next.messageSize = size;
    next.initParam = le::getI32(buffer + 15);
    WireReader reader(buffer, static_cast<uint64_t>(size), "Request");
    reader.skip(PrefixBytes, "prefix");
    const char* cameraForm = nullptr;
    if (!next.unpackBody(reader, cameraForm))
        return 0;
    if (cameraForm)
        Serializer::unpack(cameraForm, CameraBytes, *camera);
    *this = std::move(next);
    return reader.offset();
}

bool ParticleTransferClientMessage::unpackBody(WireReader& reader, const char*& cameraForm)
{
    if (initParam == OpenDataSet)
        reader.prefixString(dataSetPrefix, "data-set path");
    if (initParam == FullRequest) {
        samplingMethod = reader.byte("sampling method");
        subpixelLevel = reader.i32("subpixel level");
        repeatLevel = reader.i32("repeat level");
        nodeType = reader.byte("node type");
        component = reader.i32("component");
        reserved = reader.i32("reserved field");
        shuffleMethod = reader.byte("shuffle method");
        cropType = reader.i32("crop type");
        for (float& p : cropParams)
            p = reader.f32("crop parameters");
        particleLimit = reader.i32("particle limit");
        particleDensity = reader.f32("particle density");
        reader.prefixString(dataSetPrefix, "data-set path");
        if (reader.ok() && !camera) {
            ORVI_ERROR("Full request received without a camera to read it into.");
            return false;
        }
        cameraForm = reader.here();
        reader.skip(CameraBytes, "camera");
    }
    if (!reader.ok())
        return false;

    if (carriesSynthesis(initParam)) {
        // The count only bounds the loop: entries are appended as they are
        // read, each taking bytes of the request. Copies of one default
        // function share its tables.
        const NamedTransferFunction blank;
        std::vector<NamedTransferFunction> functions;
        const uint64_t count = reader.u64("transfer-function count");
        if (reader.ok() && count > MaxTransferFunctions) {
            ORVI_ERROR("Request carries %" PRIu64 " transfer functions; at most %" PRIu64
                       " are accepted.",
                       count, MaxTransferFunctions);
            return false;
        }
        for (uint64_t i = 0; i < count && reader.ok(); ++i) {
            functions.push_back(blank);
            NamedTransferFunction& f = functions.back();
            reader.string(f.m_name, "transfer-function name");
            reader.string(f.m_color_variable, "colour variable");
            f.m_color_min = reader.f32("colour range");
            f.m_color_max = reader.f32("colour range");
            reader.string(f.m_opacity_variable, "opacity variable");
            f.m_opacity_min = reader.f32("opacity range");
            f.m_opacity_max = reader.f32("opacity range");
            f.m_type = reader.i32("transfer-function type");
            if (!reader.ok())
                break;
            if (f.m_type == NamedTransferFunction::kExpressions) {
                f.m_resolution = reader.i32("expression resolution");
                reader.string(f.m_red_expression, "red expression");
                reader.string(f.m_green_expression, "green expression");
                reader.string(f.m_blue_expression, "blue expression");
                reader.string(f.m_alpha_expression, "alpha expression");
            } else if (f.m_type == NamedTransferFunction::kTables) {
                const uint64_t left = reader.left();
                const uint64_t resolution = left >= TableHeaderBytes ? le::getU64(reader.here()) : 0;
                if (left < TableHeaderBytes || resolution > (left - TableHeaderBytes) / 7) {
                    reader.fail("transfer-function table");
                } else {
                    reader.skip(Serializer::unpack(reader.here(), left,
                                                   static_cast<orvi::TransferFunction&>(f)),
                                "transfer-function table");
                }
            }
        }

        std::vector<VolumeEquation> equations;
        const uint64_t equationCount = reader.u64("volume-equation count");
        if (reader.ok() && equationCount > MaxVolumeEquations) {
            ORVI_ERROR("Request carries %" PRIu64 " volume equations; at most %" PRIu64
                       " are accepted.",
                       equationCount, MaxVolumeEquations);
            return false;
        }
        for (uint64_t i = 0; i < equationCount && reader.ok(); ++i) {
            equations.emplace_back();
            reader.string(equations.back().name, "volume-equation name");
            reader.string(equations.back().equation, "volume equation");
        }
        reader.string(synthesis, "synthesis expression");
        if (!reader.ok())
            return false;
        transferFunctions.swap(functions);
        volumeEquations.swap(equations);
    }

    if (initParam >= 0) {
        timeParam = reader.i32("time parameter");
        if (timeParam == 0) {
            memorySize = reader.i32("memory size");
        } else if (timeParam == 1) {
            beginTime = reader.i32("begin time");
            endTime = reader.i32("end time");
            memorySize = reader.i32("memory size");
        } else if (timeParam == 2) {
            step = reader.i32("step");
        }
        transParam = reader.i32("transfer parameter");
        if (transParam == 1)
            levelIndex = reader.i32("level index");
    }
    return reader.ok();
}

} // namespace vexo
