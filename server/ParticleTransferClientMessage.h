// The viewer's request of the particle transfer protocol: a 19-byte prefix
// (header, size, kind) and, by kind, the sampling parameters, the data-set
// path, the camera, the transfer functions with their volume equations and
// synthesis expression, and the time and transfer blocks; little-endian.
#pragma once

#include "server/synthesis/NamedTransferFunction.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orvi {
class Camera;
}

namespace vexo {

class ParticleTransferClientMessage {
public:
    /// A named volume equation over the data components.
    struct VolumeEquation {
        std::string name;
        std::string equation;
    };

    /// Header, size and kind: the smallest request.
    static constexpr uint64_t PrefixBytes = 19;
    /// What the transport reads before it knows the size: header and size.
    static constexpr uint64_t SizePrefixBytes = 15;
    /// The most transfer functions and volume equations a request may carry;
    /// a larger count is refused before any entry is built, so that a
    /// request of many minimal entries cannot cost far more memory than its
    /// bytes.
    static constexpr uint64_t MaxTransferFunctions = 1024;
    static constexpr uint64_t MaxVolumeEquations = 1024;

    /// "QOMX /1.0" in bytes 0-8; bytes 9 and 10 are not examined.
    char header[11];
    /// Length of the whole packed request; the sender sets it to byteSize().
    int32_t messageSize;
    /// -3 open a data set, -2 end the server, -1 disconnect, 1 full
    /// parameters, 0 and other non-negative values time and transfer only.
    int32_t initParam;
    char samplingMethod;
    int32_t subpixelLevel;
    int32_t repeatLevel;
    char shuffleMethod;
    char nodeType;
    /// Carried and read by nobody.
    int32_t reserved;
    int32_t component;
    /// The camera a full request is read into and packed from; not owned.
    orvi::Camera* camera;
    /// 0 carries memorySize; 1 beginTime, endTime, memorySize; 2 step.
    int32_t timeParam;
    int32_t beginTime;
    int32_t endTime;
    int32_t memorySize;
    int32_t step;
    /// 1 carries levelIndex.
    int32_t transParam;
    int32_t levelIndex;
    int32_t cropType;
    float cropParams[6];
    int32_t particleLimit;
    float particleDensity;
    /// The data set's index path without ".pfi".
    std::string dataSetPrefix;
    std::vector<NamedTransferFunction> transferFunctions;
    std::vector<VolumeEquation> volumeEquations;
    /// The synthesis expression over the transfer-function names.
    std::string synthesis;

    /// Every field zero, no camera, empty strings and lists.
    ParticleTransferClientMessage();

    /// The bytes pack writes for the current kind and blocks.
    uint64_t byteSize() const;
    /// Writes the request into `buffer` of at least byteSize() bytes; returns
    /// the bytes written. messageSize is written as it stands. A full
    /// request without a camera is reported and packs a default camera.
    uint64_t pack(char* buffer) const;
    /// Reads the request in the `length` bytes at `buffer`. Only the fields
    /// of the request's kind change; the others keep their values, so a
    /// time-only request reuses the last full one. A full request's camera
    /// goes into `camera`. Returns the bytes consumed; 0 for a refused
    /// request, reported on standard error: fewer than 19 bytes (nothing
    /// changes), a header that does not begin with "QOMX /1.0" (only the 11
    /// header bytes are copied), or a declared size below 19 or above
    /// `length`, a field, count or string running past the declared size,
    /// more than MaxTransferFunctions transfer functions or
    /// MaxVolumeEquations volume equations, or a full request with no camera
    /// attached (only the header changes). A table transfer function of
    /// resolution 0 is accepted as an empty table.
    uint64_t unpack(const char* buffer, uint64_t length);

    /// The size check a receiver makes on the size in the first 15 bytes,
    /// before it allocates anything: true when `size` is at least 19 and at
    /// most `maxSize`; otherwise reported.
    static bool checkSize(int32_t size, uint64_t maxSize);
};

} // namespace vexo
