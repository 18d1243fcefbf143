/*
 * Holds one number and implements its arithmetic, byte swapping and type limits out of line. Each
 * compound operator converts both operands to a working type, computes there, narrows the result
 * to T and returns the object for chaining. Objects share no state, and the limits are static, so
 * they need no object.
 */
#include "lib/core/Value.h"

#include "lib/core/ByteOrder.h"

#include <limits>
#include <type_traits>

namespace orvi {

namespace {

// The type T's values are combined in: T itself, or for types narrower than
// int the type they promote to. Unsigned types use unsigned int so that
// 65535 * 65535 wraps instead of overflowing int.
template <typename T>
using Arithmetic = std::conditional_t<
    std::is_integral_v<T> && (sizeof(T) < sizeof(int)),
    std::conditional_t<std::is_unsigned_v<T>, unsigned int, int>, T>;

} // namespace

template <typename T>
Value<T>::Value() : m_value(T(0))
{
}

template <typename T>
Value<T>::Value(T value) : m_value(value)
{
}

template <typename T>
Value<T>::Value(const Value& other) : m_value(other.m_value)
{
}

template <typename T>
Value<T>& Value<T>::operator=(const Value& other)
{
    m_value = other.m_value;
    return *this;
}

template <typename T>
T Value<T>::operator()() const
{
    return m_value;
}

template <typename T>
Value<T>& Value<T>::operator+=(const Value& other)
{
    using A = Arithmetic<T>;
    // For unsigned char, 200 + 100 is 300 in unsigned int, and the cast back keeps 300 - 256 = 44.
    m_value = static_cast<T>(static_cast<A>(m_value) + static_cast<A>(other.m_value));
    return *this;
}

template <typename T>
Value<T>& Value<T>::operator-=(const Value& other)
{
    using A = Arithmetic<T>;
    // An unsigned short 0 minus 1 wraps in unsigned int and narrows to 65535.
    m_value = static_cast<T>(static_cast<A>(m_value) - static_cast<A>(other.m_value));
    return *this;
}

template <typename T>
Value<T>& Value<T>::operator*=(const Value& other)
{
    using A = Arithmetic<T>;
    m_value = static_cast<T>(static_cast<A>(m_value) * static_cast<A>(other.m_value));
    return *this;
}

template <typename T>
Value<T>& Value<T>::operator/=(const Value& other)
{
    using A = Arithmetic<T>;
    m_value = static_cast<T>(static_cast<A>(m_value) / static_cast<A>(other.m_value));
    return *this;
}

template <typename T>
void Value<T>::swapByte()
{
    m_value = byteSwapped(m_value);
}

template <typename T>
const char* Value<T>::className() const
{
    return "orvi::Value";
}

template <typename T>
T Value<T>::Zero()
{
    return T(0);
}

template <typename T>
T Value<T>::Min()
{
    // For float and double this is above zero, so a running maximum started here misses
    // all-negative data.
    return std::numeric_limits<T>::min();
}

template <typename T>
T Value<T>::Max()
{
    return std::numeric_limits<T>::max();
}

template <typename T>
T Value<T>::Epsilon()
{
    return std::numeric_limits<T>::epsilon();
}

#define ORVI_INSTANTIATE(T, Name) template class Value<T>;
// The member definitions are visible only here, so a type missing from the list would fail to link
// elsewhere.
ORVI_FOR_EACH_VALUE_TYPE(ORVI_INSTANTIATE)
#undef ORVI_INSTANTIATE

} // namespace orvi
