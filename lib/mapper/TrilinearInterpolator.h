// Trilinear interpolation in a structured grid's index space: node (i, j, k)
// at the point (i, j, k), cell (i, j, k) the unit cube at that origin. Locates
// a point, then gives the interpolated value and a gradient from central
// differences there.
#pragma once

#include "lib/core/Vector3.h"

#include <cstdint>

namespace orvi {

class StructuredVolumeObject;

/// Node n of a cell (i, j, k) lies at (i, j, k) plus the offsets
/// (0,0,0) (1,0,0) (1,1,0) (0,1,0) (0,0,1) (1,0,1) (1,1,1) (0,1,1). The grid
/// must have at least two nodes along every axis and fewer than 2^32 nodes;
/// the volume is only read and must outlive the interpolator. Values are
/// element n of the volume's values for node n (component 0).
class TrilinearInterpolator {
public:
    explicit TrilinearInterpolator(const StructuredVolumeObject* volume);

    /// Locates `point` (each coordinate within [0, r - 1]): its cell, the
    /// cell's node indices and the point's weights. A point on the last node
    /// plane lies in the last cell.
    void attachPoint(const Vector3<float>& point);

    /// The interpolated value at the attached point over values of type T:
    /// each node value converted to float, the sum in float; for double the
    /// sum in double, rounded to float.
    template <typename T>
    float scalar() const;
    /// The negated blend of the nodes' central differences (not halved)
    /// along each axis, a neighbour outside the grid counting 0: it points
    /// toward decreasing values.
    template <typename T>
    Vector3<float> gradient() const;
    /// The smallest and largest value of the cell's eight nodes, compared as
    /// T and converted to float.
    template <typename T>
    void nodeRange(float& low, float& high) const;

    const Vector3<unsigned int>& cellIndex() const { return m_cell_index; }
    /// Linear index of node n (0 to 7) of the attached cell.
    unsigned int nodeIndex(int n) const { return m_node_index[n]; }
    /// Weight of node n (0 to 7) at the attached point.
    float nodeWeight(int n) const { return m_node_weight[n]; }

private:
    Vector3<unsigned int> m_cell_index;
    unsigned int m_node_index[8] = {};
    float m_node_weight[8] = {};
    const StructuredVolumeObject* m_volume;
};

} // namespace orvi
