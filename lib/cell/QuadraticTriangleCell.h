// Six-node quadratic triangle, a curved surface cell: corners 0-2 at local (0,0),
// (1,0), (0,1), mid-edge nodes 3-5 on the edges 0-1, 1-2, 2-0. Its volume is the
// corner triangle's area and its gradient the curved surface's normal.
#pragma once

#include "lib/cell/CellBase.h"

namespace orvi {

template <typename T>
class QuadraticTriangleCell : public CellBase<T> {
public:
    static constexpr std::size_t NumberOfNodes = 6;

    /// Six nodes whatever the volume says (a volume of another cell type is
    /// reported); evaluated at the local origin. `volume` may be null.
    explicit QuadraticTriangleCell(const UnstructuredVolumeObject* volume);

    /// "orvi::QuadraticTriangleCell".
    const char* className() const override;
    ~QuadraticTriangleCell() override;

    const float* interpolationFunctions(const Vector3<float>& local) const override;
    /// The derivatives in u and v; those in w are 0.
    const float* differentialFunctions(const Vector3<float>& local) const override;
    /// Does nothing: the current local point stays.
    void setLocalGravityPoint() const override;
    /// Two draws folded into the triangle as the linear triangle folds them:
    /// uniform in local coordinates, not over the curved surface.
    const Vector3<float> randomSampling() const override;
    /// The area of the flat triangle of the three corners; the mid-edge nodes
    /// do not enter.
    float volume() const override;
    /// The surface normal Tu x Tv at the current local point, Tu and Tv the
    /// tangents summed from the stored derivatives; not normalised, (0, 0, 0)
    /// where the tangents are parallel or vanish.
    Vector3<float> gradient() const override;
};

#define ORVI_DECLARE(T, Name) extern template class QuadraticTriangleCell<T>;
ORVI_FOR_EACH_VALUE_TYPE(ORVI_DECLARE)
#undef ORVI_DECLARE

} // namespace orvi
