/*
 * Builds each of the twenty shape functions from one factor per axis, chosen through a node table,
 * with an extra correction term for the corners. The two evaluators share that table and write
 * into base-class buffers, which the next evaluation overwrites. Sampling and volume are handed to
 * the base class's unit-cube routines.
 */
#include "lib/cell/QuadraticHexahedralCell.h"

#include "lib/cell/QuadraticAxisFactors.h"
#include "lib/object/UnstructuredVolumeObject.h"
#include "lib/object/VolumeObjectBase.h"


namespace orvi {

namespace {

using cell_detail::AxisFactors;

// Each node's local coordinates, per axis 0 for 0, 1 for 0.5 and 2 for 1.
constexpr unsigned char kNodes[20][3] = {
    {0, 0, 2}, {2, 0, 2}, {2, 2, 2}, {0, 2, 2}, {0, 0, 0}, {2, 0, 0}, {2, 2, 0},
    {0, 2, 0}, {1, 0, 2}, {2, 1, 2}, {1, 2, 2}, {0, 1, 2}, {1, 0, 0}, {2, 1, 0},
    {1, 2, 0}, {0, 1, 0}, {0, 0, 1}, {2, 0, 1}, {2, 2, 1}, {0, 2, 1},
};
// Corners must come first in the table, because the loops switch from the corner formula to the
// mid-edge formula at this index. The row order is also the node order of the output.
constexpr std::size_t kCorners = 8;

} // namespace

template <typename T>
QuadraticHexahedralCell<T>::QuadraticHexahedralCell(const UnstructuredVolumeObject* volume)
    : CellBase<T>(volume, NumberOfNodes)
{
    this->checkCellType(VolumeObjectBase::QuadraticHexahedra, "orvi::QuadraticHexahedralCell");
    QuadraticHexahedralCell::interpolationFunctions(this->m_local_point);
    QuadraticHexahedralCell::differentialFunctions(this->m_local_point);
}

template <typename T>
QuadraticHexahedralCell<T>::~QuadraticHexahedralCell() = default;

template <typename T>
const char* QuadraticHexahedralCell<T>::className() const
{
    return "orvi::QuadraticHexahedralCell";
}

// Corners: a b c (2a + 2b + 2c - 5) with a, b, c the axis factors towards the
// corner; mid-edge nodes: the product of their three axis factors. The loops
// are unrolled so that the node table folds into the code (the volume rule
// evaluates the cell 27 times).
template <typename T>
const float* QuadraticHexahedralCell<T>::interpolationFunctions(const Vector3<float>& local) const
{
    // Each axis is evaluated once and reused by all nodes; at x = 0.25 the values are 0.75, 0.75,
    // 0.25.
    const AxisFactors fu(local[0]), fv(local[1]), fw(local[2]);
    float* n = this->m_interpolation_functions;
#pragma GCC unroll 8
    for (std::size_t i = 0; i < kCorners; ++i) {
        const float a = fu.value[kNodes[i][0]];
        const float b = fv.value[kNodes[i][1]];
        const float c = fw.value[kNodes[i][2]];
        // The bracket is 1 at the corner itself (a = b = c = 1) and 0 at the middle of an
        // adjoining edge (0.5, 1, 1). Corner weights can be negative: at the cube's centre each is
        // -0.25 and each mid-edge weight 0.25, which still sum to 1.
        n[i] = a * b * c * (2.0f * (a + b + c) - 5.0f);
    }
#pragma GCC unroll 12
    for (std::size_t i = kCorners; i < 20; ++i)
        n[i] = fu.value[kNodes[i][0]] * fv.value[kNodes[i][1]] * fw.value[kNodes[i][2]];
    return n;
}

template <typename T>
const float* QuadraticHexahedralCell<T>::differentialFunctions(const Vector3<float>& local) const
{
    const AxisFactors fu(local[0]), fv(local[1]), fw(local[2]);
    float* du = this->m_differential_functions;
    // One buffer holds three runs of 20 values, the derivatives in u, then v, then w.
    float* dv = du + 20;
    float* dw = dv + 20;
#pragma GCC unroll 8
    for (std::size_t i = 0; i < kCorners; ++i) {
        const unsigned char ku = kNodes[i][0], kv = kNodes[i][1], kw = kNodes[i][2];
        const float a = fu.value[ku], b = fv.value[kv], c = fw.value[kw];
        const float sum = 2.0f * (a + b + c) - 5.0f;
        // Product rule: differentiating a b c (sum) by a gives b c (sum + 2a), and the slope
        // supplies the sign. Corner 4 at the origin has a = b = c = 1, so sum is 1 and du is -3.
        du[i] = fu.slope[ku] * b * c * (sum + 2.0f * a);
        dv[i] = fv.slope[kv] * a * c * (sum + 2.0f * b);
        dw[i] = fw.slope[kw] * a * b * (sum + 2.0f * c);
    }
#pragma GCC unroll 12
    for (std::size_t i = kCorners; i < 20; ++i) {
        const unsigned char ku = kNodes[i][0], kv = kNodes[i][1], kw = kNodes[i][2];
        const float a = fu.value[ku], b = fv.value[kv], c = fw.value[kw];
        // Each factor depends on one coordinate, so a partial derivative replaces just that axis's
        // value by its slope.
        du[i] = fu.slope[ku] * b * c;
        dv[i] = a * fv.slope[kv] * c;
        dw[i] = a * b * fw.slope[kw];
    }
    return du;
}

template <typename T>
void QuadraticHexahedralCell<T>::setLocalGravityPoint() const
{
    this->setLocalPoint(Vector3<float>(0.5f, 0.5f, 0.5f));
}

template <typename T>
const Vector3<float> QuadraticHexahedralCell<T>::randomSampling() const
{
    // The reference cell is the whole cube, so the draws need no folding.
    return this->sampleUnitCube();
}

template <typename T>
float QuadraticHexahedralCell<T>::volume() const
{
    return this->unitCubeVolume();
}

#define ORVI_INSTANTIATE(T, Name) template class QuadraticHexahedralCell<T>;
ORVI_FOR_EACH_VALUE_TYPE(ORVI_INSTANTIATE)
#undef ORVI_INSTANTIATE

} // namespace orvi
