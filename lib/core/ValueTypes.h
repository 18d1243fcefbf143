// The ten value types every typed class of the library is built for, in
// the library's order, as one list that instantiations and dispatch expand.
#pragma once

#define ORVI_FOR_EACH_VALUE_TYPE(X)                                        \
    X(char, Char) X(unsigned char, UChar) X(short, Short)                  \
    X(unsigned short, UShort) X(int, Int) X(unsigned int, UInt)            \
    X(long, Long) X(unsigned long, ULong) X(float, Float) X(double, Double)

namespace orvi {

template <typename T> struct TypeTag { using Type = T; };

} // namespace orvi
