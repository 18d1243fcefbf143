// Five-node pyramid: apex node 0 at local (0, 0, 1), base nodes 1 to 4 at
// (-0.5,-0.5,0), (0.5,-0.5,0), (0.5,0.5,0), (-0.5,0.5,0) in order round the
// base; the reference cell is 0 <= w <= 1, |u|, |v| <= (1 - w)/2.
#pragma once

#include "lib/cell/CellBase.h"

namespace orvi {

template <typename T>
class PyramidalCell : public CellBase<T> {
public:
    static constexpr std::size_t NumberOfNodes = 5;

    /// Five nodes whatever the volume says (a volume of another cell type is
    /// reported); evaluated at the local origin. `volume` may be null.
    explicit PyramidalCell(const UnstructuredVolumeObject* volume);

    /// "orvi::PyramidalCell".
    const char* className() const override;
    ~PyramidalCell() override;

    /// N0 = w and bilinear base weights in xi = 2u/(1 - w), eta = 2v/(1 - w)
    /// scaled by (1 - w)/4; at the apex (1, 0, 0, 0, 0).
    const float* interpolationFunctions(const Vector3<float>& local) const override;
    /// The derivatives of those functions with respect to u, v and w.
    const float* differentialFunctions(const Vector3<float>& local) const override;
    /// (0, 0, 0.2), the mean of the five reference nodes.
    void setLocalGravityPoint() const override;
    /// Three draws; the unit cube cut into six pyramids about its centre, each
    /// mapped onto the reference cell, so that points are uniform in local
    /// coordinates.
    const Vector3<float> randomSampling() const override;
    /// The exact volume of the solid the cell maps: the cone from the apex over
    /// the bilinear base, which is the mean of the two splits of the base along
    /// its diagonals into tetrahedra. Changes no state.
    float volume() const override;

    /// The local point that draws r1, r2, r3 in [0, 1] fold to.
    static Vector3<float> foldDraws(float r1, float r2, float r3);
};

#define ORVI_DECLARE(T, Name) extern template class PyramidalCell<T>;
ORVI_FOR_EACH_VALUE_TYPE(ORVI_DECLARE)
#undef ORVI_DECLARE

} // namespace orvi
