// Four-element vector (x, y, z, w) of one value type, a plain value of
// exactly its four elements (the rows of the 4x4 matrices).
#pragma once

#include "lib/core/ElementArithmetic.h"
#include "lib/core/ValueTypes.h"
#include "lib/core/Vector3.h"

#include <cassert>
#include <cmath>
#include <cstddef>
#include <ostream>
#include <type_traits>
#include <utility>

namespace orvi {

template <typename T>
class Vector4 {
public:
    /// (0, 0, 0, 0).
    Vector4() : m_e{T(0), T(0), T(0), T(0)} {}
    /// Every element `value`.
    explicit Vector4(T value) : m_e{value, value, value, value} {}
    Vector4(T x, T y, T z, T w) : m_e{x, y, z, w} {}
    /// x, y, z from `xyz`, w from `w`.
    Vector4(const Vector3<T>& xyz, T w) : m_e{xyz[0], xyz[1], xyz[2], w} {}
    /// The four consecutive values at `values`, the first into x.
    template <typename P, typename = std::enable_if_t<std::is_same_v<P, T>>>
    explicit Vector4(const P* values) : m_e{values[0], values[1], values[2], values[3]}
    {
    }

    void set(T value) { m_e[0] = m_e[1] = m_e[2] = m_e[3] = value; }
    void set(T x, T y, T z, T w)
    {
        m_e[0] = x;
        m_e[1] = y;
        m_e[2] = z;
        m_e[3] = w;
    }
    void set(const Vector3<T>& xyz, T w) { set(xyz[0], xyz[1], xyz[2], w); }
    template <typename P, typename = std::enable_if_t<std::is_same_v<P, T>>>
    void set(const P* values)
    {
        set(values[0], values[1], values[2], values[3]);
    }
    void zero() { set(T(0)); }
    /// Exchanges every element with `other`'s.
    void swap(Vector4& other)
    {
        for (std::size_t i = 0; i < 4; ++i)
            std::swap(m_e[i], other.m_e[i]);
    }

    T& x() { return m_e[0]; }
    T& y() { return m_e[1]; }
    T& z() { return m_e[2]; }
    T& w() { return m_e[3]; }
    const T& x() const { return m_e[0]; }
    const T& y() const { return m_e[1]; }
    const T& z() const { return m_e[2]; }
    const T& w() const { return m_e[3]; }
    /// Element `index` (0 is x, 3 is w); the index must be below 4.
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

    /// "orvi::Vector4", for every value type.
    const char* className() const { return "orvi::Vector4"; }

    /// The squared Euclidean length, summed in double.
    double length2() const
    {
        return detail::square(m_e[0]) + detail::square(m_e[1]) + detail::square(m_e[2]) +
               detail::square(m_e[3]);
    }
    double length() const { return std::sqrt(length2()); }
    /// The dot product in T's arithmetic (integer results wrap at T's width).
    T dot(const Vector4& other) const
    {
        T sum = detail::multiply(m_e[0], other.m_e[0]);
        for (std::size_t i = 1; i < 4; ++i)
            sum = detail::add(sum, detail::multiply(m_e[i], other.m_e[i]));
        return sum;
    }

    /// A normalized copy: every element times 1/length converted to T, or
    /// times 0 when the length is 0 or NaN; a zero vector stays zero. For the
    /// integer types only vectors of length exactly 1 survive, all others
    /// become zero.
    Vector4 normalize() const
    {
        Vector4 result(*this);
        result.normalize();
        return result;
    }
    /// Normalizes in place, as the const form does.
    Vector4& normalize() { return *this *= detail::reciprocalLength<T>(length()); }

    Vector4& operator+=(const Vector4& other)
    {
        for (std::size_t i = 0; i < 4; ++i)
            m_e[i] = detail::add(m_e[i], other.m_e[i]);
        return *this;
    }
    Vector4& operator-=(const Vector4& other)
    {
        for (std::size_t i = 0; i < 4; ++i)
            m_e[i] = detail::subtract(m_e[i], other.m_e[i]);
        return *this;
    }
    /// Component-wise product (not a dot product).
    Vector4& operator*=(const Vector4& other)
    {
        for (std::size_t i = 0; i < 4; ++i)
            m_e[i] = detail::multiply(m_e[i], other.m_e[i]);
        return *this;
    }
    Vector4& operator*=(T scalar)
    {
        for (T& e : m_e)
            e = detail::multiply(e, scalar);
        return *this;
    }
    /// Divides every element; the integer types need a non-zero divisor.
    Vector4& operator/=(T scalar)
    {
        for (T& e : m_e)
            e = detail::divide(e, scalar);
        return *this;
    }
    Vector4 operator-() const
    {
        return Vector4(detail::negate(m_e[0]), detail::negate(m_e[1]), detail::negate(m_e[2]),
                       detail::negate(m_e[3]));
    }

    /// Writes the elements, separated by single spaces, and a line end to
    /// standard output.
    void print() const;

private:
    T m_e[4];
};

template <typename T>
Vector4<T> operator+(Vector4<T> a, const Vector4<T>& b)
{
    return a += b;
}
template <typename T>
Vector4<T> operator-(Vector4<T> a, const Vector4<T>& b)
{
    return a -= b;
}
template <typename T>
Vector4<T> operator*(Vector4<T> v, typename TypeTag<T>::Type scalar)
{
    return v *= scalar;
}
template <typename T>
Vector4<T> operator*(typename TypeTag<T>::Type scalar, Vector4<T> v)
{
    return v *= scalar;
}
template <typename T>
Vector4<T> operator/(Vector4<T> v, typename TypeTag<T>::Type scalar)
{
    return v /= scalar;
}

/// Writes the elements separated by single spaces, with nothing before or
/// after them (char elements as characters).
template <typename T>
std::ostream& operator<<(std::ostream& os, const Vector4<T>& v)
{
    return os << v[0] << ' ' << v[1] << ' ' << v[2] << ' ' << v[3];
}

#define ORVI_DECLARE(T, Name) extern template class Vector4<T>;
ORVI_FOR_EACH_VALUE_TYPE(ORVI_DECLARE)
#undef ORVI_DECLARE

} // namespace orvi
