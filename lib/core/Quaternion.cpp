/*
 * Implements quaternion arithmetic, matrix conversion and interpolation for int, float and double.
 * Operations such as normalize() and log() change the quaternion in place, and their const
 * overloads copy it and call the in-place form. Arithmetic goes through the detail helpers, and
 * real-valued results such as sines and roots come back to the element type through stored(). The
 * interpolations are layered: splineInterpolation() gets control points from spline() and hands
 * them to sphericalCubicInterpolation(), which makes three spherical blends, each of which may
 * fall back to linearInterpolation().
 */
#include "lib/core/Quaternion.h"

#include "lib/core/ElementArithmetic.h"

#include <cmath>
#include <limits>
#include <type_traits>

namespace orvi {

namespace {

using detail::add;
using detail::divide;
using detail::multiply;
using detail::negate;
using detail::subtract;

// A real intermediate stored as T: rounded for the floating types, truncated
// toward zero for int (NaN becomes 0, values beyond the range its nearest end).
template <typename T>
T stored(double value)
{
    // Converting NaN or an out-of-range double to an integer is undefined in C++, so these cases
    // are settled before the cast. In range, 0.99 and -0.99 both become 0.
    if constexpr (std::is_integral_v<T>) {
        if (std::isnan(value))
            return T(0);
        if (value <= static_cast<double>(std::numeric_limits<T>::min()))
            return std::numeric_limits<T>::min();
        if (value >= static_cast<double>(std::numeric_limits<T>::max()))
            return std::numeric_limits<T>::max();
    }
    return static_cast<T>(value);
}

// The Euclidean length of `n` components, stored as T. The floating types sum
// their squares in T; int sums them exactly in double so nothing wraps.
template <typename T>
T lengthOf(const T* e, std::size_t n)
{
    if constexpr (std::is_integral_v<T>) {
        double sum = 0;
        for (std::size_t i = 0; i < n; ++i)
            sum += static_cast<double>(e[i]) * static_cast<double>(e[i]);
        // The root is truncated: (3, 4) has length 5, but (1, 1) has length 1 rather than 1.41.
        return stored<T>(std::sqrt(sum));
    } else {
        T sum = T(0);
        for (std::size_t i = 0; i < n; ++i)
            sum += e[i] * e[i];
        return std::sqrt(sum);
    }
}

// 1 / length, or 0 for a length that is not positive. For int this is 1 for
// a (truncated) length of 1 and 0 for every longer one.
template <typename T>
T reciprocal(T length)
{
    // A NaN length fails the comparison too and gives 0.
    return length > T(0) ? divide(T(1), length) : T(0);
}

// The vector times the reciprocal of its length; a zero vector stays zero.
template <typename T>
Vector3<T> normalized(const Vector3<T>& v)
{
    const T e[3] = {v[0], v[1], v[2]};
    // In int, (1, 0, 0) stays as it is, while (0, 0, 5) has the reciprocal 0 and becomes the zero
    // vector.
    return v * reciprocal(lengthOf(e, 3));
}

// Flips all four components, unlike conjunction(), which keeps w. The result stands for the same
// rotation, because toMatrix() uses only products of two components and the signs cancel.
template <typename T>
Quaternion<T> negated(const Quaternion<T>& q)
{
    return Quaternion<T>(negate(q.x()), negate(q.y()), negate(q.z()), negate(q.w()));
}

} // namespace

template <typename T>
Quaternion<T>::Quaternion(const Vector3<T>& axis, T angle)
{
    // A quaternion holds the half angle. Axis (0, 0, 2) with angle π/2 gives the unit axis (0, 0,
    // 1) and sine and cosine of π/4, hence (0, 0, 0.7071, 0.7071).
    const double half = static_cast<double>(angle) * 0.5;
    const T s = stored<T>(std::sin(half));
    const T c = stored<T>(std::cos(half));
    const Vector3<T> a = normalized(axis);
    set(multiply(a[0], s), multiply(a[1], s), multiply(a[2], s), c);
}

template <typename T>
Quaternion<T>::Quaternion(const Matrix33<T>& m)
{
    // The factor expressions are formed in double and stored as T; for float
    // this rounds exactly as float arithmetic would. A zero pivot divides to
    // infinity or NaN in the floating types and gives 0 in int.
    auto over = [](T numerator, double factor, T pivot) {
        if constexpr (std::is_integral_v<T>) {
            if (pivot == T(0))
                return T(0);
        }
        return stored<T>(divide(static_cast<double>(numerator) * factor,
                                static_cast<double>(pivot)));
    };
    auto halfRoot = [](T value) { return stored<T>(0.5 * std::sqrt(static_cast<double>(value))); };

    const T m00 = m[0][0], m11 = m[1][1], m22 = m[2][2];
    // For a rotation matrix tau is 4w². The first branch needs tau of at least 1, so its divisor r
    // = 2w is at least 1 as well; smaller values go to the branches below, which avoid dividing by
    // a small w.
    const T tau = add(add(add(m00, m11), m22), T(1));
    if (tau >= T(1)) {
        const T r = stored<T>(std::sqrt(static_cast<double>(tau)));
        set(over(subtract(m[1][2], m[2][1]), 0.5, r), over(subtract(m[2][0], m[0][2]), 0.5, r),
            over(subtract(m[0][1], m[1][0]), 0.5, r), stored<T>(0.5 * static_cast<double>(r)));
    } else if (m00 > m11 && m00 > m22) {
        // Starting from the largest diagonal element keeps the pivot away from zero for a rotation
        // matrix. The half turn diag(1, -1, -1) has tau = 0 and comes here: x = 0.5 · sqrt(4) = 1,
        // and the result is (1, 0, 0, 0).
        const T x = halfRoot(add(subtract(subtract(m00, m11), m22), T(1)));
        set(x, over(add(m[0][1], m[1][0]), 0.25, x), over(add(m[2][0], m[0][2]), 0.25, x),
            over(subtract(m[1][2], m[2][1]), 0.25, x));
    } else if (m11 > m22) {
        const T y = halfRoot(add(subtract(subtract(m11, m22), m00), T(1)));
        set(over(add(m[0][1], m[1][0]), 0.25, y), y, over(add(m[2][1], m[1][2]), 0.25, y),
            over(subtract(m[2][0], m[0][2]), 0.25, y));
    } else {
        // Also takes ties between m11 and m22 that the tests above leave over, as the comparisons
        // are strict.
        const T z = halfRoot(add(subtract(subtract(m22, m00), m11), T(1)));
        set(over(add(m[2][0], m[0][2]), 0.25, z), over(add(m[2][1], m[1][2]), 0.25, z), z,
            over(subtract(m[0][1], m[1][0]), 0.25, z));
    }
}

template <typename T>
Quaternion<T>::Quaternion(const Matrix44<T>& m)
    : Quaternion(Matrix33<T>(m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2], m[2][0],
                             m[2][1], m[2][2]))
{
}

