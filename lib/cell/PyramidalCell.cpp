/*
 * Evaluates a pyramid by stretching each horizontal slice to a square, weighting the base nodes
 * bilinearly there and shrinking those weights towards the apex. Both evaluators go through
 * baseCoordinates and overwrite buffers held by the base class. Sampling folds three draws into
 * the reference cell and moves the local point there, while the volume comes straight from the
 * vertices.
 */
#include "lib/cell/PyramidalCell.h"

#include "lib/object/UnstructuredVolumeObject.h"
#include "lib/object/VolumeObjectBase.h"

#include <cmath>

namespace orvi {

namespace {

// The base coordinates (xi, eta) in [-1, 1] of a local point; no division at
// the apex.
inline void baseCoordinates(const Vector3<float>& local, float& xi, float& eta)
{
    const float s = 1.0f - local[2];
    // Only a slice height of exactly 1 takes this branch, where an in-cell point has u = v = 0 and
    // gives (0, 0). Elsewhere (0.1, -0.2, 0.5) has s = 0.5 and gives (0.4, -0.8).
    if (s == 0.0f) {
        xi = local[0] * 2.0f;
        eta = local[1] * 2.0f;
    } else {
        xi = (local[0] / s) * 2.0f;
        eta = (local[1] / s) * 2.0f;
    }
}

// Six times the signed volume of the tetrahedron (a, b, c, d), in double.
inline double tripleProduct(const Vector3<float>& a, const Vector3<float>& b,
                            const Vector3<float>& c, const Vector3<float>& d)
{
    // Widening the first operand makes each subtraction run in double, which limits cancellation
    // for small cells far from the origin.
    const double e[3][3] = {
        {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]},
        {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]},
        {double(d[0]) - a[0], double(d[1]) - a[1], double(d[2]) - a[2]},
    };
    // Cofactor expansion along the first row; the sign follows the order of the points, and
    // coplanar points give 0 up to rounding.
    return e[0][0] * (e[1][1] * e[2][2] - e[1][2] * e[2][1]) -
           e[0][1] * (e[1][0] * e[2][2] - e[1][2] * e[2][0]) +
           e[0][2] * (e[1][0] * e[2][1] - e[1][1] * e[2][0]);
}

} // namespace

template <typename T>
PyramidalCell<T>::PyramidalCell(const UnstructuredVolumeObject* volume)
    : CellBase<T>(volume, NumberOfNodes)
{
    this->checkCellType(VolumeObjectBase::Pyramid, "orvi::PyramidalCell");
    PyramidalCell::interpolationFunctions(this->m_local_point);
    PyramidalCell::differentialFunctions(this->m_local_point);
}

template <typename T>
PyramidalCell<T>::~PyramidalCell() = default;

template <typename T>
const char* PyramidalCell<T>::className() const
{
    return "orvi::PyramidalCell";
}

template <typename T>
const float* PyramidalCell<T>::interpolationFunctions(const Vector3<float>& local) const
{
    float xi, eta;
    baseCoordinates(local, xi, eta);
    // The four base products sum to 4, so the base weights sum to 1 - w and all five to 1. At
    // (0.1, -0.2, 0.5), q is 0.125 and the weights are 0.5, 0.135, 0.315, 0.035, 0.015.
    const double q = static_cast<double>(1.0f - local[2]) * 0.25;
    float* n = this->m_interpolation_functions;
    n[0] = local[2];
    n[1] = static_cast<float>(q * ((1.0f - xi) * (1.0f - eta)));
    n[2] = static_cast<float>(q * ((1.0f + xi) * (1.0f - eta)));
    n[3] = static_cast<float>(q * ((1.0f + xi) * (1.0f + eta)));
    n[4] = static_cast<float>(q * ((1.0f - xi) * (1.0f + eta)));
    return n;
}

