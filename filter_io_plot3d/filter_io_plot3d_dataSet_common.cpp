// The steps the PLOT3D grid, solution and function readers share: file
// paths, opening with a section's settings, size checks made before
// anything is allocated, skipping text values, and text dumps.
#include "filter_io_plot3d/filter_io_plot3d_dataSet_common.h"

#include "filter/filter_byteorder.h"
#include "filter/filter_log.h"
#include "filter/filter_mesh.h"
#include "filter/filter_param.h"
#include "filter/filter_range.h"

#include <sys/stat.h>

#include <cstdio>
#include <vector>

// Holds the steps that come before and around the block reads: build a path, open the file with
// its section's settings, then test counts and dimensions against the file's real size. Opening
// stores byte order, precision and record markers in the reader, and the later steps rely on them,
// so it must come first. The checks end the run themselves, while the plain open and the small
// integer reads return a status for the caller to test. Value ranges are taken from the floats
// already copied to the destination, not from the block's own array.
void plot3d_dataSet_storeRanges(const DataArray* values, const float* destination, int64_t r,
                                int64_t before, int64_t after)
{
    const int components = values->components;
    std::vector<FiniteRange> ranges(static_cast<size_t>(components));
    // The third argument is the distance between points. With 1 slot before, 5 components and 2
    // slots after, a point spans 8 floats, and the scan starts at float 1 so that the gaps stay
    // out of the ranges.
    finite_ranges(destination + before, values->tuples, before + components + after, components,
                  ranges.data());
    store_value_ranges(r, int(before), ranges.data(), components);
}

const char* plot3d_dataSet_filePath(const Plot3dConfigBlock* section, int64_t r)
{
    int n;
    // A negative step, or a step range that sums to zero or less, means one file without a number.
    // Otherwise start step 10 and relative step 5 put 000015 after the prefix.
    if (r < 0 || Fparam.start_step + Fparam.end_step <= 0)
        n = std::snprintf(filename, sizeof filename, "%s/%s.%s", Fparam.in_dir, section->file_prefix,
                          section->file_suffix);
    else
        n = std::snprintf(filename, sizeof filename, "%s/%s%06ld.%s", Fparam.in_dir,
                          section->file_prefix, static_cast<long>(Fparam.start_step + r),
                          section->file_suffix);
    // `snprintf` returns the length the full path needs, so a result equal to the buffer size
    // already means a cut path: the closing null takes the last place.
    if (n < 0 || n >= static_cast<int>(sizeof filename)) {
        filter_log(0, "PLOT3D: the path of %s in %s is longer than %d characters.\n",
                   section->file_prefix, Fparam.in_dir, static_cast<int>(sizeof filename) - 1);
        filter_io_fatal("File path too long", __LINE__, __FILE__);
    }
    // The result points into the shared `filename` buffer, and the next call overwrites it.
    return filename;
}

int plot3d_dataSet_openFile(FilterIoReader* reader, const char* path,
                            const Plot3dConfigBlock* section)
{
    if (filter_io_open_DataFile(reader, path, section->read_mode) != 0)
        return 255;
    // Bytes are swapped only when the machine's order differs from the one set for the section.
    reader->swap = static_cast<signed char>(check_endian() != section->endian);
    reader->data_type = section->precision;
    reader->record_markers = section->use_bytecount;
    return 0;
}

void plot3d_dataSet_openReader(FilterIoReader* reader, const char* path,
                               const Plot3dConfigBlock* section, const char* failure)
{
    if (plot3d_dataSet_openFile(reader, path, section) != 0)
        filter_io_fatal(failure, __LINE__, __FILE__);
}

int64_t plot3d_dataSet_fileSize(FilterIoReader* reader)
{
    struct stat st;
    // A missing file or a failed query counts as size 0, which leaves the binary size checks no
    // room and so makes them fail. The query does not move the read position.
    if (reader->file == nullptr || fstat(fileno(reader->file), &st) != 0)
        return 0;
    return static_cast<int64_t>(st.st_size);
}

