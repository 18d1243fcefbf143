// The ORVIML image reader and writer that the gray and colour images share
// when they read and write files by extension.
#pragma once

#include "lib/image/ImageBase.h"
#include "lib/orviml/ORVIMLObjectImage.h"

#include <cstddef>
#include <optional>
#include <string>

namespace orvi {
namespace image_detail {

/// Writes the image's pixels as an ASCII ORVIML image of `pixel_type`
/// ("gray" or "color"); the writer's result.
bool writeORVIMLImage(const std::string& filename, const ImageBase& image,
                      const char* pixel_type);

/// Reads an ORVIML image into `image` of ImageType `type`: pixels of its own
/// `pixel_type` are shared, those of `other_type` converted through an
/// `Other` image and read_image when the file's pixel count fits. Empty when
/// the file's pixel type is neither, which the caller reports.
template <typename Other, typename Image>
std::optional<bool> readORVIMLImage(Image& image, const std::string& filename,
                                    ImageBase::ImageType type, const char* pixel_type,
                                    const char* other_type)
{
    const ORVIMLObjectImage file(filename);
    const size_t width = static_cast<size_t>(file.width());
    const size_t height = static_cast<size_t>(file.height());
    if (file.pixelType() == pixel_type)
        return image.create(width, height, type, file.data());
    if (file.pixelType() == other_type) {
        const Other other(width, height, file.data());
        return other.data().size() == other.size() && other.size() == file.data().size() &&
               image.read_image(other);
    }
    return std::nullopt;
}

} // namespace image_detail
} // namespace orvi