template <typename T>
Quaternion<T>& Quaternion<T>::zero()
{
    set(T(0), T(0), T(0), T(0));
    return *this;
}

template <typename T>
Quaternion<T>& Quaternion<T>::identity()
{
    set(T(0), T(0), T(0), T(1));
    return *this;
}

template <typename T>
Quaternion<T>& Quaternion<T>::conjunction()
{
    for (std::size_t i = 0; i < 3; ++i)
        m_e[i] = negate(m_e[i]);
    return *this;
}

template <typename T>
Quaternion<T> Quaternion<T>::conjunction() const
{
    // The copy is not const, so the call below picks the in-place overload; called on *this, it
    // would pick this const one again and recurse without end. The other const twins rely on the
    // same rule.
    Quaternion result(*this);
    return result.conjunction();
}

template <typename T>
Quaternion<T>& Quaternion<T>::normalize()
{
    // In int a quaternion of truncated length 1 is unchanged, and a longer one such as (0, 0, 0,
    // 2) becomes zero, since its reciprocal is 0.
    return *this *= reciprocal(length());
}

template <typename T>
Quaternion<T> Quaternion<T>::normalize() const
{
    Quaternion result(*this);
    return result.normalize();
}

template <typename T>
Quaternion<T>& Quaternion<T>::inverse()
{
    // Dividing the conjugate by the squared length makes the product with the original 1: (0, 0,
    // 0, 2) has n = 4 and becomes (0, 0, 0, 0.5).
    const T n = length2();
    if (n > T(0)) {
        conjunction();
        *this /= n;
    }
    return *this;
}

template <typename T>
Quaternion<T> Quaternion<T>::inverse() const
{
    Quaternion result(*this);
    return result.inverse();
}

template <typename T>
Quaternion<T>& Quaternion<T>::log()
{
    // w must be read before it is cleared below. For a unit quaternion the result is the axis
    // times the half angle: (0, 0, 0.7071, 0.7071) gives a = 0.7854, s = 0.7071, factor 1.1107 and
    // the vector part (0, 0, 0.7854).
    const T a = stored<T>(std::acos(static_cast<double>(m_e[3])));
    const T s = stored<T>(std::sin(static_cast<double>(a)));
    // A NaN sine (|w| > 1) is not "not positive": it carries into the result.
    const T factor = !(s <= T(0)) ? divide(a, s) : T(0);
    for (std::size_t i = 0; i < 3; ++i)
        m_e[i] = multiply(m_e[i], factor);
    m_e[3] = T(0);
    return *this;
}

