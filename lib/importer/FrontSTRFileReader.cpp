/*
 * Loads one process's share of a mesh from three raw files of 4-byte words. Construction builds
 * the paths and runs read(), which checks the settings, fetches this rank's cells in the chosen
 * mode, then loads the coordinates and values. Only the cells are divided among the ranks; both
 * node files are read whole, so the node numbers in the cells index them directly. The getters
 * raise m_failed to tell read() of an error, because an empty array can also be a valid result.
 */
#include "lib/importer/FrontSTRFileReader.h"

#include "lib/core/Message.h"
#include "lib/importer/BinaryFile.h"

#include <algorithm>
#include <new>

namespace orvi {

namespace {

/// Opens one of the three files; false, reported, when it cannot.
bool openReported(BinaryFile& file, const std::string& path)
{
    if (!file.open(path, "r")) {
        ORVI_ERROR("file:%s cannot open.", path.c_str());
        return false;
    }
    return true;
}

/// The number of 4-byte words in the file; 0 after a report, with `failed`
/// set, when the size cannot be found.
std::uint64_t wordCount(BinaryFile& file, const std::string& path, bool& failed)
{
    std::uint64_t size = 0;
    if (!file.size(size)) {
        ORVI_ERROR("Cannot read %s.", path.c_str());
        failed = true;
        return 0;
    }
    // Trailing bytes that do not fill a word are dropped: 4003 bytes give 1000 words.
    return size / 4;
}

template <typename T>
bool allocateArray(ValueArray<T>& array, std::uint64_t count, const char* what)
{
    // The count comes from a file's size, so running out of memory is handled as a read failure
    // instead of ending the program.
    try {
        array.allocate(count);
        return true;
    } catch (const std::bad_alloc&) {
        ORVI_ERROR("Cannot allocate memory for the %s data.", what);
        return false;
    }
}

/// Reads the whole file as `count` words into a fresh array; empty after a
/// report when that fails.
ValueArray<float> readWords(BinaryFile& file, const std::string& path, std::uint64_t count,
                            const char* what)
{
    ValueArray<float> array;
    if (!allocateArray(array, count, what))
        return ValueArray<float>();
    if (!file.read(array.pointer(), 4 * count)) {
        ORVI_ERROR("Cannot read %s.", path.c_str());
        return ValueArray<float>();
    }
    return array;
}

} // namespace

FrontSTRFileReader::FrontSTRFileReader(const char* directory, int rank, int processes,
                                       ConnectionReadMode mode,
                                       VolumeObjectBase::CellType cell_type,
                                       int coordinate_scale, int path_size)
    : m_rank(rank),
      m_processes(processes),
      m_coordinate_scale(coordinate_scale),
      m_connection_read_mode(mode),
      m_cell_type(cell_type),
      m_path_size(path_size),
      m_connection_entries(0),
      m_value_count(0),
      m_coordinate_count(0),
      m_nodes_per_cell(0),
      m_succeeded(false)
{
    // The paths are kept whole, whatever their length.
    const std::string dir = directory ? directory : "";
    m_connections_path = dir + "/connections.raw";
    m_coordinates_path = dir + "/coords.raw";
    m_values_path = dir + "/nodes.raw";
    read();
}

FrontSTRFileReader::~FrontSTRFileReader() = default;

// Runs before any file is opened. The connection getters repeat it because they divide by the
// process count and convert the rank to unsigned, where a negative one would become huge.
bool FrontSTRFileReader::validSettings() const
{
    if (m_cell_type != VolumeObjectBase::Tetrahedra &&
        m_cell_type != VolumeObjectBase::QuadraticTetrahedra) {
        ORVI_ERROR("Unsupported cell type %d.", static_cast<int>(m_cell_type));
        return false;
    }
    if (m_processes < 1) {
        ORVI_ERROR("Invalid number of processes %d.", m_processes);
        return false;
    }
    if (m_rank < 0 || m_rank >= m_processes) {
        ORVI_ERROR("Rank %d is out of range (0 to %d).", m_rank, m_processes - 1);
        return false;
    }
    return true;
}

bool FrontSTRFileReader::read()
{
    // Cleared first, so that every early return leaves the reader marked as not successful.
    m_succeeded = false;
    if (!validSettings())
        return false;
    m_nodes_per_cell = m_cell_type == VolumeObjectBase::QuadraticTetrahedra ? 10 : 4;
    // The getters only ever raise this flag, so it has to be reset before they run.
    m_failed = false;
    if (m_connection_read_mode == SkipMode)
        m_reader_connections = getConnections_SkipMode();
    else if (m_connection_read_mode == BlockMode)
        m_reader_connections = getConnections_BlockMode();
    if (!m_failed)
        m_reader_coords = getCoords();
    if (!m_failed)
        m_reader_values = getValues();
    if (m_failed) {
        // A file that cannot be opened or read leaves nothing read: no half
        // a mesh.
        m_reader_connections = ValueArray<unsigned int>();
        m_reader_coords = ValueArray<float>();
        m_reader_values = ValueArray<float>();
        m_connection_entries = 0;
        m_coordinate_count = 0;
        m_value_count = 0;
        return false;
    }

    // Cells must name nodes that exist in both node files.
    const std::uint64_t nnodes = std::min(m_value_count, m_coordinate_count / 3);
    // Coordinates take three words per node and values one, and the smaller node count is the
    // limit. With 30 coordinate words and 8 values, nodes 0 to 7 are accepted and 8 is rejected. A
    // bad number drops only the connections; coordinates and values stay loaded.
    for (unsigned int node : m_reader_connections) {
        if (node >= nnodes) {
            ORVI_ERROR("Invalid node number %u in %s (%llu nodes).", node,
                       m_connections_path.c_str(), static_cast<unsigned long long>(nnodes));
            m_reader_connections = ValueArray<unsigned int>();
            m_connection_entries = 0;
            return false;
        }
    }
    m_succeeded = true;
    return true;
}

ValueArray<unsigned int> FrontSTRFileReader::getConnections_SkipMode()
{
    // Stays 0 until the read has succeeded, so an early return leaves a count that matches the
    // empty array.
    m_connection_entries = 0;
    if (!validSettings())
        return ValueArray<unsigned int>();
    const std::uint64_t c = m_cell_type == VolumeObjectBase::QuadraticTetrahedra ? 10 : 4;
    const std::uint64_t p = std::uint64_t(m_processes);
    const std::uint64_t r = std::uint64_t(m_rank);
    BinaryFile file;
    if (!openReported(file, m_connections_path)) {
        m_failed = true;
        return ValueArray<unsigned int>();
    }
    // Whole cells only: words left over at the end of the file that do not make up a cell are
    // ignored.
    const std::uint64_t total = wordCount(file, m_connections_path, m_failed) / c;
    // Cells r, r + P, r + 2P, ...: the first T mod P ranks get one more.
    const std::uint64_t n = total / p + (r < total % p ? 1 : 0);
    ValueArray<unsigned int> connections;
    if (!allocateArray(connections, c * n, "connection")) {
        m_failed = true;
        return ValueArray<unsigned int>();
    }
    if (n > 0) {
        // With 10 cells of 4 nodes and 3 processes, rank 1 starts at byte 16 and then alternates
        // between reading 16 bytes and skipping 32, which yields cells 1, 4 and 7.
        bool ok = file.seek(r * c * 4);
        // The loop stops at the first failed read or skip, and no skip follows the last cell
        // because nothing more is read.
        for (std::uint64_t i = 0; ok && i < n; ++i)
            ok = file.read(connections.pointer() + i * c, c * 4) &&
                 (i + 1 == n || file.skip((p - 1) * c * 4));
        if (!ok) {
            ORVI_ERROR("Cannot read %s.", m_connections_path.c_str());
            m_failed = true;
            return ValueArray<unsigned int>();
        }
    }
    m_connection_entries = c * n;
    return connections;
}

ValueArray<unsigned int> FrontSTRFileReader::getConnections_BlockMode()
{
    m_connection_entries = 0;
    if (!validSettings())
        return ValueArray<unsigned int>();
    const std::uint64_t c = m_cell_type == VolumeObjectBase::QuadraticTetrahedra ? 10 : 4;
    const std::uint64_t p = std::uint64_t(m_processes);
    const std::uint64_t r = std::uint64_t(m_rank);
    BinaryFile file;
    if (!openReported(file, m_connections_path)) {
        m_failed = true;
        return ValueArray<unsigned int>();
    }
    const std::uint64_t total = wordCount(file, m_connections_path, m_failed) / c;
    // Blocks of T / P cells; the last rank also takes the T mod P left over.
    const std::uint64_t length = total / p;
    const std::uint64_t first = length * r;
    // With 10 cells and 4 processes the length is 2: ranks 0 to 2 take two cells each and rank 3
    // takes cells 6 to 9. With fewer cells than processes the length is 0 and the last rank takes
    // them all.
    const std::uint64_t end = r + 1 == p ? total : length * (r + 1);
    const std::uint64_t entries = (end - first) * c;
    ValueArray<unsigned int> connections;
    if (!allocateArray(connections, entries, "connection")) {
        m_failed = true;
        return ValueArray<unsigned int>();
    }
    // A rank without cells touches neither the position nor the data, and its empty array counts
    // as success.
    if (entries > 0 && (!file.seek(first * c * 4) || !file.read(connections.pointer(), entries * 4))) {
        ORVI_ERROR("Cannot read %s.", m_connections_path.c_str());
        m_failed = true;
        return ValueArray<unsigned int>();
    }
    m_connection_entries = entries;
    return connections;
}

ValueArray<float> FrontSTRFileReader::getCoords()
{
    BinaryFile file;
    if (!openReported(file, m_coordinates_path)) {
        m_failed = true;
        m_coordinate_count = 0;
        return ValueArray<float>();
    }
    const std::uint64_t count = wordCount(file, m_coordinates_path, m_failed);
    ValueArray<float> coords = readWords(file, m_coordinates_path, count, "coordinate");
    // A failed read gives an empty array for a nonzero count, while an empty file gives 0 for both
    // and is no failure.
    m_failed = m_failed || coords.size() != count;
    m_coordinate_count = coords.size();
    // Scales of 1 or less, including negative ones, leave the coordinates as they are in the file.
    if (m_coordinate_scale > 1) {
        const float scale = static_cast<float>(m_coordinate_scale);
        for (float& x : coords)
            x *= scale;
    }
    return coords;
}

ValueArray<float> FrontSTRFileReader::getValues()
{
    BinaryFile file;
    if (!openReported(file, m_values_path)) {
        m_failed = true;
        m_value_count = 0;
        return ValueArray<float>();
    }
    const std::uint64_t count = wordCount(file, m_values_path, m_failed);
    ValueArray<float> values = readWords(file, m_values_path, count, "value");
    m_failed = m_failed || values.size() != count;
    // One word per node, so this also serves as a node count when read() checks the connections.
    m_value_count = values.size();
    return values;
}

} // namespace orvi
