// Bitmap files (PBM, P1 and P4): one bit per pixel, rows from the top, each padded to whole bytes.
#pragma once

#include "lib/image/PNMImageFile.h"

#include <ostream>

namespace orvi {

/// Pixel (x, y) is bit y * bpl * 8 + x of the array; a set bit is the file's 1.
class Pbm : public pnm::ImageFile<BitArray, pnm::BitmapFormat> {
public:
    using ImageFile::ImageFile;

    /// "orvi::Pbm".
    const char* className() const override;
};

/// The header's printout.
std::ostream& operator<<(std::ostream& os, const Pbm& file);

} // namespace orvi
