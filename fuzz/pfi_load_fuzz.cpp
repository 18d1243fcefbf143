// Arbitrary bytes as a ".pfi" index file. An accepted index must hold
// tables of the sizes its header declares.
#include "server/FilterInfo.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// One scratch file per process, removed at exit.
const std::string& scratchPath()
{
    static const std::string path = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "pfi_fuzz_XXXXXX").string();
        // mkstemp creates the file and overwrites the X's in place, so `pattern` then holds the
        // real name; the descriptor is not needed because each input reopens the file by name.
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0)
            std::abort();
        ::close(fd);
        return pattern;
    }();
    // Registered after `path` is built, so at exit the handler runs before that string is
    // destroyed.
    static const int removal = std::atexit([] { std::remove(scratchPath().c_str()); });
    (void)removal;
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = scratchPath();
    // Mode "wb" truncates, so a short input keeps no tail of a longer one before it.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0)
        std::abort();

    FilterInfo info;
    if (info.LoadPFI(path) != 0)
        return 0;
    // Both ends count: steps 3 to 5 give 3. Widening before the subtraction keeps extreme int
    // values from overflowing.
    const int64_t steps = int64_t(info.endStep) - int64_t(info.startStep) + 1;
    bool consistent = info.numberOfSteps == steps && info.numberOfSubvolumes > 0 &&
                      info.subvolumeMinCoords.size() == size_t(info.numberOfSubvolumes) &&
                      info.subvolumeMaxCoords.size() == size_t(info.numberOfSubvolumes) &&
                      info.valueRanges.size() == size_t(steps) && info.numberOfComponents > 0;
    // Each step needs one range per component.
    for (const FilterInfo::ingredientsStep& step : info.valueRanges)
        consistent = consistent && step.ranges.size() == size_t(info.numberOfComponents);
    if (!consistent)
        __builtin_trap();
    return 0;
}
