// One reader for the PLOT3D step files of values, solution and function
// files alike. A family of step files is described by where its settings,
// readers and tables are, its record layout, how one of its blocks is read
// and its message texts; the reader does the rest. Before the first
// conversion every step file's block count and dimensions are checked
// against the grid (and, where the dimensions record counts the variables,
// against the first step and the file) and the blocks' positions computed
// from the first step's file; per step and block only that block's records
// are read (binary files: from its position; text files: forward, past the
// earlier blocks' values).
#ifndef DRAVO_FILTER_IO_PLOT3D_VALUEFILE_H
#define DRAVO_FILTER_IO_PLOT3D_VALUEFILE_H

#include "filter_io_plot3d/filter_io_plot3d_dataSet_common.h"

#include <cstdint>
#include <cstdio>

/// A family of step files and its reader. `Block` is the family's block
/// type (`Plot3dSolutionBlock` or `Plot3dFunctionBlock`).
template <class Block>
struct Plot3dValueFile {
    // Where the family's settings, readers and tables are.
    Plot3dConfigBlock Plot3dConfig::*config_section;
    FilterIoReader Plot3dStepReaders::*step_reader;
    Block* Plot3dDataSet::*block_table;
    int64_t* Plot3dDataSet::*position_table;

    /// Ints a block takes in the dimensions record: idim, jdim, kdim, and a
    /// fourth that counts the block's variables (checked against the first
    /// step, the file's size and the block's record).
    int dimensions;
    /// Values of the header record before each block's data record; 0 for
    /// none.
    int header_values;

    /// Variables of a block whose dimensions are set.
    int (*variables)(const Block& block);
    /// Sets a block's dimensions from its `dimensions` ints.
    void (*set_dimension)(Block* block, const int* dims);
    /// Reads a block's records at the reader's position; 0, or nonzero when
    /// a read failed.
    int (*read_whole)(Block* block, FilterIoReader* reader);
    void (*free_values)(Block* block);
    void (*dump)(const Block* block, FILE* file);

    const char* name;     ///< "solution": "%s block", "%s blocks" in level-1 logs
    const char* file;     ///< "the solution file": names the files in messages
    const char* plural;   ///< "solutions": the dump's header
    bool logs_reads;      ///< every block read is logged at level 1

    // The texts of the fatal reports (the variable-count ones only where the
    // dimensions record counts the variables) and the banners.
    const char *open_failure, *counts_failure, *dimensions_failure, *grid_mismatch;
    const char *vars_mismatch, *record_mismatch, *short_file;
    const char *read_failure, *index_failure, *single_index_failure;
    const char *reading_banner, *copying_banner;

    /// Opens step `r`'s file into its reader with the section's settings;
    /// 0, or 255.
    int openStepFile(Plot3dDataSet* data_set, int64_t r) const;
    void closeStepFile(Plot3dDataSet* data_set, int64_t r) const;
    void closeStepFiles(Plot3dDataSet* data_set) const;
    /// Allocates `n` blocks (no values; counts 0). Ends the run when it
    /// cannot.
    void allocateBlocks(Plot3dDataSet* data_set, int n) const;
    /// Checks every step file against the grid (and the first step) and
    /// allocates the block table. Ends the run on a mismatch.
    void readBlockCounts(Plot3dDataSet* data_set) const;
    /// Reads the first step file's dimensions into the blocks and computes
    /// the positions.
    void indexBlocks(Plot3dDataSet* data_set) const;
    /// Positions step `r`'s reader at the block (binary files only).
    void skipToBlock(Plot3dDataSet* data_set, int block, int64_t r) const;
    /// Reads block `block` of step `r` into `destination` with `before` and
    /// `after` slots around each point's values, stores the step's ranges
    /// and frees the block's values again.
    void readCopyBlock(Plot3dDataSet* data_set, float* destination, int64_t r, int block,
                       int64_t before, int64_t after) const;
    /// Reads every block from step `r`'s reader at its position.
    void readBlockData(Plot3dDataSet* data_set, int64_t r) const;
    /// Copies a held block into `m_values` with the gaps.
    void copyToArray(Plot3dDataSet* data_set, int block, int64_t before, int64_t after) const;
    /// Frees every block's values, the table and the positions; 0.
    int deAllocateMemory(Plot3dDataSet* data_set) const;
    /// Checks and indexes the family's files, then reads blocks `block` to
    /// the last from step `r`'s file into the block table.
    void read3DSingleBlock(Plot3dDataSet* data_set, int block, int64_t r) const;
    /// Checks and indexes the family's files, then reads every block of step
    /// `r`'s file into the block table.
    void read3DMultiBlock(Plot3dDataSet* data_set, int64_t r) const;
    /// As read3DMultiBlock, then copies every block into `m_values` from
    /// position 0 with the gaps and frees it.
    void readCopyAll(Plot3dDataSet* data_set, int64_t r, int64_t before, int64_t after) const;
    /// Writes every held block to the text file `path`.
    void dumpBlocks(Plot3dDataSet* data_set, const char* path) const;
};

