// Typed reads from one data file, text or binary, in Fortran records.
#include "filter_io_plot3d/filter_io_file_reader.h"

#include "filter/filter_comm.h"
#include "filter/filter_log.h"

const FilterIoDataType dataTypes[4] = {
    {4, 4, 8, "%d", "%d "},
    {8, 8, 8, "%ld", "%ld "},
    {4, 4, 8, "%f", "%f "},
    {8, 8, 8, "%lf", "%lf "},
};

const char* const modeStrings[3] = {"r", "rb", nullptr};

int filter_io_open_DataFile(FilterIoReader*, const char*, int) { return 255; }
void* filter_io_close_dataFile(FilterIoReader*) { return nullptr; }
int filter_io_readObject(FilterIoReader*, void*, int) { return 255; }
int filter_io_readBuffer(FilterIoReader*, void*, int64_t, int) { return 255; }
int64_t filter_io_open_FortranBlock(FilterIoReader*) { return 0; }
void filter_io_close_FortranBlock(FilterIoReader*) {}
int filter_io_skipToOffset(FilterIoReader*, int64_t) { return -1; }
int filter_io_checkFileEndian(FilterIoReader*) { return -1; }

void filter_io_exit()
{
    std::fflush(stdout);
    filter_comm_abort(1);
}

void filter_io_fatal(const char* text, int line, const char* source)
{
    filter_log(0, " ##!! Error: %s. !!## | Aborting at line %d in %s.\n", text, line, source);
    filter_io_exit();
}
