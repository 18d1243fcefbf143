// 4x4 matrix of float or double, a plain value stored row by row as four
// Vector4 rows; m[i][j] is row i, column j. Points are column vectors
// transformed as M · p, so an affine transform keeps its translation in
// column 3; flat 16-value forms handed to graphics code are column-major.
#pragma once

#include "lib/core/ElementArithmetic.h"
#include "lib/core/Vector4.h"

#include <cstddef>
#include <type_traits>

namespace orvi {

template <typename T>
class Matrix44 {
public:
    /// All elements 0.
    Matrix44() {}
    /// Every element `value`.
    explicit Matrix44(T value) { set(value); }
    /// The elements row by row.
    Matrix44(T e00, T e01, T e02, T e03, T e10, T e11, T e12, T e13, T e20, T e21, T e22,
             T e23, T e30, T e31, T e32, T e33)
    {
        set(e00, e01, e02, e03, e10, e11, e12, e13, e20, e21, e22, e23, e30, e31, e32, e33);
    }
    Matrix44(const Vector4<T>& row0, const Vector4<T>& row1, const Vector4<T>& row2,
             const Vector4<T>& row3)
    {
        set(row0, row1, row2, row3);
    }
    /// Sixteen values at `values` in row-major order.
    template <typename P, typename = std::enable_if_t<std::is_same_v<P, T>>>
    explicit Matrix44(const P* values)
    {
        set(values);
    }

    void set(T value)
    {
        for (Vector4<T>& row : m_row)
            row.set(value);
    }
    void set(T e00, T e01, T e02, T e03, T e10, T e11, T e12, T e13, T e20, T e21, T e22,
             T e23, T e30, T e31, T e32, T e33)
    {
        m_row[0].set(e00, e01, e02, e03);
        m_row[1].set(e10, e11, e12, e13);
        m_row[2].set(e20, e21, e22, e23);
        m_row[3].set(e30, e31, e32, e33);
    }
    void set(const Vector4<T>& row0, const Vector4<T>& row1, const Vector4<T>& row2,
             const Vector4<T>& row3)
    {
        m_row[0] = row0;
        m_row[1] = row1;
        m_row[2] = row2;
        m_row[3] = row3;
    }
    template <typename P, typename = std::enable_if_t<std::is_same_v<P, T>>>
    void set(const P* values)
    {
        for (std::size_t i = 0; i < 4; ++i)
            m_row[i].set(values + 4 * i);
    }
    void zero() { set(T(0)); }
    void identity()
    {
        zero();
        for (std::size_t i = 0; i < 4; ++i)
            m_row[i][i] = T(1);
    }
    /// Exchanges all elements with `other`'s.
    void swap(Matrix44& other)
    {
        for (std::size_t i = 0; i < 4; ++i)
            m_row[i].swap(other.m_row[i]);
    }

    /// Row `index` (0 to 3, unchecked).
    Vector4<T>& operator[](std::size_t index) { return m_row[index]; }
    const Vector4<T>& operator[](std::size_t index) const { return m_row[index]; }

    /// Transposes in place.
    Matrix44& transpose()
    {
        for (std::size_t i = 0; i < 4; ++i)
            for (std::size_t j = i + 1; j < 4; ++j)
                std::swap(m_row[i][j], m_row[j][i]);
        return *this;
    }
    Matrix44 transpose() const
    {
        Matrix44 result(*this);
        return result.transpose();
    }

    /// Replaces the matrix by its inverse, the adjugate times 1/d. The
    /// determinant d is stored through `determinant` (if not null) before the
    /// division; a singular matrix gives infinite or NaN elements.
    Matrix44& inverse(T* determinant = nullptr);
    /// The inverse, as the in-place form computes it; this matrix is unchanged.
    Matrix44 inverse(T* determinant = nullptr) const
    {
        Matrix44 result(*this);
        return result.inverse(determinant);
    }
    /// Cofactor expansion along row 0 with the 2x2 minors of rows 2 and 3.
    T determinant() const;
    T trace() const { return m_row[0][0] + m_row[1][1] + m_row[2][2] + m_row[3][3]; }

