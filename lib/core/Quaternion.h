// Quaternion (x, y, z, w) for rotations, w the scalar part: construction from
// an axis and angle or a rotation matrix, the Hamilton product, log and exp,
// conversion to matrices, rotation of vectors and interpolation between
// orientations. Instanced for int, float and double.
#pragma once

#include "lib/core/Matrix33.h"
#include "lib/core/Matrix44.h"
#include "lib/core/Vector3.h"

#include <cassert>
#include <cstddef>

namespace orvi {

/// Quaternions are not kept normalised: every operation works on the
/// components as they stand. toMatrix(q) is the rotation that q stands for;
/// the matrix constructor and rotate() use the opposite (transposed)
/// convention: the quaternion built from toMatrix(q) is q's conjugate (up to
/// sign), and rotate() turns a vector by the inverse of toMatrix(q).
///
/// The int instance takes the same steps, truncating every stored
/// intermediate (sines, cosines, lengths) toward zero; where such a step
/// would divide by a truncated zero it does not divide (see axis() and the
/// spherical interpolations).
template <typename T>
class Quaternion {
public:
    /// (0, 0, 0, 0).
    Quaternion() : m_e{T(0), T(0), T(0), T(0)} {}
    Quaternion(T x, T y, T z, T w) : m_e{x, y, z, w} {}
    /// x, y, z, w from p[0] to p[3].
    explicit Quaternion(const T* p) : m_e{p[0], p[1], p[2], p[3]} {}
    /// The rotation by `angle` radians about `axis` (any length; a zero axis
    /// gives a zero vector part).
    Quaternion(const Vector3<T>& axis, T angle);
    /// The quaternion of a rotation matrix, read transposed: toMatrix() of
    /// the result is the transpose of `m`. A zero pivot gives infinite or NaN
    /// components (0 for the int instance).
    explicit Quaternion(const Matrix33<T>& m);
    /// As the 3x3 form, from the upper-left 3x3 block of `m`.
    explicit Quaternion(const Matrix44<T>& m);

    void set(T x, T y, T z, T w)
    {
        m_e[0] = x;
        m_e[1] = y;
        m_e[2] = z;
        m_e[3] = w;
    }

    T& x() { return m_e[0]; }
    T& y() { return m_e[1]; }
    T& z() { return m_e[2]; }
    T& w() { return m_e[3]; }
    const T& x() const { return m_e[0]; }
    const T& y() const { return m_e[1]; }
    const T& z() const { return m_e[2]; }
    const T& w() const { return m_e[3]; }
    /// Component `index` in the order x, y, z, w; the index must be below 4.
    T& operator[](std::size_t index)
    {
        assert(index < 4);
        return m_e[index];
    }
    const T& operator[](std::size_t index) const
    {
        assert(index < 4);
        return m_e[index];
    }

    /// (0, 0, 0, 0).
    Quaternion& zero();
    /// (0, 0, 0, 1), the identity rotation.
    Quaternion& identity();

    /// (-x, -y, -z, w), in place.
    Quaternion& conjunction();
    Quaternion conjunction() const;
    /// Every component times 1/length(); a zero quaternion stays zero.
    Quaternion& normalize();
    Quaternion normalize() const;
    /// The conjugate divided by length2(); unchanged when length2() is not
    /// positive.
    Quaternion& inverse();
    Quaternion inverse() const;
    /// (v · a / sin a, 0) with a = acos(w); a zero vector part when sin a is
    /// not positive. NaN when |w| > 1 (0 for the int instance).
    Quaternion& log();
    Quaternion log() const;
    /// (v · sin θ / θ, cos θ) with θ the length of the vector part v.
    Quaternion& exp();
    Quaternion exp() const;

    T dot(const Quaternion& other) const;
    T length() const;
    T length2() const;

