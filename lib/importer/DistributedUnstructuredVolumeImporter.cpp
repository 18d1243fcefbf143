/*
 * Turns the arrays of a reader into a volume as part of construction: import() takes over the
 * counts and arrays first and computes the coordinate and value ranges last, since those depend on
 * the data.
 */
#include "lib/importer/DistributedUnstructuredVolumeImporter.h"

#include "lib/core/Message.h"
#include "lib/importer/FrontSTRFileReader.h"
#include "lib/object/AnyValueArray.h"

namespace orvi {

DistributedUnstructuredVolumeImporter::DistributedUnstructuredVolumeImporter(
    FrontSTRFileReader* reader)
    : m_reader(reader)
{
    import();
}

DistributedUnstructuredVolumeImporter::~DistributedUnstructuredVolumeImporter() = default;

DistributedUnstructuredVolumeImporter* DistributedUnstructuredVolumeImporter::import()
{
    if (!m_reader) {
        ORVI_ERROR("The FrontSTR reader is NULL.");
        return this;
    }
    const FrontSTRFileReader& reader = *m_reader;
    setNNodes(reader.m_value_count);
    setCellType(reader.m_cell_type);
    // The guard prevents a division by zero, as the reader's node count per cell stays 0 when its
    // settings were rejected. 40 entries at 10 per cell give 4 cells.
    setNCells(reader.m_nodes_per_cell > 0
                  ? reader.m_connection_entries / std::uint64_t(reader.m_nodes_per_cell)
                  : 0);
    setVeclen(1);
    setConnections(reader.m_reader_connections);
    setCoords(reader.m_reader_coords);
    setValues(AnyValueArray(reader.m_reader_values));
    updateMinMaxCoords();
    updateMinMaxValues();
    return this;
}

} // namespace orvi
