/*
 * Evaluates a linear tetrahedron, whose local coordinates u, v and w are directly the weights of
 * nodes 0 to 2, with node 3 taking the rest. Because the map is affine, both transforms work
 * straight from the vertices and need neither the stored tables nor the current point. Sampling
 * folds three draws into the cell, makes the result the current point and stores its global image.
 */
#include "lib/cell/TetrahedralCell.h"

#include "lib/object/UnstructuredVolumeObject.h"
#include "lib/object/VolumeObjectBase.h"

#include <cmath>
#include <limits>

namespace orvi {

template <typename T>
TetrahedralCell<T>::TetrahedralCell(const UnstructuredVolumeObject* volume)
    : CellBase<T>(volume, NumberOfNodes)
{
    this->checkCellType(VolumeObjectBase::Tetrahedra, "orvi::TetrahedralCell");
    TetrahedralCell::interpolationFunctions(this->m_local_point);
    TetrahedralCell::differentialFunctions(this->m_local_point);
}

template <typename T>
TetrahedralCell<T>::~TetrahedralCell() = default;

template <typename T>
const char* TetrahedralCell<T>::className() const
{
    return "orvi::TetrahedralCell";
}

template <typename T>
const float* TetrahedralCell<T>::interpolationFunctions(const Vector3<float>& local) const
{
    float* n = this->m_interpolation_functions;
    const float u = local[0], v = local[1], w = local[2];
    n[0] = u;
    n[1] = v;
    n[2] = w;
    n[3] = ((1.0f - u) - v) - w;
    return n;
}

template <typename T>
const float* TetrahedralCell<T>::differentialFunctions(const Vector3<float>& /*local*/) const
{
    // The shape functions are linear, so their derivatives are the same everywhere; each row sums
    // to 0 because the functions sum to 1.
    static constexpr float table[12] = {
        1.0f, 0.0f, 0.0f, -1.0f, // d/du
        0.0f, 1.0f, 0.0f, -1.0f, // d/dv
        0.0f, 0.0f, 1.0f, -1.0f, // d/dw
    };
    float* d = this->m_differential_functions;
    for (std::size_t i = 0; i < 12; ++i)
        d[i] = table[i];
    return d;
}

template <typename T>
void TetrahedralCell<T>::setLocalGravityPoint() const
{
    // Here all four shape functions are 0.25, so the point is the mean of the four vertices.
    this->setLocalPoint(Vector3<float>(0.25f, 0.25f, 0.25f));
}

template <typename T>
Vector3<float> TetrahedralCell<T>::transformGlobalToLocal(const Vector3<float>& global) const
{
    const Vector3<float>* x = this->m_vertices;
    const Vector3<float> e0 = x[0] - x[3];
    const Vector3<float> e1 = x[1] - x[3];
    const Vector3<float> e2 = x[2] - x[3];
    const Vector3<float> d = global - x[3];
    // This is e0 . (e1 x e2), six times the signed volume; it is 0 when the edges lie in one plane
    // and the map has no inverse.
    const float det = e0[0] * (e1[1] * e2[2] - e1[2] * e2[1]) -
                      e1[0] * (e0[1] * e2[2] - e0[2] * e2[1]) +
                      e2[0] * (e0[1] * e1[2] - e0[2] * e1[1]);
    if (det == 0.0f) {
        // Ordered comparisons with NaN are false, so a test such as u >= 0 rejects this point.
        const float nan = std::numeric_limits<float>::quiet_NaN();
        return Vector3<float>(nan, nan, nan);
    }
    // Solves d = u e0 + v e1 + w e2: e1 x e2 is perpendicular to e1 and e2, so its dot product
    // with d leaves u * det. With x3 at the origin and edges of length 2 along the axes, det is 8
    // and (1, 0.5, 0) maps to (0.5, 0.25, 0).
    const float k = 1.0f / det;
    return Vector3<float>((e1.cross(e2) * k).dot(d), (e2.cross(e0) * k).dot(d),
                          (e0.cross(e1) * k).dot(d));
}

template <typename T>
Vector3<float> TetrahedralCell<T>::transformLocalToGlobal(const Vector3<float>& local) const
{
    const Vector3<float>* x = this->m_vertices;
    const float u = local[0], v = local[1], w = local[2];
    Vector3<float> global;
    for (std::size_t k = 0; k < 3; ++k)
        global[k] = ((x[3][k] + w * (x[2][k] - x[3][k])) + u * (x[0][k] - x[3][k])) +
                    v * (x[1][k] - x[3][k]);
    return global;
}

template <typename T>
Vector3<float> TetrahedralCell<T>::foldDraws(float r1, float r2, float r3)
{
    if ((r1 + r2) + r3 <= 1.0f)
        return Vector3<float>(r1, r2, r3);
    // The corner of the cube at (1, 0, 1). The draws (0.9, 0.2, 0.8) give 1.5 here and fold to
    // (0.2, 0.1, 0.2).
    if (r3 + (r1 - r2) >= 1.0f)
        return Vector3<float>(1.0f - r3, 1.0f - r1, r2);
    // The corner at (1, 1, 0); the next test takes the one at (0, 1, 1).
    if ((r1 + r2) - r3 >= 1.0f)
        return Vector3<float>(1.0f - r1, 1.0f - r2, r3);
    if (-((r1 - r2) - r3) >= 1.0f)
        return Vector3<float>(1.0f - r3, r1, 1.0f - r2);
    // The central piece has volume 1/3, twice that of a corner piece, and this map halves volumes,
    // so the five images together cover the reference cell evenly. The cube's centre (0.5, 0.5,
    // 0.5) goes to the centroid (0.25, 0.25, 0.25).
    return Vector3<float>(0.5f + 0.5f * ((r1 - r2) - r3), (0.5f - 0.5f * r1) + 0.5f * (r2 - r3),
                          (0.5f - 0.5f * r1) - 0.5f * (r2 - r3));
}

template <typename T>
const Vector3<float> TetrahedralCell<T>::randomSampling() const
{
    float r[3];
    drawRandomNumbers(r, 3);
    const Vector3<float> local = foldDraws(r[0], r[1], r[2]);
    this->setLocalPoint(local);
    this->m_global_point = this->transformLocalToGlobal(local);
    return this->m_global_point;
}

template <typename T>
float TetrahedralCell<T>::volume() const
{
    const Vector3<float>* x = this->m_vertices;
    const Vector3<float> a = x[1] - x[0];
    const Vector3<float> b = x[2] - x[0];
    const Vector3<float> c = x[3] - x[0];
    // The triple product is negative for one of the two node orientations, hence the absolute
    // value.
    return std::fabs(a.cross(b).dot(c)) * 0.166666f;
}

#define ORVI_INSTANTIATE(T, Name) template class TetrahedralCell<T>;
ORVI_FOR_EACH_VALUE_TYPE(ORVI_INSTANTIATE)
#undef ORVI_INSTANTIATE

} // namespace orvi