template <typename T>
Quaternion<T> Quaternion<T>::log() const
{
    Quaternion result(*this);
    return result.log();
}

template <typename T>
Quaternion<T>& Quaternion<T>::exp()
{
    // Taken before the vector part is scaled, because w needs the same angle afterwards. The
    // incoming w is ignored. A zero vector part gives factor 0 and cos 0 = 1, the identity, so
    // exp() undoes log() there without dividing by zero.
    const T theta = lengthOf(m_e, 3);
    const T factor =
        theta > T(0) ? divide(stored<T>(std::sin(static_cast<double>(theta))), theta) : T(0);
    for (std::size_t i = 0; i < 3; ++i)
        m_e[i] = multiply(m_e[i], factor);
    m_e[3] = stored<T>(std::cos(static_cast<double>(theta)));
    return *this;
}

template <typename T>
Quaternion<T> Quaternion<T>::exp() const
{
    Quaternion result(*this);
    return result.exp();
}

template <typename T>
T Quaternion<T>::dot(const Quaternion& other) const
{
    T sum = multiply(m_e[0], other.m_e[0]);
    for (std::size_t i = 1; i < 4; ++i)
        sum = add(sum, multiply(m_e[i], other.m_e[i]));
    return sum;
}

template <typename T>
T Quaternion<T>::length() const
{
    // For int this sums the squares in double, whereas length2() adds them in the element type.
    return lengthOf(m_e, 4);
}

template <typename T>
T Quaternion<T>::length2() const
{
    return dot(*this);
}

template <typename T>
Quaternion<T>& Quaternion<T>::operator+=(const Quaternion& other)
{
    for (std::size_t i = 0; i < 4; ++i)
        m_e[i] = add(m_e[i], other.m_e[i]);
    return *this;
}

template <typename T>
Quaternion<T>& Quaternion<T>::operator-=(const Quaternion& other)
{
    for (std::size_t i = 0; i < 4; ++i)
        m_e[i] = subtract(m_e[i], other.m_e[i]);
    return *this;
}

// The scalar is taken by value, so passing one of this quaternion's own components works although
// the loop overwrites it.
template <typename T>
Quaternion<T>& Quaternion<T>::operator*=(T scalar)
{
    for (T& e : m_e)
        e = multiply(e, scalar);
    return *this;
}

template <typename T>
Quaternion<T>& Quaternion<T>::operator/=(T scalar)
{
    for (T& e : m_e)
        e = divide(e, scalar);
    return *this;
}

template <typename T>
Quaternion<T>& Quaternion<T>::operator*=(const Quaternion& other)
{
    // Both operands are copied first, because m_e is overwritten while later lines still need the
    // old values, and other may be this object. The order of the factors counts: (1, 0, 0, 0)
    // times (0, 1, 0, 0) is (0, 0, 1, 0), and swapping them gives (0, 0, -1, 0).
    const T x = m_e[0], y = m_e[1], z = m_e[2], w = m_e[3];
    const T px = other.m_e[0], py = other.m_e[1], pz = other.m_e[2], pw = other.m_e[3];
    m_e[0] = subtract(add(add(multiply(w, px), multiply(x, pw)), multiply(y, pz)), multiply(z, py));
    m_e[1] = add(add(subtract(multiply(w, py), multiply(x, pz)), multiply(y, pw)), multiply(z, px));
    m_e[2] = add(subtract(add(multiply(w, pz), multiply(x, py)), multiply(y, px)), multiply(z, pw));
    m_e[3] =
        subtract(subtract(subtract(multiply(w, pw), multiply(x, px)), multiply(y, py)),
                 multiply(z, pz));
    return *this;
}

