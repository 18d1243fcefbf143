// The "ImageObject" element of an image document, with the image size in
// "width" and "height".
#pragma once

#include "lib/orviml/TagBase.h"

#include <cstddef>
#include <cstdint>

namespace orvi {
namespace orviml {

class ImageObjectTag : public TagBase {
public:
    /// No width, no height (both 0).
    ImageObjectTag();

    bool hasWidth() const { return m_has_width; }
    std::uint64_t width() const { return m_width; }
    bool hasHeight() const { return m_has_height; }
    std::uint64_t height() const { return m_height; }
    /// Each stores the value and sets its flag.
    void setWidth(size_t width);
    void setHeight(size_t height);

    /// Takes "width", then "height", as counts: a non-empty text sets the
    /// value and its flag (a text without digits reads as 0, "12px" as 12).
    /// A size that is negative or beyond 2147483647 fails with "Invalid
    /// 'width' value '%s' in <ImageObject>." (or 'height').
    bool read(const TiXmlNode* parent) override;
    /// Writes the given attributes, width before height.
    bool write(TiXmlNode* parent) override;

private:
    bool m_has_width;
    std::uint64_t m_width;
    bool m_has_height;
    std::uint64_t m_height;
};

} // namespace orviml
} // namespace orvi
