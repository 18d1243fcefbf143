// Element arithmetic of the fixed-size vectors and matrices: integer results
// wrap at the width of the element type (never a signed overflow), and a
// floating-point division by zero gives its IEEE 754 infinity or NaN.
#pragma once

#include <type_traits>

namespace orvi {
namespace detail {

// The unsigned type in which T's own arithmetic (after integer promotion)
// is carried out so that it wraps; T itself for the floating types.
template <typename T, bool = std::is_integral_v<T>>
struct WrapType {
    using Type = T;
};
template <typename T>
struct WrapType<T, true> {
    using Type = std::make_unsigned_t<decltype(+T())>;
};

template <typename T>
inline T add(T a, T b)
{
    using W = typename WrapType<T>::Type;
    return static_cast<T>(static_cast<W>(a) + static_cast<W>(b));
}

template <typename T>
inline T subtract(T a, T b)
{
    using W = typename WrapType<T>::Type;
    return static_cast<T>(static_cast<W>(a) - static_cast<W>(b));
}

template <typename T>
inline T multiply(T a, T b)
{
    using W = typename WrapType<T>::Type;
    return static_cast<T>(static_cast<W>(a) * static_cast<W>(b));
}

template <typename T>
inline T negate(T a)
{
    using W = typename WrapType<T>::Type;
    return static_cast<T>(W(0) - static_cast<W>(a));
}

/// a / b: IEEE 754 for the floating types (b may be zero), truncation
/// toward zero for the integer types (b must not be zero).
template <typename T>
__attribute__((no_sanitize("float-divide-by-zero"))) inline T divide(T a, T b)
{
    return static_cast<T>(a / b);
}

/// The square of `a` as a double: a float product for float, exact (formed
/// in double) for the integer types, so that it never overflows or wraps.
template <typename T>
inline double square(T a)
{
    if constexpr (std::is_integral_v<T>)
        return static_cast<double>(a) * static_cast<double>(a);
    else
        return static_cast<double>(a * a);
}

/// The normalization factor of a vector of the given length: 1 / length
/// converted to T (truncated for the integer types) when the length is
/// greater than 0, else 0 (also for a NaN length).
template <typename T>
inline T reciprocalLength(double length)
{
    return length > 0 ? static_cast<T>(1.0 / length) : T(0);
}

} // namespace detail
} // namespace orvi
