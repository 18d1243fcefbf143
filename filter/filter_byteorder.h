// Byte order reversal for the filter's binary files: one value, or an array
// in place. The filter links no class library, so it has its own.
#ifndef DRAVO_FILTER_BYTEORDER_H
#define DRAVO_FILTER_BYTEORDER_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

extern signed char ENDIAN;  ///< 0 little-endian host, 1 big-endian

/// 1 on a big-endian host, 0 on a little-endian one.
int check_endian();

namespace filter_byteorder {

/// The unsigned word of N bytes and its byte reversal.
template <size_t N>
struct Word;
template <>
struct Word<2> {
    using type = uint16_t;
    static type reversed(type w) { return __builtin_bswap16(w); }
};
template <>
struct Word<4> {
    using type = uint32_t;
    static type reversed(type w) { return __builtin_bswap32(w); }
};
template <>
struct Word<8> {
    using type = uint64_t;
    static type reversed(type w) { return __builtin_bswap64(w); }
};

}  // namespace filter_byteorder

/// `value` with its bytes in the reverse order (a 1-byte value unchanged).
/// The bytes travel as an unsigned word, never through floating-point
/// arithmetic, so every bit pattern of a float or double comes back exact.
template <typename T>
T byte_swapped(T value)
{
    static_assert(std::is_trivially_copyable_v<T>, "byte_swapped copies the bytes of T");
    static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8,
                  "the filter's values are of 1, 2, 4 or 8 bytes");
    if constexpr (sizeof(T) > 1) {
        using W = filter_byteorder::Word<sizeof(T)>;
        typename W::type word;
        std::memcpy(&word, &value, sizeof(T));
        word = W::reversed(word);
        std::memcpy(&value, &word, sizeof(T));
    }
    return value;
}

/// Reverses the bytes of each of the `count` values of T at `data` in
/// place; `data` need not be aligned for T.
template <typename T>
void byte_swap_each(void* data, int64_t count)
{
    unsigned char* p = static_cast<unsigned char*>(data);
    for (int64_t i = 0; i < count; i++, p += sizeof(T)) {
        T value;
        std::memcpy(&value, p, sizeof(T));
        value = byte_swapped(value);
        std::memcpy(p, &value, sizeof(T));
    }
}

#endif
