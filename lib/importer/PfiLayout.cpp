/*
 * Decodes the fixed index header field by field and tests whether a file size agrees with the
 * tables it declares. Decoding validates nothing, so callers must check the counts themselves or
 * through sizeMatches.
 */
#include "lib/importer/PfiLayout.h"

#include <cstring>

namespace orvi {

std::int32_t PfiHeader::i32(const unsigned char* bytes)
{
    std::int32_t value;
    // Copying the bytes avoids an aligned access through a pointer that may have any alignment.
    std::memcpy(&value, bytes, 4);
    return value;
}

float PfiHeader::f32(const unsigned char* bytes)
{
    float value;
    std::memcpy(&value, bytes, 4);
    return value;
}

PfiHeader PfiHeader::decode(const unsigned char* bytes)
{
    PfiHeader header;
    header.number_of_nodes = i32(bytes + 0);
    header.number_of_elements = i32(bytes + 4);
    header.element_type = i32(bytes + 8);
    header.file_type = i32(bytes + 12);
    header.number_of_files = i32(bytes + 16);
    header.number_of_components = i32(bytes + 20);
    header.start_step = i32(bytes + 24);
    header.end_step = i32(bytes + 28);
    header.number_of_subvolumes = i32(bytes + 32);
    for (int i = 0; i < 3; ++i) {
        header.min_object_coord[i] = f32(bytes + 36 + 4 * i);
        header.max_object_coord[i] = f32(bytes + 48 + 4 * i);
    }
    return header;
}

bool PfiHeader::sizeMatches(std::uint64_t file_bytes) const
{
    const std::int64_t steps = this->steps();
    if (number_of_subvolumes < 1 || steps < 1 || number_of_components < 1)
        return false;
    // Steps times kinds can pass 2^63, so the range table is measured
    // against the bytes left by division.
    const std::uint64_t tables = rangesOffset();
    // The first test keeps the unsigned subtraction from wrapping. Two sub-volumes put the ranges
    // at 60 + 64 = 124; 3 steps of 2 kinds add 48 bytes, so 172 matches.
    if (file_bytes < tables || (file_bytes - tables) % BytesPerRange != 0)
        return false;
    const std::uint64_t ranges = (file_bytes - tables) / BytesPerRange;
    return ranges % std::uint64_t(steps) == 0 &&
           ranges / std::uint64_t(steps) == std::uint64_t(number_of_components);
}

} // namespace orvi
