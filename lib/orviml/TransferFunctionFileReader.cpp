/*
 * Turns a transfer-function document into plain data and then into the maps of a TransferFunction.
 * The document is parsed whole by the constructor of ORVIMLTransferFunction, so its failure state
 * is checked before a field is copied.
 */
#include "lib/orviml/TransferFunctionFileReader.h"

#include "lib/object/TransferFunction.h"
#include "lib/orviml/ORVIMLTransferFunction.h"

namespace orvi {

// Transfer-function files are ORVIML documents; the reader reports why a
// file cannot be read.
bool readTransferFunctionFile(const std::string& filename, TransferFunctionFile& file)
{
    const ORVIMLTransferFunction reader(filename);
    if (reader.isFailure())
        return false;
    file.resolution = reader.resolution();
    file.min_value = reader.minValue();
    file.max_value = reader.maxValue();
    file.color_points = reader.colorPointList();
    file.opacity_points = reader.opacityPointList();
    file.colors = reader.colors();
    file.opacities = reader.opacities();
    return true;
}

bool TransferFunction::read(const std::string& filename)
{
    TransferFunctionFile file;
    // Reading goes into a local first, so a file that cannot be read leaves both maps as they
    // were.
    if (!readTransferFunctionFile(filename, file))
        return false;
    file.load(m_color_map, m_opacity_map);
    return true;
}

} // namespace orvi
