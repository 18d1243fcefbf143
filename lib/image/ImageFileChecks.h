// Checks shared by the image file readers and writers: sizes taken from a
// file are multiplied without overflow and compared with the bytes the file
// holds before anything is allocated.
#pragma once

#include <cstddef>
#include <istream>

namespace orvi {
namespace image_file {

/// a * b; false when the product does not fit in size_t.
inline bool multiply(size_t a, size_t b, size_t& product)
{
    return !__builtin_mul_overflow(a, b, &product);
}

/// a * b * c; false on overflow.
inline bool multiply(size_t a, size_t b, size_t c, size_t& product)
{
    return multiply(a, b, product) && multiply(product, c, product);
}

/// The size of the stream's file in bytes; the read position and the state
/// are kept. 0 when the stream cannot be positioned.
inline size_t fileSize(std::istream& stream)
{
    const std::istream::iostate state = stream.rdstate();
    stream.clear();
    const std::streampos here = stream.tellg();
    stream.seekg(0, std::ios::end);
    const std::streampos end = stream.tellg();
    stream.seekg(here);
    stream.clear(state);
    return end < 0 ? 0 : static_cast<size_t>(end);
}

/// The bytes from `position` to the end of the file; 0 past the end.
inline size_t bytesAfter(std::istream& stream, std::streampos position)
{
    const size_t size = fileSize(stream);
    const size_t at = position < 0 ? size : static_cast<size_t>(position);
    return at < size ? size - at : 0;
}

} // namespace image_file
} // namespace orvi
