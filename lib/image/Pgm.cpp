/*
 * Supplies the Pgm class name and prints the header without pixels.
 */
#include "lib/image/Pgm.h"

namespace orvi {

const char* Pgm::className() const
{
    return "orvi::Pgm";
}

std::ostream& operator<<(std::ostream& os, const Pgm& file)
{
    return os << file.header();
}

} // namespace orvi
