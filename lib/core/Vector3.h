// Three-element vector (x, y, z) of one value type, a plain value of exactly
// its three elements: the coordinate type of the library's geometry (points,
// normals, boxes, translations and scalings are Vector3<float>).
#pragma once

#include "lib/core/ElementArithmetic.h"
#include "lib/core/ValueTypes.h"

#include <cassert>
#include <cmath>
#include <cstddef>
#include <ostream>
#include <type_traits>
#include <utility>

namespace orvi {

template <typename T>
class Vector3 {
public:
    /// (0, 0, 0).
    Vector3() : m_e{T(0), T(0), T(0)} {}
    /// Every element `value`.
    explicit Vector3(T value) : m_e{value, value, value} {}
    Vector3(T x, T y, T z) : m_e{x, y, z} {}
    /// The three consecutive values at `values`, the first into x.
    template <typename P, typename = std::enable_if_t<std::is_same_v<P, T>>>
    explicit Vector3(const P* values) : m_e{values[0], values[1], values[2]}
    {
    }

    void set(T value) { m_e[0] = m_e[1] = m_e[2] = value; }
    void set(T x, T y, T z)
    {
        m_e[0] = x;
        m_e[1] = y;
        m_e[2] = z;
    }
    template <typename P, typename = std::enable_if_t<std::is_same_v<P, T>>>
    void set(const P* values)
    {
        set(values[0], values[1], values[2]);
    }
    void zero() { set(T(0)); }
    /// Exchanges every element with `other`'s.
    void swap(Vector3& other)
    {
        for (std::size_t i = 0; i < 3; ++i)
            std::swap(m_e[i], other.m_e[i]);
    }

    T& x() { return m_e[0]; }
    T& y() { return m_e[1]; }
    T& z() { return m_e[2]; }
    const T& x() const { return m_e[0]; }
    const T& y() const { return m_e[1]; }
    const T& z() const { return m_e[2]; }
    /// Element `index` (0 is x); the index must be below 3.
    T& operator[](std::size_t index)
    {
        assert(index < 3);
        return m_e[index];
    }
    const T& operator[](std::size_t index) const
    {
        assert(index < 3);
        return m_e[index];
    }

    /// "orvi::Vector3", for every value type.
    const char* className() const { return "orvi::Vector3"; }

    /// The squared Euclidean length, summed in double.
    double length2() const
    {
        return detail::square(m_e[0]) + detail::square(m_e[1]) + detail::square(m_e[2]);
    }
    double length() const { return std::sqrt(length2()); }
    /// The dot product in T's arithmetic (integer results wrap at T's width).
    T dot(const Vector3& other) const
    {
        T sum = detail::multiply(m_e[0], other.m_e[0]);
        sum = detail::add(sum, detail::multiply(m_e[1], other.m_e[1]));
        return detail::add(sum, detail::multiply(m_e[2], other.m_e[2]));
    }
    /// This vector cross `other` (right-handed: x cross y is z).
    Vector3 cross(const Vector3& other) const
    {
        using detail::multiply;
        using detail::subtract;
        return Vector3(subtract(multiply(m_e[1], other.m_e[2]), multiply(m_e[2], other.m_e[1])),
                       subtract(multiply(m_e[2], other.m_e[0]), multiply(m_e[0], other.m_e[2])),
                       subtract(multiply(m_e[0], other.m_e[1]), multiply(m_e[1], other.m_e[0])));
    }

    /// A normalized copy: every element times 1/length converted to T, or
    /// times 0 when the length is 0 or NaN; a zero vector stays zero. For the
    /// integer types only vectors of length exactly 1 survive, all others
    /// become zero.
    Vector3 normalize() const
    {
        Vector3 result(*this);
        result.normalize();
        return result;
    }
    /// Normalizes in place, as the const form does.
    Vector3& normalize() { return *this *= detail::reciprocalLength<T>(length()); }

    Vector3& operator+=(const Vector3& other)
    {
        for (std::size_t i = 0; i < 3; ++i)
            m_e[i] = detail::add(m_e[i], other.m_e[i]);
        return *this;
    }
    Vector3& operator-=(const Vector3& other)
    {
        for (std::size_t i = 0; i < 3; ++i)
            m_e[i] = detail::subtract(m_e[i], other.m_e[i]);
        return *this;
    }
    /// Component-wise product (neither dot nor cross product).
    Vector3& operator*=(const Vector3& other)
    {
        for (std::size_t i = 0; i < 3; ++i)
            m_e[i] = detail::multiply(m_e[i], other.m_e[i]);
        return *this;
    }
    Vector3& operator*=(T scalar)
    {
        for (T& e : m_e)
            e = detail::multiply(e, scalar);
        return *this;
    }
    /// Divides every element; the integer types need a non-zero divisor.
    Vector3& operator/=(T scalar)
    {
        for (T& e : m_e)
            e = detail::divide(e, scalar);
        return *this;
    }
    Vector3 operator-() const
    {
        return Vector3(detail::negate(m_e[0]), detail::negate(m_e[1]), detail::negate(m_e[2]));
    }

    /// Writes the elements, separated by single spaces, and a line end to
    /// standard output.
    void print() const;

private:
    T m_e[3];
};

template <typename T>
Vector3<T> operator+(Vector3<T> a, const Vector3<T>& b)
{
    return a += b;
}
template <typename T>
Vector3<T> operator-(Vector3<T> a, const Vector3<T>& b)
{
    return a -= b;
}
template <typename T>
Vector3<T> operator*(Vector3<T> v, typename TypeTag<T>::Type scalar)
{
    return v *= scalar;
}
template <typename T>
Vector3<T> operator*(typename TypeTag<T>::Type scalar, Vector3<T> v)
{
    return v *= scalar;
}
template <typename T>
Vector3<T> operator/(Vector3<T> v, typename TypeTag<T>::Type scalar)
{
    return v /= scalar;
}

/// Writes the elements separated by single spaces, with nothing before or
/// after them (char elements as characters).
template <typename T>
std::ostream& operator<<(std::ostream& os, const Vector3<T>& v)
{
    return os << v[0] << ' ' << v[1] << ' ' << v[2];
}

#define ORVI_DECLARE(T, Name) extern template class Vector3<T>;
ORVI_FOR_EACH_VALUE_TYPE(ORVI_DECLARE)
#undef ORVI_DECLARE

} // namespace orvi
