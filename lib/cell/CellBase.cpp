/*
 * Holds the storage of one cell and does the arithmetic that does not depend on its shape.
 * bindCell copies node coordinates and values out of the volume; setLocalPoint then has the
 * concrete class fill the shape-function and derivative tables for one point. The interpolated
 * value, global position, Jacobian and gradient are sums over those copies and tables, so a cell
 * must be bound and a point set before they describe the volume. Sampling and the volume rule
 * build on the same steps and move the current point.
 */
#include "lib/cell/CellBase.h"

#include "lib/core/Message.h"
#include "lib/core/ZEPRA_Random.h"
#include "lib/object/UnstructuredVolumeObject.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

namespace orvi {

void drawRandomNumbers(float* values, std::size_t count)
{
    // The draws pass through a buffer of three doubles, enough for one point of the unit cube. A
    // larger request is answered with zeros, so the output is defined either way.
    if (count > 3) {
        ORVI_ERROR("Cannot draw %zu numbers at once.", count);
        std::fill(values, values + count, 0.0f);
        return;
    }
    // A failed draw leaves its 1.0, which gives 0.
    double draws[3] = {1.0, 1.0, 1.0};
    zp_random_draw(draws, count);
    // The subtraction is done in double and then rounded: a draw of 1.75 gives 0.75, and one just
    // below 2 can round up to exactly 1.
    for (std::size_t i = 0; i < count; ++i)
        values[i] = static_cast<float>(draws[i] - 1.0);
}

namespace {

// N times a node value, in float; the double instance forms the product in
// double and rounds it.
template <typename T>
inline float weighted(float weight, T value)
{
    // A double may exceed the float range although its weighted value fits: 1e39 with weight 0.01
    // gives about 1e37, but would overflow if cast first.
    if constexpr (std::is_same_v<T, double>)
        return static_cast<float>(static_cast<double>(weight) * value);
    else
        return weight * static_cast<float>(value);
}

} // namespace

template <typename T>
CellBase<T>::CellBase(const UnstructuredVolumeObject* volume)
    : CellBase(volume, volume ? static_cast<std::size_t>(volume->cellType()) : 0)
{
}

template <typename T>
CellBase<T>::CellBase(const UnstructuredVolumeObject* volume, std::size_t nnodes)
    : m_number_of_nodes(nnodes),
      m_vertices(nullptr),
      m_scalars(nullptr),
      m_interpolation_functions(nullptr),
      m_differential_functions(nullptr),
      m_volume_object(volume),
      m_block(nullptr)
{
    allocate();
}

template <typename T>
void CellBase<T>::allocate()
{
    static_assert(alignof(T) <= alignof(std::max_align_t), "a value type of ordinary alignment");
    const std::size_t n = m_number_of_nodes;
    const std::size_t words = alignof(std::max_align_t);
    // Rounds the values up to the strictest ordinary alignment, so that the coordinates behind
    // them start aligned: where that is 16, eight one-byte values take 16 bytes and eight doubles
    // take 64.
    const std::size_t scalars = (n * sizeof(T) + words - 1) / words * words;
    const std::size_t vertices = n * sizeof(Vector3<float>);
    // One table of n shape functions and three of n derivatives, 32 floats for 8 nodes.
    const std::size_t functions = 4 * n * sizeof(float);
    const std::size_t bytes = wholeCacheLines(scalars + vertices + functions);
    m_block = ::operator new(bytes, std::align_val_t(CacheLineBytes));
    std::memset(m_block, 0, bytes);
    unsigned char* at = static_cast<unsigned char*>(m_block);
    m_scalars = reinterpret_cast<T*>(at);
    m_vertices = reinterpret_cast<Vector3<float>*>(at + scalars);
    // The block is raw memory, so the vectors are constructed in place before they are assigned
    // to.
    for (std::size_t i = 0; i < n; ++i)
        ::new (static_cast<void*>(m_vertices + i)) Vector3<float>();
    m_interpolation_functions = reinterpret_cast<float*>(at + scalars + vertices);
    m_differential_functions = m_interpolation_functions + n;
}

template <typename T>
CellBase<T>::~CellBase()
{
    // The vectors built in place are dropped without destructor calls, which is valid only while
    // this assertion holds. The delete must name the same alignment as the new in allocate.
    static_assert(std::is_trivially_destructible_v<Vector3<float>>, "nothing to destroy");
    ::operator delete(m_block, std::align_val_t(CacheLineBytes));
}

template <typename T>
const char* CellBase<T>::className() const
{
    return "orvi::CellBase";
}

template <typename T>
bool CellBase<T>::checkCellType(int expected, const char* name) const
{
    if (!m_volume_object)
        return true;
    const int type = static_cast<int>(m_volume_object->cellType());
    if (type == expected)
        return true;
    ORVI_ERROR("The volume's cell type %d is not %d, the type of '%s'.", type, expected, name);
    return false;
}

// All checks come before the first write, so a failed call keeps the previous binding whole. The
// function tables depend on the local point alone and stay valid for the new cell.
template <typename T>
bool CellBase<T>::bindCell(unsigned int cell, unsigned long component)
{
    if (!m_volume_object) {
        ORVI_ERROR("No volume to bind the cell to.");
        return false;
    }
    const std::size_t n = m_number_of_nodes;
    const ValueArray<unsigned int>& connections = m_volume_object->connections();
    const ValueArray<float>& coords = m_volume_object->coords();
    const AnyValueArray& values = m_volume_object->values();
    const std::size_t nnodes = m_volume_object->nnodes();

    // Widened before multiplying, so that a large cell number does not wrap in 32 bits. Cell 2 of
    // an 8-node type starts at entry 16 and needs at least 24 entries.
    const std::size_t first = static_cast<std::size_t>(cell) * n;
    if (first + n > connections.size()) {
        ORVI_ERROR("Cell %u lies beyond the %zu connection entries.", cell, connections.size());
        return false;
    }
    // This compares element widths, not types; T has to match the stored type because the values
    // are read through a plain cast below.
    if (values.byteSize() != values.size() * sizeof(T)) {
        ORVI_ERROR("The node values are not of %zu bytes each.", sizeof(T));
        return false;
    }
    // Testing for zero nodes first keeps the division valid. The quotient counts complete
    // components: 250 values on 100 nodes give 2, so components 0 and 1 are accepted.
    if (nnodes == 0 || component >= values.size() / nnodes) {
        ORVI_ERROR("Component %lu lies beyond the %zu node values.", component, values.size());
        return false;
    }
    const unsigned int* ids = connections.pointer() + first;
    // An id indexes both the coordinates and the values, so the smaller of the two node counts is
    // the limit.
    const std::size_t nodes = std::min(nnodes, coords.size() / 3);
    for (std::size_t i = 0; i < n; ++i) {
        if (ids[i] >= nodes) {
            ORVI_ERROR("Node %u of cell %u lies beyond the %zu nodes.", ids[i], cell, nodes);
            return false;
        }
    }

    const float* xyz = coords.pointer();
    // Values are stored one whole component after another: with 100 nodes, component 1 starts at
    // value 100.
    const T* value =
        static_cast<const T*>(values.pointer()) + static_cast<std::size_t>(component) * nnodes;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t id = ids[i];
        m_scalars[i] = value[id];
        m_vertices[i].set(xyz[3 * id], xyz[3 * id + 1], xyz[3 * id + 2]);
    }
    return true;
}

