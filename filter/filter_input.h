// The input readers: one row per input format, each with what the driver
// needs of it (the shared read before the run, the block count, a block's
// geometry and coordinates, a block's values of a step). The row is picked
// once from the parameters; the driver loops over the blocks and calls the
// row, so no reader calls the driver.
#ifndef DRAVO_FILTER_INPUT_H
#define DRAVO_FILTER_INPUT_H

#include <cstdint>

enum class InputFormat {
    Field,      ///< AVS field: a structured grid
    UcdBinary,  ///< AVS UCD binary
    UcdText,    ///< AVS UCD text with its index file
    StlAscii,
    StlBinary,
    Plot3d,     ///< PLOT3D, block by block
    Vtk,        ///< not in this build
};

struct InputReader {
    InputFormat format;
    /// The output gathers several blocks: the writers append each block to
    /// the files of the earlier ones and write the index of blocks.
    bool block_wise;
    /// The row whose reads the passes of a model separated by element type
    /// use: the separation's temporaries are UCD binary.
    InputFormat separated;
    /// Reads what every block shares, on every process before the run
    /// starts; the number of blocks. A failure ends the run.
    int (*open)();
    /// Before each conversion, on every working process: reads the text
    /// UCD index file the parameters name; 0, or the reader's code.
    int (*begin)();
    /// The cells of all blocks, once the first block's geometry is known on
    /// every process: the element average divides them.
    int64_t (*cells)();
    /// Process 0: block `block`'s geometry into the model globals. A failure
    /// ends the run.
    void (*read_geometry)(int block);
    /// The node coordinates of block `block` of a structured grid into
    /// `m_coords`; 0, or the reader's code.
    int (*read_coordinates)(int block);
    /// A reader process: block `block`'s values of the absolute step `step`.
    /// A failure ends the run.
    void (*read_step)(int block, int step);
    /// Frees what `open` read.
    void (*close)();
};

/// Picks the row of the input format the parameters name (`Fparam`), for
/// the whole run; the writers ask `filter_input` for it afterwards.
const InputReader& filter_input_choose();
/// The row picked last (UCD binary before any pick).
const InputReader& filter_input();
/// The row of `format`.
const InputReader& input_reader(InputFormat format);

#endif
