/*
 * Evaluates a flat three-node triangle, whose shape functions are linear and whose derivatives are
 * constant. Position, area and normal are computed directly from the vertices, so they do not
 * depend on the current local point. Sampling still updates that point and the stored global
 * point. The fold and the area are static because the quadratic triangle uses them as well.
 */
#include "lib/cell/TriangleCell.h"

#include "lib/object/UnstructuredVolumeObject.h"
#include "lib/object/VolumeObjectBase.h"

#include <cstdio>

namespace orvi {

template <typename T>
TriangleCell<T>::TriangleCell(const UnstructuredVolumeObject* volume)
    : CellBase<T>(volume, NumberOfNodes)
{
    this->checkCellType(VolumeObjectBase::Triangle, "orvi::TriangleCell");
    std::fputs("Triangle AAAA\n", stdout);
    std::fflush(stdout);
    TriangleCell::interpolationFunctions(this->m_local_point);
    TriangleCell::differentialFunctions(this->m_local_point);
}

template <typename T>
TriangleCell<T>::~TriangleCell() = default;

template <typename T>
const char* TriangleCell<T>::className() const
{
    return "orvi::TriangleCell";
}

template <typename T>
const float* TriangleCell<T>::interpolationFunctions(const Vector3<float>& local) const
{
    const float u = local[0], v = local[1];
    float* n = this->m_interpolation_functions;
    n[0] = (1.0f - u) - v;
    n[1] = u;
    n[2] = v;
    return n;
}

template <typename T>
const float* TriangleCell<T>::differentialFunctions(const Vector3<float>& /*local*/) const
{
    // Multiplied with the vertices, the first two rows give the edges x1 - x0 and x2 - x0, the
    // same vectors that gradient() crosses.
    static constexpr float table[9] = {
        -1.0f, 1.0f, 0.0f, // d/du
        -1.0f, 0.0f, 1.0f, // d/dv
        0.0f,  0.0f, 0.0f, // d/dw
    };
    float* d = this->m_differential_functions;
    for (std::size_t i = 0; i < 9; ++i)
        d[i] = table[i];
    return d;
}

template <typename T>
void TriangleCell<T>::setLocalGravityPoint() const
{
}

template <typename T>
Vector3<float> TriangleCell<T>::transformGlobalToLocal(const Vector3<float>& global) const
{
    return global;
}

template <typename T>
Vector3<float> TriangleCell<T>::transformLocalToGlobal(const Vector3<float>& local) const
{
    const Vector3<float>* x = this->m_vertices;
    const float u = local[0], v = local[1];
    Vector3<float> global;
    // An affine map scales all areas alike, so points uniform in local coordinates stay uniform on
    // the triangle.
    for (std::size_t k = 0; k < 3; ++k)
        global[k] = (x[0][k] + u * (x[1][k] - x[0][k])) + v * (x[2][k] - x[0][k]);
    return global;
}

template <typename T>
Vector3<float> TriangleCell<T>::foldDraws(float r1, float r2)
{
    // The half-turn about (0.5, 0.5) keeps areas, so both halves of the square add the same
    // density. The draws (0.8, 0.6) become (0.2, 0.4); a sum of exactly 1 lies on the edge 1-2 and
    // stays as drawn.
    if (r1 + r2 > 1.0f)
        return Vector3<float>(1.0f - r1, 1.0f - r2, 0.0f);
    return Vector3<float>(r1, r2, 0.0f);
}

template <typename T>
const Vector3<float> TriangleCell<T>::randomSampling() const
{
    float r[2];
    drawRandomNumbers(r, 2);
    const Vector3<float> local = foldDraws(r[0], r[1]);
    this->setLocalPoint(local);
    this->m_global_point = this->transformLocalToGlobal(local);
    return this->m_global_point;
}

template <typename T>
float TriangleCell<T>::area(const Vector3<float>& x0, const Vector3<float>& x1,
                            const Vector3<float>& x2)
{
    // Edges (3, 0, 0) and (0, 4, 0) have the cross product (0, 0, 12) and so the area 6. Collinear
    // corners give 0 up to rounding.
    return static_cast<float>(0.5 * (x1 - x0).cross(x2 - x0).length());
}

template <typename T>
float TriangleCell<T>::volume() const
{
    const Vector3<float>* x = this->m_vertices;
    return area(x[0], x[1], x[2]);
}

template <typename T>
Vector3<float> TriangleCell<T>::gradient() const
{
    const Vector3<float>* x = this->m_vertices;
    return (x[1] - x[0]).cross(x[2] - x[0]);
}

// The member definitions are visible only in this source file, so value types outside the list
// have no instantiation to link against.
#define ORVI_INSTANTIATE(T, Name) template class TriangleCell<T>;
ORVI_FOR_EACH_VALUE_TYPE(ORVI_INSTANTIATE)
#undef ORVI_INSTANTIATE

} // namespace orvi
