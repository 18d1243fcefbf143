// The property every fuzz target that imports a volume checks: an imported
// volume holds the arrays its counts promise, as the samplers index them.
#pragma once

#include "lib/object/UnstructuredVolumeObject.h"

#include <cstdint>

namespace fuzzfiles {

inline unsigned nodesPerCell(orvi::VolumeObjectBase::CellType type)
{
    switch (static_cast<int>(type)) {
    case 1: return 1;
    case 3: return 3;
    case 4: return 4;
    case 5: return 5;
    case 6: return 6;
    case 8: return 8;
    case 9: return 6;
    case 10: return 10;
    case 11: return 4;
    case 12: return 8;
    case 20: return 20;
    default: return 0;
    }
}

/// Traps unless x, y, z of every node, veclen values of every node, the
/// nodes of every cell of a known type and node numbers below the node
/// count are there.
inline void checkVolume(const orvi::UnstructuredVolumeObject& volume)
{
    const std::uint64_t nnodes = volume.nnodes();
    if (volume.coords().size() != 3 * nnodes ||
        volume.values().size() < std::uint64_t(volume.veclen()) * nnodes)
        __builtin_trap();
    const unsigned perCell = nodesPerCell(volume.cellType());
    if (perCell > 0 && volume.connections().size() < std::uint64_t(perCell) * volume.ncells())
        __builtin_trap();
    for (unsigned int node : volume.connections())
        if (node >= nnodes)
            __builtin_trap();
}

} // namespace fuzzfiles
