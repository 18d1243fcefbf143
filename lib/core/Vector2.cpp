/*
 * Defines print, whose std::endl also flushes standard output, and instantiates Vector2 for each
 * listed type.
 */
#include "lib/core/Vector2.h"

#include <iostream>

namespace orvi {

template <typename T>
void Vector2<T>::print() const
{
    std::cout << *this << std::endl;
}

#define ORVI_INSTANTIATE(T, Name) template class Vector2<T>;
ORVI_FOR_EACH_VALUE_TYPE(ORVI_INSTANTIATE)
#undef ORVI_INSTANTIATE

} // namespace orvi
