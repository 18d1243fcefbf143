// Trilinear eight-node hexahedron over the unit cube: nodes 0-3 form the face
// w = 1 and nodes 4-7 the face w = 0, each in the (u, v) order (0,0), (1,0),
// (1,1), (0,1), node i + 4 below node i. Random points uniform in the cube.
#pragma once

#include "lib/cell/CellBase.h"

namespace orvi {

template <typename T>
class HexahedralCell : public CellBase<T> {
public:
    static constexpr std::size_t NumberOfNodes = 8;

    /// Eight nodes whatever the volume says (a volume of another cell type is
    /// reported); evaluated at the local origin. `volume` may be null.
    explicit HexahedralCell(const UnstructuredVolumeObject* volume);

    /// "orvi::HexahedralCell".
    const char* className() const override;
    ~HexahedralCell() override;

    const float* interpolationFunctions(const Vector3<float>& local) const override;
    const float* differentialFunctions(const Vector3<float>& local) const override;
    /// The cube's centre (0.5, 0.5, 0.5).
    void setLocalGravityPoint() const override;
    /// Three draws taken directly as (u, v, w): uniform in local coordinates,
    /// uniform in space only where the map is affine.
    const Vector3<float> randomSampling() const override;
    /// Mean of |det J| at the centres of the 3 x 3 x 3 sub-cubes (a midpoint
    /// rule, exact for parallelepipeds); leaves the cell evaluated at the last
    /// of them, (0.83333337, 0.83333337, 0.83333337).
    float volume() const override;
};

#define ORVI_DECLARE(T, Name) extern template class HexahedralCell<T>;
ORVI_FOR_EACH_VALUE_TYPE(ORVI_DECLARE)
#undef ORVI_DECLARE

} // namespace orvi
