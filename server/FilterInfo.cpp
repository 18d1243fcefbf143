/*
 * Loads a binary index file into a record: header first, then the count checks, then the size
 * check, then the sub-volume boxes and the value ranges. The order matters, because the tables are
 * allocated from the header's counts only after those counts have been compared with the file's
 * real size. Results gather in a local record that is moved into the object at the very end, so
 * each failing return leaves the object as it was. Both tables go through one block reader that
 * passes records to a callback.
 */
#include "server/FilterInfo.h"

#include "lib/core/FileHandle.h"
#include "lib/core/Message.h"
#include "lib/importer/PfiLayout.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <utility>

namespace {

using orvi::PfiHeader;

constexpr int64_t MaxSubvolumes = 16777216; // 8^8

// Reads `count` records of `recordBytes` bytes in blocks and hands each to
// `take`; false on a short read.
template <typename Take>
bool readRecords(std::FILE* file, uint64_t count, size_t recordBytes, Take take)
{
    // A fixed block keeps the buffer small whatever the table's length: 24-byte records need 98304
    // bytes, and 10000 of them arrive as 4096, 4096 and 1808.
    constexpr size_t BlockRecords = 4096;
    std::vector<unsigned char> block(BlockRecords * recordBytes);
    while (count > 0) {
        const size_t n = count < BlockRecords ? static_cast<size_t>(count) : BlockRecords;
        // fread counts whole records here, so a short block fails as a whole and none of its
        // records reach `take`; those of earlier blocks already have.
        if (std::fread(block.data(), recordBytes, n, file) != n)
            return false;
        for (size_t i = 0; i < n; ++i)
            take(block.data() + i * recordBytes);
        count -= n;
    }
    return true;
}

orvi::Vector3<float> getVector(const unsigned char* in)
{
    return orvi::Vector3<float>(PfiHeader::f32(in), PfiHeader::f32(in + 4),
                                PfiHeader::f32(in + 8));
}

orvi::Vector3<float> getVector(const float* in)
{
    return orvi::Vector3<float>(in[0], in[1], in[2]);
}

} // namespace

