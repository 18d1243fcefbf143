// Element-type separation: a UCD model that mixes element types is split,
// step by step, into one AVS UCD binary temporary per element type, which
// the driver then converts type by type as models of their own.
//
// Temporaries are named "%s/%02d-%s%s%s" (`out_dir`, type code,
// `out_prefix`, the step in `format`, `in_suffix`) and laid out as AVS UCD
// binary without record markers: the type's nodes numbered 1..N in model
// order, its elements 1..E in model order, every component of the model
// (element components averaged onto the nodes) as a node component of data
// type 1, and no element components.
#ifndef DRAVO_FILTER_SEPARATE_H
#define DRAVO_FILTER_SEPARATE_H

#include <cstdint>

/// What `separate_files` returns when this process succeeded but another
/// failed.
constexpr int kSeparationFailedElsewhere = 254;
/// What `separate_files` returns on every process when the temporaries do
/// not fit in the free space of `out_dir`: none was written, process 0 has
/// logged why, and the caller refuses the run (`filter_comm_refuse`).
constexpr int kSeparationRefused = 253;

/// Reads the UCD model (binary, or the open .inp file), renumbers node ids
/// when needed, and writes the temporaries of every present type for the
/// steps of this process (steps dealt round-robin over the world ranks);
/// then learns with every process whether all succeeded and releases the
/// model, keeping `m_types` and `Fparam` (`nodesearch` cleared). 0; 255
/// after a level-0 message of this process; `kSeparationFailedElsewhere`
/// when only others failed; `kSeparationRefused`. After a failure anywhere
/// each process has removed the temporaries it wrote, unless `temp_delete`
/// is 0, and the caller must end the whole job. Unless `temp_delete` is 0,
/// the temporaries a process writes go with a failure or a signal until
/// the caller forgets `FailureList::TypeTemporaries`.
int separate_files();

/// Writes the temporary of element type `type` at `step`: its `nelems`
/// elements and the `nnodes` nodes listed at `node_offset` of
/// `m_subvolume_nodes`, with `m_nodes_trans` holding each node's number in
/// the file. 0, or 255 after "can not open %s.\n" or a failed write.
int write_ucdbin_elem(int step, int type, int64_t nelems, int64_t nnodes, int64_t node_offset,
                      int64_t elem_offset);

/// Points the readers and writers at the pass of element type `type`:
/// `in_dir` := `out_dir`, `in_prefix` and `out_prefix` := "%02d-%s" of the
/// type and `saved_prefix`. 0, or 255 when the prefix does not fit.
int set_type_pass_prefixes(int type, const char* saved_prefix);

/// Removes the temporary of `type` at `step` from `tmp_dir` (the name the
/// separation gave it under `saved_prefix`). 0, or 255 after a level-0
/// warning naming the file when it cannot be removed.
int remove_type_temporary(int step, int type, const char* saved_prefix);

#endif
