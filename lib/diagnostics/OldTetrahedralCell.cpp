/*
 * Fits a linear field to the node values of a tetrahedron when a cell is bound, then answers value
 * and gradient queries from the four stored coefficients. bindCell must succeed first, since the
 * coefficients, the volume and both transforms depend on the nodes it copies. The value is taken
 * at the current global point, which setGlobalPoint stores or randomSampling computes from local
 * coordinates. Flat cells are caught by one relative determinant test, repeated in the fit and in
 * the inverse transform.
 */
#include "lib/diagnostics/OldTetrahedralCell.h"

#include "lib/cell/TetrahedralCell.h"
#include "lib/core/Matrix33.h"
#include "lib/core/Matrix44.h"
#include "lib/core/Message.h"
#include "lib/core/Vector4.h"
#include "lib/object/UnstructuredVolumeObject.h"

#include <cmath>

namespace orvi {
namespace old {

namespace {

// Reads the cell type's numeric value as the number of nodes per cell. A null volume yields 0,
// which the constructor raises to 4 without refusing the cell.
std::size_t nodeCount(const UnstructuredVolumeObject* volume)
{
    return volume ? static_cast<std::size_t>(volume->cellType()) : 0;
}

// The triple product of the edges from node 0, which is also the
// determinant of the fit's matrix up to its sign.
float tripleProduct(const Vector3<float>* x)
{
    const Vector3<float> a = x[1] - x[0];
    const Vector3<float> b = x[2] - x[0];
    const Vector3<float> c = x[3] - x[0];
    return c.dot(a.cross(b));
}

} // namespace

template <typename T>
TetrahedralCell<T>::TetrahedralCell(const UnstructuredVolumeObject* volume)
    // At least four nodes, so that no operation reads past the arrays.
    : CellBase<T>(volume, nodeCount(volume) < 4 ? 4 : nodeCount(volume)),
      m_coefficients{0.0f, 0.0f, 0.0f, 0.0f},
      m_refused(volume && nodeCount(volume) < 4)
{
    if (m_refused)
        ORVI_ERROR("Cells of %zu nodes are too few for a tetrahedral cell.", nodeCount(volume));
}

template <typename T>
TetrahedralCell<T>::~TetrahedralCell() = default;

template <typename T>
const float* TetrahedralCell<T>::interpolationFunctions(const Vector3<float>& /*local*/) const
{
    return this->m_interpolation_functions;
}

template <typename T>
const float* TetrahedralCell<T>::differentialFunctions(const Vector3<float>& /*local*/) const
{
    return this->m_differential_functions;
}

template <typename T>
bool TetrahedralCell<T>::bindCell(unsigned int cell, unsigned long component)
{
    if (m_refused) {
        ORVI_ERROR("Cells of %zu nodes are too few for a tetrahedral cell.",
                   nodeCount(this->m_volume_object));
        return false;
    }
    if (!CellBase<T>::bindCell(cell, component))
        return false;

    const Vector3<float>* x = this->m_vertices;
    const Vector4<float> s(static_cast<float>(this->m_scalars[0]),
                           static_cast<float>(this->m_scalars[1]),
                           static_cast<float>(this->m_scalars[2]),
                           static_cast<float>(this->m_scalars[3]));
    const double size = this->extent();
    const double det = std::fabs(tripleProduct(x));
    // The determinant grows with the cube of length, so the bound is relative: an extent of 2
    // gives 8e-6. A zero extent needs its own test, because 0 < 0 is false and a singular matrix
    // would go on to be inverted.
    if (size == 0.0 || det < 1.0e-6 * (size * size * size)) {
        m_coefficients[0] = m_coefficients[1] = m_coefficients[2] = 0.0f;
        m_coefficients[3] = (((s[0] + s[1]) + s[2]) + s[3]) / 4.0f;
        return true;
    }
    // Row i is (x, y, z, 1) of node i, so the matrix times (a, b, c, d) gives the node values, and
    // the inverse times the values gives the coefficients. Values 1, 2, 3, 4 at the origin and the
    // unit points of x, y, z give a = 1, b = 2, c = 3, d = 1.
    Matrix44<float> m(x[0][0], x[0][1], x[0][2], 1.0f, x[1][0], x[1][1], x[1][2], 1.0f, x[2][0],
                      x[2][1], x[2][2], 1.0f, x[3][0], x[3][1], x[3][2], 1.0f);
    m.inverse();
    for (std::size_t k = 0; k < 4; ++k)
        m_coefficients[k] = m[k].dot(s);
    return true;
}

template <typename T>
void TetrahedralCell<T>::setGlobalPoint(const Vector3<float>& global) const
{
    this->m_global_point = global;
}

template <typename T>
void TetrahedralCell<T>::setLocalPoint(const Vector3<float>& local) const
{
    this->m_local_point = local;
}

template <typename T>
Vector3<float> TetrahedralCell<T>::transformGlobalToLocal(const Vector3<float>& global) const
{
    const Vector3<float>* x = this->m_vertices;
    const double size = this->extent();
    const double det = std::fabs(tripleProduct(x));
    if (size == 0.0 || det < 1.0e-6 * (size * size * size))
        return Vector3<float>(0.0f, 0.0f, 0.0f);
    const Vector3<float> a = x[1] - x[0];
    const Vector3<float> b = x[2] - x[0];
    const Vector3<float> c = x[3] - x[0];
    // The edges form the columns, so this matrix takes (u, v, w) to global - P0, and the rows of
    // its inverse, dotted with d, give them back.
    Matrix33<float> m(a[0], b[0], c[0], a[1], b[1], c[1], a[2], b[2], c[2]);
    m.inverse();
    const Vector3<float> d = global - x[0];
    return Vector3<float>(m[0].dot(d), m[1].dot(d), m[2].dot(d));
}

template <typename T>
Vector3<float> TetrahedralCell<T>::transformLocalToGlobal(const Vector3<float>& local) const
{
    const Vector3<float>* x = this->m_vertices;
    return x[0] + (x[1] - x[0]) * local[0] + (x[2] - x[0]) * local[1] + (x[3] - x[0]) * local[2];
}

template <typename T>
const Vector3<float> TetrahedralCell<T>::randomSampling() const
{
    float r[3];
    drawRandomNumbers(r, 3);
    const Vector3<float> local = orvi::TetrahedralCell<T>::foldDraws(r[0], r[1], r[2]);
    // Both points are updated together, so a following scalar() reads the field at the sampled
    // point.
    this->setLocalPoint(local);
    this->m_global_point = this->transformLocalToGlobal(local);
    return this->m_global_point;
}

template <typename T>
float TetrahedralCell<T>::volume() const
{
    return std::fabs(tripleProduct(this->m_vertices)) * 0.166666f;
}

template <typename T>
float TetrahedralCell<T>::scalar() const
{
    const Vector3<float>& p = this->m_global_point;
    return m_coefficients[0] * p[0] + m_coefficients[1] * p[1] + m_coefficients[2] * p[2] +
           m_coefficients[3];
}

template <typename T>
Vector3<float> TetrahedralCell<T>::gradient() const
{
    return Vector3<float>(m_coefficients[0], m_coefficients[1], m_coefficients[2]);
}

// Instantiates the same type list that the header declares extern, so users of those types link
// against the code generated here.
#define ORVI_INSTANTIATE(T, Name) template class TetrahedralCell<T>;
ORVI_FOR_EACH_VALUE_TYPE(ORVI_INSTANTIATE)
#undef ORVI_INSTANTIATE

} // namespace old
} // namespace orvi
