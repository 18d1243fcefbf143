// The one-axis factors from which the serendipity quadratic quadrilateral and
// hexahedron build their shape functions, one product per axis.
#pragma once

namespace orvi {
namespace cell_detail {

/// The factors of the shape functions along one axis at coordinate x: 1 - x
/// towards the node at 0, 4x(1 - x) for a mid-edge node on this axis, x
/// towards the node at 1; and their derivatives -1, 4(1 - 2x), +1.
struct AxisFactors {
    explicit AxisFactors(float x)
        : value{1.0f - x, 4.0f * x * (1.0f - x), x}, slope{-1.0f, 4.0f * (1.0f - 2.0f * x), 1.0f}
    {
    }
    float value[3];
    float slope[3];
};

} // namespace cell_detail
} // namespace orvi
