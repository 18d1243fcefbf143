// Arbitrary bytes as a binary AVS UCD file, read for components 0 and 1 and
// imported; then its values read again as the next step's. An imported
// volume holds the arrays its counts give.
#include "fuzz/FuzzFiles.h"
#include "fuzz/VolumeCheck.h"
#include "lib/importer/AVSUcd.h"
#include "lib/importer/UnstructuredVolumeImporter.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzfiles::clear();
    fuzzfiles::write("mesh.ucd", std::string(reinterpret_cast<const char*>(data), size));
    const std::string path = fuzzfiles::path("mesh.ucd");
    for (const std::uint64_t component : {0, 1}) {
        orvi::AVSUcd ucd(path, 0, component);
        if (!ucd.isSuccess())
            continue;
        if (ucd.coords().size() != 3 * ucd.nnodes())
            __builtin_trap();
        orvi::UnstructuredVolumeImporter importer(&ucd);
        if (importer.isSuccess())
            fuzzfiles::checkVolume(importer);
        const size_t values = ucd.values().size();
        if (ucd.read(path, 1) && ucd.values().size() != values)
            __builtin_trap();
    }
    return 0;
}
