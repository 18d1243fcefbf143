// Reads a FrontSTR result directory: three raw files of native 32-bit
// numbers holding the cell connections, the node coordinates and one value
// per node. The cells can be shared among processes, every P-th cell from
// the rank (skip mode) or one block per rank (block mode); every process
// reads all nodes. Its own volume part stays empty: the distributed
// importer builds the volume from what it read.
#pragma once

#include "lib/core/ValueArray.h"
#include "lib/object/UnstructuredVolumeObject.h"

#include <cstdint>
#include <string>

namespace orvi {

class DistributedUnstructuredVolumeImporter;

class FrontSTRFileReader : public UnstructuredVolumeObject {
public:
    enum ConnectionReadMode { SkipMode = 0, BlockMode = 1 };

    /// Stores the settings, builds the paths "<directory>/connections.raw",
    /// "<directory>/coords.raw" and "<directory>/nodes.raw" in full, then
    /// reads them (read). A cell type other than tetrahedra and quadratic
    /// tetrahedra, fewer than one process or a rank outside 0..processes-1
    /// is reported and nothing is read.
    FrontSTRFileReader(const char* directory, int rank, int processes, ConnectionReadMode mode,
                       VolumeObjectBase::CellType cell_type, int coordinate_scale, int path_size);
    ~FrontSTRFileReader() override;

    /// Reads the three files in turn, replacing the arrays; true when all
    /// of them were read. A file that cannot be opened ("file:%s cannot
    /// open.") or read is reported, ends the read and leaves every array
    /// empty and every count 0; false. Connection entries at or beyond the
    /// nodes read are reported and leave no cells; false.
    bool read();
    /// Whether the last read (the constructor's, or a later one) succeeded.
    bool succeeded() const { return m_succeeded; }
    /// This process's cells; also sets the connection-entry count. Each of
    /// these gives an empty array after a report when its file cannot be
    /// opened or read.
    ValueArray<unsigned int> getConnections_SkipMode();
    ValueArray<unsigned int> getConnections_BlockMode();
    /// The coordinates, scaled when the scale is above 1; sets their count.
    ValueArray<float> getCoords();
    /// The node values; sets their count.
    ValueArray<float> getValues();

    int rank() const { return m_rank; }
    int processes() const { return m_processes; }
    int pathSize() const { return m_path_size; }
    const std::string& connectionsPath() const { return m_connections_path; }
    const std::string& coordinatesPath() const { return m_coordinates_path; }
    const std::string& valuesPath() const { return m_values_path; }

private:
    friend class DistributedUnstructuredVolumeImporter;

    /// True when the settings allow reading; reports the first that does not.
    bool validSettings() const;

    int m_rank;
    int m_processes;
    int m_coordinate_scale;
    ConnectionReadMode m_connection_read_mode;
    VolumeObjectBase::CellType m_cell_type;
    int m_path_size;
    std::uint64_t m_connection_entries;
    std::uint64_t m_value_count;
    std::uint64_t m_coordinate_count;
    std::string m_connections_path;
    std::string m_coordinates_path;
    std::string m_values_path;
    int m_nodes_per_cell;
    bool m_succeeded;
    // Set by the three reads when a file could not be opened or read.
    bool m_failed = false;
    ValueArray<unsigned int> m_reader_connections;
    ValueArray<float> m_reader_values;
    ValueArray<float> m_reader_coords;
};

} // namespace orvi
