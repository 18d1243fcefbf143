// Typed reads from one data file, text or binary, in Fortran records.
//
// Text values are read token by token, each token whole and integers range
// checked, so that "12x" or an integer too large for its type is refused
// instead of read in part or wrapped. Binary arrays are read and
// byte-swapped in place, in pieces of less than 2^31 bytes each.
#include "filter_io_plot3d/filter_io_file_reader.h"

#include "filter/filter_byteorder.h"
#include "filter/filter_comm.h"
#include "filter/filter_log.h"

#include <algorithm>
#include <cstdint>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

const FilterIoDataType dataTypes[4] = {
    {4, 4, 8, "%d", "%d "},
    {8, 8, 8, "%ld", "%ld "},
    {4, 4, 8, "%f", "%f "},
    {8, 8, 8, "%lf", "%lf "},
};

const char* const modeStrings[3] = {"r", "rb", nullptr};

namespace {

// The largest piece one fread is given: well below 2^31 bytes.
constexpr int64_t kReadPiece = int64_t(1) << 30;

// Fortran records of 2^31 bytes or more are split by gfortran into
// sub-records whose markers carry a sign bit; they are not read.
constexpr uint64_t kRecordLimit = uint64_t(1) << 31;

bool valid_type(int type)
{
    return type >= 0 && type < 4;
}

// Reverses the bytes of each of `count` values of `size` (4 or 8) in place.
void swap_values(void* data, int64_t count, int size)
{
    if (size == 4)
        byte_swap_each<uint32_t>(data, count);
    else
        byte_swap_each<uint64_t>(data, count);
}

// Scans one value of `type` from a text file: blanks are passed over and
// the next token, up to a blank, is taken whole. 1 when the token is a
// number of the type (integers in the type's range) and was stored, 0 when
// it is not (the token is consumed), EOF at the end of the input.
int scan_text_value(FILE* file, void* destination, int type)
{
    int c;
    do
        c = getc_unlocked(file);
    while (c != EOF && std::isspace(c));
    if (c == EOF)
        return EOF;

    char token[512];
    size_t n = 0;
    bool too_long = false;
    for (; c != EOF && !std::isspace(c); c = getc_unlocked(file)) {
        if (n < sizeof token - 1)
            token[n++] = static_cast<char>(c);
        else
            too_long = true;
    }
    token[n] = '\0';
    if (too_long)
        return 0;

    char* end = token;
    errno = 0;
    switch (type) {
    case FILTER_IO_INT: {
        const long v = std::strtol(token, &end, 10);
        if (errno != 0 || v < INT_MIN || v > INT_MAX || end == token || *end != '\0')
            return 0;
        *static_cast<int*>(destination) = static_cast<int>(v);
        return 1;
    }
    case FILTER_IO_LONG: {
        const long v = std::strtol(token, &end, 10);
        if (errno != 0 || end == token || *end != '\0')
            return 0;
        *static_cast<long*>(destination) = v;
        return 1;
    }
    case FILTER_IO_FLOAT: {
        const float v = std::strtof(token, &end);
        if (end == token || *end != '\0')
            return 0;
        *static_cast<float*>(destination) = v;
        return 1;
    }
    default: {
        const double v = std::strtod(token, &end);
        if (end == token || *end != '\0')
            return 0;
        *static_cast<double*>(destination) = v;
        return 1;
    }
    }
}

// Reads `count` values of `size` bytes; the number of whole values read.
int64_t read_binary(FILE* file, void* destination, int64_t count, int size)
{
    unsigned char* p = static_cast<unsigned char*>(destination);
    const int64_t total = count * size;
    int64_t done = 0;
    while (done < total) {
        const size_t piece = static_cast<size_t>(std::min(total - done, kReadPiece));
        const size_t got = std::fread(p + done, 1, piece, file);
        done += static_cast<int64_t>(got);
        if (got < piece)
            break;
    }
    return done / size;
}

// The 4-byte record marker at the current position, swapped as the reader
// says; false when it cannot be read whole.
bool read_marker(FilterIoReader* reader, uint32_t* marker)
{
    if (std::fread(marker, 4, 1, reader->file) != 1)
        return false;
    if (reader->swap)
        swap_values(marker, 1, 4);
    return true;
}

bool in_records(const FilterIoReader* reader)
{
    return reader->mode == 1 && reader->record_markers;
}

}  // namespace

int filter_io_open_DataFile(FilterIoReader* reader, const char* path, int mode)
{
    reader->mode = mode;
    reader->file = mode == 0 || mode == 1 ? std::fopen(path, modeStrings[mode]) : nullptr;
    reader->path = path;
    reader->record_end = 0;
    reader->record_markers = 0;
    if (reader->file == nullptr) {
        filter_log(0, "##filter_io_reader cannot open data file %s \n", path);
        return 255;
    }
    return 0;
}

void* filter_io_close_dataFile(FilterIoReader* reader)
{
    if (reader->file != nullptr)
        std::fclose(reader->file);
    reader->file = nullptr;
    return nullptr;
}

