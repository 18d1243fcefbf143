/*
 * Holds the vertex, colour and normal arrays of an object and derives its box from the
 * coordinates. Constructors and setters take arrays in without measuring them, so the box
 * inherited from ObjectBase is out of date until updateMinMaxCoords() runs. That call hands the
 * corners to the ObjectBase setters, which recompute the centre and factors used to place the
 * object.
 */
#include "lib/object/GeometryObjectBase.h"

#include "lib/core/Message.h"

namespace orvi {

namespace {

// Packed as r, g, b, the three bytes make ncolors() return 1, the form used for one colour common
// to the whole object.
ValueArray<unsigned char> oneColor(const RGBColor& color)
{
    const unsigned char rgb[3] = {color.r(), color.g(), color.b()};
    return ValueArray<unsigned char>(rgb, 3);
}

} // namespace

GeometryObjectBase::GeometryObjectBase() : ObjectBase(true) {}

GeometryObjectBase::GeometryObjectBase(const ValueArray<float>& coords,
                                       const ValueArray<unsigned char>& colors,
                                       const ValueArray<float>& normals)
    : ObjectBase(true), m_coords(coords), m_colors(colors), m_normals(normals)
{
}

GeometryObjectBase::GeometryObjectBase(const ValueArray<float>& coords, const RGBColor& color,
                                       const ValueArray<float>& normals)
    : ObjectBase(true), m_coords(coords), m_colors(oneColor(color)), m_normals(normals)
{
}

// A float array in second place is taken as normals, a byte array as colours. No colour is stored
// here, so ncolors() is 0, whereas the coordinates-only constructor stores white.
GeometryObjectBase::GeometryObjectBase(const ValueArray<float>& coords,
                                       const ValueArray<float>& normals)
    : ObjectBase(true), m_coords(coords), m_normals(normals)
{
}

GeometryObjectBase::GeometryObjectBase(const ValueArray<float>& coords,
                                       const ValueArray<unsigned char>& colors)
    : ObjectBase(true), m_coords(coords), m_colors(colors)
{
}

GeometryObjectBase::GeometryObjectBase(const ValueArray<float>& coords, const RGBColor& color)
    : ObjectBase(true), m_coords(coords), m_colors(oneColor(color))
{
}

GeometryObjectBase::GeometryObjectBase(const ValueArray<float>& coords)
    : ObjectBase(true), m_coords(coords), m_colors(oneColor(RGBColor(255, 255, 255)))
{
}

const char* GeometryObjectBase::className() const
{
    return "orvi::GeometryObjectBase";
}

GeometryObjectBase::~GeometryObjectBase()
{
    clear();
}

ObjectBase::ObjectType GeometryObjectBase::objectType() const
{
    return Geometry;
}

void GeometryObjectBase::updateMinMaxCoords()
{
    calculate_min_max_coords();
}

GeometryObjectBase* GeometryObjectBase::DownCast(ObjectBase* object)
{
    // static_cast checks nothing at run time, so the cast relies on objectType(): a class that
    // returns Geometry must derive from GeometryObjectBase.
    if (object->objectType() != Geometry) {
        ORVI_ERROR("Input object is not a geometry object.");
        return nullptr;
    }
    return static_cast<GeometryObjectBase*>(object);
}

const GeometryObjectBase* GeometryObjectBase::DownCast(const ObjectBase* object)
{
    return DownCast(const_cast<ObjectBase*>(object));
}

void GeometryObjectBase::shallowCopy(const GeometryObjectBase& other)
{
    ObjectBase::operator=(other);
    // Assignment releases the arrays held so far before sharing other's.
    m_coords = other.m_coords;
    m_colors = other.m_colors;
    m_normals = other.m_normals;
}

void GeometryObjectBase::deepCopy(const GeometryObjectBase& other)
{
    ObjectBase::operator=(other);
    m_coords.deepCopy(other.m_coords);
    m_colors.deepCopy(other.m_colors);
    m_normals.deepCopy(other.m_normals);
}

void GeometryObjectBase::clear()
{
    // The box and its flags survive. updateMinMaxCoords() returns early without vertices, so the
    // old box stays until new coordinates are set and measured.
    m_coords.deallocate();
    m_colors.deallocate();
    m_normals.deallocate();
}

void GeometryObjectBase::setCoords(const ValueArray<float>& coords)
{
    m_coords = coords;
}

void GeometryObjectBase::setColors(const ValueArray<unsigned char>& colors)
{
    m_colors = colors;
}

void GeometryObjectBase::setNormals(const ValueArray<float>& normals)
{
    m_normals = normals;
}

void GeometryObjectBase::setColor(const RGBColor& color)
{
    m_colors = oneColor(color);
}

Vector3<float> GeometryObjectBase::coord(size_t index) const
{
    return Vector3<float>(m_coords.pointer() + 3 * index);
}

Vector3<float> GeometryObjectBase::normal(size_t index) const
{
    return Vector3<float>(m_normals.pointer() + 3 * index);
}

RGBColor GeometryObjectBase::color(size_t index) const
{
    // When one colour is stored for the whole object, index 0 is the only one in range, whatever
    // the vertex.
    return RGBColor(m_colors.pointer() + 3 * index);
}

void GeometryObjectBase::calculate_min_max_coords()
{
    const size_t n = nvertices();
    if (n == 0)
        return;

    const float* p = m_coords.pointer();
    // Both corners start at vertex 0, hence the early return without vertices and the loop from 1.
    // Vertices (1, 5, 0) and (-2, 3, 4) give min (-2, 3, 0) and max (1, 5, 4).
    Vector3<float> min_coord(p);
    Vector3<float> max_coord(p);
    for (size_t i = 1; i < n; ++i) {
        for (size_t axis = 0; axis < 3; ++axis) {
            const float value = p[3 * i + axis];
            if (value < min_coord[axis])
                min_coord[axis] = value;
            if (value > max_coord[axis])
                max_coord[axis] = value;
        }
    }

    setMinMaxObjectCoords(min_coord, max_coord);
    // The first box measured also becomes the external box if none was set. Later calls keep that
    // external box: if x then grows from 0..2 to 0..4, its factor becomes 2 / 4 = 0.5.
    if (!hasMinMaxExternalCoords())
        setMinMaxExternalCoords(minObjectCoord(), maxObjectCoord());
}

std::ostream& operator<<(std::ostream& os, const GeometryObjectBase& object)
{
    // The cast selects the ObjectBase overload; without it this operator would call itself
    // endlessly.
    os << static_cast<const ObjectBase&>(object) << '\n';
    os << "Number of vertices:  " << object.nvertices() << '\n';
    os << "Number of colors:  " << object.ncolors() << '\n';
    os << "Number of normal vectors:  " << object.nnormals();
    return os;
}

} // namespace orvi