template <typename T>
void CellBase<T>::setGlobalPoint(const Vector3<float>& global) const
{
    m_global_point = global;
    const Vector3<float> local = transformGlobalToLocal(global);
    // The search may stop at a point whose tables were not evaluated, after its last step or at a
    // singular Jacobian, so the result is set once more.
    setLocalPoint(local);
}

// Filling both tables here keeps them at the same point. The stored global point is not updated;
// the sampling methods set it themselves.
template <typename T>
void CellBase<T>::setLocalPoint(const Vector3<float>& local) const
{
    m_local_point = local;
    interpolationFunctions(local);
    differentialFunctions(local);
}

template <typename T>
Matrix33<float> CellBase<T>::transposedJacobian() const
{
    return transposedJacobian(m_differential_functions);
}

template <typename T>
Matrix33<float> CellBase<T>::transposedJacobian(const float* differentials) const
{
    // Plain float sums: accumulating in vectors makes the compiler keep them
    // in memory, where each partial store stalls the next load.
    const std::size_t n = m_number_of_nodes;
    const float* du = differentials;
    const float* dv = du + n;
    const float* dw = dv + n;
    // Row r, column c collects coordinate c times the derivative along local axis r.
    float t[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    for (std::size_t i = 0; i < n; ++i) {
        const float x = m_vertices[i][0], y = m_vertices[i][1], z = m_vertices[i][2];
        t[0][0] += x * du[i];
        t[0][1] += y * du[i];
        t[0][2] += z * du[i];
        t[1][0] += x * dv[i];
        t[1][1] += y * dv[i];
        t[1][2] += z * dv[i];
        t[2][0] += x * dw[i];
        t[2][1] += y * dw[i];
        t[2][2] += z * dw[i];
    }
    return Matrix33<float>(t[0][0], t[0][1], t[0][2], t[1][0], t[1][1], t[1][2], t[2][0],
                           t[2][1], t[2][2]);
}

template <typename T>
float CellBase<T>::extent() const
{
    if (m_number_of_nodes == 0)
        return 0.0f;
    float x0 = m_vertices[0][0], y0 = m_vertices[0][1], z0 = m_vertices[0][2];
    float x1 = x0, y1 = y0, z1 = z0;
    for (std::size_t i = 1; i < m_number_of_nodes; ++i) {
        const float x = m_vertices[i][0], y = m_vertices[i][1], z = m_vertices[i][2];
        x0 = x < x0 ? x : x0;
        y0 = y < y0 ? y : y0;
        z0 = z < z0 ? z : z0;
        x1 = x > x1 ? x : x1;
        y1 = y > y1 ? y : y1;
        z1 = z > z1 ? z : z1;
    }
    return std::max({x1 - x0, y1 - y0, z1 - z0});
}

template <typename T>
Vector3<float> CellBase<T>::transformGlobalToLocal(const Vector3<float>& global) const
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const double tolerance = 1.0e-6f;
    const int max_iterations = 100;
    Vector3<float> p(0.25f, 0.25f, 0.25f);
    for (int iteration = 0;;) {
        // Refreshes the tables at p, which both the position and the Jacobian below are read from.
        setLocalPoint(p);
        const Vector3<float> d = global - transformLocalToGlobal(p);
        Matrix33<float> j = transposedJacobian();
        // The Newton step solves J * delta = d with the tangents as columns of J, hence the
        // transpose. For a cube of side 2 at the origin and target (1, 1, 1), p = 0.25 maps to
        // 0.5, so delta is 0.5 / 2 = 0.25 on each axis and p becomes 0.5; the next step is zero.
        j.transpose();
        if (j.determinant() == 0.0f)
            return Vector3<float>(nan, nan, nan);
        j.inverse();
        const Vector3<float> delta(j[0].dot(d), j[1].dot(d), j[2].dot(d));
        // Returns p without adding the tiny step, so the tables still belong to the returned
        // point. A NaN step fails this test, and the iteration limit ends the loop.
        if (delta.length() < tolerance)
            return p;
        p += delta;
        if (++iteration == max_iterations)
            return p;
    }
}

