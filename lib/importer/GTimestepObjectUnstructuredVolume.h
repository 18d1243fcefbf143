// Loads one sub-volume at one time step of a data set converted with file
// type 2: the ".pfi" index, one connection and one coordinate file for all
// sub-volumes and one value file per time step. All the work is done by the
// loading constructor.
#pragma once

#include "lib/core/FileFormatBase.h"
#include "lib/core/ValueArray.h"
#include "lib/object/AnyValueArray.h"

#include <cstdint>
#include <string>

namespace orvi {

class GTimestepObjectUnstructuredVolume : public FileFormatBase {
public:
    /// Empty: no cell-type word, counts 0, empty arrays, not successful.
    GTimestepObjectUnstructuredVolume();
    /// Loads sub-volume `subvolume` (0-based) at the absolute time step
    /// `step` of the data set whose files begin with `prefix`. On failure
    /// (reported) the object stays empty and isFailure() is true; an
    /// unknown element type is reported and leaves the word empty.
    GTimestepObjectUnstructuredVolume(const std::string& prefix, int step, int subvolume);
    ~GTimestepObjectUnstructuredVolume() override;

    const char* className() const override;
    /// The format is only read by the constructor: both do nothing and return false.
    bool read(const std::string& filename) override;
    bool write(const std::string& filename) override;

    std::string cellType() const { return m_cell_type; }
    std::uint64_t veclen() const { return m_veclen; }
    std::uint64_t nnodes() const { return m_nnodes; }
    std::uint64_t ncells() const { return m_ncells; }
    /// veclen x nnodes floats, component by component, as stored.
    const AnyValueArray& values() const { return m_values; }
    /// x, y, z of every node.
    const ValueArray<float>& coords() const { return m_coords; }
    /// Nodes-per-cell 0-based node numbers of every cell, as stored.
    const ValueArray<unsigned int>& connections() const { return m_connections; }

    void setCellType(const std::string& cell_type) { m_cell_type = cell_type; }
    void setVeclen(std::uint64_t veclen) { m_veclen = veclen; }
    void setNNodes(std::uint64_t nnodes) { m_nnodes = nnodes; }
    void setNCells(std::uint64_t ncells) { m_ncells = ncells; }
    /// The array setters share the given array (nothing when already held).
    void setValues(const AnyValueArray& values);
    void setCoords(const ValueArray<float>& coords);
    void setConnections(const ValueArray<unsigned int>& connections);

private:
    bool load(const std::string& prefix, int step, int subvolume);

    std::string m_cell_type;
    std::uint64_t m_veclen;
    std::uint64_t m_nnodes;
    std::uint64_t m_ncells;
    AnyValueArray m_values;
    ValueArray<float> m_coords;
    ValueArray<unsigned int> m_connections;
};

} // namespace orvi