template <typename T>
Matrix33<T> Quaternion<T>::toMatrix() const
{
    const T x = m_e[0], y = m_e[1], z = m_e[2], w = m_e[3];
    const T n = length2();
    // Dividing by the squared length replaces a prior normalisation and needs no root. For (0, 0,
    // 1, 1), n = 2 and l = 1, so the first row is (0, -1, 0) and the second (1, 0, 0), a quarter
    // turn about z. A zero quaternion gets l = 0, which leaves the ones on the diagonal.
    const T l = n > T(0) ? divide(T(2), n) : T(0);
    auto scaled = [l](T a) { return multiply(l, a); };
    const T xx = multiply(x, x), yy = multiply(y, y), zz = multiply(z, z);
    const T xy = multiply(x, y), xz = multiply(x, z), yz = multiply(y, z);
    const T xw = multiply(x, w), yw = multiply(y, w), zw = multiply(z, w);
    return Matrix33<T>(subtract(T(1), scaled(add(yy, zz))), scaled(subtract(xy, zw)),
                       scaled(add(xz, yw)),
                       scaled(add(xy, zw)), subtract(T(1), scaled(add(xx, zz))),
                       scaled(subtract(yz, xw)),
                       scaled(subtract(xz, yw)), scaled(add(yz, xw)),
                       subtract(T(1), scaled(add(xx, yy))));
}

template <typename T>
void Quaternion<T>::toMatrix(Matrix33<T>& m) const
{
    m = toMatrix();
}

template <typename T>
void Quaternion<T>::toMatrix(Matrix44<T>& m) const
{
    const Matrix33<T> r = toMatrix();
    // Sets the fourth row and column; it has to come before the loop, or it would wipe the copied
    // block.
    m.identity();
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j)
            m[i][j] = r[i][j];
}

template <typename T>
void Quaternion<T>::toMatrix(T m[16]) const
{
    const Matrix33<T> r = toMatrix();
    // The bounds test keeps r from being read outside its 3x3 range. Element (0, 1) lands at m[4].
    for (std::size_t c = 0; c < 4; ++c)
        for (std::size_t row = 0; row < 4; ++row)
            m[4 * c + row] = row < 3 && c < 3 ? r[row][c] : T(row == c ? 1 : 0);
}

template <typename T>
T Quaternion<T>::angle() const
{
    // acos gives 0 to π, so the angle lies between 0 and 2π: w = 0 gives π, which int stores as 3.
    return stored<T>(2.0 * std::acos(static_cast<double>(m_e[3])));
}

template <typename T>
Vector3<T> Quaternion<T>::axis() const
{
    // For a unit quaternion this sine is the length of the vector part, so the division yields a
    // unit axis. Other lengths give an axis that is not of unit length.
    const T s = stored<T>(std::sin(static_cast<double>(angle()) * 0.5));
    const Vector3<T> v(m_e[0], m_e[1], m_e[2]);
    // An integer division by zero would be undefined, while the floating types carry on with
    // infinity or NaN.
    if constexpr (std::is_integral_v<T>) {
        if (s == T(0))
            return v;
    }
    return v / s;
}

template <typename T>
Vector3<T> Quaternion<T>::rotate(const Vector3<T>& v, const Vector3<T>& axis, T angle)
{
    return rotate(v, Quaternion(axis, angle));
}

template <typename T>
Vector3<T> Quaternion<T>::rotate(const Vector3<T>& v, const Quaternion& q)
{
    // The conjugate stands on the left, which makes this the inverse turn. With q = (0, 0, 0.7071,
    // 0.7071), the vector (1, 0, 0) becomes (0, -1, 0), whereas toMatrix() of q takes it to (0, 1,
    // 0).
    Quaternion p = q.conjunction();
    p *= Quaternion(v[0], v[1], v[2], T(0));
    p *= q;
    return Vector3<T>(p.x(), p.y(), p.z());
}

template <typename T>
Quaternion<T> Quaternion<T>::rotationQuaternion(const Vector3<T>& a, const Vector3<T>& b)
{
    const Vector3<T> na = normalized(a);
    const Vector3<T> nb = normalized(b);
    const T d = na.dot(nb);
    // With d the cosine of the angle between the directions, r is twice the cosine of half of it.
    // The cross product has the sine as its length, so dividing by r leaves the half-angle sine.
    // From (1, 0, 0) to (0, 1, 0), d = 0 and r = 1.4142, giving (0, 0, 0.7071, 0.7071). The turn
    // follows toMatrix(), not rotate().
    const T r = stored<T>(std::sqrt(static_cast<double>(multiply(T(2), add(T(1), d)))));
    if constexpr (std::is_integral_v<T>) {
        if (r == T(0))
            return Quaternion();
    }
    const Vector3<T> c = na.cross(nb) / r;
    return Quaternion(c[0], c[1], c[2], divide(r, T(2)));
}

template <typename T>
Quaternion<T> Quaternion<T>::linearInterpolation(const Quaternion& q1, const Quaternion& q2,
                                                 double t, bool normalizeResult)
{
    Quaternion step(q2);
    step -= q1;
    // In int, t is truncated, so any t from 0 up to but not including 1 returns q1.
    step *= stored<T>(t);
    Quaternion result(q1);
    result += step;
    if (normalizeResult)
        result.normalize();
    return result;
}

