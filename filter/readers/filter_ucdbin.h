// The AVS UCD binary reader: the geometry and component headers of the first
// step's file, and the component values of every step, with or without
// Fortran record markers, into the filter's model globals.
#ifndef DRAVO_FILTER_UCDBIN_H
#define DRAVO_FILTER_UCDBIN_H

/// Reads the file "%s/%s%s%s" of `in_dir`, `in_prefix`, `start_step` in
/// `format` and `in_suffix`: header, nodes, elements, connections and the
/// component headers (the component data is passed over). Allocates the
/// geometry arrays and component tables and sets the counts, `m_headfoot`,
/// `m_filesize`, the box and `Fparam.nodesearch` / `mult_element_type`.
/// 0, or 255 after a level-0 message: the file cannot be opened or ends
/// before a record, a count is negative or promises more than the file
/// holds, the model has no nodes or no elements, an element type or a data
/// type is unknown, or an array cannot be allocated.
int read_ucdbin_geom();

/// Reads the component values of `step` from its own file (full, or only
/// the header and the component sections) into `m_values`, averages element
/// values onto the nodes through the node-to-element lists, and fills the
/// step's row of the value ranges and null settings. A full file also
/// replaces `m_ids`, `m_coords` and the box. A section of count 0 keeps the
/// values and headers of the most recent earlier step whose section has
/// them, read from that step's file when this process did not read every
/// step since (the steps shared over processes); `pre_step` (-1: none)
/// holds the index of the last step read. 0, or 255 after a level-0
/// message: the file (or that of the earlier step) cannot be opened or is
/// cut short, its counts differ from the first step's, a data type is
/// unknown, or the step lies outside the converted range.
int read_ucdbin_data(int step);

#endif
