// Rewriting the connection lists from node ids to 1-based node positions,
// and resizing the sub-volume node work arrays.
#ifndef DRAVO_FILTER_RENUMBER_H
#define DRAVO_FILTER_RENUMBER_H

#include <cstdint>

/// Maps every entry of `m_connections` from a node id to the position (from
/// 1) of the first node with that id in `m_ids`. Each process maps its share
/// and the shares are combined over `m_mpi_comm`; every process must call it.
/// 0, or 255 when the new list cannot be allocated or an id names no node
/// (logged with the id).
int connect_sort();

/// Resizes `m_subvolume_nodes` and `m_subvolume_trans` to `count` entries,
/// keeping their contents, and stores `count` in `*capacity`. 0 or 255.
int realloc_work(int64_t* capacity, int64_t count);

#endif