template <typename T>
Vector3<float> CellBase<T>::transformLocalToGlobal(const Vector3<float>& /*local*/) const
{
    float x = 0.0f, y = 0.0f, z = 0.0f;
    for (std::size_t i = 0; i < m_number_of_nodes; ++i) {
        const float weight = m_interpolation_functions[i];
        x += m_vertices[i][0] * weight;
        y += m_vertices[i][1] * weight;
        z += m_vertices[i][2] * weight;
    }
    return Vector3<float>(x, y, z);
}

template <typename T>
const Vector3<float> CellBase<T>::randomSampling() const
{
    ORVI_ERROR("'randomSampling' is not implemented.");
    return Vector3<float>(0.0f, 0.0f, 0.0f);
}

template <typename T>
float CellBase<T>::volume() const
{
    ORVI_ERROR("'volume' is not implemented.");
    return 0.0f;
}

template <typename T>
float CellBase<T>::averagedScalar() const
{
    // An unweighted mean, independent of the local point; the cell needs at least one node for the
    // division.
    float sum = 0.0f;
    for (std::size_t i = 0; i < m_number_of_nodes; ++i)
        sum += static_cast<float>(m_scalars[i]);
    return sum / static_cast<float>(m_number_of_nodes);
}

template <typename T>
float CellBase<T>::scalar() const
{
    float sum = 0.0f;
    for (std::size_t i = 0; i < m_number_of_nodes; ++i)
        sum += weighted(m_interpolation_functions[i], m_scalars[i]);
    return sum;
}

