// A volume of cells of one cell type: node coordinates and values, and a
// connection array of 0-based node indices, the nodes of cell 0, then of
// cell 1, and so on.
#pragma once

#include "lib/core/ValueArray.h"
#include "lib/object/AnyValueArray.h"
#include "lib/object/VolumeObjectBase.h"

#include <cstddef>
#include <ostream>

namespace orvi {

class UnstructuredVolumeObject : public VolumeObjectBase {
public:
    /// Unknown cell type, no nodes, no cells, no connections.
    UnstructuredVolumeObject();
    /// Stores the type and counts and shares the three arrays.
    UnstructuredVolumeObject(CellType cell_type, size_t nnodes, size_t ncells, size_t veclen,
                             const ValueArray<float>& coords,
                             const ValueArray<unsigned int>& connections,
                             const AnyValueArray& values);
    /// Copies the volume part, type and counts; shares the connections.
    UnstructuredVolumeObject(const UnstructuredVolumeObject& other);
    /// As shallowCopy; nothing for the volume itself.
    UnstructuredVolumeObject& operator=(const UnstructuredVolumeObject& other);

    virtual const char* className() const override;
    virtual ~UnstructuredVolumeObject() override;
    /// The box of the node coordinates as object box, and as external box
    /// too when none was set; nothing at all without a node.
    virtual void updateMinMaxCoords() override;
    /// Unstructured.
    virtual VolumeType volumeType() const override;
    /// Irregular.
    virtual GridType gridType() const override;
    virtual CellType cellType() const override { return m_cellType; }
    virtual size_t nnodes() const override { return m_nnodes; }

    /// The object as an unstructured volume; null, with an error report,
    /// when it is not one. The object must not be null.
    static UnstructuredVolumeObject* DownCast(ObjectBase* object);
    static const UnstructuredVolumeObject* DownCast(const ObjectBase* object);

    /// Copies the volume part, type and counts; shares the connections.
    void shallowCopy(const UnstructuredVolumeObject& other);
    /// As shallowCopy with private copies of every array.
    void deepCopy(const UnstructuredVolumeObject& other);

    /// Setters store their argument unchecked.
    void setCellType(CellType cell_type) { m_cellType = cell_type; }
    void setNNodes(size_t nnodes) { m_nnodes = nnodes; }
    void setNCells(size_t ncells) { m_ncells = ncells; }
    /// Shares the given array (nothing when it is the volume's own).
    void setConnections(const ValueArray<unsigned int>& connections);

    size_t ncells() const { return m_ncells; }
    const ValueArray<unsigned int>& connections() const { return m_connections; }

private:
    void calculate_min_max_coords();

    CellType m_cellType;
    size_t m_nnodes;
    size_t m_ncells;
    ValueArray<unsigned int> m_connections;
};

/// The object type, cell type, node and cell counts and the value range on
/// labelled lines, the last without a line end; a volume without a range
/// gets it computed first.
std::ostream& operator<<(std::ostream& os, const UnstructuredVolumeObject& volume);

} // namespace orvi
