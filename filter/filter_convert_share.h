// The transfers of the conversion driver between the processes.
#ifndef DRAVO_FILTER_CONVERT_SHARE_H
#define DRAVO_FILTER_CONVERT_SHARE_H

#include "filter/filter_split.h"

#include <cstdint>

/// The model process 0 read goes to every process of `m_mpi_comm`, the
/// parameters first; a presence flag per array says which arrays process 0
/// holds, so that every process ends with the same arrays.
void broadcast_geometry();

/// The node and element lists of every sub-volume of the counting share,
/// `rank_nodes` and `rank_elems` of them on this process, into exchange
/// arrays at their prefix-sum places, combined over the working processes
/// so that every process holds all lists; this process's lists are freed.
void exchange_lists(int64_t rank_nodes, int64_t rank_elems);

/// The lists of `share` from the exchange arrays, concatenated in its
/// visiting order; `release` frees each exchange array once copied.
void lists_of_share(Share share, bool release);

/// The reader's values of a step to every process of its volume group.
void broadcast_step_values();

#endif
