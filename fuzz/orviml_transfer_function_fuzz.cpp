// Arbitrary bytes as an ORVIML transfer-function document, its external
// colour and opacity tables and a table file (FuzzFiles.h splits them;
// "@DIR@" in the document names the scratch directory). The document is read
// as a file format and as the transfer function of the object model, which
// builds its tables: both stay within the resolution limit, and a table
// the file gives holds one entry per step of its resolution.
#include "fuzz/FuzzFiles.h"
#include "lib/object/TransferFunction.h"
#include "lib/orviml/ORVIMLTransferFunction.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> parts = fuzzfiles::writeParts(
        data, size, {"tf.orviml", "tf_cmap.dat", "tf_omap.dat", "tf_table.txt"});
    fuzzfiles::write("tf.orviml", fuzzfiles::withDirectory(parts[0]));
    const std::string path = fuzzfiles::path("tf.orviml");

    orvi::ORVIMLTransferFunction file(path);
    if (file.isSuccess()) {
        const size_t resolution = file.resolution();
        if (resolution > orvi::TransferFunction::MaxResolution)
            __builtin_trap();
        if (file.opacities().size() != 0 && file.opacities().size() != resolution)
            __builtin_trap();
        if (file.colors().size() != 0 && file.colors().size() != 3 * resolution)
            __builtin_trap();
    }
    orvi::TransferFunction function(4);
    if (function.read(path)) {
        constexpr size_t limit = orvi::TransferFunction::MaxResolution;
        if (function.opacityMap().resolution() > limit ||
            function.colorMap().resolution() > limit ||
            function.opacityMap().table().size() > limit ||
            function.colorMap().table().size() > 3 * limit)
            __builtin_trap();
        // Lookups anywhere stay inside the tables.
        for (const float x : {-1e30f, 0.0f, 0.5f, 1.0f, 1e30f}) {
            (void)function.opacityMap().at(x);
            (void)function.colorMap().at(x);
        }
    }
    return 0;
}
