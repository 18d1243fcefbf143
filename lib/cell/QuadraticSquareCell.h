// Eight-node serendipity quadrilateral, a curved surface cell: corners 0-3 as in
// the square cell, mid-edge nodes 4-7 on the edges 0-1, 1-2, 2-3, 3-0. Its volume
// is the corner quadrilateral's area and its gradient the surface's normal.
#pragma once

#include "lib/cell/CellBase.h"

namespace orvi {

template <typename T>
class QuadraticSquareCell : public CellBase<T> {
public:
    static constexpr std::size_t NumberOfNodes = 8;

    /// Eight nodes whatever the volume says (a volume of another cell type is
    /// reported); evaluated at the local origin. `volume` may be null.
    explicit QuadraticSquareCell(const UnstructuredVolumeObject* volume);

    /// "orvi::QuadraticSquareCell".
    const char* className() const override;
    ~QuadraticSquareCell() override;

    const float* interpolationFunctions(const Vector3<float>& local) const override;
    /// The derivatives in u and v; those in w are 0.
    const float* differentialFunctions(const Vector3<float>& local) const override;
    /// Does nothing: the current local point stays.
    void setLocalGravityPoint() const override;
    /// Two draws taken directly as (u, v): uniform in local coordinates, not
    /// over the curved surface.
    const Vector3<float> randomSampling() const override;
    /// The square cell's area of the four corners; the mid-edge nodes do not
    /// enter. Changes no state.
    float volume() const override;
    /// The surface normal Tu x Tv at the current local point, summed over the
    /// eight nodes; not normalised, (0, 0, 0) on a collapsed cell.
    Vector3<float> gradient() const override;
};

#define ORVI_DECLARE(T, Name) extern template class QuadraticSquareCell<T>;
ORVI_FOR_EACH_VALUE_TYPE(ORVI_DECLARE)
#undef ORVI_DECLARE

} // namespace orvi
