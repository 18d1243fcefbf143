// Twenty-node serendipity hexahedron over the unit cube: corners 0-7 as in the
// linear hexahedron, mid-edge nodes 8-19 on the edges 0-1, 1-2, 2-3, 3-0, 4-5,
// 5-6, 6-7, 7-4, 0-4, 1-5, 2-6, 3-7. Random points uniform in the cube.
#pragma once

#include "lib/cell/CellBase.h"

namespace orvi {

template <typename T>
class QuadraticHexahedralCell : public CellBase<T> {
public:
    static constexpr std::size_t NumberOfNodes = 20;

    /// Twenty nodes whatever the volume says (a volume of another cell type is
    /// reported); evaluated at the local origin. `volume` may be null.
    explicit QuadraticHexahedralCell(const UnstructuredVolumeObject* volume);

    /// "orvi::QuadraticHexahedralCell".
    const char* className() const override;
    ~QuadraticHexahedralCell() override;

    const float* interpolationFunctions(const Vector3<float>& local) const override;
    const float* differentialFunctions(const Vector3<float>& local) const override;
    /// The cube's centre (0.5, 0.5, 0.5).
    void setLocalGravityPoint() const override;
    /// Three draws taken directly as (u, v, w): uniform in local coordinates.
    const Vector3<float> randomSampling() const override;
    /// Mean of |det J| at the centres of the 3 x 3 x 3 sub-cubes (a midpoint
    /// rule, exact for parallelepipeds with straight edges); leaves the cell
    /// evaluated at the last of them, (0.83333337, 0.83333337, 0.83333337).
    float volume() const override;
};

#define ORVI_DECLARE(T, Name) extern template class QuadraticHexahedralCell<T>;
ORVI_FOR_EACH_VALUE_TYPE(ORVI_DECLARE)
#undef ORVI_DECLARE

} // namespace orvi
