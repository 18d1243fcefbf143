/*
 * Evaluates a four-node quadrilateral by bilinear interpolation over the unit square in u and v.
 * The shape functions and their derivatives go into arrays held by the cell, so a returned pointer
 * shows the latest evaluation, not a copy of its own. The normal depends on the current local
 * point, whereas the area comes from the vertices alone.
 */
#include "lib/cell/SquareCell.h"

#include "lib/object/UnstructuredVolumeObject.h"
#include "lib/object/VolumeObjectBase.h"

namespace orvi {

template <typename T>
SquareCell<T>::SquareCell(const UnstructuredVolumeObject* volume)
    : CellBase<T>(volume, NumberOfNodes)
{
    this->checkCellType(VolumeObjectBase::Square, "orvi::SquareCell");
    SquareCell::interpolationFunctions(this->m_local_point);
    SquareCell::differentialFunctions(this->m_local_point);
}

template <typename T>
SquareCell<T>::~SquareCell() = default;

template <typename T>
const char* SquareCell<T>::className() const
{
    return "orvi::SquareCell";
}

template <typename T>
const float* SquareCell<T>::interpolationFunctions(const Vector3<float>& local) const
{
    const float u = local[0], v = local[1];
    const float uv = u * v;
    float* n = this->m_interpolation_functions;
    n[0] = v * (1.0f - u);
    // The four values sum to 1: at (0.25, 0.5) they are 0.375, 0.375, 0.125 and 0.125. The literal
    // 1.0 makes this sum a double one until the cast.
    n[1] = static_cast<float>((1.0 - u - v) + uv);
    n[2] = u * (1.0f - v);
    n[3] = uv;
    return n;
}

template <typename T>
const float* SquareCell<T>::differentialFunctions(const Vector3<float>& local) const
{
    const float u = local[0], v = local[1];
    float* d = this->m_differential_functions;
    d[0] = -v;
    d[1] = v - 1.0f;
    d[2] = 1.0f - v;
    d[3] = v;
    d[4] = 1.0f - u;
    d[5] = u - 1.0f;
    d[6] = -u;
    d[7] = u;
    // Entries 0-3 hold d/du and 4-7 d/dv; the d/dw row is written too, so no stale values stay in
    // it.
    for (std::size_t i = 8; i < 12; ++i)
        d[i] = 0.0f;
    return d;
}

template <typename T>
void SquareCell<T>::setLocalGravityPoint() const
{
}

template <typename T>
const Vector3<float> SquareCell<T>::randomSampling() const
{
    return this->sampleUnitSquare();
}

template <typename T>
float SquareCell<T>::area(const Vector3<float>* x)
{
    const Vector3<float> a = x[1] - x[0];
    const Vector3<float> b = x[2] - x[0];
    const Vector3<float> c = x[3] - x[0];
    // Both triangles share the diagonal b. Lengths carry no sign, so reversing the node order
    // keeps the area; a unit square gives 0.5 * (1 + 1) = 1.
    return static_cast<float>(0.5 * (a.cross(b).length() + b.cross(c).length()));
}

template <typename T>
float SquareCell<T>::volume() const
{
    return area(this->m_vertices);
}

template <typename T>
Vector3<float> SquareCell<T>::gradient() const
{
    return this->tangentNormal();
}

#define ORVI_INSTANTIATE(T, Name) template class SquareCell<T>;
ORVI_FOR_EACH_VALUE_TYPE(ORVI_INSTANTIATE)
#undef ORVI_INSTANTIATE

} // namespace orvi
