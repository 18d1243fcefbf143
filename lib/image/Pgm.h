// Graymap files (PGM, P2 and P5): one byte per pixel, rows from the top.
#pragma once

#include "lib/image/PNMImageFile.h"

#include <ostream>

namespace orvi {

/// Samples are bytes; the maximum value is read but never scales them.
class Pgm : public pnm::ImageFile<ValueArray<unsigned char>, pnm::GraymapFormat> {
public:
    using ImageFile::ImageFile;

    /// "orvi::Pgm".
    const char* className() const override;
};

/// The header's printout.
std::ostream& operator<<(std::ostream& os, const Pgm& file);

} // namespace orvi
