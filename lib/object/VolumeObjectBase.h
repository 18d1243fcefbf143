// Abstract base of every volume: node coordinates (x, y, z per node), node
// values of a run-time element type (veclen components per node, stored as
// one block of nnodes values per component), a label and a cached value
// range. It also holds the volume, grid and cell type codes.
#pragma once

#include "lib/core/ValueArray.h"
#include "lib/core/Vector3.h"
#include "lib/object/AnyValueArray.h"
#include "lib/object/ObjectBase.h"

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

namespace orvi {

class VolumeObjectBase : public ObjectBase {
public:
    enum VolumeType { Structured = 0, Unstructured = 1 };

    enum GridType : std::int32_t {
        UnknownGridType = 0,
        Uniform = 1,
        Rectilinear = 2,
        Curvilinear = 3,
        Irregular = 4
    };

    /// The code is the number of nodes per cell except for the quadratic
    /// triangle (6 nodes) and the squares (4 and 8 nodes).
    enum CellType : std::int32_t {
        UnknownCellType = 0,
        Point = 1,
        Triangle = 3,
        Tetrahedra = 4,
        Pyramid = 5,
        Prism = 6,
        Hexahedra = 8,
        QuadraticTriangle = 9,
        QuadraticTetrahedra = 10,
        Square = 11,
        QuadraticSquare = 12,
        QuadraticHexahedra = 20
    };

    /// Empty label, veclen 0, empty coordinates, untyped values, no range.
    VolumeObjectBase();
    /// As the default, with the vector length and shares of both arrays.
    VolumeObjectBase(size_t veclen, const ValueArray<float>& coords, const AnyValueArray& values);
    /// Copies the object part, label, vector length and range; shares the
    /// coordinates and values.
    VolumeObjectBase(const VolumeObjectBase& other);

    virtual const char* className() const override;
    virtual ~VolumeObjectBase() override;
    /// Volume.
    virtual ObjectType objectType() const override;
    virtual VolumeType volumeType() const = 0;
    virtual GridType gridType() const = 0;
    virtual CellType cellType() const = 0;
    virtual size_t nnodes() const = 0;

    /// The object as a volume; null, with an error report, when it is not
    /// one. The object must not be null.
    static VolumeObjectBase* DownCast(ObjectBase* object);
    static const VolumeObjectBase* DownCast(const ObjectBase* object);

    void setLabel(const std::string& label) { m_label = label; }
    void setVeclen(size_t veclen) { m_veclen = veclen; }
    /// Share the given array (nothing when it is the volume's own). The
    /// range is not touched.
    void setCoords(const ValueArray<float>& coords);
    void setValues(const AnyValueArray& values);
    /// Stores the range and marks it set.
    void setMinMaxValues(double min_value, double max_value) const;

    const std::string& label() const { return m_label; }
    size_t veclen() const { return m_veclen; }
    const ValueArray<float>& coords() const { return m_coords; }
    const AnyValueArray& values() const { return m_values; }
    bool hasMinMaxValues() const { return m_hasMinMaxValues; }
    double minValue() const { return m_minValue; }
    double maxValue() const { return m_maxValue; }

    /// Computes and stores the value range of the nnodes() nodes: with one
    /// component the smallest and largest value, otherwise the smallest and
    /// largest magnitude of the nodes' value vectors. Leaves the range as it
    /// was when the values are not numeric, when there are no nodes or no
    /// components, and (with an error report) when the values are fewer than
    /// nnodes() times veclen.
    void updateMinMaxValues() const;

    /// Copies the object part, range, label and vector length; shares the
    /// coordinates and values.
    void shallowCopy(const VolumeObjectBase& other);
    /// As shallowCopy, but with private copies of the coordinates and of
    /// numeric values (values of another type stay as they were).
    void deepCopy(const VolumeObjectBase& other);

protected:
    /// The box of the whole coordinate triples (a trailing partial triple is
    /// no node); false, with the corners untouched, when there is none.
    bool coordinateBox(Vector3<float>& min_coord, Vector3<float>& max_coord) const;
    /// Stores the object box, and the same box as external box when none
    /// was set before.
    void storeBoundingBox(const Vector3<float>& min_coord, const Vector3<float>& max_coord);

private:
    std::string m_label;
    size_t m_veclen;
    ValueArray<float> m_coords;
    AnyValueArray m_values;
    // A cache of the values' range, filled by const operations.
    mutable bool m_hasMinMaxValues;
    mutable double m_minValue;
    mutable double m_maxValue;
};

/// Writes the vector length, the range flag (as a word) and the range on
/// labelled lines, the last without a line end. The stream's format flags
/// are restored.
std::ostream& operator<<(std::ostream& os, const VolumeObjectBase& volume);

} // namespace orvi
