// Linear three-node triangle, a surface cell: node 0 at local (0, 0), node 1
// at (1, 0), node 2 at (0, 1); w is never read and is 0 in every point the
// cell makes. Its volume is its area and its gradient the face normal.
#pragma once

#include "lib/cell/CellBase.h"

namespace orvi {

template <typename T>
class TriangleCell : public CellBase<T> {
public:
    static constexpr std::size_t NumberOfNodes = 3;

    /// Three nodes whatever the volume says (a volume of another cell type is
    /// reported); writes the line "Triangle AAAA" to standard output and
    /// evaluates the cell at the local origin. `volume` may be null.
    explicit TriangleCell(const UnstructuredVolumeObject* volume);

    /// "orvi::TriangleCell".
    const char* className() const override;
    ~TriangleCell() override;

    const float* interpolationFunctions(const Vector3<float>& local) const override;
    /// The constant table (d/dw all 0); `local` is not read.
    const float* differentialFunctions(const Vector3<float>& local) const override;
    /// Does nothing: the current local point stays.
    void setLocalGravityPoint() const override;
    /// Returns `global` itself.
    Vector3<float> transformGlobalToLocal(const Vector3<float>& global) const override;
    /// The image of the argument's (u, v): (x0 + u (x1 - x0)) + v (x2 - x0).
    Vector3<float> transformLocalToGlobal(const Vector3<float>& local) const override;
    /// Two draws folded into the triangle: uniform over it.
    const Vector3<float> randomSampling() const override;
    /// The area, half the length of the face normal.
    float volume() const override;
    /// The face normal (x1 - x0) x (x2 - x0), not normalised: twice the area
    /// long, right-handed about the node order; (0, 0, 0) for a degenerate cell.
    Vector3<float> gradient() const override;

    /// The local point (u, v, 0) that draws r1, r2 in [0, 1] fold to: the half
    /// of the unit square where r1 + r2 > 1 turned onto the other half.
    static Vector3<float> foldDraws(float r1, float r2);
    /// Area of the triangle x0, x1, x2: half the length of the cross product of
    /// its edges from x0, the length summed and rooted in double.
    static float area(const Vector3<float>& x0, const Vector3<float>& x1,
                      const Vector3<float>& x2);
};

#define ORVI_DECLARE(T, Name) extern template class TriangleCell<T>;
ORVI_FOR_EACH_VALUE_TYPE(ORVI_DECLARE)
#undef ORVI_DECLARE

} // namespace orvi
