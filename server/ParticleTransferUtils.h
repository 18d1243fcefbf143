// Shared pieces of the particle transfer protocol: the byte-order probe and
// the five status lines of the server's replies.
#pragma once

#include <cstdint>

namespace vexo {

class ParticleTransferUtils {
public:
    /// Its four bytes, lowest address first, are 'Z', 'M', 'R', 'T' on a
    /// little-endian host.
    static constexpr uint32_t magicNumber =
        uint32_t('Z') + 256u * uint32_t('M') + 65536u * uint32_t('R') + 16777216u * uint32_t('T');

    /// Status lines of the replies, 18 bytes each without a NUL: a data set
    /// was opened; a particle request was accepted (every particle message
    /// and the closing histogram message); the answer to a time-only
    /// request; a disconnect acknowledged; the server ends.
    static constexpr const char* StatusOpened = "QOMX /1.0 000 OK\r\n";
    static constexpr const char* StatusParticles = "QOMX /1.0 100 OK\r\n";
    static constexpr const char* StatusTimeOnly = "QOMX /1.0 130 OK\r\n";
    static constexpr const char* StatusDisconnect = "QOMX /1.0 899 OK\r\n";
    static constexpr const char* StatusEnd = "QOMX /1.0 999 OK\r\n";
    /// The text every request header and status line begins with.
    static constexpr const char* Protocol = "QOMX /1.0";

    /// True when the lowest-addressed byte of magicNumber is 'Z'.
    static bool isLittleEndian();
};

} // namespace vexo
