/*
 * Ties the root element to the document itself: reading finds it and takes its version, writing
 * appends a new one, and the two overloads taking a node merely satisfy the base class.
 */
#include "lib/orviml/ORVIMLTag.h"

#include "lib/orviml/XMLDocument.h"
#include "lib/orviml/XMLElement.h"

namespace orvi {
namespace orviml {

ORVIMLTag::ORVIMLTag() : TagBase("ORVIML"), m_has_version(false)
{
}

void ORVIMLTag::setVersion(const std::string& version)
{
    m_version = version;
    m_has_version = true;
}

bool ORVIMLTag::read(const XMLDocument* document)
{
    const TiXmlElement* element = findElement(document);
    if (!element)
        return false;
    // The flag is not cleared when no version is found, so a tag that is read twice keeps it set.
    if (ReadAttribute(element, "version", &m_version))
        m_has_version = true;
    return true;
}

bool ORVIMLTag::write(XMLDocument* document)
{
    XMLElement element(m_name);
    if (m_has_version)
        element.setAttribute("version", m_version);
    return appendElement(document, element) != nullptr;
}

bool ORVIMLTag::read(const TiXmlNode*)
{
    return true;
}

bool ORVIMLTag::write(TiXmlNode*)
{
    return true;
}

} // namespace orviml
} // namespace orvi
