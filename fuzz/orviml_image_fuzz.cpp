// Arbitrary bytes as an ORVIML image document and its external pixel file
// (FuzzFiles.h splits them). An accepted image holds exactly width x height
// x channels bytes.
#include "fuzz/FuzzFiles.h"
#include "lib/orviml/ORVIMLObjectImage.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzfiles::writeParts(data, size, {"pic.orviml", "pic_pixel.dat"});
    orvi::ORVIMLObjectImage image(fuzzfiles::path("pic.orviml"));
    if (image.isSuccess()) {
        const std::uint64_t channels =
            image.pixelType() == "gray" ? 1 : image.pixelType() == "color" ? 3 : 0;
        if (image.data().size() != image.width() * image.height() * channels)
            __builtin_trap();
    }
    return 0;
}
