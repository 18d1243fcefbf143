/*
 * Supplies the Ppm class name and prints the header without pixels.
 */
#include "lib/image/Ppm.h"

namespace orvi {

const char* Ppm::className() const
{
    return "orvi::Ppm";
}

std::ostream& operator<<(std::ostream& os, const Ppm& file)
{
    return os << file.header();
}

} // namespace orvi
