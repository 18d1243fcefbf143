// A volume whose nodes form an rx × ry × rz lattice, x fastest, then y,
// then z: a uniform grid (node (i, j, k) at (i, j, k), no coordinates), a
// rectilinear grid (rx x-, ry y- and rz z-coordinates) or a curvilinear grid
// (one point per node). Its cells are the hexahedra between the nodes.
#pragma once

#include "lib/core/ValueArray.h"
#include "lib/core/Vector3.h"
#include "lib/object/AnyValueArray.h"
#include "lib/object/VolumeObjectBase.h"

#include <cstddef>
#include <ostream>

namespace orvi {

class StructuredVolumeObject : public VolumeObjectBase {
public:
    /// Unknown grid type, resolution (0, 0, 0).
    StructuredVolumeObject();
    /// A uniform grid: no coordinates; shares the values.
    StructuredVolumeObject(const Vector3<unsigned int>& resolution, size_t veclen,
                           const AnyValueArray& values);
    /// Shares the coordinates and values.
    StructuredVolumeObject(GridType grid_type, const Vector3<unsigned int>& resolution,
                           size_t veclen, const ValueArray<float>& coords,
                           const AnyValueArray& values);
    StructuredVolumeObject(const StructuredVolumeObject& other);
    /// As shallowCopy; nothing for the volume itself.
    StructuredVolumeObject& operator=(const StructuredVolumeObject& other);

    virtual const char* className() const override;
    virtual ~StructuredVolumeObject() override;
    /// The box of the grid as object box, and as external box too when none
    /// was set: uniform 0..r−1, rectilinear the ends of the axis runs,
    /// curvilinear the box of the points, (0, 0, 0) for other grid types.
    /// Nothing at all when the coordinates are too few for the grid.
    virtual void updateMinMaxCoords() override;
    /// Structured.
    virtual VolumeType volumeType() const override;
    virtual GridType gridType() const override { return m_gridType; }
    /// Hexahedra, whatever the grid.
    virtual CellType cellType() const override;
    /// rx × ry × rz.
    virtual size_t nnodes() const override;

    /// The object as a structured volume; null, with an error report, when
    /// it is not one. The object must not be null.
    static StructuredVolumeObject* DownCast(ObjectBase* object);
    static const StructuredVolumeObject* DownCast(const ObjectBase* object);

    /// Copies the volume part, grid type and resolution, sharing the arrays.
    void shallowCopy(const StructuredVolumeObject& other);
    /// As shallowCopy with private copies of the arrays.
    void deepCopy(const StructuredVolumeObject& other);

    void setGridType(GridType grid_type) { m_gridType = grid_type; }
    void setResolution(const Vector3<unsigned int>& resolution) { m_resolution = resolution; }
    const Vector3<unsigned int>& resolution() const { return m_resolution; }

    /// rx.
    size_t nnodesPerLine() const { return m_resolution.x(); }
    /// rx × ry.
    size_t nnodesPerSlice() const;

private:
    void calculate_min_max_coords();

    GridType m_gridType;
    Vector3<unsigned int> m_resolution;
};

/// The object type, the volume base's lines, grid type, resolution, node
/// count and value range on labelled lines, the last without a line end; a
/// volume without a range gets it computed first.
std::ostream& operator<<(std::ostream& os, const StructuredVolumeObject& volume);

} // namespace orvi
