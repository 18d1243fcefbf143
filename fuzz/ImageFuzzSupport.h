// The scratch file the image-reader fuzz targets hand their input through:
// the readers take file names only.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace image_fuzz {

/// One scratch file per process, named with the extension of the first
/// call, removed at exit.
inline const std::string& scratchPath(const char* extension)
{
    static const std::string path = [extension] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "image_fuzz_XXXXXX").string();
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0)
            std::abort();
        ::close(fd);
        std::remove(pattern.c_str());
        return pattern + "." + extension;
    }();
    static const int removal = std::atexit([] { std::remove(path.c_str()); });
    (void)removal;
    return path;
}

/// Writes the input as the scratch file and returns its name.
inline const std::string& writeInput(const char* extension, const uint8_t* data, size_t size)
{
    const std::string& path = scratchPath(extension);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0)
        std::abort();
    return path;
}

} // namespace image_fuzz
