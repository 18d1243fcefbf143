/*
 * Converts strings, cameras, transfer functions and variable ranges to and from little-endian byte
 * layouts. For each type byteSize tells the caller how large a buffer must be, the writing call
 * takes no buffer size and relies on that, and the reading call returns the bytes consumed so that
 * the caller can step to the next value. Strings and variable ranges are passed on to their own
 * code; cameras and transfer functions are laid out here, so each pack and its unpack must change
 * together.
 */
#include "server/Serializer.h"

#include "lib/core/Camera.h"
#include "lib/core/Message.h"
#include "lib/object/TransferFunction.h"
#include "server/synthesis/LittleEndian.h"
#include "server/synthesis/StringForm.h"
#include "server/synthesis/VariableRange.h"

#include <cinttypes>
#include <cstring>

namespace vexo {

namespace {

// 8 vectors of 12 bytes, a 4-byte projection type, 7 floats and two 8-byte window sides: 96 + 4 +
// 28 + 16 = 144.
constexpr uint64_t CameraBytes = 144;
// The 8-byte resolution and the two 4-byte range ends.
constexpr uint64_t TableHeaderBytes = 16;

// Returns the position after the 12 bytes written, so that calls can be chained.
char* putVector(char* out, const orvi::Vector3<float>& v)
{
    le::putF32(out, v.x());
    le::putF32(out + 4, v.y());
    le::putF32(out + 8, v.z());
    return out + 12;
}

orvi::Vector3<float> getVector(const char* in)
{
    return orvi::Vector3<float>(le::getF32(in), le::getF32(in + 4), le::getF32(in + 8));
}

} // namespace

uint64_t Serializer::byteSize(const std::string& value) { return stringform::byteSize(value); }

uint64_t Serializer::write(char* buffer, const std::string& value)
{
    return stringform::write(buffer, value);
}

uint64_t Serializer::read(const char* buffer, uint64_t size, std::string& value)
{
    return stringform::read(buffer, size, value);
}

uint64_t Serializer::byteSize(const orvi::Camera&) { return CameraBytes; }

uint64_t Serializer::pack(char* buffer, const orvi::Camera& camera)
{
    char* out = buffer;
    const orvi::Matrix33<float>& rotation = camera.rotation();
    for (int row = 0; row < 3; ++row)
        out = putVector(out, rotation[row]);
    out = putVector(out, camera.translation());
    out = putVector(out, camera.scaling());
    le::putI32(out, static_cast<int32_t>(camera.projectionType()));
    // Steps over the 4-byte projection type, which sits at offset 60.
    out = putVector(out + 4, camera.position());
    out = putVector(out, camera.upVector());
    out = putVector(out, camera.lookAt());
    // This order is part of the format: unpack reads the same seven values from offsets 100 to
    // 124.
    const float planes[7] = {camera.fieldOfView(), camera.back(), camera.front(), camera.right(),
                             camera.left(),        camera.bottom(), camera.top()};
    for (float plane : planes) {
        le::putF32(out, plane);
        out += 4;
    }
    le::putU64(out, camera.windowWidth());
    le::putU64(out + 8, camera.windowHeight());
    return CameraBytes;
}

uint64_t Serializer::unpack(const char* buffer, uint64_t size, orvi::Camera& camera)
{
    // Checked once up front: every offset below lies inside the 144 bytes, and the camera has not
    // been touched yet.
    if (size < CameraBytes) {
        ORVI_ERROR("Serialized camera truncated: %" PRIu64 " bytes left for its %" PRIu64 ".",
                   size, CameraBytes);
        return 0;
    }
    const orvi::Matrix33<float> rotation(getVector(buffer), getVector(buffer + 12),
                                         getVector(buffer + 24));
    camera.set(getVector(buffer + 36), getVector(buffer + 48), rotation);
    camera.setProjectionType(static_cast<orvi::Camera::ProjectionType>(le::getI32(buffer + 60)));
    camera.setPosition(getVector(buffer + 64));
    camera.setUpVector(getVector(buffer + 76));
    camera.setLookAt(getVector(buffer + 88));
    camera.setFieldOfView(le::getF32(buffer + 100));
    camera.setBack(le::getF32(buffer + 104));
    camera.setFront(le::getF32(buffer + 108));
    camera.setRight(le::getF32(buffer + 112));
    camera.setLeft(le::getF32(buffer + 116));
    camera.setBottom(le::getF32(buffer + 120));
    camera.setTop(le::getF32(buffer + 124));
    camera.setWindowSize(static_cast<size_t>(le::getU64(buffer + 128)),
                         static_cast<size_t>(le::getU64(buffer + 136)));
    return CameraBytes;
}

uint64_t Serializer::byteSize(const orvi::TransferFunction& function)
{
    // Each entry takes 3 colour bytes and one 4-byte opacity, so a resolution of 256 needs 16 +
    // 1792 = 1808 bytes.
    return TableHeaderBytes + 7 * uint64_t(function.resolution());
}

uint64_t Serializer::pack(char* buffer, const orvi::TransferFunction& function)
{
    const uint64_t resolution = function.resolution();
    le::putU64(buffer, resolution);
    // The maximum goes before the minimum; unpack relies on that order.
    le::putF32(buffer + 8, function.maxValue());
    le::putF32(buffer + 12, function.minValue());

    // A map whose table is shorter than the resolution (none built yet, or a
    // resolution set after building) has its missing entries written as 0.
    char* colors = buffer + TableHeaderBytes;
    const orvi::ValueArray<unsigned char>& colorTable = function.colorMap().table();
    const uint64_t colorBytes = 3 * resolution;
    // Also drops table bytes beyond the resolution. For a resolution of 4 and a table of 6 bytes,
    // 6 are copied and 6 are zeroed.
    const uint64_t colorsHeld = colorTable.size() < colorBytes ? colorTable.size() : colorBytes;
    if (colorsHeld > 0)
        std::memcpy(colors, colorTable.pointer(), colorsHeld);
    std::memset(colors + colorsHeld, 0, colorBytes - colorsHeld);

    char* opacities = colors + colorBytes;
    const orvi::ValueArray<float>& opacityTable = function.opacityMap().table();
    for (uint64_t i = 0; i < resolution; ++i)
        le::putF32(opacities + 4 * i, i < opacityTable.size() ? opacityTable[i] : 0.0f);
    return TableHeaderBytes + 7 * resolution;
}

uint64_t Serializer::unpack(const char* buffer, uint64_t size, orvi::TransferFunction& function)
{
    if (size < TableHeaderBytes) {
        ORVI_ERROR("Serialized transfer function truncated: %" PRIu64
                   " bytes left for its 16-byte header.",
                   size);
        return 0;
    }
    // The size check above keeps size - 16 from wrapping. With 30 bytes left, 14 / 7 allows a
    // resolution of up to 2.
    const uint64_t resolution = le::getU64(buffer);
    // Divided rather than multiplied, so that no resolution wraps 7R. A
    // resolution of 0 is a valid, empty table: its lookups give opacity 0
    // and black.
    if (resolution > (size - TableHeaderBytes) / 7) {
        ORVI_ERROR("Serialized transfer function of resolution %" PRIu64
                   " does not fit the %" PRIu64 " bytes left.",
                   resolution, size - TableHeaderBytes);
        return 0;
    }
    const float max = le::getF32(buffer + 8);
    const float min = le::getF32(buffer + 12);
    const size_t entries = static_cast<size_t>(resolution);

    const char* colors = buffer + TableHeaderBytes;
    orvi::ColorMap colorMap(orvi::ValueArray<unsigned char>(
        reinterpret_cast<const unsigned char*>(colors), 3 * entries));
    orvi::ValueArray<float> opacityTable(entries);
    const char* opacities = colors + 3 * entries;
    // The opacities start at 16 + 3R, which need not be a multiple of 4 (31 for R = 5), so they
    // are read through getF32 and not through a float pointer.
    for (size_t i = 0; i < entries; ++i)
        opacityTable[i] = le::getF32(opacities + 4 * i);
    orvi::OpacityMap opacityMap(opacityTable);

    // First change to the function: every failing check has returned by now, so a rejected form
    // leaves it as it was.
    function.create(entries);
    colorMap.setResolution(entries);
    colorMap.setRange(min, max);
    opacityMap.setResolution(entries);
    opacityMap.setRange(min, max);
    function.setColorMap(colorMap);
    function.setOpacityMap(opacityMap);
    return TableHeaderBytes + 7 * resolution;
}

uint64_t Serializer::byteSize(const VariableRange& range) { return range.byteSize(); }

uint64_t Serializer::pack(char* buffer, const VariableRange& range)
{
    return range.pack(buffer);
}

uint64_t Serializer::unpack(const char* buffer, uint64_t size, VariableRange& range)
{
    return range.unpack(buffer, size);
}

} // namespace vexo
