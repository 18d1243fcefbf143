// Arbitrary bytes as a TIFF file, read by the TIFF reader and by the gray
// image. An accepted image of a known colour mode holds every sample.
#include "fuzz/ImageFuzzSupport.h"
#include "lib/image/GrayImage.h"
#include "lib/image/Tiff.h"

#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = image_fuzz::writeInput("tif", data, size);
    const orvi::Tiff tiff(path);
    if (tiff.isSuccess()) {
        size_t bytes = tiff.width() * tiff.height();
        if (tiff.colorMode() == orvi::Tiff::Gray16)
            bytes *= 2;
        else if (tiff.colorMode() == orvi::Tiff::Color24)
            bytes *= 3;
        else if (tiff.colorMode() == orvi::Tiff::UnknownColorMode)
            bytes = 0;
        if (tiff.rawData().byteSize() != bytes || bytes > size)
            __builtin_trap();
    }
    std::ostringstream printed;
    printed << tiff;
    const orvi::GrayImage image(path);
    if (image.data().size() != image.size())
        __builtin_trap();
    return 0;
}