int filter_io_readObject(FilterIoReader* reader, void* destination, int type)
{
    if (!valid_type(type))
        return 255;
    const FilterIoDataType& t = dataTypes[type];
    if (reader->mode == 0) {
        const int scanned = scan_text_value(reader->file, destination, type);
        if (scanned != 1) {
            filter_log(0,
                       "##ERROR: readTuple - Expected 1 object of type %s, but was only able to "
                       "read %i \n",
                       t.scan_format, scanned);
            return 255;
        }
        return 0;
    }
    const size_t got = std::fread(destination, 1, static_cast<size_t>(t.size), reader->file);
    if (reader->swap)
        swap_values(destination, 1, t.size);
    if (got < static_cast<size_t>(t.size)) {
        filter_log(0,
                   "##ERROR: readTuple - Expected 1 object of size %i, but was only able to read "
                   "%ld \n",
                   t.size, 0L);
        return -1;
    }
    return 0;
}

int filter_io_readBuffer(FilterIoReader* reader, void* destination, int64_t count, int type)
{
    if (!valid_type(type) || count < 0)
        return 255;
    const FilterIoDataType& t = dataTypes[type];
    unsigned char* slots = static_cast<unsigned char*>(destination);
    if (reader->mode == 0) {
        int64_t i = 0;
        for (; i < count; i++) {
            const int scanned = scan_text_value(reader->file, slots + i * t.stride, type);
            if (scanned == 0) {
                filter_log(1, "##WARN: break at index %ld in filter_io_readBuffer_ASCII\n",
                           static_cast<long>(i));
                break;
            }
            if (scanned < 0)
                break;
        }
        if (i < count) {
            filter_log(0,
                       "##ERROR: filter_io_readBuffer - Expected %ld objects of type %s, but was "
                       "only able to read %ld \n",
                       static_cast<long>(count), t.scan_format, static_cast<long>(i));
            return 255;
        }
        return 0;
    }
    const int64_t got = read_binary(reader->file, destination, count, t.size);
    if (got < count) {
        filter_log(0,
                   "##ERROR: filter_io_readBuffer - Expected %ld objects of size %d, but was only "
                   "able to read %ld \n",
                   static_cast<long>(count), t.size, static_cast<long>(got));
        return 255;
    }
    if (reader->swap)
        swap_values(destination, count, t.size);
    return 0;
}

int64_t filter_io_open_FortranBlock(FilterIoReader* reader)
{
    if (!in_records(reader))
        return 0;
    if (reader->record_end != 0) {
        filter_log(0, "##ERROR:!! FBLOCK ALREADY OPEN!!!\n");
        filter_io_exit();
    }
    const int64_t start = ftello(reader->file);
    uint32_t length = 0;
    if (!read_marker(reader, &length)) {
        filter_log(0, "##ERROR: !! FBLOCK: no record marker at %ld, the file %s ends there\n",
                   static_cast<long>(start), reader->path);
        filter_io_fatal("Incorrect FBLOCK size, verify _mode_usebytecount settings", __LINE__,
                        __FILE__);
    }
    if (length >= kRecordLimit) {
        filter_log(0,
                   "##ERROR: !! FBLOCK: record of %lu bytes at %ld in %s; records of 2^31 bytes "
                   "or more are not supported\n",
                   static_cast<unsigned long>(length), static_cast<long>(start), reader->path);
        filter_io_fatal("Fortran record of 2^31 bytes or more", __LINE__, __FILE__);
    }
    reader->record_end = start + 4 + static_cast<int64_t>(length);
    return static_cast<int64_t>(length);
}

void filter_io_close_FortranBlock(FilterIoReader* reader)
{
    if (!in_records(reader))
        return;
    const int64_t position = ftello(reader->file);
    uint32_t trailing = 0;
    const bool read = read_marker(reader, &trailing);
    if (position == reader->record_end && read) {
        reader->record_end = 0;
        return;
    }
    filter_log(0, "##ERROR: !! FBLOCK: SIZE INCORRECT !!( End at %ld, but expected:%ld)\n",
               static_cast<long>(position), static_cast<long>(reader->record_end));
    filter_io_fatal("Incorrect FBLOCK size, verify _mode_usebytecount settings", __LINE__,
                    __FILE__);
}

int filter_io_skipToOffset(FilterIoReader* reader, int64_t offset)
{
    return fseeko(reader->file, static_cast<off_t>(offset), SEEK_SET);
}

int filter_io_checkFileEndian(FilterIoReader* reader)
{
    if (reader->mode == 0) {
        reader->swap = 0;
        return 0;
    }
    unsigned char b[4] = {0, 0, 0, 0};
    const size_t got = std::fread(b, 1, 4, reader->file);
    int file_order;
    if (got == 4 && b[0] == 4 && b[3] == 0)
        file_order = 0;
    else if (got == 4 && b[3] == 4 && b[0] == 0)
        file_order = 1;
    else {
        filter_log(0, "ERROR: File Endian can not be determined\n");
        return -1;
    }
    reader->swap = static_cast<signed char>(check_endian() != file_order);
    std::rewind(reader->file);
    return 0;
}

void filter_io_exit()
{
    std::fflush(stdout);
    // The code every failure of the MPI build aborts the job with.
    filter_comm_abort(99999);
}

void filter_io_fatal(const char* text, int line, const char* source)
{
    filter_log(0, " ##!! Error: %s. !!## | Aborting at line %d in %s.\n", text, line, source);
    filter_io_exit();
}
