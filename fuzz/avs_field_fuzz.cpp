// Arbitrary bytes as an AVS field header, its coordinate file and its data
// file (FuzzFiles.h splits them), read as three files with up to three time
// steps and imported, and the first part read as a single-file field. An
// imported volume holds the arrays its counts give.
#include "fuzz/FuzzFiles.h"
#include "fuzz/VolumeCheck.h"
#include "lib/importer/AVSField.h"
#include "lib/importer/UnstructuredVolumeImporter.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzfiles::writeParts(data, size, {"field.fld", "field.coord", "field.data"});
    const std::string header = fuzzfiles::path("field.fld");
    {
        orvi::AVSField field(header, fuzzfiles::path("field.coord"),
                             fuzzfiles::path("field.data"));
        if (field.isSuccess()) {
            for (int step = 0; step < 3 && field.progress(); ++step) {
            }
            orvi::UnstructuredVolumeImporter importer;
            importer.import(&field);
            if (importer.isSuccess())
                fuzzfiles::checkVolume(importer);
        }
    }
    orvi::AVSField single;
    if (single.read(header)) {
        orvi::UnstructuredVolumeImporter importer;
        importer.import(&single);
        if (importer.isSuccess())
            fuzzfiles::checkVolume(importer);
    }
    (void)orvi::AVSField::CheckFileFormat(header);
    return 0;
}
