// AVS field (FLD) input for structured grids: the header with its step-file
// table, the coordinate readers and the per-step value readers. The header
// fills the FLD fields of `Fparam` and the model counts; the coordinate
// readers fill `m_coords`; the value readers fill `m_values` and the step's
// value ranges. Every reader returns 0, or 255 after a level-0 message.
#ifndef DRAVO_FILTER_AVSFLD_H
#define DRAVO_FILTER_AVSFLD_H

#include <cstdint>
#include <cstdio>

struct StepFile;

// ---------------------------------------------------------------------------
// Header and step-file table

/// Reads the header "%s/%s" of `in_dir` and `field_file` (two passes: the
/// step count, then the fields and the table), logs it, replicates a DO
/// block over the later steps and sets the model counts. Reads no
/// coordinates and no values.
int read_fld_file();

/// Frees the step-file table `Fparam.stepf` and nulls it: the steps it was
/// built with when `read_fld_file` built it, else `Fparam.nstep` entries.
void free_fld_table();

// ---------------------------------------------------------------------------
// Coordinates

/// Coordinates from the coordinate records of step `step` of the table.
int read_coord_1(int step);
/// Coordinates and node ids from the structured-grid geometry file
/// "%s/%s" of `in_dir` and `geom_file`.
int read_geom();
/// Coordinates from `coordfile`, `coordskip` and `coordstride`.
int read_coord();

// ---------------------------------------------------------------------------
// Values

/// Values of step index `s` (0-based in the table) for every kind, passing
/// over the steps between the last one read (`pre_step`) and `s`.
int read_variables_3(int s);
/// Values of step `t` from the per-step file "%s/%s%s%s" of `in_dir`,
/// `in_prefix`, the step formatted with `format`, and `in_suffix`.
int read_variables_per_step(int t);
/// Values of step `t` from the single value file `valuefile` in `in_dir`.
int read_variables(int t);
/// Values of step `t` from the open single value file `fp`.
int read_variables_2(FILE* fp, int t);

// ---------------------------------------------------------------------------
// Helpers shared by the coordinate and value readers

/// Bytes of one binary item of the `data` word ("byte", "short", "integer",
/// "float", "double"; exact match), or 0 for any other word.
int fld_item_size(const char* data);

/// Reads `count` consecutive binary items of the `data` word from `fp` into
/// `out` as float32, in chunks of `blocksize` items, byte-reversing each
/// item on a big-endian host ("byte" is unsigned, 0..255). Returns the
/// number of items delivered (0 for an unknown word).
int64_t fld_read_items(FILE* fp, const char* data, int64_t count, float* out);

/// Binary reading of one file line: moves `fp` on by `skip` bytes and then
/// by `offset` items, and reads that item and every `stride`-th after it,
/// `count` items of the `data` word in all, into out[j * out_stride] as
/// float32 (byte-reversed first on a big-endian host). `fp` is left just
/// past the last item read. Returns the number of items delivered: fewer
/// where the file ends, 0 for an unknown word, a negative `skip` or
/// `offset`, or a stride outside 1..2^48.
int64_t fld_read_strided(FILE* fp, const char* data, int64_t skip, int64_t offset,
                         int64_t stride, int64_t count, float* out, int64_t out_stride);

/// Logs (level 0) that the file of `record`, set by a line of the field
/// header, ends before the `wanted` values the line names (`got` of them
/// read), with the header's path, the line and the line's skip, offset and
/// stride.
void fld_log_short_file(const StepFile& record, int64_t got, int64_t wanted);

/// Text reading: passes over `skip` lines, then reads numbers split at
/// blanks, tabs and line ends, passes over the first `offset`, and takes
/// every `stride`-th of the rest into `out` until `count` are taken or the
/// file ends; the rest of the last value's line is used up. Returns the
/// number taken, -1 when the file ends within the skipped lines, or -2 after
/// a level-0 message naming `filename` when a value taken is no number.
int64_t fld_read_text(FILE* fp, int64_t skip, int64_t offset, int64_t stride, int64_t count,
                      float* out);

/// Moves `fp` on by `bytes` (64-bit); 0, or -1 when the seek fails.
int fld_skip_bytes(FILE* fp, int64_t bytes);

#endif
