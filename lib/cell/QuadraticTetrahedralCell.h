// Ten-node quadratic tetrahedron: corners 0-3 at local (0,0,0), (1,0,0), (0,0,1),
// (0,1,0) (not the linear tetrahedron's order), mid-edge nodes 4-9 on the edges
// 0-1, 0-2, 0-3, 1-2, 2-3, 1-3. Random points uniform in local coordinates.
#pragma once

#include "lib/cell/CellBase.h"

namespace orvi {

template <typename T>
class QuadraticTetrahedralCell : public CellBase<T> {
public:
    static constexpr std::size_t NumberOfNodes = 10;

    /// Ten nodes whatever the volume says (a volume of another cell type is
    /// reported); evaluated at the local origin. `volume` may be null.
    explicit QuadraticTetrahedralCell(const UnstructuredVolumeObject* volume);

    /// "orvi::QuadraticTetrahedralCell".
    const char* className() const override;
    ~QuadraticTetrahedralCell() override;

    const float* interpolationFunctions(const Vector3<float>& local) const override;
    const float* differentialFunctions(const Vector3<float>& local) const override;
    /// The centroid (0.25, 0.25, 0.25).
    void setLocalGravityPoint() const override;
    /// Three draws folded into the reference cell as the linear tetrahedron
    /// folds them.
    const Vector3<float> randomSampling() const override;
    /// Mean of |det J| at the centroids of the eight sub-tetrahedra cut at the
    /// edge midpoints, times 1/6: exact for straight-sided cells. Leaves the
    /// cell evaluated at the last of them, (0.25, 0.375, 0.25).
    float volume() const override;
};

#define ORVI_DECLARE(T, Name) extern template class QuadraticTetrahedralCell<T>;
ORVI_FOR_EACH_VALUE_TYPE(ORVI_DECLARE)
#undef ORVI_DECLARE

} // namespace orvi
