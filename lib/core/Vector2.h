// Two-element vector (x, y) of one value type, a plain value of exactly its
// two elements (a window position is a Vector2<float>).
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
class Vector2 {
public:
    /// (0, 0).
    Vector2() : m_e{T(0), T(0)} {}
    /// Every element `value`.
    explicit Vector2(T value) : m_e{value, value} {}
    Vector2(T x, T y) : m_e{x, y} {}
    /// The two consecutive values at `values`, the first into x.
    template <typename P, typename = std::enable_if_t<std::is_same_v<P, T>>>
    explicit Vector2(const P* values) : m_e{values[0], values[1]}
    {
    }

    void set(T value) { m_e[0] = m_e[1] = value; }
    void set(T x, T y)
    {
        m_e[0] = x;
        m_e[1] = y;
    }
    template <typename P, typename = std::enable_if_t<std::is_same_v<P, T>>>
    void set(const P* values)
    {
        set(values[0], values[1]);
    }
    void zero() { set(T(0)); }
    /// Exchanges every element with `other`'s.
    void swap(Vector2& other)
    {
        for (std::size_t i = 0; i < 2; ++i)
            std::swap(m_e[i], other.m_e[i]);
    }

    T& x() { return m_e[0]; }
    T& y() { return m_e[1]; }
    const T& x() const { return m_e[0]; }
    const T& y() const { return m_e[1]; }
    /// Element `index` (0 is x); the index must be below 2.
    T& operator[](std::size_t index)
    {
        assert(index < 2);
        return m_e[index];
    }
    const T& operator[](std::size_t index) const
    {
        assert(index < 2);
        return m_e[index];
    }

    /// "orvi::Vector2", for every value type.
    const char* className() const { return "orvi::Vector2"; }

    /// The squared Euclidean length, summed in double.
    double length2() const { return detail::square(m_e[0]) + detail::square(m_e[1]); }
    double length() const { return std::sqrt(length2()); }
    /// The dot product in T's arithmetic (integer results wrap at T's width).
    T dot(const Vector2& other) const
    {
        return detail::add(detail::multiply(m_e[0], other.m_e[0]),
                           detail::multiply(m_e[1], other.m_e[1]));
    }

    /// A normalized copy: every element times 1/length converted to T, or
    /// times 0 when the length is 0 or NaN; a zero vector stays zero. For the
    /// integer types only vectors of length exactly 1 survive, all others
    /// become zero.
    Vector2 normalize() const
    {
        Vector2 result(*this);
        result.normalize();
        return result;
    }
    /// Normalizes in place, as the const form does.
    Vector2& normalize() { return *this *= detail::reciprocalLength<T>(length()); }

    Vector2& operator+=(const Vector2& other)
    {
        for (std::size_t i = 0; i < 2; ++i)
            m_e[i] = detail::add(m_e[i], other.m_e[i]);
        return *this;
    }
    Vector2& operator-=(const Vector2& other)
    {
        for (std::size_t i = 0; i < 2; ++i)
            m_e[i] = detail::subtract(m_e[i], other.m_e[i]);
        return *this;
    }
    /// Component-wise product (not a dot product).
    Vector2& operator*=(const Vector2& other)
    {
        for (std::size_t i = 0; i < 2; ++i)
            m_e[i] = detail::multiply(m_e[i], other.m_e[i]);
        return *this;
    }
    Vector2& operator*=(T scalar)
    {
        for (T& e : m_e)
            e = detail::multiply(e, scalar);
        return *this;
    }
    /// Divides every element; the integer types need a non-zero divisor.
    Vector2& operator/=(T scalar)
    {
        for (T& e : m_e)
            e = detail::divide(e, scalar);
        return *this;
    }
    Vector2 operator-() const { return Vector2(detail::negate(m_e[0]), detail::negate(m_e[1])); }

    /// Writes the elements, separated by a single space, and a line end to
    /// standard output.
    void print() const;

private:
    T m_e[2];
};

template <typename T>
Vector2<T> operator+(Vector2<T> a, const Vector2<T>& b)
{
    return a += b;
}
template <typename T>
Vector2<T> operator-(Vector2<T> a, const Vector2<T>& b)
{
    return a -= b;
}
template <typename T>
Vector2<T> operator*(Vector2<T> v, typename TypeTag<T>::Type scalar)
{
    return v *= scalar;
}
template <typename T>
Vector2<T> operator*(typename TypeTag<T>::Type scalar, Vector2<T> v)
{
    return v *= scalar;
}
template <typename T>
Vector2<T> operator/(Vector2<T> v, typename TypeTag<T>::Type scalar)
{
    return v /= scalar;
}

/// Writes the elements separated by a single space, with nothing before or
/// after them (char elements as characters).
template <typename T>
std::ostream& operator<<(std::ostream& os, const Vector2<T>& v)
{
    return os << v[0] << ' ' << v[1];
}

#define ORVI_DECLARE(T, Name) extern template class Vector2<T>;
ORVI_FOR_EACH_VALUE_TYPE(ORVI_DECLARE)
#undef ORVI_DECLARE

} // namespace orvi