    Matrix44& operator+=(const Matrix44& other)
    {
        for (std::size_t i = 0; i < 4; ++i)
            m_row[i] += other.m_row[i];
        return *this;
    }
    Matrix44& operator-=(const Matrix44& other)
    {
        for (std::size_t i = 0; i < 4; ++i)
            m_row[i] -= other.m_row[i];
        return *this;
    }
    /// this = this · other (`other` multiplies from the right; it may be this
    /// matrix itself).
    Matrix44& operator*=(const Matrix44& other)
    {
        const Matrix44 a(*this);
        const Matrix44 b(other);
        for (std::size_t i = 0; i < 4; ++i)
            for (std::size_t j = 0; j < 4; ++j)
                m_row[i][j] =
                    a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j] + a[i][3] * b[3][j];
        return *this;
    }
    Matrix44& operator*=(T scalar)
    {
        for (Vector4<T>& row : m_row)
            row *= scalar;
        return *this;
    }
    /// Divides every element (IEEE infinities or NaN for a zero scalar).
    Matrix44& operator/=(T scalar)
    {
        for (Vector4<T>& row : m_row)
            row /= scalar;
        return *this;
    }
    Matrix44 operator-() const { return Matrix44(-m_row[0], -m_row[1], -m_row[2], -m_row[3]); }

    /// Writes the four rows to standard output, the elements separated by
    /// single blanks, each row ended by a line end.
    void print() const;

    /// "orvi::Matrix44", for both element types.
    const char* className() const { return "orvi::Matrix44"; }

private:
    Vector4<T> m_row[4];
};

namespace detail {

// The 2x2 minors of rows r and r + 1 of a 4x4 matrix, for the column pairs
// (0,1), (0,2), (0,3), (1,2), (1,3), (2,3).
template <typename T>
struct PairMinors {
    T m01, m02, m03, m12, m13, m23;
    PairMinors(const Vector4<T>& a, const Vector4<T>& b)
        : m01(a[0] * b[1] - a[1] * b[0]), m02(a[0] * b[2] - a[2] * b[0]),
          m03(a[0] * b[3] - a[3] * b[0]), m12(a[1] * b[2] - a[2] * b[1]),
          m13(a[1] * b[3] - a[3] * b[1]), m23(a[2] * b[3] - a[3] * b[2])
    {
    }
    // The cofactors of the elements of row q of the other pair, given the row
    // `row` that completes that pair with q; `positive` tells whether the
    // cofactor of q's element 0 has the sign +.
    Vector4<T> cofactors(const Vector4<T>& row, bool positive) const
    {
        Vector4<T> c(row[1] * m23 - row[2] * m13 + row[3] * m12,
                     -(row[0] * m23 - row[2] * m03 + row[3] * m02),
                     row[0] * m13 - row[1] * m03 + row[3] * m01,
                     -(row[0] * m12 - row[1] * m02 + row[2] * m01));
        return positive ? c : -c;
    }
};

} // namespace detail

template <typename T>
T Matrix44<T>::determinant() const
{
    const Vector4<T> c = detail::PairMinors<T>(m_row[2], m_row[3]).cofactors(m_row[1], true);
    const Vector4<T>& a = m_row[0];
    return a[0] * c[0] + a[1] * c[1] + a[2] * c[2] + a[3] * c[3];
}

template <typename T>
Matrix44<T>& Matrix44<T>::inverse(T* determinant)
{
    const detail::PairMinors<T> low(m_row[2], m_row[3]);
    const detail::PairMinors<T> high(m_row[0], m_row[1]);
    // Row i of `c` holds the cofactors of row i's elements.
    const Vector4<T> c[4] = {low.cofactors(m_row[1], true), low.cofactors(m_row[0], false),
                             high.cofactors(m_row[3], true), high.cofactors(m_row[2], false)};
    const Vector4<T>& a = m_row[0];
    const T d = a[0] * c[0][0] + a[1] * c[0][1] + a[2] * c[0][2] + a[3] * c[0][3];
    if (determinant)
        *determinant = d;
    const T r = detail::divide(T(1), d);
    for (std::size_t i = 0; i < 4; ++i)
        for (std::size_t j = 0; j < 4; ++j)
            m_row[i][j] = r * c[j][i];
    return *this;
}

extern template class Matrix44<float>;
extern template class Matrix44<double>;

} // namespace orvi
