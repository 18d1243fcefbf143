// Linear six-node prism (triangular wedge): nodes 0, 1, 2 at local (0,0,1),
// (1,0,1), (0,1,1) form the face w = 1, nodes 3, 4, 5 lie below them on w = 0;
// the reference cell is u, v >= 0, u + v <= 1, 0 <= w <= 1.
#pragma once

#include "lib/cell/CellBase.h"

namespace orvi {

template <typename T>
class PrismaticCell : public CellBase<T> {
public:
    static constexpr std::size_t NumberOfNodes = 6;

    /// Six nodes whatever the volume says (a volume of another cell type is
    /// reported); evaluated at the local origin. `volume` may be null.
    explicit PrismaticCell(const UnstructuredVolumeObject* volume);

    /// "orvi::PrismaticCell".
    const char* className() const override;
    ~PrismaticCell() override;

    const float* interpolationFunctions(const Vector3<float>& local) const override;
    const float* differentialFunctions(const Vector3<float>& local) const override;
    /// (0, 0, 0.5), the middle of the edge from node 3 to node 0.
    void setLocalGravityPoint() const override;
    /// Three draws, the first two folded into the triangle; uniform in local
    /// coordinates.
    const Vector3<float> randomSampling() const override;
    /// Integral of |det J| by the triangle's centroid times the two-point Gauss
    /// rule in w, exact for every prism whose Jacobian keeps its sign (det J
    /// is linear in u and v, quadratic in w); leaves the cell evaluated at the
    /// last point, (1/3, 1/3, 0.5 + 0.5/sqrt(3)).
    float volume() const override;

    /// The local (u, v) that draws s, t in [0, 1] fold to: the half of the unit
    /// square where s + t > 1 reflected in the line u + v = 1.
    static void foldDraws(float s, float t, float& u, float& v);
};

#define ORVI_DECLARE(T, Name) extern template class PrismaticCell<T>;
ORVI_FOR_EACH_VALUE_TYPE(ORVI_DECLARE)
#undef ORVI_DECLARE

} // namespace orvi