int FilterInfo::LoadPFI(const std::string& path)
{
    const char* name = path.c_str();
    orvi::FileHandle file(std::fopen(name, "rb"));
    struct stat status;
    // The order of the tests matters: fileno needs an open file. Only a regular file passes, since
    // its st_size is compared with the declared table sizes below.
    if (!file || ::fstat(::fileno(file.get()), &status) != 0 || !S_ISREG(status.st_mode)) {
        ORVI_ERROR("Error: pfifile (%s) can not be opened", name);
        return 1;
    }
    const uint64_t fileBytes = static_cast<uint64_t>(status.st_size);
    unsigned char bytes[PfiHeader::Bytes];
    if (fileBytes < PfiHeader::Bytes ||
        std::fread(bytes, 1, PfiHeader::Bytes, file.get()) != PfiHeader::Bytes) {
        ORVI_ERROR("Error: pfifile (%s) is %llu bytes long, shorter than its 60-byte header",
                   name, static_cast<unsigned long long>(fileBytes));
        return 1;
    }
    const PfiHeader header = PfiHeader::decode(bytes);

    FilterInfo info;
    info.numberOfNodes = header.number_of_nodes;
    info.numberOfElements = header.number_of_elements;
    info.elementType = header.element_type;
    info.fileType = header.file_type;
    info.numberOfFiles = header.number_of_files;
    info.numberOfComponents = header.number_of_components;
    info.startStep = header.start_step;
    info.endStep = header.end_step;
    info.numberOfSubvolumes = header.number_of_subvolumes;
    info.minObjectCoord = getVector(header.min_object_coord);
    info.maxObjectCoord = getVector(header.max_object_coord);

    const int64_t subvolumes = info.numberOfSubvolumes;
    const int64_t steps = header.steps();
    const int64_t kinds = info.numberOfComponents;
    if (subvolumes < 1 || subvolumes > MaxSubvolumes) {
        ORVI_ERROR("Error: pfifile (%s) declares %lld sub-volumes, not 1 to %lld", name,
                   static_cast<long long>(subvolumes), static_cast<long long>(MaxSubvolumes));
        return 1;
    }
    if (steps < 1 || steps > INT32_MAX) {
        ORVI_ERROR("Error: pfifile (%s) declares steps %d to %d, no usable step range", name,
                   info.startStep, info.endStep);
        return 1;
    }
    // At least one kind is needed twice below: it is the divisor that turns a record index into a
    // step, and it makes sure ranges[0] exists for the running minimum and maximum.
    if (kinds < 1) {
        ORVI_ERROR("Error: pfifile (%s) declares %lld value kinds; it holds no value range",
                   name, static_cast<long long>(kinds));
        return 1;
    }
    info.numberOfSteps = static_cast<int32_t>(steps);

    // The tables must fill the file exactly.
    if (!header.sizeMatches(fileBytes)) {
        ORVI_ERROR("Error: pfifile (%s) is %llu bytes long, but %lld sub-volumes, %lld steps "
                   "and %lld value kinds need 60 + 32 x %lld + 8 x %lld x %lld bytes",
                   name, static_cast<unsigned long long>(fileBytes),
                   static_cast<long long>(subvolumes), static_cast<long long>(steps),
                   static_cast<long long>(kinds), static_cast<long long>(subvolumes),
                   static_cast<long long>(steps), static_cast<long long>(kinds));
        return 1;
    }

    // The per-sub-volume node and element counts are not kept.
    bool ok = std::fseek(file.get(), static_cast<long>(header.boxesOffset()), SEEK_SET) == 0;
    info.subvolumeMinCoords.resize(static_cast<size_t>(subvolumes));
    info.subvolumeMaxCoords.resize(static_cast<size_t>(subvolumes));
    size_t v = 0;
    // Of the 32 bytes each sub-volume takes, 24 are its box: minimum corner at byte 0, maximum
    // corner at byte 12. Reading ends where the value ranges begin, so they need no seek of their
    // own.
    ok = ok && readRecords(file.get(), uint64_t(subvolumes), 24, [&](const unsigned char* in) {
             info.subvolumeMinCoords[v] = getVector(in);
             info.subvolumeMaxCoords[v] = getVector(in + 12);
             ++v;
         });

    info.valueRanges.resize(static_cast<size_t>(steps));
    uint64_t r = 0;
    ok = ok && readRecords(file.get(), uint64_t(steps) * uint64_t(kinds), 8,
                           [&](const unsigned char* in) {
                               // Records run through the kinds of one step before the next step
                               // starts: with 3 kinds, record 7 belongs to step index 2 and, as
                               // the second one pushed there, gets kind index 1.
                               const uint64_t s = r / uint64_t(kinds);
                               info.valueRanges[s].ranges.push_back(
                                   {PfiHeader::f32(in), PfiHeader::f32(in + 4)});
                               ++r;
                           });
    if (!ok) {
        ORVI_ERROR("Error: pfifile (%s) read failed", name);
        return 1;
    }

    // A range replaces the running one only where it is wider, so a NaN never
    // replaces a number; a NaN in the first range gives way to the next number.
    float lo = info.valueRanges[0].ranges[0].min;
    float hi = info.valueRanges[0].ranges[0].max;
    for (const ingredientsStep& step : info.valueRanges)
        for (const ingredientsMinMax& range : step.ranges) {
            // `lo != lo` is true only for NaN. Minima of NaN, 3 and 1 give 3, then 1; if every
            // minimum is NaN, the result stays NaN.
            if (lo > range.min || (lo != lo && range.min == range.min))
                lo = range.min;
            if (range.max > hi || (hi != hi && range.max == range.max))
                hi = range.max;
        }
    info.minValue = lo;
    info.maxValue = hi;
    // The atomic increment gives concurrent loads different numbers. Failed loads return earlier
    // and use none up.
    static std::atomic<uint64_t> loads(0);
    info.loadSerial = ++loads;

    *this = std::move(info);
    return 0;
}
