// The filter's writers: the ".pfi" index, the grouped sub-volume files
// (file type 1), the time-step files (file type 2) and the ORVIML documents
// with their arrays (file type 0). Every binary field is little-endian; on a
// big-endian host (`ENDIAN` 1) each 4-byte field is reversed first. Every
// write, flush and close is checked: a failure logs "can not write %s." (or
// "can not open %s.") and returns 255.
//
// With a component selected (`component` 0 .. m_ncomponents - 1) only its L
// kinds are written: L value blocks per sub-volume in every file type, L
// ranges per step in the index, whose word 5 is then L.
#ifndef DRAVO_FILTER_WRITE_H
#define DRAVO_FILTER_WRITE_H

#include <cstdint>
#include <cstdio>
#include <vector>

/// The kinds the data files carry: all (`component` < 0 or beyond the
/// components) or those of the selected component. Sets the first kind and
/// the count.
void selected_kinds(int* first, int* count);

/// The components `component` can select: the leading ones whose kinds lie
/// within the model's `m_nkinds` (a structured grid's components each have
/// the field's `veclen` kinds, so it has one); one for a model with kinds
/// but no component table (STL).
int selectable_components();

/// 0 when `component` is negative or one of the model's selectable
/// components; else 255 after a level-0 message naming it and the count.
int check_component();

// ---------------------------------------------------------------------------
// Index

/// Creates "<out_dir>/<out_prefix>.pfi.tmp" with the header, the count tables
/// and the sub-volume boxes; `lo`/`hi` is the model box. PLOT3D input
/// accumulates the blocks and writes in the last block's conversion. 0 or 255.
int write_pfi(const float lo[3], const float hi[3]);
int write_pfi_single(const float lo[3], const float hi[3]);
int write_pfi_multi(const float lo[3], const float hi[3]);
/// Appends the per-step value ranges to the ".pfi.tmp" file and renames it
/// to ".pfi"; PLOT3D input merges the blocks' ranges and writes in the last
/// block's conversion. 0 or 255.
int write_pfi_value();
int write_pfi_value_single();
int write_pfi_value_multi();

// ---------------------------------------------------------------------------
// Sub-volume records

/// Fills `m_subvolume_coord` (3 n floats) and `m_subvolume_connect` (its
/// connections as 0-based local numbers) of the current sub-volume (made
/// current by `set_nodes_in_subvolume`), in file byte order. 0 or 255.
int set_geom(int leaf, int64_t nodes, int64_t elements, int64_t node_offset,
             int64_t element_offset);
/// Fills `m_subvolume_value` with the selected kinds' blocks of n values of
/// the current step (L n floats), in file byte order. 0.
int set_value(int64_t nodes, int64_t node_offset);
/// Writes the selected kinds' value blocks of a sub-volume to `fp`. 0 or 255.
int write_value_records(FILE* fp, const char* path, int64_t nodes, int64_t node_offset);
/// Appends a sub-volume's value blocks of the current step to the grouped
/// file of the 0-based `group`. 0 or 255.
int write_value_per_vol(int group, int64_t nodes, int64_t node_offset);
/// Writes a sub-volume's value blocks to the open step temporary `fp`. 0 or 255.
int write_value_tmp1(FILE* fp, int group, int64_t nodes, int64_t node_offset);
/// The value blocks of `kinds` kinds (or of `component`) to `fp`; `kind`
/// picks one block. Standalone forms of the writers' value steps. 0 or 255.
int output_value_single(FILE* fp, int kinds, int component, int64_t nodes, int64_t node_offset);
int output_value_multi(FILE* fp, int kinds, int component, int64_t nodes, int64_t node_offset,
                       int kind);

