/*
 * Prints the matrix by rows and supplies the float and double instantiations declared extern.
 */
#include "lib/core/Matrix44.h"

#include <iostream>

namespace orvi {

template <typename T>
void Matrix44<T>::print() const
{
    for (const Vector4<T>& row : m_row)
        std::cout << row << std::endl;
}

template class Matrix44<float>;
template class Matrix44<double>;

} // namespace orvi
