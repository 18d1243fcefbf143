// The AVS UCD text reader: a multi-step .inp file (step count, cycle type,
// then per step a "stepN" line, a geometry block where the cycle type has
// one, and a data block), read forward from the file kept open in
// `m_ucd_ascii_fp`. Each call reads ahead in chunks and leaves the file at
// the end of the last line it took; the lines of long blocks are parsed on
// the OpenMP threads to the same values one thread gives. A line that holds
// a NUL byte is refused where a call reaches it.
#ifndef DRAVO_FILTER_UCDINP_H
#define DRAVO_FILTER_UCDINP_H

#include <cstdint>

/// Opens "%s/%s" of `in_dir` and `ucd_inp`, reads the step count into
/// `Fparam.nstep` and the cycle type into `m_cycle_type`, and keeps the
/// file open after line 2. 0, or 255 after a level-0 message: the file
/// cannot be opened, is a single-step UCD file, names a cycle type in its
/// first line, or names no cycle type (or "geom") in its second.
int read_inp_file();

/// Reads past the next line, not a comment, that holds "step<step>" as a
/// whole token (not followed by another digit: the line of step 12 is not
/// that of step 1). 0, or 255 when no file is open or no such line follows.
int skip_ucd_ascii(int step);

/// Before the conversion reads a step: the file "%s/%s" of `in_dir` and
/// `ucd_inp` holds, in order, a line of every step from `first` to `last`
/// as `skip_ucd_ascii` finds them, each after the one before. One pass
/// over the bytes that parses no value and stops at the line of `last`.
/// 0, or 255 after a level-0 message naming the file and the first step
/// whose line is missing, or the line before it that holds a NUL byte.
int check_ucd_ascii_steps(int64_t first, int64_t last);

/// Reads one geometry block (counts, node lines, cell lines) into the
/// model. 0, or 255 when no file is open, a line is malformed, a count is
/// negative or larger than the file, or the block is cut short.
int read_ucd_ascii_geom();

/// Reads past one geometry block. 0, or 255 when no file is open or the
/// block is cut short.
int skip_ucd_ascii_geom();

/// True when the block of `step` holds a geometry block: every step's of
/// cycle type "data_geom", only step 1's of "data" (the geometry is read
/// from the block after the line of step 1, whichever steps are converted).
bool ucd_ascii_step_has_geometry(int step);

/// Reads one data block: with `step` -1 the counts and component tables
/// only; with a step also the values into `m_values` (cell values averaged
/// onto the nodes) and the step's ranges. 0, or 255 when no file is open, a
/// line is malformed, the block is cut short, or a later step's counts
/// differ from the first step's.
int read_ucd_ascii_value(int step);

/// Replaces every `from` of the NUL-terminated `text` by `to`. 0.
int ChangeChar(char* text, char from, char to);

#endif
