// The "Pixel" element of an image document: the pixel type in "type"
// ("gray" for one byte per pixel, "color" for three).
#pragma once

#include "lib/orviml/TagBase.h"

#include <string>

namespace orvi {
namespace orviml {

class PixelTag : public TagBase {
public:
    /// No type.
    PixelTag();

    bool hasType() const { return m_has_type; }
    const std::string& type() const { return m_type; }
    /// Stores the text and sets the flag, also for an empty text.
    void setType(const std::string& type);

    /// Takes a non-empty "type" unchanged.
    bool read(const TiXmlNode* parent) override;
    /// False, with "'type' is not specified in <Pixel>." and nothing
    /// appended, without a type.
    bool write(TiXmlNode* parent) override;

private:
    bool m_has_type;
    std::string m_type;
};

} // namespace orviml
} // namespace orvi