/// Divides the sub-volumes into `out_num` groups of consecutive ones into
/// `m_vol_sta` / `m_vol_end` (a group beyond the last holds N .. N - 1). 0 or 255.
int set_group_ranges();
/// Exclusive 64-bit prefix sums of the per-sub-volume counts into the three
/// accumulate arrays. 0 or 255.
int set_accumulate();
/// File type 1: creates the grouped file of the 0-based `group` with its
/// header and the geometry of its sub-volumes, whose list segments start at
/// `node_offset` / `element_offset`. 0 or 255.
int write_group_geom(int group, int64_t node_offset, int64_t element_offset);
/// File type 1: the same for the grouped files `files`, whose lists follow
/// one another from offset 0. Unless the steps are shared, the conversion
/// keeps track of the files until `close_group_files`: as many as the
/// process may hold stay open for the values (the soft descriptor limit is
/// raised toward the hard one), and the values of the others are held in
/// memory, up to the larger of 256 MiB and the model's value array, to go
/// out in one later opening. 0 or 255.
int write_group_geoms(const std::vector<int>& files);
/// File type 1: appends the current step's value blocks of every sub-volume
/// of the 0-based `group`, whose node segments start at `node_offset`, in
/// one opening of the file. 0 or 255.
int write_group_values(int group, int64_t node_offset);
/// File type 1: the same for the grouped files `files` of
/// `write_group_geoms`, whose node lists follow one another from offset 0:
/// to the files kept open, or held for the others unless it is the
/// `last_step` or the held values would pass their limit; then such a file
/// gets its held values and the step's in one opening. 0 or 255.
int write_group_values(const std::vector<int>& files, bool last_step);
/// Writes what is still held and closes the grouped files kept open. 0, or
/// 255 after a logged "can not open %s." or "can not write %s.".
int close_group_files();
/// File type 2: writes "_coord.dat" and "_connect.dat" of all sub-volumes
/// (or of `volumes`, in that order, whose lists follow one another), each
/// at its prefix-sum offset; the processes of FILTER_COMM_FILTER write the
/// files together. 0 or 255.
int write_timestep_geom();
int write_timestep_geom(const std::vector<int>& volumes);
/// File type 2: writes the current step's "_%05d_value.dat" (together over
/// FILTER_COMM_VOLM). 0 or 255.
int write_timestep_value(int step);
int write_timestep_value(int step, const std::vector<int>& volumes);
/// File type 1 with the steps shared: writes the step piece
/// "<group>-%05d.tmp1" of the 0-based `group`. 0 or 255.
int write_group_step_piece(int group, int step, int64_t node_offset);
/// The same for the grouped files `files`, whose node lists follow one
/// another from offset 0. 0 or 255.
int write_group_step_pieces(const std::vector<int>& files, int step);
/// File type 1 with the steps shared: appends every step piece of this
/// process's grouped files to their ".tmp0" file, removes the pieces and
/// renames the files to ".dat". 0, or 255 after "file open error. %s".
int assemble_group_files();

// ---------------------------------------------------------------------------
// Space

/// What the files of the current conversion take on a file system of
/// `block`-byte blocks, once the sub-volumes are counted. `needed`: every
/// file the conversion writes (a PLOT3D block after the first: what it
/// adds) rounded up to whole blocks, with the step pieces of file type 1
/// that exist beside them and 1/512 more for the file system's own
/// records: an upper bound. `replaced`: the bytes the files of the same
/// names in `out_dir` take now, which the run removes before it writes them anew.
struct OutputSpace {
    uint64_t needed = 0;
    uint64_t replaced = 0;
};
OutputSpace output_space(uint64_t block);

/// The points and cells of a PLOT3D block.
struct BlockSize {
    int64_t points = 0;
    int64_t cells = 0;
};
/// Several PLOT3D blocks, at the first once its sub-volumes are counted:
/// a lower bound of the most the files of all blocks take at once on a
/// file system of `block`-byte blocks, from this block's counts and the
/// sizes of the blocks after it (`later`), whose division is not known
/// yet: their sub-volumes hold every cell and at least every point of a
/// block with cells. The larger of the files before the last block joins
/// the value temporaries and the files the run leaves.
uint64_t output_space_all_blocks(uint64_t block, const std::vector<BlockSize>& later);

// ---------------------------------------------------------------------------
// ORVIML documents (file type 0)

/// Writes the coordinate and connection arrays of sub-volume `i` (from 1)
/// of `n`. PLOT3D input appends the blocks after the first. 0 or 255.
int write_orviml_geom(int i, int n, int leaf, int64_t elements, int64_t nodes,
                      int64_t node_offset, int64_t element_offset);
/// The same for the sub-volumes `volumes`, whose lists follow one another
/// from offset 0, without `m_nodes_trans` made current. 0 or 255.
int write_orviml_geoms(const std::vector<int>& volumes);
/// Writes the document of step `s` of sub-volume `i` of `n`. 0 or 255.
int write_orviml_xmls(int s, int i, int n, int64_t elements, int64_t nodes);
int write_orviml_xmls_single(int s, int i, int n, int64_t elements, int64_t nodes);
int write_orviml_xmls_multi(int s, int i, int n, int64_t elements, int64_t nodes);
/// Writes the value array of step `s` of sub-volume `i` of `n`. 0 or 255.
int write_orviml_value(int s, int i, int n, int64_t nodes, int64_t node_offset);
int write_orviml_value_single(int s, int i, int n, int64_t nodes, int64_t node_offset);
int write_orviml_value_multi(int s, int i, int n, int64_t nodes, int64_t node_offset);
/// The older step-less document "%s_%07d_%07d.orviml" of the whole model. 0 or 255.
int write_orviml_xml(int i, int n, int64_t cells);

/// The document's cell-type word for a filter element type code.
const char* orviml_cell_type(int code);

#endif
