// 3x3 matrix of float or double, a plain value stored row by row as three
// Vector3 rows; m[i][j] is row i, column j. Used for rotations.
#pragma once

#include "lib/core/ElementArithmetic.h"
#include "lib/core/Vector3.h"

#include <cstddef>
#include <type_traits>

namespace orvi {

template <typename T>
class Matrix33 {
public:
    /// All elements 0.
    Matrix33() {}
    /// Every element `value`.
    explicit Matrix33(T value) { set(value); }
    /// The elements row by row.
    Matrix33(T e00, T e01, T e02, T e10, T e11, T e12, T e20, T e21, T e22)
    {
        set(e00, e01, e02, e10, e11, e12, e20, e21, e22);
    }
    Matrix33(const Vector3<T>& row0, const Vector3<T>& row1, const Vector3<T>& row2)
    {
        set(row0, row1, row2);
    }
    /// Nine values at `values` in row-major order.
    template <typename P, typename = std::enable_if_t<std::is_same_v<P, T>>>
    explicit Matrix33(const P* values)
    {
        set(values);
    }

    void set(T value)
    {
        for (Vector3<T>& row : m_row)
            row.set(value);
    }
    void set(T e00, T e01, T e02, T e10, T e11, T e12, T e20, T e21, T e22)
    {
        m_row[0].set(e00, e01, e02);
        m_row[1].set(e10, e11, e12);
        m_row[2].set(e20, e21, e22);
    }
    void set(const Vector3<T>& row0, const Vector3<T>& row1, const Vector3<T>& row2)
    {
        m_row[0] = row0;
        m_row[1] = row1;
        m_row[2] = row2;
    }
    template <typename P, typename = std::enable_if_t<std::is_same_v<P, T>>>
    void set(const P* values)
    {
        for (std::size_t i = 0; i < 3; ++i)
            m_row[i].set(values + 3 * i);
    }
    void zero() { set(T(0)); }
    void identity() { set(T(1), T(0), T(0), T(0), T(1), T(0), T(0), T(0), T(1)); }
    /// Exchanges all elements with `other`'s.
    void swap(Matrix33& other)
    {
        for (std::size_t i = 0; i < 3; ++i)
            m_row[i].swap(other.m_row[i]);
    }

    /// Row `index` (0 to 2, unchecked).
    Vector3<T>& operator[](std::size_t index) { return m_row[index]; }
    const Vector3<T>& operator[](std::size_t index) const { return m_row[index]; }

    /// Transposes in place.
    Matrix33& transpose()
    {
        std::swap(m_row[0][1], m_row[1][0]);
        std::swap(m_row[0][2], m_row[2][0]);
        std::swap(m_row[1][2], m_row[2][1]);
        return *this;
    }
    Matrix33 transpose() const
    {
        Matrix33 result(*this);
        return result.transpose();
    }

    /// Replaces the matrix by its inverse, the adjugate times 1/d. The
    /// determinant d is stored through `determinant` (if not null) before the
    /// division; a singular matrix gives infinite or NaN elements.
    Matrix33& inverse(T* determinant = nullptr)
    {
        const Matrix33& a = *this;
        const T c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
        const T c01 = -(a[1][0] * a[2][2] - a[1][2] * a[2][0]);
        const T c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
        const T c10 = -(a[0][1] * a[2][2] - a[0][2] * a[2][1]);
        const T c11 = a[0][0] * a[2][2] - a[0][2] * a[2][0];
        const T c12 = -(a[0][0] * a[2][1] - a[0][1] * a[2][0]);
        const T c20 = a[0][1] * a[1][2] - a[0][2] * a[1][1];
        const T c21 = -(a[0][0] * a[1][2] - a[0][2] * a[1][0]);
        const T c22 = a[0][0] * a[1][1] - a[0][1] * a[1][0];
        const T d = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
        if (determinant)
            *determinant = d;
        const T r = detail::divide(T(1), d);
        set(r * c00, r * c10, r * c20, r * c01, r * c11, r * c21, r * c02, r * c12, r * c22);
        return *this;
    }
    /// The inverse, as the in-place form computes it; this matrix is unchanged.
    Matrix33 inverse(T* determinant = nullptr) const
    {
        Matrix33 result(*this);
        return result.inverse(determinant);
    }
    T determinant() const
    {
        const Matrix33& a = *this;
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
               a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
               a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    }
    T trace() const { return m_row[0][0] + m_row[1][1] + m_row[2][2]; }

    Matrix33& operator+=(const Matrix33& other)
    {
        for (std::size_t i = 0; i < 3; ++i)
            m_row[i] += other.m_row[i];
        return *this;
    }
    Matrix33& operator-=(const Matrix33& other)
    {
        for (std::size_t i = 0; i < 3; ++i)
            m_row[i] -= other.m_row[i];
        return *this;
    }
    /// this = this · other (`other` multiplies from the right; it may be this
    /// matrix itself).
    Matrix33& operator*=(const Matrix33& other)
    {
        const Matrix33 a(*this);
        const Matrix33 b(other);
        for (std::size_t i = 0; i < 3; ++i)
            for (std::size_t j = 0; j < 3; ++j)
                m_row[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
        return *this;
    }
    Matrix33& operator*=(T scalar)
    {
        for (Vector3<T>& row : m_row)
            row *= scalar;
        return *this;
    }
    /// Divides every element (IEEE infinities or NaN for a zero scalar).
    Matrix33& operator/=(T scalar)
    {
        for (Vector3<T>& row : m_row)
            row /= scalar;
        return *this;
    }
    Matrix33 operator-() const { return Matrix33(-m_row[0], -m_row[1], -m_row[2]); }

    /// Writes the three rows to standard output, the elements separated by
    /// single blanks, each row ended by a line end.
    void print() const;

    /// "orvi::Matrix33", for both element types.
    const char* className() const { return "orvi::Matrix33"; }

private:
    Vector3<T> m_row[3];
};

extern template class Matrix33<float>;
extern template class Matrix33<double>;

} // namespace orvi
