// Arbitrary bytes as a PBM, PGM and PPM file in turn. An accepted file holds
// the raster its header declares, never more bytes than the file has.
#include "fuzz/ImageFuzzSupport.h"
#include "lib/image/Pbm.h"
#include "lib/image/Pgm.h"
#include "lib/image/Ppm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = image_fuzz::writeInput("pnm", data, size);
    const orvi::Pgm gray(path);
    if (gray.isSuccess() && (gray.data().size() != gray.width() * gray.height() || gray.data().size() > size))
        __builtin_trap();
    const orvi::Ppm colour(path);
    if (colour.isSuccess() &&
        (colour.data().size() != 3 * colour.width() * colour.height() || colour.data().size() > size))
        __builtin_trap();
    const orvi::Pbm bits(path);
    if (bits.isSuccess() &&
        (bits.data().size() != 8 * ((bits.width() + 7) / 8) * bits.height() || bits.data().byteSize() > size))
        __builtin_trap();
    return 0;
}
