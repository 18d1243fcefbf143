/*
 * Evaluates a six-node triangle whose shape functions are quadratic in u and v, so its surface may
 * curve between the corners. The constructor fills both stored tables at the current local point;
 * later evaluations overwrite the same arrays and return pointers into them, even though the
 * methods are const. Sampling borrows the linear triangle's fold and moves the current point,
 * which gradient() then refers to, while volume() reads only the corner vertices.
 */
#include "lib/cell/QuadraticTriangleCell.h"

#include "lib/cell/TriangleCell.h"
#include "lib/object/UnstructuredVolumeObject.h"
#include "lib/object/VolumeObjectBase.h"

namespace orvi {

template <typename T>
QuadraticTriangleCell<T>::QuadraticTriangleCell(const UnstructuredVolumeObject* volume)
    : CellBase<T>(volume, NumberOfNodes)
{
    this->checkCellType(VolumeObjectBase::QuadraticTriangle, "orvi::QuadraticTriangleCell");
    QuadraticTriangleCell::interpolationFunctions(this->m_local_point);
    QuadraticTriangleCell::differentialFunctions(this->m_local_point);
}

template <typename T>
QuadraticTriangleCell<T>::~QuadraticTriangleCell() = default;

template <typename T>
const char* QuadraticTriangleCell<T>::className() const
{
    return "orvi::QuadraticTriangleCell";
}

template <typename T>
const float* QuadraticTriangleCell<T>::interpolationFunctions(const Vector3<float>& local) const
{
    const float u = local[0], v = local[1];
    const float t = (1.0f - u) - v;
    float* n = this->m_interpolation_functions;
    // Since u + v - 0.5 equals 0.5 - t, this is 2t(t - 0.5), the same form as the other two
    // corners. At (0.5, 0), the middle of edge 0-1, it gives 0 and n[3] gives 4 * 0.5 * 0.5 = 1.
    n[0] = -2.0f * t * ((u - 0.5f) + v);
    n[1] = 2.0f * u * (u - 0.5f);
    n[2] = 2.0f * v * (v - 0.5f);
    n[3] = 4.0f * u * t;
    n[4] = 4.0f * u * v;
    n[5] = 4.0f * v * t;
    return n;
}

template <typename T>
const float* QuadraticTriangleCell<T>::differentialFunctions(const Vector3<float>& local) const
{
    const float u = local[0], v = local[1];
    const float a = 4.0f * (u + v) - 3.0f;
    float* du = this->m_differential_functions;
    // The rows for u, v and w lie back to back, six entries each, so the v derivative of node i is
    // at index 6 + i.
    float* dv = du + 6;
    float* dw = dv + 6;

    du[0] = a;
    du[1] = 4.0f * u - 1.0f;
    du[2] = 0.0f;
    du[3] = (4.0f - 8.0f * u) - 4.0f * v;
    du[4] = 4.0f * v;
    du[5] = -4.0f * v;

    dv[0] = a;
    dv[1] = 0.0f;
    dv[2] = 4.0f * v - 1.0f;
    dv[3] = -4.0f * u;
    dv[4] = 4.0f * u;
    dv[5] = (4.0f - 4.0f * u) - 8.0f * v;

    for (std::size_t i = 0; i < 6; ++i)
        dw[i] = 0.0f;
    return du;
}

template <typename T>
void QuadraticTriangleCell<T>::setLocalGravityPoint() const
{
}

template <typename T>
const Vector3<float> QuadraticTriangleCell<T>::randomSampling() const
{
    float r[2];
    drawRandomNumbers(r, 2);
    const Vector3<float> local = TriangleCell<T>::foldDraws(r[0], r[1]);
    this->setLocalPoint(local);
    this->m_global_point = this->transformLocalToGlobal(local);
    return this->m_global_point;
}

template <typename T>
float QuadraticTriangleCell<T>::volume() const
{
    const Vector3<float>* x = this->m_vertices;
    return TriangleCell<T>::area(x[0], x[1], x[2]);
}

template <typename T>
Vector3<float> QuadraticTriangleCell<T>::gradient() const
{
    // Rows 0 and 1 of the transposed Jacobian are the tangents Tu and Tv.
    const Matrix33<float> tangents = this->transposedJacobian();
    // On a flat cell with its mid-edge nodes at the edge midpoints the tangents are x1 - x0 and x2
    // - x0, and the result is twice volume() long.
    return tangents[0].cross(tangents[1]);
}

#define ORVI_INSTANTIATE(T, Name) template class QuadraticTriangleCell<T>;
ORVI_FOR_EACH_VALUE_TYPE(ORVI_INSTANTIATE)
#undef ORVI_INSTANTIATE

} // namespace orvi
