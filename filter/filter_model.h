// The life of one conversion's model: zeroing and freeing the globals of
// filter_mesh.h and filter_subvolume.h.
#ifndef DRAVO_FILTER_MODEL_H
#define DRAVO_FILTER_MODEL_H

/// Zeroes the model counters and nulls every pointer `initialize_memory`
/// frees; keeps `m_types`, `m_nvolumes`, `m_nsteps`, the groups and `Fparam`.
void initialize_value();
/// Closes the files still open in `m_geom_fp`/`m_value_fp` and frees every
/// model array. The pointers keep their values: call `initialize_value` next.
int initialize_memory();

#endif
