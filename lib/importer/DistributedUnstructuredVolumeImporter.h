// The unstructured volume of one process's share of a FrontSTR result: one
// value per node, the reader's arrays shared, not copied, so the volume
// outlives the reader.
#pragma once

#include "lib/object/UnstructuredVolumeObject.h"

namespace orvi {

class FrontSTRFileReader;

class DistributedUnstructuredVolumeImporter : public UnstructuredVolumeObject {
public:
    /// Keeps the reader (not owned) and fills the volume (import).
    explicit DistributedUnstructuredVolumeImporter(FrontSTRFileReader* reader);
    ~DistributedUnstructuredVolumeImporter() override;

    /// Fills the volume from the reader, which must still exist: the node
    /// count is the number of node values, the cells are the reader's
    /// entries per cell node count, veclen 1, then the box and the value
    /// range follow the data. Returns this volume; with a null reader it is
    /// left as it was after a report.
    DistributedUnstructuredVolumeImporter* import();

private:
    FrontSTRFileReader* m_reader;
};

} // namespace orvi
