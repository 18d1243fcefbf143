/*
 * Maps an object's own coordinates into an external frame and from there into the world. Setting
 * either box ends in updateNormalizeParameters(), which derives centre, position and factors from
 * both boxes; object_to_world_coordinate() reads those stored results and does not recompute them.
 * The factors start at zero, so a box must be set or updateNormalizeParameters() called before
 * points are mapped. rotate() and scale() change the current transform and leave the boxes alone.
 */
#include "lib/object/ObjectBase.h"

#include "lib/core/ElementArithmetic.h"

#include <cmath>

namespace orvi {

namespace {

// If either value is NaN the comparison is false and b is returned.
float larger(float a, float b)
{
    return a > b ? a : b;
}

// An axis is flat when its object range is strictly below 1e-6; a range
// that is not a number is not flat.
bool isFlat(float range)
{
    return std::fabs(static_cast<double>(range)) < 1e-6;
}

} // namespace

// Both boxes default to the same extent, so updateNormalizeParameters() on an otherwise untouched
// object gives factors of 1 and equal centres.
ObjectBase::ObjectBase(bool collision)
    : XformControl(collision),
      m_name("unknown"),
      m_minObjectCoord(-3.0f),
      m_maxObjectCoord(3.0f),
      m_minExternalCoord(-3.0f),
      m_maxExternalCoord(3.0f),
      m_hasMinMaxObjectCoords(false),
      m_hasMinMaxExternalCoords(false),
      m_shown(true)
{
}

ObjectBase::ObjectBase(const Vector3<float>& translation, const Vector3<float>& scaling,
                       const Matrix33<float>& rotation, bool collision)
    : XformControl(translation, scaling, rotation, collision),
      m_name("unknown"),
      m_minObjectCoord(-3.0f),
      m_maxObjectCoord(3.0f),
      m_minExternalCoord(-3.0f),
      m_maxExternalCoord(3.0f),
      m_hasMinMaxObjectCoords(false),
      m_hasMinMaxExternalCoords(false),
      m_shown(true)
{
}

ObjectBase& ObjectBase::operator=(const ObjectBase& other)
{
    XformControl::operator=(other);
    m_name = other.m_name;
    m_minObjectCoord = other.m_minObjectCoord;
    m_maxObjectCoord = other.m_maxObjectCoord;
    m_minExternalCoord = other.m_minExternalCoord;
    m_maxExternalCoord = other.m_maxExternalCoord;
    m_hasMinMaxObjectCoords = other.m_hasMinMaxObjectCoords;
    m_hasMinMaxExternalCoords = other.m_hasMinMaxExternalCoords;
    // The derived vectors are copied, not recomputed, because a subclass may have written them
    // through storeObjectCenter() or storeNormalize(), and they then need not follow from the
    // boxes.
    m_objectCenter = other.m_objectCenter;
    m_externalPosition = other.m_externalPosition;
    m_normalize = other.m_normalize;
    m_shown = other.m_shown;
    return *this;
}

const char* ObjectBase::className() const
{
    return "orvi::ObjectBase";
}

ObjectBase::~ObjectBase() = default;

void ObjectBase::updateMinMaxCoords() {}

void ObjectBase::setMinMaxObjectCoords(const Vector3<float>& min_coord,
                                       const Vector3<float>& max_coord)
{
    m_minObjectCoord = min_coord;
    m_maxObjectCoord = max_coord;
    m_hasMinMaxObjectCoords = true;
    updateNormalizeParameters();
}

void ObjectBase::setMinMaxExternalCoords(const Vector3<float>& min_coord,
                                         const Vector3<float>& max_coord)
{
    m_minExternalCoord = min_coord;
    m_maxExternalCoord = max_coord;
    m_hasMinMaxExternalCoords = true;
    updateNormalizeParameters();
}

void ObjectBase::updateNormalizeParameters()
{
    m_objectCenter = (m_minObjectCoord + m_maxObjectCoord) * 0.5f;
    m_externalPosition = (m_minExternalCoord + m_maxExternalCoord) * 0.5f;

    const Vector3<float> d = m_maxObjectCoord - m_minObjectCoord;
    const Vector3<float> e = m_maxExternalCoord - m_minExternalCoord;
    // A flat or point box divides by zero: infinite or NaN ratios.
    const Vector3<float> r(detail::divide(e.x(), d.x()), detail::divide(e.y(), d.y()),
                           detail::divide(e.z(), d.z()));

    // Object ranges (2, 4, 0) and external ranges (6, 6, 6) give ratios 3, 1.5 and infinity. The z
    // axis is flat, so it takes the larger of 3 and 1.5, and the factors are (3, 1.5, 3).
    m_normalize.x() = isFlat(d.x()) ? larger(r.y(), r.z()) : r.x();
    m_normalize.y() = isFlat(d.y()) ? larger(r.x(), r.z()) : r.y();
    m_normalize.z() = isFlat(d.z()) ? larger(r.x(), r.y()) : r.z();
}

void ObjectBase::rotate(const Matrix33<float>& rotation, const Vector3<float>& center)
{
    // Moving the centre to the origin first makes it the fixed point of the rotation. The
    // qualified calls act on this transform alone, even where a subclass has a translate() of its
    // own.
    XformControl::translate(-center);
    Xform::updateRotation(rotation);
    XformControl::translate(center);
}

void ObjectBase::scale(const Vector3<float>& scaling, const Vector3<float>& center)
{
    // As in rotate(), the centre passes through the origin and back, so it stays in place while
    // the rest scales around it.
    XformControl::translate(-center);
    Xform::updateScaling(scaling);
    XformControl::translate(center);
}

Vector3<float> ObjectBase::object_to_world_coordinate(const Vector3<float>& point,
                                                      const Vector3<float>& trans_center,
                                                      const Vector3<float>& trans_scale) const
{
    // With an object range of 0..2 and an external range of -3..3, the centre is 1, the factor 3
    // and the position 0, so coordinate 2 becomes (2 - 1) * 3 + 0 = 3.
    Vector3<float> q = point - m_objectCenter;
    q *= m_normalize;
    q += m_externalPosition;

    Vector3<float> t = q - trans_center;
    t *= trans_scale;

    const Matrix33<float> m = scaledRotation();
    Vector3<float> w;
    for (int j = 0; j < 3; ++j)
        w[j] = t.x() * m[0][j] + t.y() * m[1][j] + t.z() * m[2][j];
    return w + translation();
}

std::ostream& operator<<(std::ostream& os, const ObjectBase& object)
{
    // boolalpha stays in force on a stream once set, so the caller's flags are saved here and put
    // back at the end.
    const std::ios_base::fmtflags flags = os.flags();
    os << std::boolalpha;
    os << "Name: " << object.name() << '\n';
    os << "Set of min/max object coord:  " << object.hasMinMaxObjectCoords() << '\n';
    os << "Set of min/max external coord:  " << object.hasMinMaxExternalCoords() << '\n';
    os << std::noboolalpha;
    os << "Min object coord:  " << object.minObjectCoord() << '\n';
    os << "Max object coord:  " << object.maxObjectCoord() << '\n';
    os << "Min external coord:  " << object.minExternalCoord() << '\n';
    os << "Max external coord:  " << object.maxExternalCoord() << '\n';
    os << "Object center:  " << object.objectCenter() << '\n';
    os << "External position:  " << object.externalPosition() << '\n';
    os << "Normalize parameter:  " << object.normalize();
    os.flags(flags);
    return os;
}

} // namespace orvi
