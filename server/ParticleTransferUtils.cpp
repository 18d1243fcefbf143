/*
 * Tells the host's byte order from the first stored byte of a known integer.
 */
#include "server/ParticleTransferUtils.h"

#include <cstring>

namespace vexo {

bool ParticleTransferUtils::isLittleEndian()
{
    const uint32_t magic = magicNumber;
    char first;
    std::memcpy(&first, &magic, 1);
    return first == 'Z';
}

} // namespace vexo
