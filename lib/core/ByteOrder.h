// Byte order reversal of one value, the one conversion between a file's
// big-endian numbers and the host's little-endian ones (and back).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace orvi {

/// `value` with its bytes in the reverse order (a 1-byte value unchanged).
/// The bytes travel as an unsigned integer, never through floating-point
/// arithmetic, so every bit pattern of a float or double comes back exact,
/// a signalling NaN included.
template <typename T>
T byteSwapped(T value)
{
    static_assert(std::is_trivially_copyable_v<T>, "byteSwapped copies the bytes of T");
    if constexpr (sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8) {
        using Bits = std::conditional_t<sizeof(T) == 2, std::uint16_t,
                                        std::conditional_t<sizeof(T) == 4, std::uint32_t,
                                                           std::uint64_t>>;
        Bits bits;
        std::memcpy(&bits, &value, sizeof(T));
        if constexpr (sizeof(T) == 2)
            bits = __builtin_bswap16(bits);
        else if constexpr (sizeof(T) == 4)
            bits = __builtin_bswap32(bits);
        else
            bits = __builtin_bswap64(bits);
        std::memcpy(&value, &bits, sizeof(T));
    } else if constexpr (sizeof(T) > 1) {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        std::reverse(bytes, bytes + sizeof(T));
        std::memcpy(&value, bytes, sizeof(T));
    }
    return value;
}

} // namespace orvi
