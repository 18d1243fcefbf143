/*
 * Connects the pixel array of each anymap class with the shared file routines. Reading passes a
 * callback that sizes the array once the file has been checked, and the raster then goes straight
 * into it. Writing rebuilds the header from the stored size and sends the array out in raw form.
 */
#include "lib/image/PNMImageFile.h"

#include "lib/core/File.h"

#include <type_traits>

namespace orvi {
namespace pnm {

template <typename Pixels, const Format& format>
ImageFile<Pixels, format>::ImageFile() : m_header(), m_width(0), m_height(0), m_data()
{
}

template <typename Pixels, const Format& format>
ImageFile<Pixels, format>::ImageFile(size_t width, size_t height, const Pixels& pixels)
    : m_header(), m_width(width), m_height(height), m_data(pixels)
{
    set_header();
}

template <typename Pixels, const Format& format>
ImageFile<Pixels, format>::ImageFile(const std::string& filename) : ImageFile()
{
    m_is_success = read(filename);
}

template <typename Pixels, const Format& format>
ImageFile<Pixels, format>::~ImageFile() = default;

template <typename Pixels, const Format& format>
bool ImageFile<Pixels, format>::read(const std::string& filename)
{
    m_filename = filename;
    m_is_success = readFile(filename, format, m_header, [this](size_t bytes) {
        if constexpr (std::is_same_v<Pixels, BitArray>) {
            // The bit array is sized in bits, so 6 raster bytes become 48. Clearing it is required
            // because the plain reader only sets bits.
            m_data.allocate(bytes * 8);
            m_data.reset();
        } else {
            m_data.allocate(bytes);
        }
        return m_data.pointer();
    });
    // A failed read leaves the stored width and height as they were.
    if (m_is_success) {
        m_width = m_header.width();
        m_height = m_header.height();
    }
    return m_is_success;
}

template <typename Pixels, const Format& format>
bool ImageFile<Pixels, format>::write(const std::string& filename)
{
    m_filename = filename;
    // After reading a plain file the header still holds the plain magic and that file's maximum
    // value. Without this call, raw bytes would follow a P2 header, for example.
    set_header();
    m_is_success = writeFile(filename, m_header, m_data.pointer());
    return m_is_success;
}

template <typename Pixels, const Format& format>
void ImageFile<Pixels, format>::set_header()
{
    m_header.set(std::string{'P', format.raw}, m_width, m_height);
}

template <typename Pixels, const Format& format>
bool ImageFile<Pixels, format>::CheckFileExtension(const std::string& filename)
{
    const std::string extension = File(filename).extension();
    return extension == format.extensions[0] || extension == format.extensions[1];
}

template <typename Pixels, const Format& format>
bool ImageFile<Pixels, format>::CheckFileFormat(const std::string& filename)
{
    return checkFileFormat(filename, format);
}

// The member definitions are visible only here, so a further format needs its instantiation in
// this list and an extern declaration in the header.
template class ImageFile<BitArray, BitmapFormat>;
template class ImageFile<ValueArray<unsigned char>, GraymapFormat>;
template class ImageFile<ValueArray<unsigned char>, PixmapFormat>;

} // namespace pnm
} // namespace orvi
