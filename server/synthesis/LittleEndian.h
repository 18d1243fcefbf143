// Little-endian byte forms of the protocol's fixed-size fields, independent
// of the host's byte order. Kept with the synthesis code because the
// variable range's packed form, which the synthesizer carries, uses them.
#pragma once

#include <cstdint>
#include <cstring>

namespace vexo {
namespace le {

inline void putU32(char* out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<char>(static_cast<unsigned char>(v >> (8 * i)));
}

inline uint32_t getU32(const char* in)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= uint32_t(static_cast<unsigned char>(in[i])) << (8 * i);
    return v;
}

inline void putU64(char* out, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<char>(static_cast<unsigned char>(v >> (8 * i)));
}

inline uint64_t getU64(const char* in)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= uint64_t(static_cast<unsigned char>(in[i])) << (8 * i);
    return v;
}

inline void putI32(char* out, int32_t v) { putU32(out, static_cast<uint32_t>(v)); }
inline int32_t getI32(const char* in) { return static_cast<int32_t>(getU32(in)); }

inline void putF32(char* out, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    putU32(out, bits);
}

inline float getF32(const char* in)
{
    const uint32_t bits = getU32(in);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

} // namespace le
} // namespace vexo
