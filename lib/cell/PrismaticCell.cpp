/*
 * Evaluates a wedge whose weights are the triangle weights r, u and v, each blended linearly in w.
 * Both evaluators write into buffers held by the base class, so a later evaluation overwrites what
 * an earlier returned pointer shows. Sampling and volume move the shared local point, even though
 * they are const.
 */
#include "lib/cell/PrismaticCell.h"

#include "lib/object/UnstructuredVolumeObject.h"
#include "lib/object/VolumeObjectBase.h"

#include <cmath>

namespace orvi {

template <typename T>
PrismaticCell<T>::PrismaticCell(const UnstructuredVolumeObject* volume)
    : CellBase<T>(volume, NumberOfNodes)
{
    this->checkCellType(VolumeObjectBase::Prism, "orvi::PrismaticCell");
    // Filled here because virtual calls made while the base constructor runs cannot reach these
    // overrides.
    PrismaticCell::interpolationFunctions(this->m_local_point);
    PrismaticCell::differentialFunctions(this->m_local_point);
}

template <typename T>
PrismaticCell<T>::~PrismaticCell() = default;

template <typename T>
const char* PrismaticCell<T>::className() const
{
    return "orvi::PrismaticCell";
}

template <typename T>
const float* PrismaticCell<T>::interpolationFunctions(const Vector3<float>& local) const
{
    const float u = local[0], v = local[1], w = local[2];
    const float r = (1.0f - u) - v;
    float* n = this->m_interpolation_functions;
    n[0] = r * w;
    n[1] = u * w;
    n[2] = v * w;
    // r - r * w is r(1 - w), so the upper weights sum to w and the lower ones to 1 - w. At (0.25,
    // 0.25, 0.5), r is 0.5 and the weights are 0.25, 0.125, 0.125, 0.25, 0.125, 0.125.
    n[3] = r - r * w;
    n[4] = u - u * w;
    n[5] = v - v * w;
    return n;
}

template <typename T>
const float* PrismaticCell<T>::differentialFunctions(const Vector3<float>& local) const
{
    const float u = local[0], v = local[1], w = local[2];
    const float r = (1.0f - u) - v;
    float* du = this->m_differential_functions;
    float* dv = du + 6;
    float* dw = dv + 6;

    du[0] = -w;
    du[1] = w;
    du[2] = 0.0f;
    du[3] = w - 1.0f;
    du[4] = 1.0f - w;
    du[5] = 0.0f;

    dv[0] = -w;
    dv[1] = 0.0f;
    dv[2] = w;
    dv[3] = w - 1.0f;
    dv[4] = 0.0f;
    dv[5] = 1.0f - w;

    dw[0] = r;
    dw[1] = u;
    dw[2] = v;
    dw[3] = -r;
    dw[4] = -u;
    dw[5] = -v;
    return du;
}

template <typename T>
void PrismaticCell<T>::setLocalGravityPoint() const
{
    this->setLocalPoint(Vector3<float>(0.0f, 0.0f, 0.5f));
}

template <typename T>
void PrismaticCell<T>::foldDraws(float s, float t, float& u, float& v)
{
    // The reflection preserves area, so uniform draws stay uniform: (0.9, 0.6) folds to (0.4,
    // 0.1).
    if (s + t > 1.0f) {
        u = 1.0f - t;
        v = 1.0f - s;
    } else {
        u = s;
        v = t;
    }
}

template <typename T>
const Vector3<float> PrismaticCell<T>::randomSampling() const
{
    float r[3];
    drawRandomNumbers(r, 3);
    Vector3<float> local(0.0f, 0.0f, r[2]);
    foldDraws(r[0], r[1], local[0], local[1]);
    this->setLocalPoint(local);
    this->m_global_point = this->transformLocalToGlobal(local);
    return this->m_global_point;
}

template <typename T>
float PrismaticCell<T>::volume() const
{
    // The triangle's centroid (weight: its area 1/2) and the Gauss points
    // 1/2 -+ 1/(2 sqrt 3) in w (weights 1/2 each).
    const float third = 1.0f / 3.0f;
    const float gauss[2] = {0.21132487f, 0.78867513f};
    float sum = 0.0f;
    for (float w : gauss) {
        this->setLocalPoint(Vector3<float>(third, third, w));
        // The 0.5 is the triangle's area; the Gauss weight 1/2 follows in the return. With a
        // determinant of 1 the sum is 1 and the volume 0.5.
        sum += std::fabs(0.5f * this->transposedJacobian().determinant());
    }
    return sum / 2.0f;
}

#define ORVI_INSTANTIATE(T, Name) template class PrismaticCell<T>;
ORVI_FOR_EACH_VALUE_TYPE(ORVI_INSTANTIATE)
#undef ORVI_INSTANTIATE

} // namespace orvi