    Quaternion& operator+=(const Quaternion& other);
    Quaternion& operator-=(const Quaternion& other);
    Quaternion& operator*=(T scalar);
    /// Divides every component; the int instance needs a non-zero divisor.
    Quaternion& operator/=(T scalar);
    /// This = this · other, the Hamilton product with this on the left
    /// (`other` may be this quaternion).
    Quaternion& operator*=(const Quaternion& other);

    /// The rotation matrix R of this quaternion, scaled by 2/length2() so
    /// that any non-zero quaternion gives a rotation; zero gives the identity.
    Matrix33<T> toMatrix() const;
    void toMatrix(Matrix33<T>& m) const;
    /// [R 0; 0 1].
    void toMatrix(Matrix44<T>& m) const;
    /// [R 0; 0 1] as 16 values, column-major (element (r, c) at 4c + r).
    void toMatrix(T m[16]) const;

    /// 2 acos(w): NaN when |w| > 1 (0 for the int instance).
    T angle() const;
    /// (x, y, z) / sin(angle() / 2): infinite or NaN for w = ±1. In the int
    /// instance the truncated sine is always 0 and the vector part is
    /// returned undivided.
    Vector3<T> axis() const;

    /// "orvi::Quaternion", for every element type.
    const char* className() const { return "orvi::Quaternion"; }

    /// rotate(v, Quaternion(axis, angle)).
    static Vector3<T> rotate(const Vector3<T>& v, const Vector3<T>& axis, T angle);
    /// The vector part of q* · (v, 0) · q with q* the conjugate: v turned by
    /// the inverse of toMatrix(q), and scaled by length2() of q.
    static Vector3<T> rotate(const Vector3<T>& v, const Quaternion& q);
    /// The quaternion that turns the direction of `a` into that of `b`.
    /// Opposite directions give non-finite components (zero for the int
    /// instance).
    static Quaternion rotationQuaternion(const Vector3<T>& a, const Vector3<T>& b);

    /// q1 + t (q2 - q1), component by component; normalised when asked.
    static Quaternion linearInterpolation(const Quaternion& q1, const Quaternion& q2, double t,
                                          bool normalizeResult);
    /// Spherical linear interpolation from q1 (t = 0) to q2 (t = 1). With
    /// `shortestPath`, q2 is negated when it lies more than 90 degrees from
    /// q1. Orientations whose normalised dot product d is 0.95 or more (or,
    /// without `shortestPath`, -0.95 or less) are blended linearly, and only
    /// that linear blend is normalised when `normalizeResult` is set.
    static Quaternion sphericalLinearInterpolation(const Quaternion& q1, const Quaternion& q2,
                                                   double t, bool shortestPath,
                                                   bool normalizeResult);
    /// slerp(slerp(q1, q2, t), slerp(a, b, t), 2t(1 - t)), without the
    /// shortest-path flip.
    static Quaternion sphericalCubicInterpolation(const Quaternion& q1, const Quaternion& q2,
                                                  const Quaternion& a, const Quaternion& b,
                                                  double t, bool normalizeResult);
    /// The inner control quaternion at q1 between its neighbours q0 and q2:
    /// q1 · exp(-(log(q1⁻¹ q0) + log(q1⁻¹ q2)) / 4), with q1⁻¹ the conjugate
    /// of q1 normalised.
    static Quaternion spline(const Quaternion& q0, const Quaternion& q1, const Quaternion& q2);
    /// Interpolation between q1 and q2 shaped by q0 and q3: the cubic
    /// interpolation of q1 and q2 with the control quaternions spline(q0, q1,
    /// q2) and spline(q1, q2, q3).
    static Quaternion splineInterpolation(const Quaternion& q0, const Quaternion& q1,
                                          const Quaternion& q2, const Quaternion& q3, double t,
                                          bool normalizeResult);

private:
    T m_e[4];
};

extern template class Quaternion<int>;
extern template class Quaternion<float>;
extern template class Quaternion<double>;

} // namespace orvi
