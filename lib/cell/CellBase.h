// The interpolation cell over node values of type T: binds one cell of an
// unstructured volume after another, holds its node coordinates and the values
// of one component, and evaluates shape functions, values, the global position
// and the gradient at a current local point. Concrete cells supply the shapes.
#pragma once

#include "lib/core/CacheLine.h"
#include "lib/core/Matrix33.h"
#include "lib/core/ValueTypes.h"
#include "lib/core/Vector3.h"

#include <cstddef>
#include <vector>

namespace orvi {

class UnstructuredVolumeObject;

/// Draws `count` numbers with zp_random_draw (the calling thread's stream, or
/// `zp_random` in one pass of the OpenMP critical section `random`), so that
/// they are consecutive numbers of the stream, and stores each draw minus 1
/// rounded to float, a value in [0, 1]. A draw that fails (stream not
/// initialised) gives 0. Must not be called while holding `random`.
void drawRandomNumbers(float* values, std::size_t count);

/// Node values enter every sum as float; the double instance forms its
/// products in double and rounds each to float. Every operation but the
/// constructors, the destructor and bindCell is const, yet the evaluating ones
/// update the current points and the two function tables. A cell object is
/// used by one thread at a time and only reads the volume, which must outlive it.
/// The object and the block of its node and function arrays each fill whole
/// cache lines of their own, so that cells of different threads never write
/// the same line.
template <typename T>
class alignas(CacheLineBytes) CellBase {
public:
    /// Takes the node count from the volume's cell type (its value equals the
    /// node count of the linear and quadratic solids and of the triangle).
    explicit CellBase(const UnstructuredVolumeObject* volume);
    /// Node count given by the concrete class; the volume is not read, and may
    /// be null for a cell that is never bound.
    CellBase(const UnstructuredVolumeObject* volume, std::size_t nnodes);
    CellBase(const CellBase&) = delete;
    CellBase& operator=(const CellBase&) = delete;

    /// "orvi::CellBase".
    virtual const char* className() const;
    virtual ~CellBase();

    /// Fills the shape-function table with N_i(local) and returns it.
    virtual const float* interpolationFunctions(const Vector3<float>& local) const = 0;
    /// Fills the derivative table at `local` (all d/du, then all d/dv, then all
    /// d/dw, n entries each) and returns it.
    virtual const float* differentialFunctions(const Vector3<float>& local) const = 0;

    /// Copies the coordinates and the values of component `component` of the
    /// nodes of cell `cell`; the current points and function tables stay. False,
    /// with a report and the cell unchanged, when there is no volume, the cell,
    /// a node id or the component lies outside the volume's arrays, or the
    /// values are not of T's size.
    virtual bool bindCell(unsigned int cell, unsigned long component);

    /// Stores `global` and makes its local point (transformGlobalToLocal) current.
    virtual void setGlobalPoint(const Vector3<float>& global) const;
    /// Stores `local` and evaluates both function tables there.
    virtual void setLocalPoint(const Vector3<float>& local) const;
    /// Makes the class's gravity point the current local point.
    virtual void setLocalGravityPoint() const = 0;
    /// Local coordinates of `global` by Newton's method from (0.25, 0.25, 0.25):
    /// at most 100 steps, ending when a step is shorter than 1e-6. Unclamped;
    /// leaves the cell evaluated at the last point tried. A singular Jacobian
    /// gives a non-finite point.
    virtual Vector3<float> transformGlobalToLocal(const Vector3<float>& global) const;
    /// Sum of N_i times node i's coordinates, with N_i from the table, that is
    /// at the current local point; callers pass that point.
    virtual Vector3<float> transformLocalToGlobal(const Vector3<float>& local) const;
    /// Concrete cells: a random point of the bound cell, made current (local and
    /// global) and returned in global coordinates. Here: a report and (0, 0, 0).
    virtual const Vector3<float> randomSampling() const;
    /// Concrete cells: the bound cell's volume (or area). Here: a report and 0.
    virtual float volume() const;
    /// Mean of the bound node values.
    virtual float averagedScalar() const;
    /// Interpolated value at the current local point.
    virtual float scalar() const;
    /// Gradient of the interpolated value at the current local point, neither
    /// normalised nor negated; (0, 0, 0) when |det J| is below 1e-6 times the
    /// cube of the cell's extent (the largest side of its nodes' bounding box),
    /// or when the nodes all coincide.
    virtual Vector3<float> gradient() const;
    /// Value at the gravity point, which becomes the current local point.
    virtual float localGravityPointValue() const;

    std::size_t numberOfNodes() const { return m_number_of_nodes; }
    /// Coordinates of the bound nodes, node i at index i.
    const Vector3<float>* vertices() const { return m_vertices; }
    /// Values of the bound component at the bound nodes, as stored.
    const T* scalars() const { return m_scalars; }
    /// The shape-function table at the current local point (n entries).
    const float* interpolationFunctionValues() const { return m_interpolation_functions; }
    /// The derivative table at the current local point (3n entries).
    const float* differentialFunctionValues() const { return m_differential_functions; }
    const Vector3<float>& localPoint() const { return m_local_point; }
    const Vector3<float>& globalPoint() const { return m_global_point; }
    const UnstructuredVolumeObject* volumeObject() const { return m_volume_object; }

protected:
    /// Reports when the volume's cell type is not `expected`, the type of the
    /// class `name`; true when they match or there is no volume.
    bool checkCellType(int expected, const char* name) const;
    /// The matrix whose rows are the tangents t_u, t_v, t_w (sums of the node
    /// coordinates times the stored d/du, d/dv, d/dw): the transposed Jacobian.
    Matrix33<float> transposedJacobian() const;
    /// The same with the derivative table `differentials` (3n entries laid
    /// out as the stored one).
    Matrix33<float> transposedJacobian(const float* differentials) const;
    /// Largest side of the bounding box of the bound nodes.
    float extent() const;

    // Steps the cells over the unit cube and the unit square share.
    /// Draws a local point uniformly in the unit cube (three draws), makes it
    /// current and returns its global point.
    Vector3<float> sampleUnitCube() const;
    /// Draws a local point uniformly in the unit square of w = 0 (two draws),
    /// makes it current and returns its global point.
    Vector3<float> sampleUnitSquare() const;
    /// The 27-point rule over the unit cube: the mean of |det J| at 1/6, 1/2
    /// and 5/6 of every axis (each step rounded to float); moves the local
    /// point.
    float unitCubeVolume() const;
    /// t_u x t_v at the current local point, the normal of a surface cell.
    Vector3<float> tangentNormal() const;

    std::size_t m_number_of_nodes;
    Vector3<float>* m_vertices;
    T* m_scalars;
    float* m_interpolation_functions;
    float* m_differential_functions;
    mutable Vector3<float> m_global_point;
    mutable Vector3<float> m_local_point;
    const UnstructuredVolumeObject* m_volume_object;

private:
    /// Lays the four arrays out in one block: the values first (the widest
    /// type), then the coordinates and the two function tables.
    void allocate();
    void* m_block;
    /// The derivative tables at the 27 points of unitCubeVolume, in its
    /// order, made on its first call: they depend on the class alone.
    mutable std::vector<float> m_unit_cube_differentials;
};

#define ORVI_DECLARE(T, Name) extern template class CellBase<T>;
ORVI_FOR_EACH_VALUE_TYPE(ORVI_DECLARE)
#undef ORVI_DECLARE

} // namespace orvi
