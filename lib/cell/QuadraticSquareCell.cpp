/*
 * Evaluates an eight-node curved quadrilateral from per-axis factors picked through a node table,
 * with a correction term for the corners. Results go into base-class buffers that the next
 * evaluation overwrites. The area comes from the corners alone, whereas the normal depends on the
 * current local point.
 */
#include "lib/cell/QuadraticSquareCell.h"

#include "lib/cell/QuadraticAxisFactors.h"
#include "lib/cell/SquareCell.h"
#include "lib/object/UnstructuredVolumeObject.h"
#include "lib/object/VolumeObjectBase.h"

namespace orvi {

namespace {

using cell_detail::AxisFactors;

// Each node's local (u, v), per axis 0 for 0, 1 for 0.5 and 2 for 1.
constexpr unsigned char kNodes[8][2] = {
    {0, 2}, {0, 0}, {2, 0}, {2, 2}, {0, 1}, {1, 0}, {2, 1}, {1, 2},
};
// The table's first four rows are the corners; the loops change formula here, so the order of the
// rows matters.
constexpr std::size_t kCorners = 4;

} // namespace

template <typename T>
QuadraticSquareCell<T>::QuadraticSquareCell(const UnstructuredVolumeObject* volume)
    : CellBase<T>(volume, NumberOfNodes)
{
    this->checkCellType(VolumeObjectBase::QuadraticSquare, "orvi::QuadraticSquareCell");
    QuadraticSquareCell::interpolationFunctions(this->m_local_point);
    QuadraticSquareCell::differentialFunctions(this->m_local_point);
}

template <typename T>
QuadraticSquareCell<T>::~QuadraticSquareCell() = default;

template <typename T>
const char* QuadraticSquareCell<T>::className() const
{
    return "orvi::QuadraticSquareCell";
}

// Corners: a b (2a + 2b - 3) with a, b the axis factors towards the corner;
// mid-edge nodes: the product of their two axis factors.
template <typename T>
const float* QuadraticSquareCell<T>::interpolationFunctions(const Vector3<float>& local) const
{
    const AxisFactors fu(local[0]), fv(local[1]);
    float* n = this->m_interpolation_functions;
    for (std::size_t i = 0; i < kCorners; ++i) {
        const float a = fu.value[kNodes[i][0]];
        const float b = fv.value[kNodes[i][1]];
        // The bracket is 1 at the corner itself and 0 at the middle of an adjoining edge (a = 0.5,
        // b = 1). At the centre the corners weigh -0.25 each and the mid-edge nodes 0.5 each,
        // which sum to 1.
        n[i] = a * b * (2.0f * (a + b) - 3.0f);
    }
    for (std::size_t i = kCorners; i < 8; ++i)
        n[i] = fu.value[kNodes[i][0]] * fv.value[kNodes[i][1]];
    return n;
}

template <typename T>
const float* QuadraticSquareCell<T>::differentialFunctions(const Vector3<float>& local) const
{
    const AxisFactors fu(local[0]), fv(local[1]);
    float* du = this->m_differential_functions;
    float* dv = du + 8;
    float* dw = dv + 8;
    for (std::size_t i = 0; i < kCorners; ++i) {
        const unsigned char ku = kNodes[i][0], kv = kNodes[i][1];
        const float a = fu.value[ku], b = fv.value[kv];
        const float sum = 2.0f * (a + b) - 3.0f;
        // Product rule on a b (sum), with the slope giving the sign: node 1 at (0, 0) has a = b =
        // 1, so sum is 1 and du is -3.
        du[i] = fu.slope[ku] * b * (sum + 2.0f * a);
        dv[i] = fv.slope[kv] * a * (sum + 2.0f * b);
    }
    for (std::size_t i = kCorners; i < 8; ++i) {
        const unsigned char ku = kNodes[i][0], kv = kNodes[i][1];
        du[i] = fu.slope[ku] * fv.value[kv];
        dv[i] = fu.value[ku] * fv.slope[kv];
    }
    // The third run is written out so that it holds no leftover values; the weights do not depend
    // on w.
    for (std::size_t i = 0; i < 8; ++i)
        dw[i] = 0.0f;
    return du;
}

template <typename T>
void QuadraticSquareCell<T>::setLocalGravityPoint() const
{
}

template <typename T>
const Vector3<float> QuadraticSquareCell<T>::randomSampling() const
{
    return this->sampleUnitSquare();
}

template <typename T>
float QuadraticSquareCell<T>::volume() const
{
    // The whole vertex array is passed, which works because the corners occupy its first four
    // entries.
    return SquareCell<T>::area(this->m_vertices);
}

template <typename T>
Vector3<float> QuadraticSquareCell<T>::gradient() const
{
    // Set the local point first: the normal varies over a curved cell.
    return this->tangentNormal();
}

#define ORVI_INSTANTIATE(T, Name) template class QuadraticSquareCell<T>;
// The member bodies are visible only here, so a value type outside this list would fail to link.
ORVI_FOR_EACH_VALUE_TYPE(ORVI_INSTANTIATE)
#undef ORVI_INSTANTIATE

} // namespace orvi
