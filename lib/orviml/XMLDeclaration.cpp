/*
 * Adds a class name to TinyXML's declaration node; the three texts go to the base class in the
 * order version, encoding, standalone.
 */
#include "lib/orviml/XMLDeclaration.h"

namespace orvi {

XMLDeclaration::XMLDeclaration() = default;

XMLDeclaration::XMLDeclaration(const std::string& version, const std::string& encoding,
                               const std::string& standalone)
    : TiXmlDeclaration(version, encoding, standalone)
{
}

const char* XMLDeclaration::className() const
{
    return "orvi::XMLDeclaration";
}

} // namespace orvi
