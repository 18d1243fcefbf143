/*
 * Builds, copies and merges point sets whose colours and sizes may be held once for all points or
 * once per point. The constructors pass coordinates, colours and normals to the geometry base and
 * keep only the sizes here, so copying, clearing and printing each run the base's part and then
 * add the sizes. Merging first brings both inputs to a common form through the helpers at the top,
 * then builds new arrays and installs them together at the end. The histogram arrays take no part
 * in any of this; they are only reached by a 1-based number.
 */
#include "lib/object/PointObject.h"

#include "lib/core/Message.h"

#include <algorithm>
#include <vector>

namespace orvi {

namespace {

ValueArray<float> oneSize(float size)
{
    // The pointer to the parameter is good only during this call, so the array must hold its own
    // copy of the value.
    return ValueArray<float>(&size, 1);
}

FrequencyTable* histogramTable(ValueArray<FrequencyTable>& tables, int number)
{
    // The number is tested as an int, before the cast to an unsigned index. The array's length is
    // a separate test because the array starts empty: with three tables, number 3 gives index 2,
    // while number 4 passes this test and still gives null.
    if (number < 1 || number > PointObject::NumberOfHistograms)
        return nullptr;
    const size_t index = static_cast<size_t>(number - 1);
    return index < tables.size() ? &tables[index] : nullptr;
}

// One side of a merge for an array of `components` elements per point:
// either one value for all `count` points (`one` points at it) or one value
// per point (`one` is null). An array of any other length counts as the
// `fallback` value for all points.
template <typename T>
struct MergeSide {
    // A reference, and `one` may point into the same array, so a side must not outlive its array
    // or its fallback. The merge in add creates its sides inside the call that uses them.
    const ValueArray<T>& values;
    size_t count;
    const T* one;
};

template <typename T>
MergeSide<T> mergeSide(const ValueArray<T>& values, size_t count, size_t components,
                       const T* fallback)
{
    // This test comes first, so for a single point, where both lengths agree, the array counts as
    // one value and can still collapse with an equal one from the other side.
    if (values.size() == components)
        return {values, count, values.pointer()};
    if (values.size() == components * count)
        return {values, count, nullptr};
    // An empty array normally ends here too, so a side without colours or sizes still supplies a
    // value for each of its points.
    return {values, count, fallback};
}

template <typename T>
void appendSide(std::vector<T>& out, const MergeSide<T>& side, size_t components)
{
    if (side.one) {
        for (size_t i = 0; i < side.count; ++i)
            out.insert(out.end(), side.one, side.one + components);
    } else {
        out.insert(out.end(), side.values.begin(), side.values.begin() + components * side.count);
    }
}

// Both sides with one equal value give that one value; otherwise the values
// of every point of a, then of every point of b.
template <typename T, typename Equal>
ValueArray<T> mergeValues(const MergeSide<T>& a, const MergeSide<T>& b, size_t components,
                          Equal equal)
{
    // Only two single values can collapse. A single size 1.0 for two points merged with a single
    // size 3.0 for one point is written out as 1, 1, 3, because one entry could no longer serve
    // all three points.
    if (a.one && b.one && equal(a.one, b.one))
        return ValueArray<T>(a.one, components);
    std::vector<T> out;
    out.reserve(components * (a.count + b.count));
    appendSide(out, a, components);
    appendSide(out, b, components);
    return ValueArray<T>(out);
}

// Appends 3·count normal values: the side's own (as many as it holds up to
// that length) padded with zeros.
void appendNormals(std::vector<float>& out, const ValueArray<float>& normals, size_t count)
{
    // For four points 12 values are wanted: an array of 9 gives its 9 and three zeros, an array of
    // 15 gives its first 12. The block therefore has a fixed length, and the normals of the side
    // appended next start at the right point.
    const size_t wanted = 3 * count;
    const size_t taken = std::min(wanted, normals.size());
    out.insert(out.end(), normals.begin(), normals.begin() + taken);
    out.insert(out.end(), wanted - taken, 0.0f);
}

} // namespace

PointObject::PointObject() : m_sizes(oneSize(1.0f)) {}

// The sizes are stored as given, with no check of their number against the points; a length that
// fits neither form is only replaced by the fallback during a merge.
PointObject::PointObject(const ValueArray<float>& coords, const ValueArray<unsigned char>& colors,
                         const ValueArray<float>& normals, const ValueArray<float>& sizes)
    : GeometryObjectBase(coords, colors, normals), m_sizes(sizes)
{
}

PointObject::PointObject(const ValueArray<float>& coords, const ValueArray<unsigned char>& colors,
                         const ValueArray<float>& normals, float size)
    : GeometryObjectBase(coords, colors, normals), m_sizes(oneSize(size))
{
}

PointObject::PointObject(const ValueArray<float>& coords, const RGBColor& color,
                         const ValueArray<float>& normals, const ValueArray<float>& sizes)
    : GeometryObjectBase(coords, color, normals), m_sizes(sizes)
{
}

// The element type of the second array separates this overload from the one taking colours: float
// means normals, unsigned char means colours.
PointObject::PointObject(const ValueArray<float>& coords, const ValueArray<float>& normals,
                         const ValueArray<float>& sizes)
    : GeometryObjectBase(coords, normals), m_sizes(sizes)
{
}

PointObject::PointObject(const ValueArray<float>& coords, const RGBColor& color,
                         const ValueArray<float>& normals, float size)
    : GeometryObjectBase(coords, color, normals), m_sizes(oneSize(size))
{
}

PointObject::PointObject(const ValueArray<float>& coords, const ValueArray<unsigned char>& colors,
                         const ValueArray<float>& sizes)
    : GeometryObjectBase(coords, colors), m_sizes(sizes)
{
}

PointObject::PointObject(const ValueArray<float>& coords, const RGBColor& color,
                         const ValueArray<float>& sizes)
    : GeometryObjectBase(coords, color), m_sizes(sizes)
{
}

PointObject::PointObject(const ValueArray<float>& coords, const ValueArray<unsigned char>& colors,
                         float size)
    : GeometryObjectBase(coords, colors), m_sizes(oneSize(size))
{
}

PointObject::PointObject(const ValueArray<float>& coords, const RGBColor& color, float size)
    : GeometryObjectBase(coords, color), m_sizes(oneSize(size))
{
}

PointObject::PointObject(const ValueArray<float>& coords)
    : GeometryObjectBase(coords), m_sizes(oneSize(1.0f))
{
}

PointObject::PointObject(const PointObject& other) : GeometryObjectBase(), m_sizes(other.m_sizes)
{
    // The sizes are already set in the initialiser list, so only the base's part remains to be
    // copied.
    GeometryObjectBase::shallowCopy(other);
}

PointObject& PointObject::operator=(const PointObject& other)
{
    if (&other != this)
        shallowCopy(other);
    return *this;
}

const char* PointObject::className() const
{
    return "orvi::PointObject";
}

PointObject::~PointObject()
{
    // Inside a destructor this call reaches PointObject's own clear, whatever a subclass defines.
    clear();
}

GeometryObjectBase::GeometryType PointObject::geometryType() const
{
    return Point;
}

PointObject* PointObject::DownCast(ObjectBase* object)
{
    GeometryObjectBase* geometry = GeometryObjectBase::DownCast(object);
    if (!geometry)
        return nullptr;
    // static_cast checks nothing at run time, so this comparison is what guards it. A subclass
    // that reports another geometry type is refused here.
    if (geometry->geometryType() != Point) {
        ORVI_ERROR("Input object is not a point object.");
        return nullptr;
    }
    return static_cast<PointObject*>(geometry);
}

const PointObject* PointObject::DownCast(const ObjectBase* object)
{
    // The cast only lets both overloads share one test; the result is const again on return.
    return DownCast(const_cast<ObjectBase*>(object));
}

void PointObject::shallowCopy(const PointObject& other)
{
    GeometryObjectBase::shallowCopy(other);
    // Assignment, so that the sizes held so far are released.
    m_sizes = other.m_sizes;
}

void PointObject::deepCopy(const PointObject& other)
{
    GeometryObjectBase::deepCopy(other);
    m_sizes.deepCopy(other.m_sizes);
}

void PointObject::clear()
{
    GeometryObjectBase::clear();
    m_sizes.deallocate();
}

void PointObject::setSizes(const ValueArray<float>& sizes)
{
    m_sizes = sizes;
}

void PointObject::setSize(float size)
{
    m_sizes = oneSize(size);
}

FrequencyTable* PointObject::colorHistogramTable(int number)
{
    return histogramTable(m_colorHistogram, number);
}

FrequencyTable* PointObject::opacityHistogramTable(int number)
{
    return histogramTable(m_opacityHistogram, number);
}

void PointObject::add(const PointObject& other)
{
    // Taking over the boxes as they are keeps the empty object's own box out of the union formed
    // below.
    if (coords().size() == 0) {
        setCoords(other.coords());
        setNormals(other.normals());
        setColors(other.colors());
        setSizes(other.sizes());
        setMinMaxObjectCoords(other.minObjectCoord(), other.maxObjectCoord());
        setMinMaxExternalCoords(other.minExternalCoord(), other.maxExternalCoord());
        return;
    }

    // Both counts are taken before any setter runs, since they fix the length of every merged
    // block.
    const size_t p = nvertices();
    const size_t q = other.nvertices();

    if (!hasMinMaxObjectCoords())
        GeometryObjectBase::updateMinMaxCoords();
    // Local copies, widened axis by axis: -1..2 and 0..5 give -1..5.
    Vector3<float> min_coord = minObjectCoord();
    Vector3<float> max_coord = maxObjectCoord();
    for (size_t axis = 0; axis < 3; ++axis) {
        min_coord[axis] = std::min(min_coord[axis], other.minObjectCoord()[axis]);
        max_coord[axis] = std::max(max_coord[axis], other.maxObjectCoord()[axis]);
    }
    setMinMaxObjectCoords(min_coord, max_coord);
    // An external box that differed from the object box is replaced here as well.
    setMinMaxExternalCoords(min_coord, max_coord);

    // Every merged array is built before any is replaced, so that `other`
    // may be this object.
    std::vector<float> merged_coords;
    merged_coords.reserve(3 * (p + q));
    merged_coords.insert(merged_coords.end(), coords().begin(), coords().begin() + 3 * p);
    merged_coords.insert(merged_coords.end(), other.coords().begin(),
                         other.coords().begin() + 3 * q);

    std::vector<float> merged_normals;
    // When neither side has normals the merged array stays empty. When only one has them the other
    // is padded: two points with normals and one without give nine values, the last three 0.
    if (!normals().isEmpty() || !other.normals().isEmpty()) {
        merged_normals.reserve(3 * (p + q));
        appendNormals(merged_normals, normals(), p);
        appendNormals(merged_normals, other.normals(), q);
    }

    static const unsigned char white[3] = {255, 255, 255};
    const ValueArray<unsigned char> merged_colors =
        mergeValues(mergeSide(colors(), p, 3, white), mergeSide(other.colors(), q, 3, white), 3,
                    [](const unsigned char* a, const unsigned char* b) {
                        return RGBColor(a) == RGBColor(b);
                    });

    static const float unit_size = 1.0f;
    // Sizes are compared exactly, so 1.0 and 1.0 stay one entry, while nearly equal sizes are
    // written out per point.
    const ValueArray<float> merged_sizes =
        mergeValues(mergeSide(m_sizes, p, 1, &unit_size),
                    mergeSide(other.m_sizes, q, 1, &unit_size), 1,
                    [](const float* a, const float* b) { return *a == *b; });

    setCoords(ValueArray<float>(merged_coords));
    setNormals(ValueArray<float>(merged_normals));
    setColors(merged_colors);
    setSizes(merged_sizes);
}

PointObject& PointObject::operator+=(const PointObject& other)
{
    // Adding an object to itself is allowed and doubles its points: three become six, the second
    // half repeating the first.
    add(other);
    return *this;
}

std::ostream& operator<<(std::ostream& os, const PointObject& object)
{
    os << "Object type:  point object\n";
    // The cast selects the base's output operator; without it this operator would call itself
    // without end.
    os << static_cast<const GeometryObjectBase&>(object) << '\n';
    os << "Number of sizes:  " << object.nsizes();
    return os;
}

} // namespace orvi