int64_t plot3d_dataSet_checkedPoints(int idim, int jdim, int kdim, const int* nvars,
                                     int64_t bytes_per_point, int64_t file_size, int block,
                                     const char* what)
{
    // A null `nvars` means that the file has no variable count to check.
    if (idim < 1 || jdim < 1 || kdim < 1 || (nvars != nullptr && *nvars < 0)) {
        filter_log(0, "PLOT3D: block %d of %s has the dimensions %d x %d x %d%s.\n", block, what, idim,
                   jdim, kdim, nvars != nullptr && *nvars < 0 ? " and a negative variable count" : "");
        filter_io_fatal("Invalid block dimensions", __LINE__, __FILE__);
    }
    // Checked before anything is allocated for the block: a lying
    // dimension must not become an allocation the file cannot fill.
    const double bytes = double(idim) * double(jdim) * double(kdim) * double(bytes_per_point);
    // The product is taken in double because three large ints can exceed even 64 bits. Once it is
    // known to be within the file size, the integer product below is exact for any block of at
    // least one byte a point.
    if (bytes > double(file_size)) {
        filter_log(0, "PLOT3D: block %d of %s (%d x %d x %d) needs more data than the %ld bytes left in "
                      "the file.\n",
                   block, what, idim, jdim, kdim, static_cast<long>(file_size < 0 ? 0 : file_size));
        filter_io_fatal("Block dimensions exceed the file", __LINE__, __FILE__);
    }
    // The first factor is widened so that the whole product is 64-bit: 2000 x 2000 x 2000 is
    // 8,000,000,000, too large for an int.
    return int64_t(idim) * jdim * kdim;
}

void plot3d_dataSet_openDimensions(FilterIoReader* reader, int blocks, int ints, const char* what)
{
    const bool binary = reader->mode == 1;
    const bool markers = binary && reader->record_markers;
    // Two blocks of 3 ints need 24 bytes, or 32 in the file with both record markers.
    const int64_t needed = 4 * int64_t(ints) * blocks;
    if (binary) {
        // Reads past the end would leave the dimensions undefined.
        const int64_t left = plot3d_dataSet_fileSize(reader) - int64_t(ftello(reader->file));
        if (needed + (markers ? 8 : 0) > left) {
            filter_log(0, "PLOT3D: %s %s ends inside its dimensions record: %d %s %ld bytes, %ld are "
                          "left.\n",
                       what, reader->path, blocks, blocks == 1 ? "block needs" : "blocks need",
                       static_cast<long>(needed + (markers ? 8 : 0)), static_cast<long>(left < 0 ? 0 : left));
            filter_io_fatal("File shorter than its block dimensions", __LINE__, __FILE__);
        }
    }
    const int64_t length = filter_io_open_FortranBlock(reader);
    // The record's own length must agree with the block count. If the count says 3 blocks but the
    // record holds 24 bytes instead of 36, reading on would take later data for dimensions.
    if (markers && length != needed) {
        filter_log(0, "PLOT3D: the dimensions record of %s %s holds %ld bytes; %d %s %ld.\n", what,
                   reader->path, static_cast<long>(length), blocks, blocks == 1 ? "block needs" : "blocks need",
                   static_cast<long>(needed));
        filter_io_fatal("Block count and dimensions record differ", __LINE__, __FILE__);
    }
}

int plot3d_dataSet_readInts(FilterIoReader* reader, int* values, int n)
{
    int status = 0;
    // Reading goes on after a failure, and one failed value is enough to make the result nonzero.
    for (int i = 0; i < n; i++)
        status |= filter_io_readObject(reader, &values[i], FILTER_IO_INT);
    return status;
}

int plot3d_dataSet_readBlockCount(FilterIoReader* reader, const Plot3dConfigBlock* section, int* count)
{
    *count = -1;
    // Success with a count of -1 tells the caller that the file has no count, which is different
    // from a failed read.
    if (!section->use_blockcount)
        return 0;
    filter_io_open_FortranBlock(reader);
    const int status = filter_io_readObject(reader, count, FILTER_IO_INT);
    if (status == 0)
        filter_io_close_FortranBlock(reader);
    return status;
}

void plot3d_dataSet_skipTextValues(FilterIoReader* reader, int64_t count, int type,
                                   const char* failure)
{
    // Eight bytes have room for an int, a float or a double; the value itself is dropped.
    double value;
    for (int64_t i = 0; i < count; i++) {
        // Text values vary in width, so the only way past them is to read each one.
        if (filter_io_readObject(reader, &value, type) != 0)
            filter_io_fatal(failure, __LINE__, __FILE__);
    }
}

void plot3d_dataSet_dumpBlocks(const Plot3dDataSet* data_set, const char* path, const char* what,
                               int blocks, const std::function<void(int block, FILE* file)>& dump_block)
{
    std::printf("\n==========    Dumping Grid File       ==========");
    FILE* file = std::fopen(path, "w");
    if (file == nullptr) {
        filter_log(0, "can not open %s.\n", path);
        return;
    }
    std::fprintf(file, "## Dumping %i Grids with a total of %i %s", data_set->blocks,
                 static_cast<int>(data_set->points), what);
    // The loop follows `blocks`, the size of the table being dumped, while the header above gives
    // the data set's own count.
    for (int b = 0; b < blocks; b++) {
        std::fprintf(file, "\n## Grid number %i", b);
        dump_block(b, file);
    }
    std::fclose(file);
}
