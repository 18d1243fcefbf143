// Arbitrary bytes as an ORVIML unstructured-volume document and its external
// value, coordinate and connection files (FuzzFiles.h splits them). An
// accepted document holds the arrays its counts give, and the importer of
// the same file yields a volume the samplers can index.
#include "fuzz/FuzzFiles.h"
#include "fuzz/VolumeCheck.h"
#include "lib/importer/UnstructuredVolumeImporter.h"
#include "lib/orviml/ORVIMLObjectUnstructuredVolume.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzfiles::writeParts(data, size,
                          {"vol.orviml", "vol_value.dat", "vol_coord.dat", "vol_connect.dat"});
    const std::string path = fuzzfiles::path("vol.orviml");

    orvi::ORVIMLObjectUnstructuredVolume volume(path);
    if (volume.isSuccess()) {
        if (volume.values().size() != volume.nnodes() * volume.veclen() ||
            volume.coords().size() != 3 * volume.nnodes())
            __builtin_trap();
    }
    orvi::UnstructuredVolumeImporter importer(path);
    if (importer.isSuccess())
        fuzzfiles::checkVolume(importer);
    return 0;
}
