// Arbitrary bytes as a BMP file, read by the bitmap reader and by the colour
// image. An accepted bitmap holds 3 bytes per pixel, all taken from the file.
#include "fuzz/ImageFuzzSupport.h"
#include "lib/image/Bmp.h"
#include "lib/image/ColorImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = image_fuzz::writeInput("bmp", data, size);
    const orvi::Bmp bmp(path);
    if (bmp.isSuccess() &&
        (bmp.data().size() != 3 * bmp.width() * bmp.height() || bmp.data().size() > size))
        __builtin_trap();
    const orvi::ColorImage image(path);
    if (image.data().size() != image.size())
        __builtin_trap();
    return 0;
}
