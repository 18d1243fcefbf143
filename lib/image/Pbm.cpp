/*
 * Supplies the Pbm class name and prints the header without pixels.
 */
#include "lib/image/Pbm.h"

namespace orvi {

const char* Pbm::className() const
{
    return "orvi::Pbm";
}

std::ostream& operator<<(std::ostream& os, const Pbm& file)
{
    return os << file.header();
}

} // namespace orvi
