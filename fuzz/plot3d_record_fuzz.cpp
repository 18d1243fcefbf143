// Arbitrary bytes as a PLOT3D data file read through the record reader. The
// first byte chooses the settings: bit 0 swap, bit 1 text mode, bit 2
// record markers, bits 3-4 the value type, bit 5 probe the byte order
// first; the rest is the file. Records are read as the grid and step
// readers read them: open, values into a typed array, close. Record errors
// end the run by design, so the target closes a record only when its
// reads consumed it exactly and stops at a record the reader would refuse;
// everything else (short reads, text scans, swaps) runs as it comes.
#include "filter_io_plot3d/filter_io_file_reader.h"
#include "filter_io_plot3d/filter_io_types.h"

#include "fuzz/FuzzFiles.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

void setUp()
{
    static const bool done = [] {
        ::setenv("FILTER_LOGFILE", fuzzfiles::path("log").c_str(), 1);
        ::setenv("FILTER_ERRFILE", fuzzfiles::path("err").c_str(), 1);
        return true;
    }();
    (void)done;
}

// Reads `count` values of `type` into a new array and uses them as the
// conversion does; false when a read failed.
bool readValues(FilterIoReader* reader, int64_t count, int type, bool oneByOne)
{
    if (count <= 0)
        return true;
    DataArray array = DataArray_create(count);
    DataComponent* component = DataArray_addComponent(&array, type);
    int status = 0;
    if (oneByOne) {
        for (int64_t i = 0; i < count && status == 0; i++)
            status |= filter_io_readObject(reader, DataComponent_getPointerToTuple(component, i),
                                           type);
    } else {
        status = filter_io_readBuffer(reader, component->data, count, type);
    }
    if (status == 0) {
        std::vector<float> out(static_cast<size_t>(count) * 2);
        DataArray_copyAsFloat(&array, out.data(), 1, 0);
        DataArray_updateRange(&array);
    }
    DataArray_destruct(&array);
    return status == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    setUp();
    const uint8_t control = data[0];
    const std::string file(reinterpret_cast<const char*>(data + 1), size - 1);
    fuzzfiles::clear();
    fuzzfiles::write("data", file);
    const std::string path = fuzzfiles::path("data");

    FilterIoReader reader;
    std::memset(&reader, 0, sizeof reader);
    const int mode = (control & 2) ? 0 : 1;
    if (filter_io_open_DataFile(&reader, path.c_str(), mode) != 0)
        return 0;
    reader.swap = control & 1;
    reader.record_markers = (control >> 2) & 1;
    reader.data_type = (control >> 3) & 3;
    const int type = reader.data_type;
    const int64_t valueSize = dataTypes[type].size;
    if ((control & 32) && filter_io_checkFileEndian(&reader) != 0) {
        filter_io_close_dataFile(&reader);
        return 0;
    }

    const bool records = mode == 1 && reader.record_markers;
    for (int record = 0; record < 64; record++) {
        const int64_t start = ftello(reader.file);
        const int64_t left = static_cast<int64_t>(file.size()) - start;
        if (!records) {
            // Blocks of values as long as they come; the count from the data.
            const int64_t count = 1 + (record * 7 + control) % 13;
            if (!readValues(&reader, count, type, record % 2 == 1))
                break;
            continue;
        }
        // A record the reader would refuse ends its run: stop before it.
        if (left < 4)
            break;
        uint32_t length;
        std::memcpy(&length, file.data() + start, 4);
        if (reader.swap)
            length = __builtin_bswap32(length);
        if (length >= (uint32_t(1) << 31))
            break;
        const int64_t got = filter_io_open_FortranBlock(&reader);
        if (got != length)
            __builtin_trap();
        // Count and dimension records hold int32 whatever the value type.
        const int recordType = length % valueSize == 0 ? type : FILTER_IO_INT;
        const int64_t recordSize = dataTypes[recordType].size;
        const bool whole = length % recordSize == 0 && left >= 4 + int64_t(length) + 4;
        // A record longer than the file: read one value past its end, as a
        // reader that trusts the marker would fail, without asking for the
        // marker's length in memory.
        const int64_t readable = std::min<int64_t>(length, left - 4 + recordSize);
        const bool read = readValues(&reader, readable / recordSize, recordType, record % 3 == 2);
        if (!whole || !read)
            break;
        if (ftello(reader.file) != reader.record_end)
            __builtin_trap();
        filter_io_close_FortranBlock(&reader);
        if (reader.record_end != 0)
            __builtin_trap();
    }
    filter_io_close_dataFile(&reader);
    return 0;
}
