/*
 * Keeps the state that volume classes share and derives two summaries from it, the value range and
 * the coordinate box. updateMinMaxValues() takes the node count from the derived class, resolves
 * the element type through visitValueType and stores its result with setMinMaxValues(). The range
 * is a cache that setValues() and setVeclen() leave alone, so it has to be recomputed or set again
 * once either has changed the data. The box goes another way: coordinateBox() computes it and
 * storeBoundingBox() hands it to the object part.
 */
#include "lib/object/VolumeObjectBase.h"

#include "lib/core/ElementArithmetic.h"
#include "lib/core/Message.h"

#include <cmath>
#include <limits>

namespace orvi {

namespace {

// Range of n scalar values, compared in their own type.
template <typename T>
void scalarRange(const T* values, size_t n, double& min_value, double& max_value)
{
    // The first value seeds both ends, so n must be at least 1; updateMinMaxValues() returns early
    // when there are no nodes.
    T lo = values[0];
    T hi = values[0];
    for (size_t i = 1; i < n; ++i) {
        if (values[i] < lo)
            lo = values[i];
        if (values[i] > hi)
            hi = values[i];
    }
    min_value = static_cast<double>(lo);
    max_value = static_cast<double>(hi);
}

// Range of the magnitudes of n nodes of v components each, component c of
// node i at c·n + i. A float is squared in single precision, any other type
// in double, so integer squares never wrap. The minimum starts above every
// finite sum, so that magnitudes that overflow to infinity still give an
// infinite range.
template <typename T>
void magnitudeRange(const T* values, size_t n, size_t v, double& min_value, double& max_value)
{
    double lo = std::numeric_limits<double>::infinity();
    // Sums of squares are never negative, so 0 is a valid start for the maximum.
    double hi = 0.0;
    for (size_t i = 0; i < n; ++i) {
        double sum = 0.0;
        // With 2 nodes of 3 components, node 1 gathers values[1], values[3] and values[5]; if
        // these are 1, 2 and 2, the sum is 9 and the magnitude 3.
        for (size_t c = 0; c < v; ++c)
            sum += detail::square(values[c * n + i]);
        if (sum < lo)
            lo = sum;
        if (sum > hi)
            hi = sum;
    }
    // The square root keeps the order of the sums, so comparing squares is enough and two roots
    // serve the whole array.
    min_value = std::sqrt(lo);
    max_value = std::sqrt(hi);
}

// A single component keeps its sign: the values -3 and 2 give the range -3 to 2, where magnitudes
// would give 2 to 3.
template <typename T>
void valueRange(const AnyValueArray& array, size_t n, size_t v, double& min_value,
                double& max_value)
{
    const T* values = static_cast<const T*>(array.pointer());
    if (v == 1)
        scalarRange(values, n, min_value, max_value);
    else
        magnitudeRange(values, n, v, min_value, max_value);
}

} // namespace

VolumeObjectBase::VolumeObjectBase()
    : ObjectBase(true),
      m_veclen(0),
      m_hasMinMaxValues(false),
      m_minValue(0.0),
      m_maxValue(0.0)
{
}

VolumeObjectBase::VolumeObjectBase(size_t veclen, const ValueArray<float>& coords,
                                   const AnyValueArray& values)
    : ObjectBase(true),
      m_veclen(veclen),
      m_coords(coords),
      m_values(values),
      m_hasMinMaxValues(false),
      m_minValue(0.0),
      m_maxValue(0.0)
{
}

VolumeObjectBase::VolumeObjectBase(const VolumeObjectBase& other)
    : ObjectBase(other),
      m_label(other.m_label),
      m_veclen(other.m_veclen),
      m_coords(other.m_coords),
      m_values(other.m_values),
      m_hasMinMaxValues(other.m_hasMinMaxValues),
      m_minValue(other.m_minValue),
      m_maxValue(other.m_maxValue)
{
}

const char* VolumeObjectBase::className() const
{
    return "orvi::VolumeObjectBase";
}

VolumeObjectBase::~VolumeObjectBase() = default;

ObjectBase::ObjectType VolumeObjectBase::objectType() const
{
    return Volume;
}

VolumeObjectBase* VolumeObjectBase::DownCast(ObjectBase* object)
{
    // static_cast checks nothing at run time, so the type code has to be tested first. A class
    // that reports Volume must therefore derive from VolumeObjectBase.
    if (object->objectType() != Volume) {
        ORVI_ERROR("Input object is not a volume object.");
        return nullptr;
    }
    return static_cast<VolumeObjectBase*>(object);
}

const VolumeObjectBase* VolumeObjectBase::DownCast(const ObjectBase* object)
{
    // The cast selects the non-const overload, without which this function would call itself. That
    // overload changes nothing in the object, and the return type puts the const back.
    return DownCast(const_cast<ObjectBase*>(object));
}

void VolumeObjectBase::setCoords(const ValueArray<float>& coords)
{
    m_coords = coords;
}

void VolumeObjectBase::setValues(const AnyValueArray& values)
{
    // values() returns a reference to m_values, so a caller can hand the member back to its own
    // volume.
    if (&values != &m_values)
        m_values = values;
}

void VolumeObjectBase::setMinMaxValues(double min_value, double max_value) const
{
    m_minValue = min_value;
    m_maxValue = max_value;
    m_hasMinMaxValues = true;
}

void VolumeObjectBase::updateMinMaxValues() const
{
    // The empty visitor does no work; the call is made for its result, which is false for element
    // types that visitValueType does not handle.
    const bool numeric = visitValueType(m_values, [](auto) {});
    const size_t n = nnodes();
    const size_t v = m_veclen;
    if (!numeric || n == 0 || v == 0)
        return;
    // Dividing avoids the product n times v, which could wrap. With 4 nodes of 3 components, 11
    // values give 11 / 4 = 2 and are refused, while 12 give 3 and pass. The test above has already
    // ruled out n = 0.
    if (m_values.size() / n < v) {
        ORVI_ERROR("The volume holds %zu values, fewer than %zu nodes times %zu components.",
                   m_values.size(), n, v);
        return;
    }

    double min_value = 0.0;
    double max_value = 0.0;
    visitValueType(m_values, [&](auto tag) {
        using T = typename decltype(tag)::Type;
        valueRange<T>(m_values, n, v, min_value, max_value);
    });
    // Storing comes last, so the early returns above leave both the old range and its flag in
    // place.
    setMinMaxValues(min_value, max_value);
}

void VolumeObjectBase::shallowCopy(const VolumeObjectBase& other)
{
    ObjectBase::operator=(other);
    m_hasMinMaxValues = other.m_hasMinMaxValues;
    m_minValue = other.m_minValue;
    m_maxValue = other.m_maxValue;
    m_label = other.m_label;
    m_veclen = other.m_veclen;
    m_coords = other.m_coords;
    if (&other.m_values != &m_values)
        m_values = other.m_values;
}

void VolumeObjectBase::deepCopy(const VolumeObjectBase& other)
{
    ObjectBase::operator=(other);
    m_hasMinMaxValues = other.m_hasMinMaxValues;
    m_minValue = other.m_minValue;
    m_maxValue = other.m_maxValue;
    m_label = other.m_label;
    m_veclen = other.m_veclen;
    // From here on the copy differs from shallowCopy(): the arrays are duplicated, so later writes
    // to one volume's elements do not show in the other.
    m_coords.deepCopy(other.m_coords);
    // Values of another element type (strings, untyped) stay as they are.
    const AnyValueArray& values = other.m_values;
    visitValueType(values, [&](auto tag) {
        using T = typename decltype(tag)::Type;
        m_values.deepCopy<T>(static_cast<const T*>(values.pointer()), values.size());
    });
}

bool VolumeObjectBase::coordinateBox(Vector3<float>& min_coord, Vector3<float>& max_coord) const
{
    // Rounds down to whole triples: 8 floats give end = 6, which is two nodes.
    const size_t end = m_coords.size() - m_coords.size() % 3;
    if (end == 0)
        return false;

    const float* p = m_coords.pointer();
    // The first node seeds both corners, hence the loop start at index 3.
    Vector3<float> lo(p);
    Vector3<float> hi(p);
    for (size_t i = 3; i < end; i += 3) {
        for (size_t axis = 0; axis < 3; ++axis) {
            const float value = p[i + axis];
            if (value <= lo[axis])
                lo[axis] = value;
            if (value >= hi[axis])
                hi[axis] = value;
        }
    }
    // The corners are built in locals and handed over here, on the success path alone.
    min_coord = lo;
    max_coord = hi;
    return true;
}

void VolumeObjectBase::storeBoundingBox(const Vector3<float>& min_coord,
                                        const Vector3<float>& max_coord)
{
    setMinMaxObjectCoords(min_coord, max_coord);
    // An external box that is already set is kept. The object box must be stored before this
    // point, because its corners are read back here.
    if (!hasMinMaxExternalCoords())
        setMinMaxExternalCoords(minObjectCoord(), maxObjectCoord());
}

std::ostream& operator<<(std::ostream& os, const VolumeObjectBase& volume)
{
    // boolalpha stays set on a stream and noboolalpha would clear it even for a caller who had it
    // on, so the saved flags are put back at the end.
    const std::ios_base::fmtflags flags = os.flags();
    os << "Veclen:  " << volume.veclen() << '\n';
    os << "Set of min/max value:  " << std::boolalpha << volume.hasMinMaxValues()
       << std::noboolalpha << '\n';
    os << "Min value:  " << volume.minValue() << '\n';
    os << "Max value:  " << volume.maxValue();
    os.flags(flags);
    return os;
}

} // namespace orvi