template <typename T>
Vector3<float> CellBase<T>::gradient() const
{
    const std::size_t n = m_number_of_nodes;
    const float* du = m_differential_functions;
    const float* dv = du + n;
    const float* dw = dv + n;
    float gu = 0.0f, gv = 0.0f, gw = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        gu += weighted(du[i], m_scalars[i]);
        gv += weighted(dv[i], m_scalars[i]);
        gw += weighted(dw[i], m_scalars[i]);
    }
    // The derivatives along u, v and w equal the transposed Jacobian times the global gradient, so
    // its inverse, without the transpose used in the Newton search, converts them. If the value
    // rises by 1 over a cell 2 long in x, the local derivative 1 becomes 0.5.
    const Vector3<float> local(gu, gv, gw);

    Matrix33<float> m = transposedJacobian();
    const float det = m.determinant();
    // Relative to the cell's size, so that finely meshed models keep their
    // gradients; a unit-sized cell compares with 1e-6 itself. Nodes that all
    // coincide have no size: their tangents are rounding residues of
    // derivatives that cancel, whose determinant may be tiny but not zero.
    const double size = extent();
    // A cube of side 0.01 has determinant 1e-6 and threshold 1e-12, so it passes despite its small
    // size.
    const double threshold = 1.0e-6 * (size * size * size);
    const double magnitude = std::fabs(det);
    if (size == 0.0 || magnitude < threshold || magnitude == 0.0)
        return Vector3<float>(0.0f, 0.0f, 0.0f);
    m.inverse();
    return Vector3<float>(m[0].dot(local), m[1].dot(local), m[2].dot(local));
}

template <typename T>
float CellBase<T>::localGravityPointValue() const
{
    setLocalGravityPoint();
    return scalar();
}

// The point is uniform in local coordinates; where the Jacobian varies, global points lie denser
// where its determinant is smaller. The local point must be set first, because the global position
// is read from the table.
template <typename T>
Vector3<float> CellBase<T>::sampleUnitCube() const
{
    float r[3];
    drawRandomNumbers(r, 3);
    const Vector3<float> local(r[0], r[1], r[2]);
    this->setLocalPoint(local);
    m_global_point = this->transformLocalToGlobal(local);
    return m_global_point;
}

template <typename T>
Vector3<float> CellBase<T>::sampleUnitSquare() const
{
    float r[2];
    drawRandomNumbers(r, 2);
    const Vector3<float> local(r[0], r[1], 0.0f);
    this->setLocalPoint(local);
    m_global_point = this->transformLocalToGlobal(local);
    return m_global_point;
}

template <typename T>
float CellBase<T>::unitCubeVolume() const
{
    // 0.16666667, 0.5, 0.83333337: each step rounded to float.
    float c[3];
    // The midpoints of three equal slices of [0, 1].
    c[0] = -0.16666667f + 0.33333334f;
    c[1] = c[0] + 0.33333334f;
    c[2] = c[1] + 0.33333334f;
    const std::size_t entries = 3 * m_number_of_nodes;
    // The derivatives at these points do not involve the bound nodes, so the tables are kept
    // across bindCell calls.
    if (m_unit_cube_differentials.empty()) {
        m_unit_cube_differentials.reserve(27 * entries);
        for (float w : c)
            for (float v : c)
                for (float u : c) {
                    // The returned pointer is the cell's own table, which the next call
                    // overwrites, so its entries are copied out.
                    const float* d = this->differentialFunctions(Vector3<float>(u, v, w));
                    m_unit_cube_differentials.insert(m_unit_cube_differentials.end(), d,
                                                     d + entries);
                }
    }
    // Absolute values make a mirrored node order give a positive volume. A box of 2 x 1 x 0.5 has
    // determinant 1 at all 27 points, so the mean is 1.
    float sum = 0.0f;
    const float* d = m_unit_cube_differentials.data();
    for (int k = 0; k < 27; ++k, d += entries)
        sum += std::fabs(transposedJacobian(d).determinant());
    // The cell is left at the last point, evaluated there.
    this->setLocalPoint(Vector3<float>(c[2], c[2], c[2]));
    return sum / 27.0f;
}

template <typename T>
Vector3<float> CellBase<T>::tangentNormal() const
{
    // Rows 0 and 1 of the transposed Jacobian are the tangents Tu and Tv.
    const Matrix33<float> tangents = transposedJacobian();
    // Not normalised: its length is the area of the parallelogram spanned by the two tangents.
    return tangents[0].cross(tangents[1]);
}

// The member bodies are visible only here while the header declares the instantiations extern, so
// a value type has to be in this list to link.
#define ORVI_INSTANTIATE(T, Name) template class CellBase<T>;
ORVI_FOR_EACH_VALUE_TYPE(ORVI_INSTANTIATE)
#undef ORVI_INSTANTIATE

} // namespace orvi
