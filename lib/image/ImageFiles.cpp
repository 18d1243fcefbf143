/*
 * Copies an image's size, pixel type and pixel data into an ORVIML file object set to ASCII and
 * returns that object's write result.
 */
#include "lib/image/ImageFiles.h"

namespace orvi {
namespace image_detail {

bool writeORVIMLImage(const std::string& filename, const ImageBase& image,
                      const char* pixel_type)
{
    ORVIMLObjectImage file;
    file.setWidth(image.width());
    file.setHeight(image.height());
    file.setPixelType(pixel_type);
    file.setWritingDataType(ORVIMLObjectImage::Ascii);
    file.setData(image.data());
    return file.write(filename);
}

} // namespace image_detail
} // namespace orvi
