// The reading and writing steps that the PBM, PGM and PPM classes share:
// header, checks of the maximum value and of the raster size against the
// file, plain and raw rasters.
#pragma once

#include "lib/image/PNMHeader.h"

#include <cstddef>
#include <string>
#include <type_traits>

namespace orvi {
namespace pnm {

/// What a class reads: its plain and raw magic digits, the values per
/// pixel of its plain variant, its name in reports ("PGM") and the two
/// file-name extensions it takes.
struct Format {
    char plain;
    char raw;
    size_t values_per_pixel;
    const char* name;
    const char* extensions[2];
};

extern const Format BitmapFormat;
extern const Format GraymapFormat;
extern const Format PixmapFormat;

/// Reads the file's header and raster. `allocate` is called once with the
/// raster's byte count, after every check, and returns a buffer of that
/// many bytes (cleared for the bitmap). False after a report when the file
/// cannot be opened, is of another magic, has a header that does not parse,
/// a maximum value outside 1 to 255, or a raster shorter than its size.
template <typename Allocate>
bool readFile(const std::string& filename, const Format& format, Header& header,
              Allocate&& allocate);

/// Writes the header and its size() bytes from `pixels`; false after a
/// report when the file cannot be opened or written whole.
bool writeFile(const std::string& filename, const Header& header, const unsigned char* pixels);

/// True when the file's magic is one of the format's two.
bool checkFileFormat(const std::string& filename, const Format& format);

namespace detail {
/// The checks and the raster read behind readFile; `buffer_for` is called
/// with the raster's byte count.
bool readFile(const std::string& filename, const Format& format, Header& header,
              unsigned char* (*buffer_for)(void*, size_t), void* context);
} // namespace detail

template <typename Allocate>
bool readFile(const std::string& filename, const Format& format, Header& header,
              Allocate&& allocate)
{
    using Callable = std::remove_reference_t<Allocate>;
    return detail::readFile(
        filename, format, header,
        [](void* context, size_t bytes) { return (*static_cast<Callable*>(context))(bytes); },
        &allocate);
}

} // namespace pnm
} // namespace orvi
