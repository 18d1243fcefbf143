// Linear four-node tetrahedron: node 0 at local (1, 0, 0), node 1 at (0, 1, 0),
// node 2 at (0, 0, 1), node 3 at the origin; the reference cell is u, v, w >= 0,
// u + v + w <= 1. Closed-form transforms; random points uniform in the cell.
#pragma once

#include "lib/cell/CellBase.h"

namespace orvi {

template <typename T>
class TetrahedralCell : public CellBase<T> {
public:
    static constexpr std::size_t NumberOfNodes = 4;

    /// Four nodes whatever the volume says (a volume of another cell type is
    /// reported); evaluated at the local origin. `volume` may be null.
    explicit TetrahedralCell(const UnstructuredVolumeObject* volume);

    /// "orvi::TetrahedralCell".
    const char* className() const override;
    ~TetrahedralCell() override;

    const float* interpolationFunctions(const Vector3<float>& local) const override;
    /// The constant table; `local` is not read.
    const float* differentialFunctions(const Vector3<float>& local) const override;
    /// The centroid (0.25, 0.25, 0.25).
    void setLocalGravityPoint() const override;
    /// Closed-form inverse of transformLocalToGlobal; stores nothing. A flat
    /// cell gives a non-finite point.
    Vector3<float> transformGlobalToLocal(const Vector3<float>& global) const override;
    /// The affine image of `local` itself (not of the current point).
    Vector3<float> transformLocalToGlobal(const Vector3<float>& local) const override;
    /// Three draws folded from the unit cube into the reference cell.
    const Vector3<float> randomSampling() const override;
    /// |(x1 - x0) x (x2 - x0) . (x3 - x0)| times 0.166666.
    float volume() const override;

    /// The local point that the draws r1, r2, r3 in [0, 1] fold to: the unit
    /// cube cut into four corner tetrahedra and a central one, each mapped
    /// affinely onto the reference cell.
    static Vector3<float> foldDraws(float r1, float r2, float r3);
};

#define ORVI_DECLARE(T, Name) extern template class TetrahedralCell<T>;
ORVI_FOR_EACH_VALUE_TYPE(ORVI_DECLARE)
#undef ORVI_DECLARE

} // namespace orvi
