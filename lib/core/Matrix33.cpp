/*
 * Defines row-wise printing and the two explicit instantiations that the header declares extern.
 */
#include "lib/core/Matrix33.h"

#include <iostream>

namespace orvi {

template <typename T>
void Matrix33<T>::print() const
{
    for (const Vector3<T>& row : m_row)
        std::cout << row << std::endl;
}

template class Matrix33<float>;
template class Matrix33<double>;

} // namespace orvi
