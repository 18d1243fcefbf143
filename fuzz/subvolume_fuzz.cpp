// Arbitrary bytes as a ".pfi" index and the data files of a converted data
// set (FuzzFiles.h splits them). The parts after the index are written both
// as grouped sub-volume files 1, 2, ... (named with the index's file count)
// and as the coordinate, connection and per-step value files of time-step
// files; the first sub-volumes are imported at the first and the last step
// with file types 1 and 2. An imported volume holds the arrays its counts
// give.
#include "fuzz/FuzzFiles.h"
#include "fuzz/VolumeCheck.h"
#include "lib/importer/UnstructuredVolumeImporter.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

std::int32_t field(const std::string& index, size_t offset)
{
    std::int32_t value = 0;
    if (index.size() >= offset + 4)
        std::memcpy(&value, index.data() + offset, 4);
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzfiles::clear();
    const std::vector<std::string> parts = fuzzfiles::split(data, size);
    const std::string& index = parts[0];
    const std::int32_t files = field(index, 16);
    const std::int32_t start = field(index, 24);
    const std::int32_t end = field(index, 28);
    const std::int32_t subvolumes = field(index, 32);
    fuzzfiles::write("set.pfi", index);
    for (size_t i = 1; i < parts.size(); ++i) {
        char grouped[48];
        std::snprintf(grouped, sizeof(grouped), "set_%07d_%07d.dat", int(i), files);
        fuzzfiles::write(grouped, parts[i]);
    }
    if (parts.size() > 1)
        fuzzfiles::write("set_coord.dat", parts[1]);
    if (parts.size() > 2)
        fuzzfiles::write("set_connect.dat", parts[2]);
    for (size_t i = 3; i < parts.size(); ++i) {
        char values[48];
        std::snprintf(values, sizeof(values), "set_%05d_value.dat",
                      static_cast<int>(static_cast<std::uint32_t>(start) + (i - 3)));
        fuzzfiles::write(values, parts[i]);
    }

    const std::string prefix = fuzzfiles::path("set");
    const int count = std::clamp(subvolumes, 0, 3);
    for (const int fileType : {1, 2})
        for (const std::int32_t step : {start, end})
            for (int subvolume = 0; subvolume < count; ++subvolume) {
                orvi::UnstructuredVolumeImporter importer(prefix, fileType, step, subvolume);
                if (importer.isSuccess())
                    fuzzfiles::checkVolume(importer);
            }
    return 0;
}
