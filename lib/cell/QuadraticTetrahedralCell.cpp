/*
 * Evaluates a ten-node tetrahedron from the four barycentric weights t, u, v and w: corners use a
 * quadratic in one weight, mid-edge nodes the product of two. Both evaluators write to base-class
 * buffers that the next evaluation overwrites. Sampling borrows the linear tetrahedron's fold, and
 * the volume rule steps the local point through eight sub-cells.
 */
#include "lib/cell/QuadraticTetrahedralCell.h"

#include "lib/cell/TetrahedralCell.h"
#include "lib/object/UnstructuredVolumeObject.h"
#include "lib/object/VolumeObjectBase.h"

#include <cmath>

namespace orvi {

template <typename T>
QuadraticTetrahedralCell<T>::QuadraticTetrahedralCell(const UnstructuredVolumeObject* volume)
    : CellBase<T>(volume, NumberOfNodes)
{
    this->checkCellType(VolumeObjectBase::QuadraticTetrahedra, "orvi::QuadraticTetrahedralCell");
    QuadraticTetrahedralCell::interpolationFunctions(this->m_local_point);
    QuadraticTetrahedralCell::differentialFunctions(this->m_local_point);
}

template <typename T>
QuadraticTetrahedralCell<T>::~QuadraticTetrahedralCell() = default;

template <typename T>
const char* QuadraticTetrahedralCell<T>::className() const
{
    return "orvi::QuadraticTetrahedralCell";
}

template <typename T>
const float* QuadraticTetrahedralCell<T>::interpolationFunctions(
    const Vector3<float>& local) const
{
    const float u = local[0], v = local[1], w = local[2];
    // The barycentric weight of node 0; the other corners 1, 2 and 3 have u, w and v, in that
    // order.
    const float t = ((1.0f - u) - v) - w;
    float* n = this->m_interpolation_functions;
    // The bracket equals t - 0.5, so this has the same form as the other corners: 1 at its own
    // node, 0 where t is 0.5 or 0. At the centroid each corner weighs -0.125 and each mid-edge
    // node 0.25, which sum to 1.
    n[0] = 2.0f * t * (((0.5f - u) - v) - w);
    n[1] = 2.0f * u * (u - 0.5f);
    n[2] = 2.0f * w * (w - 0.5f);
    n[3] = 2.0f * v * (v - 0.5f);
    n[4] = 4.0f * u * t;
    n[5] = 4.0f * w * t;
    n[6] = 4.0f * v * t;
    n[7] = 4.0f * u * w;
    n[8] = 4.0f * v * w;
    n[9] = 4.0f * u * v;
    return n;
}

template <typename T>
const float* QuadraticTetrahedralCell<T>::differentialFunctions(
    const Vector3<float>& local) const
{
    const float u = local[0], v = local[1], w = local[2];
    // The derivative of t(2t - 1) is 1 - 4t along each axis, since t falls at the same rate in u,
    // v and w. At the origin it is -3.
    const float a = 4.0f * ((u + v) + w) - 3.0f;
    float* du = this->m_differential_functions;
    // Three runs of ten values in one buffer: u, v, then w derivatives.
    float* dv = du + 10;
    float* dw = dv + 10;

    du[0] = a;
    du[1] = 4.0f * u - 1.0f;
    du[2] = 0.0f;
    du[3] = 0.0f;
    // From 4ut: u grows while t shrinks, giving 4(t - u).
    du[4] = 4.0f * (((1.0f - 2.0f * u) - v) - w);
    du[5] = -4.0f * w;
    du[6] = -4.0f * v;
    du[7] = 4.0f * w;
    du[8] = 0.0f;
    du[9] = 4.0f * v;

    dv[0] = a;
    dv[1] = 0.0f;
    dv[2] = 0.0f;
    dv[3] = 4.0f * v - 1.0f;
    dv[4] = -4.0f * u;
    dv[5] = -4.0f * w;
    dv[6] = 4.0f * (((1.0f - u) - 2.0f * v) - w);
    dv[7] = 0.0f;
    dv[8] = 4.0f * w;
    dv[9] = 4.0f * u;

    dw[0] = a;
    dw[1] = 0.0f;
    dw[2] = 4.0f * w - 1.0f;
    dw[3] = 0.0f;
    dw[4] = -4.0f * u;
    dw[5] = 4.0f * (((1.0f - u) - v) - 2.0f * w);
    dw[6] = -4.0f * v;
    dw[7] = 4.0f * u;
    dw[8] = 4.0f * v;
    dw[9] = 0.0f;
    return du;
}

template <typename T>
void QuadraticTetrahedralCell<T>::setLocalGravityPoint() const
{
    this->setLocalPoint(Vector3<float>(0.25f, 0.25f, 0.25f));
}

template <typename T>
const Vector3<float> QuadraticTetrahedralCell<T>::randomSampling() const
{
    float r[3];
    drawRandomNumbers(r, 3);
    // The fold works on coordinates, not nodes, so the different corner order does not affect it.
    const Vector3<float> local = TetrahedralCell<T>::foldDraws(r[0], r[1], r[2]);
    this->setLocalPoint(local);
    this->m_global_point = this->transformLocalToGlobal(local);
    return this->m_global_point;
}

template <typename T>
float QuadraticTetrahedralCell<T>::volume() const
{
    // Four corner pieces, then the inner octahedron cut along the diagonal
    // from (0, 0.5, 0) to (0.5, 0, 0.5); each piece is 1/48 of the volume.
    static constexpr float points[8][3] = {
        {0.125f, 0.125f, 0.125f}, {0.625f, 0.125f, 0.125f}, {0.125f, 0.125f, 0.625f},
        {0.125f, 0.625f, 0.125f}, {0.25f, 0.125f, 0.25f},   {0.375f, 0.25f, 0.125f},
        {0.125f, 0.25f, 0.375f},  {0.25f, 0.375f, 0.25f},
    };
    float sum = 0.0f;
    for (const float* p : points) {
        // The local point must be moved before the Jacobian is taken, which has no point argument
        // of its own.
        this->setLocalPoint(Vector3<float>(p[0], p[1], p[2]));
        // The absolute value is taken per sample, so regions of opposite sign in a distorted cell
        // add instead of cancelling.
        sum += std::fabs(this->transposedJacobian().determinant());
    }
    // The reference volume 1/6 shared by eight equal pieces gives 1/48 each; with a determinant of
    // 1 throughout, 8/48 returns 1/6.
    return sum / 48.0f;
}

#define ORVI_INSTANTIATE(T, Name) template class QuadraticTetrahedralCell<T>;
ORVI_FOR_EACH_VALUE_TYPE(ORVI_INSTANTIATE)
#undef ORVI_INSTANTIATE

} // namespace orvi
