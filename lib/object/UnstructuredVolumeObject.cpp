/*
 * Implements a volume of explicitly connected cells, adding a cell type, node and cell counts and
 * a connection array to the coordinates and values of VolumeObjectBase. The counts are stored as
 * given and are not derived from the arrays, so a caller who replaces an array must keep them in
 * step. The bounding box comes from the coordinates alone and is refreshed by updateMinMaxCoords;
 * setting new connections does not touch it.
 */
#include "lib/object/UnstructuredVolumeObject.h"

#include "lib/core/Message.h"
#include "lib/core/Vector3.h"

namespace orvi {

namespace {

// Used for the printed description; UnknownCellType and values without a case fall to the default,
// so the stream always gets a valid string.
const char* cellTypeName(VolumeObjectBase::CellType type)
{
    switch (type) {
    case VolumeObjectBase::Triangle: return "triangle";
    case VolumeObjectBase::Tetrahedra: return "tetrahedra";
    case VolumeObjectBase::Pyramid: return "pyramid";
    case VolumeObjectBase::Prism: return "prism";
    case VolumeObjectBase::Hexahedra: return "hexahedra";
    case VolumeObjectBase::QuadraticTriangle: return "triangle2";
    case VolumeObjectBase::QuadraticTetrahedra: return "quadratic tetrahedra";
    case VolumeObjectBase::Square: return "quadratic";
    case VolumeObjectBase::QuadraticSquare: return "quadratic2";
    case VolumeObjectBase::QuadraticHexahedra: return "quadratic hexahedra";
    default: return "unknown cell type";
    }
}

} // namespace

UnstructuredVolumeObject::UnstructuredVolumeObject()
    : m_cellType(UnknownCellType), m_nnodes(0), m_ncells(0)
{
}

// Nothing here compares the counts with the array lengths: nnodes has to match the coordinates and
// values, and ncells the connections.
UnstructuredVolumeObject::UnstructuredVolumeObject(CellType cell_type, size_t nnodes,
                                                   size_t ncells, size_t veclen,
                                                   const ValueArray<float>& coords,
                                                   const ValueArray<unsigned int>& connections,
                                                   const AnyValueArray& values)
    : VolumeObjectBase(veclen, coords, values),
      m_cellType(cell_type),
      m_nnodes(nnodes),
      m_ncells(ncells),
      m_connections(connections)
{
}

UnstructuredVolumeObject::UnstructuredVolumeObject(const UnstructuredVolumeObject& other)
    : VolumeObjectBase(other),
      m_cellType(other.m_cellType),
      m_nnodes(other.m_nnodes),
      m_ncells(other.m_ncells),
      m_connections(other.m_connections)
{
}

UnstructuredVolumeObject& UnstructuredVolumeObject::operator=(
    const UnstructuredVolumeObject& other)
{
    // Self-assignment is skipped, so the base and the connection array are never copied onto
    // themselves.
    if (&other != this)
        shallowCopy(other);
    return *this;
}

const char* UnstructuredVolumeObject::className() const
{
    return "orvi::UnstructuredVolumeObject";
}

UnstructuredVolumeObject::~UnstructuredVolumeObject() = default;

void UnstructuredVolumeObject::updateMinMaxCoords()
{
    calculate_min_max_coords();
}

VolumeObjectBase::VolumeType UnstructuredVolumeObject::volumeType() const
{
    return Unstructured;
}

VolumeObjectBase::GridType UnstructuredVolumeObject::gridType() const
{
    // Fixed for this class, because the node layout follows no lattice; the shape of the cells is
    // told by cellType instead.
    return Irregular;
}

UnstructuredVolumeObject* UnstructuredVolumeObject::DownCast(ObjectBase* object)
{
    VolumeObjectBase* volume = VolumeObjectBase::DownCast(object);
    if (!volume)
        return nullptr;
    // A structured volume passes the base's DownCast too, so the volume type has to be tested
    // before the unchecked static_cast below.
    if (volume->volumeType() != Unstructured) {
        ORVI_ERROR("Input object is not a unstructured volume object.");
        return nullptr;
    }
    return static_cast<UnstructuredVolumeObject*>(volume);
}

const UnstructuredVolumeObject* UnstructuredVolumeObject::DownCast(const ObjectBase* object)
{
    // Reuses the check of the other overload; the const dropped for the call is restored by the
    // return type.
    return DownCast(const_cast<ObjectBase*>(object));
}

void UnstructuredVolumeObject::shallowCopy(const UnstructuredVolumeObject& other)
{
    VolumeObjectBase::shallowCopy(other);
    m_cellType = other.cellType();
    m_nnodes = other.nnodes();
    m_ncells = other.m_ncells;
    // Assignment shares the connection array with the other volume, in contrast to deepCopy.
    m_connections = other.m_connections;
}

void UnstructuredVolumeObject::deepCopy(const UnstructuredVolumeObject& other)
{
    VolumeObjectBase::deepCopy(other);
    m_cellType = other.cellType();
    m_nnodes = other.nnodes();
    m_ncells = other.m_ncells;
    // The base's deepCopy knows nothing of the connections, so they need their own copy here; a
    // plain assignment would leave both volumes on one array.
    m_connections.deepCopy(other.m_connections);
}

void UnstructuredVolumeObject::setConnections(const ValueArray<unsigned int>& connections)
{
    m_connections = connections;
}

void UnstructuredVolumeObject::calculate_min_max_coords()
{
    Vector3<float> min_coord, max_coord;
    // The corners are used only when coordinateBox reports success. Otherwise nothing is stored
    // and an earlier box remains.
    if (coordinateBox(min_coord, max_coord))
        storeBoundingBox(min_coord, max_coord);
}

std::ostream& operator<<(std::ostream& os, const UnstructuredVolumeObject& volume)
{
    // Must come before the value lines below, which read the stored range. It works on a const
    // volume, so printing can fill in the range of an object the caller sees as unchanged.
    if (!volume.hasMinMaxValues())
        volume.updateMinMaxValues();
    os << "Object type:  unstructured volume object\n";
    os << "Cell type:  " << cellTypeName(volume.cellType()) << '\n';
    os << "Number of nodes:  " << volume.nnodes() << '\n';
    os << "Number of cells:  " << volume.ncells() << '\n';
    os << "Min. value:  " << volume.minValue() << '\n';
    os << "Max. value:  " << volume.maxValue();
    return os;
}

} // namespace orvi
