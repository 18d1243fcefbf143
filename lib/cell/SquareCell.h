// Four-node bilinear quadrilateral, a surface cell: nodes 0-3 at local (0,1),
// (0,0), (1,0), (1,1); w is never read. Its volume is its area and its gradient
// the surface normal.
#pragma once

#include "lib/cell/CellBase.h"

namespace orvi {

template <typename T>
class SquareCell : public CellBase<T> {
public:
    static constexpr std::size_t NumberOfNodes = 4;

    /// Four nodes whatever the volume says (a volume of another cell type is
    /// reported); evaluated at the local origin. `volume` may be null.
    explicit SquareCell(const UnstructuredVolumeObject* volume);

    /// "orvi::SquareCell".
    const char* className() const override;
    ~SquareCell() override;

    /// N1 = (1 - u - v) + uv is summed in double, the others are float products.
    const float* interpolationFunctions(const Vector3<float>& local) const override;
    /// The derivatives in u and v; those in w are 0.
    const float* differentialFunctions(const Vector3<float>& local) const override;
    /// Does nothing: the current local point stays.
    void setLocalGravityPoint() const override;
    /// Two draws taken directly as (u, v): uniform in local coordinates, not
    /// over the area where the cell is no parallelogram.
    const Vector3<float> randomSampling() const override;
    /// The area of the quadrilateral split along its diagonal from node 0 to
    /// node 2. Changes no state.
    float volume() const override;
    /// The surface normal Tu x Tv at the current local point, Tu and Tv the
    /// tangents summed from the stored derivatives; not normalised, as long as
    /// the local area element; (0, 0, 0) on a collapsed cell.
    Vector3<float> gradient() const override;

    /// Area of the quadrilateral of the corners x[0..3] as the triangles
    /// (0, 1, 2) and (0, 2, 3): the two cross products in float, their lengths,
    /// sum and half in double.
    static float area(const Vector3<float>* x);
};

#define ORVI_DECLARE(T, Name) extern template class SquareCell<T>;
ORVI_FOR_EACH_VALUE_TYPE(ORVI_DECLARE)
#undef ORVI_DECLARE

} // namespace orvi
