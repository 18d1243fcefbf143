// The viewing matrix of a camera: takes world coordinates into a right-handed
// camera frame with the eye at the origin, looking along -z, up along +y.
#pragma once

#include "lib/core/Matrix44.h"
#include "lib/core/Vector3.h"

#include <type_traits>

namespace orvi {

/// The viewing matrix of an eye at `eye` looking at `lookAt`, with `up`
/// giving the up direction (neither unit length nor perpendicular to the
/// viewing direction is needed). A degenerate input (up parallel to the
/// viewing direction, or the eye at the look-at point) gives zero rows.
template <typename T>
Matrix44<T> ViewingMatrix44(const Vector3<T>& eye, const Vector3<T>& up, const Vector3<T>& lookAt)
{
    static_assert(std::is_floating_point_v<T>, "viewing matrices are float or double");
    Vector3<T> f = lookAt;
    f -= eye;
    Vector3<T> s = f.cross(up);
    // u from s and f before either is normalized.
    Vector3<T> u = s.cross(f);
    f.normalize();
    s.normalize();
    u.normalize();
    return Matrix44<T>(s.x(), s.y(), s.z(), -s.dot(eye),
                       u.x(), u.y(), u.z(), -u.dot(eye),
                       -f.x(), -f.y(), -f.z(), f.dot(eye),
                       T(0), T(0), T(0), T(1));
}

} // namespace orvi
