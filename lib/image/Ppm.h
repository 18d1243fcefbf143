// Pixmap files (PPM, P3 and P6): red, green and blue bytes per pixel, rows from the top.
#pragma once

#include "lib/image/PNMImageFile.h"

#include <ostream>

namespace orvi {

/// Samples are bytes; the maximum value is read but never scales them.
class Ppm : public pnm::ImageFile<ValueArray<unsigned char>, pnm::PixmapFormat> {
public:
    using ImageFile::ImageFile;

    /// "orvi::Ppm".
    const char* className() const override;
};

/// The header's printout.
std::ostream& operator<<(std::ostream& os, const Ppm& file);

} // namespace orvi
