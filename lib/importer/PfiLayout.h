// The layout of a converted data set's ".pfi" index, the one place that
// knows it: nine int32 (node count, element count, element type, file type,
// number of files, value kinds, start step, end step, sub-volume count N),
// the model box (six float32, minimum first), N int32 node counts, N int32
// element counts, N boxes (six float32, minimum corner first), then per
// step and kind a float32 minimum and maximum. Little-endian, as on the
// hosts the system runs on. The readers of the index build on this and
// keep their own checks' reports.
#pragma once

#include <cstdint>

namespace orvi {

struct PfiHeader {
    static const std::uint64_t Bytes = 60;
    /// Bytes per sub-volume in the count and box tables.
    static const std::uint64_t BytesPerSubvolume = 32;
    /// Bytes of one value range (minimum and maximum).
    static const std::uint64_t BytesPerRange = 8;

    std::int32_t number_of_nodes = 0;
    std::int32_t number_of_elements = 0;
    std::int32_t element_type = 0;
    std::int32_t file_type = 0;
    std::int32_t number_of_files = 0;
    /// The number of value kinds (the veclen).
    std::int32_t number_of_components = 0;
    std::int32_t start_step = 0;
    std::int32_t end_step = 0;
    std::int32_t number_of_subvolumes = 0;
    float min_object_coord[3] = {0, 0, 0};
    float max_object_coord[3] = {0, 0, 0};

    /// The header from the first Bytes bytes of an index.
    static PfiHeader decode(const unsigned char* bytes);

    /// end - start + 1, wide enough for any two steps; below 1 when the
    /// range is empty.
    std::int64_t steps() const { return std::int64_t(end_step) - std::int64_t(start_step) + 1; }

    /// Offsets of the tables of sub-volume `first` on, for N >= 0.
    std::uint64_t nodeCountsOffset(std::uint64_t first = 0) const { return Bytes + 4 * first; }
    std::uint64_t elementCountsOffset(std::uint64_t first = 0) const
    {
        return Bytes + 4 * (subvolumes() + first);
    }
    std::uint64_t boxesOffset() const { return Bytes + 8 * subvolumes(); }
    std::uint64_t rangesOffset() const { return Bytes + BytesPerSubvolume * subvolumes(); }

    /// Whether an index of `file_bytes` bytes holds exactly the tables the
    /// header declares, computed without overflow: N >= 1, steps() >= 1,
    /// kinds >= 1 and 60 + 32 N + 8 x steps x kinds = file_bytes.
    bool sizeMatches(std::uint64_t file_bytes) const;

    /// A float32 in the index's byte order.
    static float f32(const unsigned char* bytes);
    /// An int32 in the index's byte order.
    static std::int32_t i32(const unsigned char* bytes);

private:
    std::uint64_t subvolumes() const
    {
        return number_of_subvolumes > 0 ? std::uint64_t(number_of_subvolumes) : 0;
    }
};

} // namespace orvi