template <typename T>
const float* PyramidalCell<T>::differentialFunctions(const Vector3<float>& local) const
{
    float xi, eta;
    baseCoordinates(local, xi, eta);
    const float xe = xi * eta;
    float* du = this->m_differential_functions;
    float* dv = du + 5;
    float* dw = dv + 5;

    // d/du = (d/dxi)(2/s): the base weights change twice as fast in u as in xi/2.
    du[0] = 0.0f;
    // The factor s in each base weight cancels the 2/s, so no division remains and the slopes stay
    // finite at the apex.
    du[1] = 0.5f * eta - 0.5f;
    du[2] = -0.5f * eta + 0.5f;
    du[3] = 0.5f * eta + 0.5f;
    du[4] = -0.5f * eta - 0.5f;

    dv[0] = 0.0f;
    dv[1] = 0.5f * xi - 0.5f;
    dv[2] = -0.5f * xi - 0.5f;
    dv[3] = 0.5f * xi + 0.5f;
    dv[4] = -0.5f * xi + 0.5f;

    dw[0] = 1.0f;
    // With s = 1 - w, each base weight holds s/4 and plus or minus uv/s. Differentiating in w
    // gives -1/4 and plus or minus uv/s^2, which is xe/4. The five slopes sum to 0.
    dw[1] = 0.25f * xe - 0.25f;
    dw[2] = -0.25f * xe - 0.25f;
    dw[3] = 0.25f * xe - 0.25f;
    dw[4] = -0.25f * xe - 0.25f;
    return du;
}

template <typename T>
void PyramidalCell<T>::setLocalGravityPoint() const
{
    this->setLocalPoint(Vector3<float>(0.0f, 0.0f, 0.2f));
}

template <typename T>
Vector3<float> PyramidalCell<T>::foldDraws(float r1, float r2, float r3)
{
    const double d1 = std::fabs(static_cast<double>(r1) - 0.5);
    const double d2 = std::fabs(static_cast<double>(r2) - 0.5);
    const double d3 = std::fabs(static_cast<double>(r3) - 0.5);
    // The axis farthest from the centre selects the pyramid, and its distance d gives w = 1 - 2d,
    // whose half-width is d, so the other two offsets fit. Draws (0.4, 0.9, 0.3) have distances
    // 0.1, 0.4, 0.2 and fold to (-0.2, -0.1, 0.2). Ties lie on a shared face, where either choice
    // is inside the cell.
    if (d2 >= d1 && d2 > d3)
        return Vector3<float>(r3 - 0.5f, r1 - 0.5f, 2.0f * static_cast<float>(0.5 - d2));
    if (d1 >= d3 && d1 > d2)
        return Vector3<float>(r2 - 0.5f, r3 - 0.5f, 2.0f * static_cast<float>(0.5 - d1));
    return Vector3<float>(r1 - 0.5f, r2 - 0.5f, 2.0f * static_cast<float>(0.5 - d3));
}

template <typename T>
const Vector3<float> PyramidalCell<T>::randomSampling() const
{
    float r[3];
    drawRandomNumbers(r, 3);
    const Vector3<float> local = foldDraws(r[0], r[1], r[2]);
    this->setLocalPoint(local);
    this->m_global_point = this->transformLocalToGlobal(local);
    return this->m_global_point;
}

template <typename T>
float PyramidalCell<T>::volume() const
{
    const Vector3<float>* p = this->m_vertices;
    // Base split along the diagonal 1-3, and along 2-4.
    const double split13 = tripleProduct(p[1], p[2], p[3], p[0]) +
                           tripleProduct(p[1], p[3], p[4], p[0]);
    const double split24 = tripleProduct(p[1], p[2], p[4], p[0]) +
                           tripleProduct(p[2], p[3], p[4], p[0]);
    // Each split adds up to six times a volume, so their mean needs the divisor 12. The reference
    // pyramid gives 2 + 2, hence 1/3. Taking the absolute value last lets signed pieces combine
    // and accepts either node orientation.
    return static_cast<float>(std::fabs(split13 + split24) / 12.0);
}

#define ORVI_INSTANTIATE(T, Name) template class PyramidalCell<T>;
ORVI_FOR_EACH_VALUE_TYPE(ORVI_INSTANTIATE)
#undef ORVI_INSTANTIATE

} // namespace orvi
