// Base of the loaders of one sub-volume at one time step of a converted data
// set: the counts and arrays they load, their accessors and setters, and the
// steps both file types share. The formats are only read by the loading
// constructors of the derived classes.
#pragma once

#include "lib/core/FileFormatBase.h"
#include "lib/core/ValueArray.h"
#include "lib/object/AnyValueArray.h"

#include <cstdint>
#include <string>

namespace orvi {

class SubvolumeIndex;

class SubvolumeLoaderBase : public FileFormatBase {
public:
    ~SubvolumeLoaderBase() override;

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
    /// The file the loading constructor read last: after a failure, the one
    /// that could not be opened or read (empty before any load).
    const std::string& fileName() const { return m_file_name; }

    void setCellType(const std::string& cell_type) { m_cell_type = cell_type; }
    void setVeclen(std::uint64_t veclen) { m_veclen = veclen; }
    void setNNodes(std::uint64_t nnodes) { m_nnodes = nnodes; }
    void setNCells(std::uint64_t ncells) { m_ncells = ncells; }
    /// The array setters share the given array (nothing when already held).
    void setValues(const AnyValueArray& values);
    void setCoords(const ValueArray<float>& coords);
    void setConnections(const ValueArray<unsigned int>& connections);

protected:
    /// Empty: no cell-type word, counts 0, empty arrays, not successful.
    SubvolumeLoaderBase();

    /// Opens the index of `prefix`, gives the cell-type word and nodes per
    /// cell of its element type (an unknown type is reported and leaves the
    /// word empty) and checks `subvolume` and `step`; false after a report.
    static bool openIndex(SubvolumeIndex& index, const std::string& prefix, int step,
                          int subvolume, std::string& word, unsigned& nodes_per_cell);
    /// Takes the loaded sub-volume, sharing the arrays.
    void assign(const std::string& word, std::uint64_t veclen, std::uint64_t nnodes,
                std::uint64_t ncells, const ValueArray<unsigned int>& connections,
                const ValueArray<float>& coords, const AnyValueArray& values);
    /// Notes the file the load reads next.
    void setFileName(const std::string& name) { m_file_name = name; }

private:
    std::string m_cell_type;
    std::uint64_t m_veclen;
    std::uint64_t m_nnodes;
    std::uint64_t m_ncells;
    AnyValueArray m_values;
    ValueArray<float> m_coords;
    ValueArray<unsigned int> m_connections;
    std::string m_file_name;
};

} // namespace orvi