template <typename T>
Quaternion<T> Quaternion<T>::sphericalLinearInterpolation(const Quaternion& q1,
                                                          const Quaternion& q2, double t,
                                                          bool shortestPath, bool normalizeResult)
{
    // Only the dot product uses normalised copies; the blends below work on q1 and q2 at their
    // given lengths.
    T d = q1.normalize().dot(q2.normalize());
    Quaternion end(q2);
    if (shortestPath && d < T(0)) {
        // The negated end is the same rotation reached by the shorter arc: d = -0.5 becomes 0.5,
        // and theta drops from 120 to 60 degrees.
        end = negated(end);
        d = negate(d);
    }
    // Near d = ±1 the sine of theta approaches 0 and the division by it loses precision. The lower
    // bound is needed only without shortestPath, since the flip has already made d non-negative. A
    // NaN d fails these tests and goes to the linear blend.
    const bool spherical = shortestPath ? d < 0.95 : (d > -0.95 && d < 0.95);
    if (spherical) {
        const T theta = stored<T>(std::acos(static_cast<double>(d)));
        const T s = stored<T>(std::sin(static_cast<double>(theta)));
        // Only a truncated int sine can be 0 here; it takes the linear blend.
        if (s != T(0)) {
            // The weights are sin((1 - t)θ)/sin θ and sin(tθ)/sin θ. For (0, 0, 0, 1) and (0, 0,
            // 1, 0) at t = 0.5, θ is π/2, both weights are 0.7071 and the result is (0, 0, 0.7071,
            // 0.7071).
            Quaternion result(q1);
            result *= stored<T>(std::sin((1 - t) * static_cast<double>(theta)));
            end *= stored<T>(std::sin(t * static_cast<double>(theta)));
            result += end;
            result /= s;
            return result;
        }
    }
    // Passes end rather than q2, so that a flip made above is kept.
    return linearInterpolation(q1, end, t, normalizeResult);
}

template <typename T>
Quaternion<T> Quaternion<T>::sphericalCubicInterpolation(const Quaternion& q1,
                                                         const Quaternion& q2,
                                                         const Quaternion& a, const Quaternion& b,
                                                         double t, bool normalizeResult)
{
    const Quaternion u = sphericalLinearInterpolation(q1, q2, t, false, normalizeResult);
    const Quaternion v = sphericalLinearInterpolation(a, b, t, false, normalizeResult);
    // The weight 2t(1 - t) is 0 at both ends and 0.5 at t = 0.5, so the curve starts at q1 and
    // ends at q2 while a and b only bend it in between.
    return sphericalLinearInterpolation(u, v, 2 * t * (1 - t), false, normalizeResult);
}

template <typename T>
Quaternion<T> Quaternion<T>::spline(const Quaternion& q0, const Quaternion& q1,
                                    const Quaternion& q2)
{
    // normalize() returns a temporary and conjunction() a reference to it, so i must be a copy; a
    // reference would dangle after this statement.
    const Quaternion i = q1.normalize().conjunction();
    Quaternion l(i);
    l *= q0;
    // log() takes the acos of w, so the length is brought to 1 first to keep w within [-1, 1] up
    // to rounding.
    l.normalize();
    l.log();
    Quaternion m(i);
    m *= q2;
    m.normalize();
    m.log();
    // When q0 and q2 lie evenly on either side of q1, the two logarithms cancel, exp() gives the
    // identity and the control point is q1 itself.
    Quaternion e(divide(negate(add(l.x(), m.x())), T(4)), divide(negate(add(l.y(), m.y())), T(4)),
                 divide(negate(add(l.z(), m.z())), T(4)), T(0));
    e.exp();
    Quaternion result(q1);
    result *= e;
    return result;
}

template <typename T>
Quaternion<T> Quaternion<T>::splineInterpolation(const Quaternion& q0, const Quaternion& q1,
                                                 const Quaternion& q2, const Quaternion& q3,
                                                 double t, bool normalizeResult)
{
    // The following segment, called with q1, q2, q3 and its own next point, computes the same
    // spline(q1, q2, q3) at the shared point q2, which lets neighbouring segments join smoothly.
    return sphericalCubicInterpolation(q1, q2, spline(q0, q1, q2), spline(q1, q2, q3), t,
                                       normalizeResult);
}

// The member templates are defined in this source file, so an element type without a line here
// would fail to link.
template class Quaternion<int>;
template class Quaternion<float>;
template class Quaternion<double>;

} // namespace orvi
