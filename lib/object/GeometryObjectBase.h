// Abstract base of objects made of vertices: shared arrays of vertex
// coordinates (x, y, z per vertex), colours (r, g, b per vertex, or one
// colour for all) and normals (x, y, z per vertex, or none).
#pragma once

#include "lib/core/RGBColor.h"
#include "lib/core/ValueArray.h"
#include "lib/core/Vector3.h"
#include "lib/object/ObjectBase.h"

#include <cstddef>
#include <ostream>

namespace orvi {

class GeometryObjectBase : public ObjectBase {
public:
    /// The code geometryType() returns.
    enum GeometryType { Point = 0 };

    /// Every constructor builds ObjectBase(true). Array arguments are shared;
    /// a colour argument is stored as one colour for all vertices.
    GeometryObjectBase();
    GeometryObjectBase(const ValueArray<float>& coords, const ValueArray<unsigned char>& colors,
                       const ValueArray<float>& normals);
    GeometryObjectBase(const ValueArray<float>& coords, const RGBColor& color,
                       const ValueArray<float>& normals);
    GeometryObjectBase(const ValueArray<float>& coords, const ValueArray<float>& normals);
    GeometryObjectBase(const ValueArray<float>& coords, const ValueArray<unsigned char>& colors);
    GeometryObjectBase(const ValueArray<float>& coords, const RGBColor& color);
    /// The coordinates with the one colour (255, 255, 255) and no normals.
    explicit GeometryObjectBase(const ValueArray<float>& coords);

    virtual const char* className() const override;
    virtual ~GeometryObjectBase() override;
    /// Geometry.
    virtual ObjectType objectType() const override;
    /// The box of the vertices as object box, and as external box too when
    /// none was set; nothing at all when there is no vertex.
    virtual void updateMinMaxCoords() override;
    /// The GeometryType code of the concrete class.
    virtual GeometryType geometryType() const = 0;

    /// The object as a geometry object; null, with an error report, when it
    /// is not one. The object must not be null.
    static GeometryObjectBase* DownCast(ObjectBase* object);
    static const GeometryObjectBase* DownCast(const ObjectBase* object);

    /// Copies the ObjectBase part and shares other's three arrays.
    void shallowCopy(const GeometryObjectBase& other);
    /// Copies the ObjectBase part and takes private copies of other's arrays.
    void deepCopy(const GeometryObjectBase& other);
    /// Drops the three arrays (no buffer, size 0); the rest stays.
    void clear();

    /// Share the given array (nothing when it is the object's own).
    void setCoords(const ValueArray<float>& coords);
    void setColors(const ValueArray<unsigned char>& colors);
    void setNormals(const ValueArray<float>& normals);
    /// One colour for all vertices, in a private 3-byte array.
    void setColor(const RGBColor& color);

    /// Array sizes / 3.
    size_t nvertices() const { return m_coords.size() / 3; }
    size_t ncolors() const { return m_colors.size() / 3; }
    size_t nnormals() const { return m_normals.size() / 3; }

    /// Element `index` of the array; the index is not checked.
    Vector3<float> coord(size_t index) const;
    Vector3<float> normal(size_t index) const;
    RGBColor color(size_t index) const;

    const ValueArray<float>& coords() const { return m_coords; }
    const ValueArray<unsigned char>& colors() const { return m_colors; }
    const ValueArray<float>& normals() const { return m_normals; }

    /// The same as updateMinMaxCoords().
    void calculate_min_max_coords();

private:
    ValueArray<float> m_coords;
    ValueArray<unsigned char> m_colors;
    ValueArray<float> m_normals;
};

/// The ObjectBase description, then the vertex, colour and normal counts on
/// labelled lines, the last without a line end.
std::ostream& operator<<(std::ostream& os, const GeometryObjectBase& object);

} // namespace orvi
