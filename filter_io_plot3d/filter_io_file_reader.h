// The PLOT3D reader's file layer: typed values from one open data file, as
// text or raw binary, optionally framed in Fortran unformatted sequential
// records (4-byte length markers around each record's data), byte-swapped
// when the file's byte order is not the host's. Also the table of the four
// value types and the way a fatal read error ends the run.
#ifndef DRAVO_FILTER_IO_FILE_READER_H
#define DRAVO_FILTER_IO_FILE_READER_H

#include <cstdint>
#include <cstdio>

/// Value type codes: rows of `dataTypes`.
enum FilterIoType {
    FILTER_IO_INT = 0,
    FILTER_IO_LONG = 1,
    FILTER_IO_FLOAT = 2,
    FILTER_IO_DOUBLE = 3,
};

/// One row of `dataTypes`.
struct FilterIoDataType {
    int size;              ///< bytes per value
    int stride;            ///< bytes between consecutive values in memory
    int width;             ///< 8 in every row; nothing reads it
    char scan_format[4];   ///< "%d", "%ld", "%f", "%lf"
    char print_format[8];  ///< "%d ", "%ld ", "%f ", "%lf "
};

/// The four value types by code: int, long, float, double.
extern const FilterIoDataType dataTypes[4];

/// fopen modes by reader mode: "r" (0, text), "rb" (1, binary), null.
extern const char* const modeStrings[3];

/// One open data file. A plain record embedded by value in its owner;
/// opening sets `mode`, `file` and `path` and clears `record_end` and
/// `record_markers`; the owner sets `swap`, `data_type` and `record_markers`
/// after every open.
struct FilterIoReader {
    FILE* file;                 ///< null after a failed open
    int mode;                   ///< 0 text, 1 binary
    signed char swap;           ///< binary values are byte-reversed after reading
    int64_t record_end;         ///< position of the open record's trailing marker; 0: none
    const char* path;           ///< the caller's text, not copied
    signed char record_markers; ///< data framed in 4-byte Fortran record markers
    int data_type;              ///< default type code of the owner's reads
};

/// Opens `path` with `modeStrings[mode]`. 0, or 255 after logging
/// "##filter_io_reader cannot open data file <path>" at level 0 (the file
/// handle is then null). Keeps `swap` and `data_type`.
int filter_io_open_DataFile(FilterIoReader* reader, const char* path, int mode);

/// Closes the file (when open); returns a null pointer.
void* filter_io_close_dataFile(FilterIoReader* reader);

/// Reads one value of `type` into `destination`. 0; 255 when a text scan
/// does not convert exactly one value; -1 on a short binary read (the
/// destination holds the swapped partial value). Reasons logged at level 0.
int filter_io_readObject(FilterIoReader* reader, void* destination, int type);

/// Reads `count` values of `type` into consecutive slots of `destination`
/// (binary: in pieces of less than 2^31 bytes, swapped in place). 0, or 255
/// after a level-0 message when fewer values could be read; in text mode a
/// token that is not a value of the type also logs a warning at level 1 with
/// its index. Slots past the last value read keep their contents.
int filter_io_readBuffer(FilterIoReader* reader, void* destination, int64_t count, int type);

/// Opens a Fortran record: reads its leading marker and returns its length,
/// or 0 in text mode or without record markers. Ends the run (see
/// `filter_io_exit`) when a record is already open, the marker cannot be
/// read, or the length is 2^31 bytes or more (such records are split into
/// sub-records by their writer and are not read).
int64_t filter_io_open_FortranBlock(FilterIoReader* reader);

/// Closes the open record: consumes its trailing marker (its value is not
/// compared). Ends the run after "Incorrect FBLOCK size, verify
/// _mode_usebytecount settings" unless the reads since the open consumed
/// exactly the record's length and the marker could be read. Does nothing
/// in text mode or without record markers.
void filter_io_close_FortranBlock(FilterIoReader* reader);

/// Positions the file at byte `offset` from its start; fseek's result.
/// Leaves the record state as it is: call it between records.
int filter_io_skipToOffset(FilterIoReader* reader, int64_t offset);

/// Sets `swap` from the first record marker (a one-int32 record): 04 00 00 00
/// little-endian, 00 00 00 04 big-endian, then rewinds; 0. Text mode: swap 0,
/// 0. Otherwise -1 after "ERROR: File Endian can not be determined" (swap
/// and position as they were after the 4 bytes).
int filter_io_checkFileEndian(FilterIoReader* reader);

/// Ends the run after a fatal read error: flushes standard output and exits
/// with status 1 in one process, or aborts the whole job once MPI runs.
[[noreturn]] void filter_io_exit();

/// Logs the filter's fatal report " ##!! Error: <text>. !!## | Aborting at
/// line <line> in <source>." at level 0, then `filter_io_exit`.
[[noreturn]] void filter_io_fatal(const char* text, int line, const char* source);

#endif
