// The root element "ORVIML" of every ORVIML document, with its optional
// "version"; the one tag that works on the document itself.
#pragma once

#include "lib/orviml/TagBase.h"

#include <string>

namespace orvi {

class XMLDocument;

namespace orviml {

class ORVIMLTag : public TagBase {
public:
    /// Name "ORVIML", no version.
    ORVIMLTag();

    bool hasVersion() const { return m_has_version; }
    const std::string& version() const { return m_version; }
    void setVersion(const std::string& version);

    /// Finds the first top-level "ORVIML" element (a declaration or comment
    /// before it is skipped) and takes a non-empty "version"; false, with
    /// "Cannot find <ORVIML>.", when there is none.
    bool read(const XMLDocument* document);
    /// Appends the root element, with "version" when one is set, as the
    /// document's last top-level node; false, with "Cannot insert <ORVIML>.",
    /// when it was not inserted.
    bool write(XMLDocument* document);

    /// The root has no parent element: these do nothing and return true.
    bool read(const TiXmlNode* parent) override;
    bool write(TiXmlNode* parent) override;

private:
    bool m_has_version;
    std::string m_version;
};

} // namespace orviml
} // namespace orvi
