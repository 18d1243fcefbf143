// The server's reply of the particle transfer protocol: an 18-byte status
// line, the request's echoes and the data set's index figures, the variable
// ranges, then either histograms or, outside the counted size, the particle
// arrays (27 bytes per particle); little-endian.
#pragma once

#include "server/synthesis/VariableRange.h"

#include <cstdint>
#include <vector>

namespace vexo {

class ParticleTransferServerMessage {
public:
    /// Status line and fields up to the variable ranges.
    static constexpr uint64_t FixedBytes = 110;
    /// Bytes of the particle arrays per particle: 3 f32 coordinates, 3 f32
    /// normals, 3 colour bytes.
    static constexpr uint64_t BytesPerParticle = 27;

    /// One of the status lines of ParticleTransferUtils, 18 bytes, no NUL.
    char header[18];
    /// Length of the packed reply without the particle arrays (byteSize()).
    int32_t messageSize;
    int32_t timeStep;
    int32_t subpixelLevel;
    int32_t repeatLevel;
    int32_t levelIndex;
    /// Particles whose arrays follow the reply.
    int32_t numberOfParticles;
    int32_t numberOfSubvolumes;
    int32_t startStep;
    int32_t endStep;
    int32_t numberOfSteps;
    /// 3 x numberOfParticles coordinates, normals and colours; not owned.
    float* positions;
    float* normals;
    unsigned char* colors;
    float minObjectCoord[3];
    float maxObjectCoord[3];
    float minValue;
    float maxValue;
    int32_t numberOfNodes;
    int32_t numberOfElements;
    int32_t elementType;
    int32_t fileType;
    int32_t numberOfComponents;
    /// 1: the reply carries histograms instead of particles.
    int32_t histogramFlag;
    int32_t numberOfHistograms;
    /// Bin counts per histogram pair and the bin arrays; not owned.
    uint64_t* colorBinCounts;
    uint64_t* opacityBinCounts;
    std::vector<uint64_t*> colorHistograms;
    std::vector<uint64_t*> opacityHistograms;
    VariableRange varRange;

    /// Every field zero, null pointers, empty lists and ranges.
    ParticleTransferServerMessage();
    /// Frees the range and the lists, never the arrays they point to.
    ~ParticleTransferServerMessage();

    /// Copies the 18 bytes of a status line into the header.
    void setStatus(const char* status);

    /// 114 + the range bytes, plus 4 + the sum of 16 + 8n + 8m over the
    /// histogram pairs when histogramFlag is 1.
    uint64_t byteSize() const;
    /// Writes the reply and, unless histogramFlag is 1, the particle arrays
    /// behind it into `buffer`; returns the bytes written (byteSize() +
    /// 27 x numberOfParticles, or byteSize()). The arrays the counts name
    /// must be set.
    uint64_t pack(char* buffer) const;
    /// Writes the reply up to its size (byteSize() bytes), without the
    /// particle arrays; returns byteSize().
    uint64_t packFixed(char* buffer) const;
    /// Viewer side: reads the reply in the `length` bytes at `buffer` up to
    /// and including the histograms, whose arrays it allocates (array new,
    /// owned by the caller); the ranges are added to varRange. Returns the
    /// offset of the particle arrays (messageSize for a well-formed reply);
    /// 0 for a refused reply, reported: a status line not beginning with
    /// "QOMX /1.0" (only its 18 bytes copied), or a declared size or a field,
    /// count or histogram running past the bytes (nothing changes).
    uint64_t unpack_message(const char* buffer, uint64_t length);
    /// Viewer side: `buffer` holds the whole reply of `length` bytes;
    /// allocates positions, normals and colours (array new, owned by the
    /// caller) and copies them from buffer + messageSize. Returns
    /// messageSize + 27 x numberOfParticles; 0, reported and with nothing
    /// allocated, when the arrays run past the `length` bytes.
    uint64_t unpack_particles(const char* buffer, uint64_t length);

private:
    uint64_t particleCount() const;
};

} // namespace vexo
