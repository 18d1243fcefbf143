// One number of a value type, with the type's limits and byte swapping.
#pragma once

#include "lib/core/ValueTypes.h"

namespace orvi {

/// Instantiated for the ten value types only.
template <typename T>
class Value {
public:
    /// Value 0.
    Value();
    Value(T value);
    Value(const Value& other);
    Value& operator=(const Value& other);

    /// The value.
    T operator()() const;

    /// Combine with the other value in T's arithmetic: 8- and 16-bit results
    /// wrap to T's width; integral division truncates toward zero. A zero
    /// integral divisor, the most negative value divided by -1 and overflow
    /// of int or long are undefined, as for T itself.
    Value& operator+=(const Value& other);
    Value& operator-=(const Value& other);
    Value& operator*=(const Value& other);
    Value& operator/=(const Value& other);

    /// Reverses the byte order of the value (no change for 1-byte types).
    void swapByte();

    /// "orvi::Value" for every T.
    const char* className() const;

    static T Zero();
    /// The most negative integer; for float and double the smallest positive
    /// normal number (-Max() is the most negative).
    static T Min();
    static T Max();
    /// 0 for the integral types; the gap between 1 and the next float or double.
    static T Epsilon();

private:
    T m_value;
};

#define ORVI_DECLARE(T, Name) extern template class Value<T>;
ORVI_FOR_EACH_VALUE_TYPE(ORVI_DECLARE)
#undef ORVI_DECLARE

} // namespace orvi
