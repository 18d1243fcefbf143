/*
 * Implements a lattice volume by adding a grid type and a resolution to the coordinates and values
 * held by VolumeObjectBase. Node counts are worked out from the resolution on each call, while the
 * bounding box is computed by updateMinMaxCoords and then stored. Changing the grid type or
 * resolution leaves a stored box as it was, so updateMinMaxCoords has to run again afterwards.
 * Both DownCast overloads rely on volumeType to tell this class from other volumes.
 */
#include "lib/object/StructuredVolumeObject.h"

#include "lib/core/Message.h"

namespace orvi {

namespace {

const char* gridTypeName(VolumeObjectBase::GridType type)
{
    switch (type) {
    case VolumeObjectBase::Uniform: return "uniform";
    case VolumeObjectBase::Rectilinear: return "rectiliear";
    case VolumeObjectBase::Curvilinear: return "curvilinear";
    case VolumeObjectBase::Irregular: return "irregular";
    default: return "unknown grid type";
    }
}

} // namespace

StructuredVolumeObject::StructuredVolumeObject()
    : m_gridType(UnknownGridType), m_resolution(0u, 0u, 0u)
{
}

// The base gets an empty coordinate array, since the position of a uniform node follows from its
// index alone.
StructuredVolumeObject::StructuredVolumeObject(const Vector3<unsigned int>& resolution,
                                               size_t veclen, const AnyValueArray& values)
    : VolumeObjectBase(veclen, ValueArray<float>(), values),
      m_gridType(Uniform),
      m_resolution(resolution)
{
}

StructuredVolumeObject::StructuredVolumeObject(GridType grid_type,
                                               const Vector3<unsigned int>& resolution,
                                               size_t veclen, const ValueArray<float>& coords,
                                               const AnyValueArray& values)
    : VolumeObjectBase(veclen, coords, values), m_gridType(grid_type), m_resolution(resolution)
{
}

StructuredVolumeObject::StructuredVolumeObject(const StructuredVolumeObject& other)
    : VolumeObjectBase(other), m_gridType(other.m_gridType), m_resolution(other.m_resolution)
{
}

StructuredVolumeObject& StructuredVolumeObject::operator=(const StructuredVolumeObject& other)
{
    if (&other != this)
        shallowCopy(other);
    return *this;
}

const char* StructuredVolumeObject::className() const
{
    return "orvi::StructuredVolumeObject";
}

StructuredVolumeObject::~StructuredVolumeObject() = default;

void StructuredVolumeObject::updateMinMaxCoords()
{
    calculate_min_max_coords();
}

VolumeObjectBase::VolumeType StructuredVolumeObject::volumeType() const
{
    return Structured;
}

VolumeObjectBase::CellType StructuredVolumeObject::cellType() const
{
    return Hexahedra;
}

size_t StructuredVolumeObject::nnodes() const
{
    // The z factor is widened before multiplying: with a 64-bit size_t a 2048 × 2048 × 1024
    // lattice gives 4294967296 nodes, where 32-bit arithmetic would wrap to 0.
    return nnodesPerSlice() * static_cast<size_t>(m_resolution.z());
}

size_t StructuredVolumeObject::nnodesPerSlice() const
{
    return static_cast<size_t>(m_resolution.x()) * static_cast<size_t>(m_resolution.y());
}

StructuredVolumeObject* StructuredVolumeObject::DownCast(ObjectBase* object)
{
    VolumeObjectBase* volume = VolumeObjectBase::DownCast(object);
    if (!volume)
        return nullptr;
    // This test is what makes the static_cast below valid, as that cast checks nothing at run
    // time. A class that reports Structured must therefore derive from this one.
    if (volume->volumeType() != Structured) {
        ORVI_ERROR("Input object is not a structured volume object.");
        return nullptr;
    }
    return static_cast<StructuredVolumeObject*>(volume);
}

const StructuredVolumeObject* StructuredVolumeObject::DownCast(const ObjectBase* object)
{
    // Casting const away lets both overloads share one check; the result is handed back as const.
    return DownCast(const_cast<ObjectBase*>(object));
}

void StructuredVolumeObject::shallowCopy(const StructuredVolumeObject& other)
{
    VolumeObjectBase::shallowCopy(other);
    m_gridType = other.gridType();
    m_resolution = other.m_resolution;
}

void StructuredVolumeObject::deepCopy(const StructuredVolumeObject& other)
{
    // The arrays live in the base, so this call is the only difference from shallowCopy.
    VolumeObjectBase::deepCopy(other);
    m_gridType = other.gridType();
    m_resolution = other.m_resolution;
}

void StructuredVolumeObject::calculate_min_max_coords()
{
    const size_t rx = m_resolution.x();
    const size_t ry = m_resolution.y();
    const size_t rz = m_resolution.z();
    Vector3<float> min_coord(0.0f);
    Vector3<float> max_coord(0.0f);

    switch (m_gridType) {
    case Uniform:
        // Nodes sit at whole numbers from 0, so a resolution of (4, 3, 2) gives the box (0, 0, 0)
        // to (3, 2, 1).
        max_coord.set(static_cast<float>(m_resolution.x()) - 1.0f,
                      static_cast<float>(m_resolution.y()) - 1.0f,
                      static_cast<float>(m_resolution.z()) - 1.0f);
        break;
    case Rectilinear: {
        // Each axis run needs at least one entry, and the runs must be there.
        const ValueArray<float>& c = coords();
        if (rx == 0 || ry == 0 || rz == 0 || c.size() < rx + ry + rz)
            return;
        // The x, y and z runs lie end to end. With a resolution of (3, 2, 2) the minima are c[0],
        // c[3] and c[5], the maxima c[2], c[4] and c[6]. The first and last entry of a run are
        // taken as its ends without a search, so each run must ascend.
        min_coord.set(c[0], c[rx], c[rx + ry]);
        max_coord.set(c[rx - 1], c[rx + ry - 1], c[rx + ry + rz - 1]);
        break;
    }
    case Curvilinear:
        // Returning here skips storeBoundingBox, so an earlier box stays in place.
        if (!coordinateBox(min_coord, max_coord))
            return;
        break;
    default:
        break;
    }
    storeBoundingBox(min_coord, max_coord);
}

std::ostream& operator<<(std::ostream& os, const StructuredVolumeObject& volume)
{
    // The range is computed lazily, and must be there before minValue and maxValue are printed
    // below.
    if (!volume.hasMinMaxValues())
        volume.updateMinMaxValues();
    os << "Object type:  structured volume object\n";
    os << static_cast<const VolumeObjectBase&>(volume) << '\n';
    os << "Grid type:  " << gridTypeName(volume.gridType()) << '\n';
    os << "Resolution:  " << volume.resolution() << '\n';
    os << "Number of nodes:  " << volume.nnodes() << '\n';
    os << "Min. value:  " << volume.minValue() << '\n';
    os << "Max. value:  " << volume.maxValue();
    return os;
}

} // namespace orvi