extern template struct Plot3dValueFile<Plot3dSolutionBlock>;
extern template struct Plot3dValueFile<Plot3dFunctionBlock>;

/// Defines the steps that both families name alike,
/// plot3d_dataSet<F>_readBlockCounts, _indexBlocks, _deAllocateMemory,
/// _closeStepFile, _closeStepFiles, _allocateBlockTypes, _readBlockData,
/// _skipToBlock, _read3DSingleBlock, _read3DMultiBlock, _copyToArray and
/// _dumpBlocks, each a call of `family`'s step of that name (declared in
/// filter_io_plot3d_dataSetS.h and filter_io_plot3d_dataSetF.h).
#define PLOT3D_VALUE_FILE_STEPS(F, family)                                                        \
    void plot3d_dataSet##F##_readBlockCounts(Plot3dDataSet* data_set)                             \
    {                                                                                             \
        family.readBlockCounts(data_set);                                                         \
    }                                                                                             \
    void plot3d_dataSet##F##_indexBlocks(Plot3dDataSet* data_set)                                 \
    {                                                                                             \
        family.indexBlocks(data_set);                                                             \
    }                                                                                             \
    int plot3d_dataSet##F##_deAllocateMemory(Plot3dDataSet* data_set)                             \
    {                                                                                             \
        return family.deAllocateMemory(data_set);                                                 \
    }                                                                                             \
    void plot3d_dataSet##F##_closeStepFile(Plot3dDataSet* data_set, int64_t r)                    \
    {                                                                                             \
        family.closeStepFile(data_set, r);                                                        \
    }                                                                                             \
    void plot3d_dataSet##F##_closeStepFiles(Plot3dDataSet* data_set)                              \
    {                                                                                             \
        family.closeStepFiles(data_set);                                                          \
    }                                                                                             \
    void plot3d_dataSet##F##_allocateBlockTypes(Plot3dDataSet* data_set, int n)                   \
    {                                                                                             \
        family.allocateBlocks(data_set, n);                                                       \
    }                                                                                             \
    void plot3d_dataSet##F##_readBlockData(Plot3dDataSet* data_set, int64_t r)                    \
    {                                                                                             \
        family.readBlockData(data_set, r);                                                        \
    }                                                                                             \
    void plot3d_dataSet##F##_skipToBlock(Plot3dDataSet* data_set, int block, int64_t r)           \
    {                                                                                             \
        family.skipToBlock(data_set, block, r);                                                   \
    }                                                                                             \
    void plot3d_dataSet##F##_read3DSingleBlock(Plot3dDataSet* data_set, int block, int64_t r)     \
    {                                                                                             \
        family.read3DSingleBlock(data_set, block, r);                                             \
    }                                                                                             \
    void plot3d_dataSet##F##_read3DMultiBlock(Plot3dDataSet* data_set, int64_t r)                 \
    {                                                                                             \
        family.read3DMultiBlock(data_set, r);                                                     \
    }                                                                                             \
    void plot3d_dataSet##F##_copyToArray(Plot3dDataSet* data_set, int block, int64_t before,      \
                                         int64_t after)                                           \
    {                                                                                             \
        family.copyToArray(data_set, block, before, after);                                       \
    }                                                                                             \
    void plot3d_dataSet##F##_dumpBlocks(Plot3dDataSet* data_set, const char* path)                \
    {                                                                                             \
        family.dumpBlocks(data_set, path);                                                        \
    }

#endif
